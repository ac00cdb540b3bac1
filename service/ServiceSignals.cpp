/*
 * Carries process signals into the Qt event loop: the handler writes a byte to a pipe, and the
 * notifier's slot reads it back and emits the matching Qt signal. The pipe is shared by the whole
 * process, so one instance may exist at a time.
 */
#include "service/ServiceSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler may only do async-signal-safe things: it writes the signal's
// number to a pipe that the event loop watches.
int signalPipe[2] = {-1, -1};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int signal) {
    const char byte = static_cast<char>(signal);
    // The pipe is non-blocking: when full, the byte is dropped and the handler never hangs.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

TSignauxService::TSignauxService() {
    // Without a pipe no handler is installed.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        for (ssize_t n; (n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0;)
            for (ssize_t i = 0; i < n; ++i)
                bytes[i] == SIGHUP ? emit relecture() : emit arret();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

TSignauxService::~TSignauxService() {
    // Default actions return before the pipe closes, so no handler writes to a closed descriptor.
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    delete notifier_;
    for (int& fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
