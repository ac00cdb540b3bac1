/*
 * Runs a function in a forked child and brings back its fixed-size report through a pipe, with
 * clock, sleep and write helpers. After start(), wait() collects the report; it and the destructor
 * end in reap(), which returns the object to its unstarted state.
 */
#include "tests/support/PacedChild.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace sim {

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void napUntil(double t) {
    const double left = t - now();
    if (left <= 0)
        return;
    timespec ts{static_cast<time_t>(left), static_cast<long>((left - time_t(left)) * 1e9)};
    nanosleep(&ts, nullptr);
}

PacedChild::~PacedChild() {
    if (pid_ > 0)
        kill(pid_, SIGKILL);
    reap();
}

void PacedChild::start(const std::function<void(int)>& body) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        body(fds[1]);
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which could
        // otherwise run or flush twice.
        _exit(0);
    }
    // While the parent held a write end, read() would not see the pipe end when the child dies.
    close(fds[1]);
    if (pid_ < 0)
        close(fds[0]);
    else
        result_ = fds[0];
}

bool PacedChild::wait(void* report, size_t reportSize, int timeoutMs) {
    if (pid_ <= 0)
        return false;
    const double deadline = now() + timeoutMs / 1000.0;
    size_t got = 0;
    while (got < reportSize) {
        pollfd pfd{result_, POLLIN, 0};
        const int left = int((deadline - now()) * 1000);
        if (left <= 0 || poll(&pfd, 1, left) <= 0)
            break;
        const ssize_t n = read(result_, static_cast<char*>(report) + got, reportSize - got);
        if (n > 0)
            got += size_t(n);
        else if (!(n < 0 && errno == EINTR))
            break; // the child is gone without a full report
    }
    // Without the kill, waitpid in reap() would block until a late child ended by itself.
    if (got < reportSize)
        kill(pid_, SIGKILL);
    reap();
    return got == reportSize;
}

void PacedChild::reap() {
    if (pid_ > 0)
        waitpid(pid_, nullptr, 0);
    // Cleared so that a later wait() returns false and the destructor cannot signal a reused
    // process id.
    pid_ = -1;
    if (result_ >= 0)
        close(result_);
    result_ = -1;
}

bool writeAll(int fd, const char* bytes, size_t size, int timeoutMs) {
    const double deadline = now() + timeoutMs / 1000.0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        // A full descriptor or a signal is no failure: poll for room, then try again until the
        // deadline.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd pfd{fd, POLLOUT, 0};
        const int left = int((deadline - now()) * 1000);
        if (left <= 0)
            return false;
        poll(&pfd, 1, left);
    }
    return true;
}

} // namespace sim
