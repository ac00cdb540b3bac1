/*
 * Fills a TMachineState field by field from the arguments, so that a test can give one in a single
 * expression; other fields keep their defaults.
 */
#include "tests/support/States.h"

TMachineState reported(const QString& machine, const QString& state, const QDateTime& since,
                       const QString& program, const QString& file, int64_t done, int64_t announced,
                       double rate, int64_t secondsLeft) {
    TMachineState s;
    s.machine = machine;
    s.state = state;
    s.since = since;
    s.program = program;
    s.file = file;
    s.done = done;
    s.announced = announced;
    s.rate = rate;
    s.secondsLeft = secondsLeft;
    return s;
}
