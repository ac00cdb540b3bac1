#pragma once

#include "journal/Journal.h"
#include "transfer/LiveState.h"

// A line's live state as its machine's row in the journal.
TMachineState EtatMachine(const TEtatDirect& etat);
