/*
 * Turns the stop signals into a Qt signal through a pipe: the constructor opens the pipe, watches
 * its read end and installs the handler; a signal writes one byte, and the event loop empties the
 * pipe and emits raised(). The pipe belongs to the whole process, so the code relies on a single
 * StopSignal at a time.
 */
#include "cli/Signals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler may only do async-signal-safe things: it writes a byte to a
// pipe that the event loop watches.
int stopPipe[2] = {-1, -1};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void onStop(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

} // namespace

StopSignal::StopSignal() {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Reading until empty makes several signals caught together raise one raised().
        while (::read(stopPipe[0], bytes, sizeof bytes) > 0) {
        }
        emit raised();
    });
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
}

StopSignal::~StopSignal() {
    // Default handling returns before the pipe closes, so onStop never writes to a closed
    // descriptor.
    for (const int signal : kStopSignals)
        std::signal(signal, SIG_DFL);
    delete notifier_;
    for (int& fd : stopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void IgnoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
