#pragma once

#include "journal/Journal.h"
#include "transfer/LiveState.h"

// A line's live state as its machine's row in the journal.
TMachineState EtatMachine(const TEtatDirect& etat);
// The same written by a service, which beats: the row says when it was heard.
TMachineState EtatService(const TEtatDirect& etat);

// How long before a row read from the journal reads as not responding, in
// milliseconds: 0 when it does already, -1 when it never will (a row no
// service wrote, a service stopped, a machine with no state).
qint64 AvantSansReponse(const TMachineState& state);
// A row as it is read: a service not heard from for kSansReponseMs is
// kEtatSansReponse since it was last heard, the state it wrote kept in
// lastState.
void JugerSilence(TMachineState& state);
