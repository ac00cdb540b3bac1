#pragma once

#include "journal/Journal.h"
#include "journal/JsonLine.h"

// A record as --history --json and the floor's /api/history give it: every
// field, times in UTC.
TJsonLine JsonRecord(const TRecord& record);
// A machine as --status --json and the floor's /api/machines give it: its
// live state (null fields when it has none: a machine known by its transfers
// only) and its last transfer (null for none).
TJsonLine JsonMachine(const QString& machine, const TMachineState* state, const TRecord* last);
