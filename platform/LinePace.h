#pragma once

#include <QElapsedTimer>
#include <cstdint>

namespace platform {

// What a serial line at the far end of a network connection still has to
// send, reckoned from what was handed to it and the pace of the line: the
// line drains at its character rate while it is not held, and an idle line
// gains no credit. A network bridge takes far more than the line can send in
// a fraction of a second, and says nothing of when it went out; this is the
// measure that keeps a send from racing ahead of the line.
class LinePace {
public:
    LinePace();
    // The line's speed and character size (start bit, data bits, parity,
    // stop bit).
    void setLine(int32_t baud, int bitsPerCharacter);
    void add(int64_t bytes);
    double bytesPerSecond() const { return bytesPerSecond_; }
    // Bytes still to leave, rounded up.
    int64_t pending();
    // A held line (CTS off, the server asking to pause) sends nothing.
    void hold(bool held);
    void clear();

private:
    void drain();

    double bytesPerSecond_ = 960;
    double pending_ = 0;
    bool held_ = false;
    QElapsedTimer clock_;
    int64_t lastNs_ = 0;
};

} // namespace platform
