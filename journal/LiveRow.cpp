/*
 * Turns a line's live state into its machine's journal row, and judges from the row's own two
 * times whether the service behind it has gone quiet.
 */
#include "journal/LiveRow.h"

TMachineState EtatMachine(const TEtatDirect& etat) {
    TMachineState state;
    state.machine = etat.machine;
    state.state = NomEtatLigne(etat.etat);
    state.since = etat.depuis;
    state.program = etat.programme;
    state.file = etat.fichier;
    state.done = etat.faits;
    state.announced = etat.annonces;
    state.rate = etat.debit;
    state.secondsLeft = etat.resteSecondes;
    return state;
}

TMachineState EtatService(const TEtatDirect& etat) {
    TMachineState state = EtatMachine(etat);
    state.heartbeat = true;
    return state;
}

// With heard 2000 ms before readAt, kSansReponseMs - 2000 remain; past the limit max() holds the
// result at 0, so that -1 keeps meaning never.
qint64 AvantSansReponse(const TMachineState& state) {
    if (state.state.isEmpty() || state.state == kEtatArrete || state.state == kEtatSansReponse ||
        !state.heard.isValid() || !state.readAt.isValid())
        return -1;
    // Both times are the database's: a service's clock or the reader's,
    // however far off, never enters.
    return std::max<qint64>(0, kSansReponseMs - state.heard.msecsTo(state.readAt));
}

// Changes a row once at most: the state written here makes AvantSansReponse() give -1, so a second
// call cannot overwrite lastState.
void JugerSilence(TMachineState& state) {
    if (AvantSansReponse(state) != 0)
        return;
    state.lastState = state.state;
    state.state = kEtatSansReponse;
    state.since = state.heard;
}
