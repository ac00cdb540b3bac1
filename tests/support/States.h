#pragma once

#include "journal/Journal.h"

// A machine's state as a line runner reports it: no transfer unless given.
TMachineState reported(const QString& machine, const QString& state, const QDateTime& since,
                       const QString& program = QString(), const QString& file = QString(),
                       int64_t done = 0, int64_t announced = -1, double rate = -1,
                       int64_t secondsLeft = -1);
