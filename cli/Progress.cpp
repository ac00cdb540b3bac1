#include "cli/Progress.h"

#include <cstdio>
#include <unistd.h>

Progress::Progress() : terminal_(::isatty(STDERR_FILENO) == 1) {}

void Progress::start() {
    clock_.start();
}

void Progress::show(int64_t done, int64_t total) {
    if (!terminal_ || done == lastDone_)
        return;
    lastDone_ = done;
    shown_ = true;
    const double seconds = clock_.elapsed() / 1000.0;
    const double rate = seconds > 0 ? done / seconds : 0;
    if (total < 0) {
        std::fprintf(stderr, "\r%lld bytes  %.0f B/s\033[K", static_cast<long long>(done), rate);
        return;
    }
    const int percent = total > 0 ? static_cast<int>(100 * done / total) : 100;
    if (rate <= 0) {
        std::fprintf(stderr, "\r%lld of %lld bytes  %d%%\033[K", static_cast<long long>(done),
                     static_cast<long long>(total), percent);
        return;
    }
    const int64_t left = static_cast<int64_t>((total - done) / rate);
    std::fprintf(stderr, "\r%lld of %lld bytes  %d%%  %.0f B/s  %lld:%02lld left\033[K",
                 static_cast<long long>(done), static_cast<long long>(total), percent, rate,
                 static_cast<long long>(left / 60), static_cast<long long>(left % 60));
}

void Progress::finish() {
    if (shown_)
        std::fputc('\n', stderr);
    shown_ = false;
}
