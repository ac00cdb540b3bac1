/*
 * Forks a child that moves bytes over a descriptor at a set pace and sends a Report back through a
 * pipe. The caller keeps the Paced handle, waits until finished is true, then calls reportOf once,
 * which closes the pipe. Both pacers compute how many bytes the elapsed time allows and sleep when
 * ahead of it, so a late wake-up is caught up instead of adding to the delay.
 */
#include "bench/support/PacedLine.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace bench {

double cpuSecondsOf(const rusage& ru) {
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

double cpuSeconds(int who) {
    rusage ru{};
    getrusage(who, &ru);
    return cpuSecondsOf(ru);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int checkMs) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(checkMs);
    // Tested at once, so that a condition already true does not wait for the first tick.
    if (!condition())
        loop.exec();
    return condition();
}

namespace {

// Runs body in a child process; its report comes back through a pipe.
Paced inChild(const std::function<Report()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        qFatal("pipe");
    // The child gets a copy of the memory, so the references captured by body stay valid there
    // whatever the parent does next.
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const Report r = body();
        if (write(pipeFds[1], &r, sizeof r) != sizeof r)
            _exit(1);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise be run or printed twice.
        _exit(0);
    }
    // With the parent's write end closed, reportOf reads an end of file, and does not block, when
    // the child died without reporting.
    close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

} // namespace

Paced pacedReader(int fd, const QByteArray& expected, double pace) {
    return inChild([fd, &expected, pace] {
        Report r;
        r.same = 1;
        static char buffer[65536];
        const int64_t size = expected.size();
        double lastProgress = now();
        while (r.bytes < size && now() - lastProgress < 60) {
            // The first byte starts the clock and the rest follow it: at 960 bytes a second, half
            // a second later, 481 bytes are allowed.
            const int64_t allowed =
                r.bytes == 0 ? 1 : std::min<int64_t>(size, 1 + int64_t(pace * (now() - r.first)));
            if (r.bytes >= allowed) {
                napUntil(r.first + double(r.bytes) / pace);
                continue;
            }
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0 || !(pfd.revents & POLLIN)) {
                napUntil(now() + 0.001); // the slave side not open yet reads as a hang-up
                continue;
            }
            // Never reads beyond the allowance: the surplus stays in the line, where it holds the
            // sender back.
            const ssize_t n =
                read(fd, buffer, std::min<int64_t>(allowed - r.bytes, int64_t(sizeof buffer)));
            if (n <= 0)
                continue;
            const double t = now();
            if (r.bytes == 0)
                r.first = t;
            if (memcmp(buffer, expected.constData() + r.bytes, n) != 0)
                r.same = 0;
            r.bytes += n;
            r.last = lastProgress = t;
        }
        return r;
    });
}

Paced pacedWriter(int fd, const QByteArray& data, double pace) {
    return inChild([fd, &data, pace] {
        Report r;
        r.same = 1;
        r.first = now();
        const int64_t size = data.size();
        while (r.bytes < size) {
            const int64_t allowed = std::min<int64_t>(size, 1 + int64_t(pace * (now() - r.first)));
            if (r.bytes >= allowed) {
                napUntil(r.first + double(r.bytes) / pace);
                continue;
            }
            const ssize_t n = write(fd, data.constData() + r.bytes, allowed - r.bytes);
            if (n > 0)
                r.bytes += n;
            else
                napUntil(now() + 0.001);
        }
        r.last = now();
        return r;
    });
}

// The call that returns true also reaps the child, so a later call returns false.
bool finished(Paced& child) {
    return waitpid(child.pid, nullptr, WNOHANG) == child.pid;
}

Report reportOf(Paced& child) {
    Report r;
    if (read(child.result, &r, sizeof r) != sizeof r)
        r = Report{};
    close(child.result);
    return r;
}

QByteArray binaryData(int64_t size) {
    QByteArray bytes(size, 0);
    uint32_t x = 12345;
    for (int64_t i = 0; i < size; ++i) {
        // The unsigned product wraps modulo 2^32. The top byte is kept because the low bits of
        // such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        bytes[qsizetype(i)] = char(x >> 24);
    }
    return bytes;
}

} // namespace bench
