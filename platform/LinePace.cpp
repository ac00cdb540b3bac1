/*
 * Works out a line's backlog without a timer: setLine, add, pending, hold and clear first call
 * drain, which charges the time passed at the old speed and hold state.
 */
#include "platform/LinePace.h"

#include <algorithm>
#include <cmath>

namespace platform {

LinePace::LinePace() {
    clock_.start();
}

void LinePace::setLine(int32_t baud, int bitsPerCharacter) {
    drain();
    if (baud > 0 && bitsPerCharacter > 0)
        bytesPerSecond_ = double(baud) / bitsPerCharacter;
}

void LinePace::add(int64_t bytes) {
    drain();
    pending_ += double(bytes);
}

int64_t LinePace::pending() {
    drain();
    return static_cast<int64_t>(std::ceil(pending_ - 1e-9));
}

void LinePace::hold(bool held) {
    drain();
    held_ = held;
}

void LinePace::clear() {
    drain();
    pending_ = 0;
}

void LinePace::drain() {
    const int64_t now = clock_.nsecsElapsed();
    if (!held_)
        pending_ = std::max(0.0, pending_ - bytesPerSecond_ * double(now - lastNs_) / 1e9);
    // Moves on while the line is held too, or the time spent held would be drained at once on
    // release.
    lastNs_ = now;
}

} // namespace platform
