#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>

// The simulated controllers run in a child process, so that their pacing is
// real: neither the test's event loop nor the program's processor time ever
// delays them, and their sleeps are never the program's.
namespace sim {

// Seconds on the monotonic clock; parent and child read the same clock.
double now();
// Sleeps until now() reaches t; returns at once when it already has.
void napUntil(double t);

class PacedChild {
public:
    PacedChild() = default;
    // A child still running is killed: a failed test leaves nothing behind.
    ~PacedChild();
    PacedChild(const PacedChild&) = delete;
    PacedChild& operator=(const PacedChild&) = delete;

    // Forks; the child runs body, which writes its report of reportSize bytes
    // into the descriptor it is given, and exits. The child uses no Qt.
    void start(const std::function<void(int reportFd)>& body);
    bool running() const { return pid_ > 0; }
    // Waits up to timeoutMs for the child's report and its exit; false when
    // it did not come in time (the child is then killed) or came short.
    bool wait(void* report, size_t reportSize, int timeoutMs);

private:
    void reap();

    pid_t pid_ = -1;
    int result_ = -1;
};

// Writes all of bytes to a descriptor that may be non-blocking, waiting for
// room up to timeoutMs; false when it could not.
bool writeAll(int fd, const char* bytes, size_t size, int timeoutMs);

} // namespace sim
