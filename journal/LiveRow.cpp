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
