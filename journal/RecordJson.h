#pragma once

#include "journal/Journal.h"
#include "journal/JsonLine.h"

// A record as --history --json and the floor's /api/history give it: every
// field, times in UTC.
TJsonLine JsonRecord(const TRecord& record);
// A machine as --status --json and the floor's /api/machines give it: its
// live state (state and since null when it has none: a machine known by its
// transfers only), the running (or last) transfer's program, file, bytes
// done and announced (null for a reception), rate in bytes a second and
// seconds left (null when not known), the state a service not heard from
// last wrote (last_state: its state is then "not responding" since it was
// last heard; null otherwise), the uuid of its last transfer
// (last_transfer) and that transfer (last); null for none.
TJsonLine JsonMachine(const QString& machine, const TMachineState* state, const TRecord* last);
