/*
 * Feeds a framed program to a descriptor at a serial line's speed, from a forked child. The
 * constructor frames the bytes and starts the child; punch() writes them against the clock, and
 * its figures return through the child's pipe.
 */
#include "tests/support/FanucPunch.h"

#include <algorithm>
#include <unistd.h>

namespace {

FanucPunch::Figures punch(int master, const QByteArray& line, double pace) {
    FanucPunch::Figures f;
    const int64_t size = line.size();
    double lastProgress = f.firstByte = sim::now();
    while (f.bytes < size && sim::now() - lastProgress < 10) {
        // The budget counts from the start, so a late wake-up is caught up, not added: at 4800
        // baud and 11 bits, 0.1 s allows 1 + 43 = 44 bytes.
        const int64_t allowed =
            std::min<int64_t>(size, 1 + int64_t(pace * (sim::now() - f.firstByte)));
        if (f.bytes >= allowed) {
            sim::napUntil(f.firstByte + double(f.bytes) / pace);
            continue;
        }
        const ssize_t n = write(master, line.constData() + f.bytes, size_t(allowed - f.bytes));
        if (n > 0) {
            f.bytes += n;
            f.lastByte = lastProgress = sim::now();
        } else {
            sim::napUntil(sim::now() + 0.001); // the program is not taking its input
        }
    }
    f.complete = f.bytes == size;
    return f;
}

} // namespace

FanucPunch::FanucPunch(int master, const QByteArray& program, int baud, int bitsPerCharacter) {
    const QByteArray line = '\x12' + program + '\x14';
    const double pace = double(baud) / bitsPerCharacter;
    child_.start([master, line, pace](int report) {
        const Figures f = punch(master, line, pace);
        sim::writeAll(report, reinterpret_cast<const char*>(&f), sizeof f, 10000);
    });
}
