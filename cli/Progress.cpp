#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

Progress::Progress() : terminal_(::isatty(STDERR_FILENO) == 1) {}

void Progress::start() {
    debit_.start();
}

void Progress::show(int64_t done, int64_t total, Halt halt) {
    if (!terminal_)
        return;
    // Every reading counts and is shown, the unchanged ones too: a line that stands still shows
    // its rate falling and no time left.
    debit_.note(done);
    shown_ = true;
    const double rate = std::max(debit_.debit(), 0.0);
    if (total < 0) {
        std::fprintf(stderr, "\r%lld bytes  %.0f B/s\033[K", static_cast<long long>(done), rate);
        return;
    }
    const int percent = TDebit::pourcent(done, total);
    // Held by the control, the count stands still and the time left means
    // nothing: the line says who holds it, so nobody looks for a fault.
    if (halt != Halt::None) {
        std::fprintf(stderr, "\r%lld of %lld bytes  %d%%  %s\033[K", static_cast<long long>(done),
                     static_cast<long long>(total), percent,
                     halt == Halt::Xoff ? "paused by the control (XOFF)"
                                        : "waiting for the control's DC1 (XON)");
        return;
    }
    const int64_t left = debit_.secondesRestantes(total);
    if (left < 0) {
        std::fprintf(stderr, "\r%lld of %lld bytes  %d%%\033[K", static_cast<long long>(done),
                     static_cast<long long>(total), percent);
        return;
    }
    std::fprintf(stderr, "\r%lld of %lld bytes  %d%%  %.0f B/s  %lld:%02lld left\033[K",
                 static_cast<long long>(done), static_cast<long long>(total), percent, rate,
                 static_cast<long long>(left / 60), static_cast<long long>(left % 60));
}

void Progress::finish() {
    if (shown_)
        std::fputc('\n', stderr);
    shown_ = false;
}
