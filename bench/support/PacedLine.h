#pragma once

#include "tests/support/PacedChild.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <sys/resource.h>
#include <sys/types.h>

// The controller's side of a line in the benchmarks: a child process that
// reads (or punches) at the pace of a real line, baud / 10 bytes a second,
// so that its sleeps and its processor time are never the program's.
namespace bench {

// The clock and the sleep the test kit's controllers pace themselves by.
using sim::napUntil;
using sim::now;

// Processor time, user and system, of a usage record, and of this process
// (or its children: RUSAGE_CHILDREN), in seconds.
double cpuSecondsOf(const rusage& ru);
double cpuSeconds(int who = RUSAGE_SELF);

// Runs the event loop until condition holds, checked every checkMs, or
// timeout.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int checkMs);

// What a paced child reports: bytes moved, first and last byte times, and
// whether what it read was what was expected.
struct Report {
    int64_t bytes = 0;
    double first = 0;
    double last = 0;
    int same = 0;
};

struct Paced {
    pid_t pid = -1;
    int result = -1; // read end of the child's report
};

// Takes bytes from fd no faster than pace, from the first byte on, until it
// has expected.size() of them or nothing came for a minute.
Paced pacedReader(int fd, const QByteArray& expected, double pace);
// Writes data to fd no faster than pace.
Paced pacedWriter(int fd, const QByteArray& data, double pace);

bool finished(Paced& child);
// The child's report, once it has finished.
Report reportOf(Paced& child);

// Bytes of every value in a fixed pseudo-random order: a binary program.
QByteArray binaryData(int64_t size);

} // namespace bench
