#pragma once

#include "platform/SerialDevice.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The far end of a simulated serial line: what a pseudo-terminal cannot show
// (CTS, RTS, DTR, the line configuration, a paced output queue). The test
// holds it; the program gets a device on it through opener().
class SimulatedPort {
public:
    struct SentByte {
        uint8_t byte;
        platform::LineState state; // configuration in force when it went out
    };

    SimulatedPort();

    // Opens a device on this port; null while it is missing or already open.
    platform::DeviceOpener opener();

    // --- What the test sets ---
    bool missing = false; // opening fails, as for a port that does not exist
    bool cts = true;      // the controller's CTS
    // The controller drops CTS once the device has taken this many bytes in
    // all (its buffer is full); -1: never.
    int64_t ctsOffAfter = -1;
    bool vanished = false; // unplugged: reads fail, writes are not taken
    // Output queue of the device (a serial driver's buffer in front of the
    // UART): bytes wait there and leave at drainRate bytes per second (0:
    // they leave at once). A write takes bytes while it holds fewer than
    // bufferSize.
    int drainRate = 0;
    int64_t bufferSize = 4096;
    void feed(const QByteArray& bytes); // bytes arriving from the controller

    // --- What the test reads ---
    bool isOpen() const { return open_; }
    int openCount() const { return opens_; }
    platform::LineState state() const { return state_; }
    platform::Timeouts timeouts() const { return timeouts_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    int64_t inputWaiting() const { return static_cast<int64_t>(input_.size()); }
    // Bytes that have left the device, in order, and the same as a byte array.
    const std::vector<SentByte>& sent();
    QByteArray sentBytes();
    int64_t queued();
    // Bytes the device has taken in all, sent or still queued.
    int64_t taken() const { return taken_; }
    int purgesOut() const { return purgesOut_; }
    // Time the line stood idle between bytes (its queue empty until the
    // next write), in all and at the longest, in seconds.
    double idleSeconds() const { return idleSeconds_; }
    double longestIdle() const { return longestIdle_; }

private:
    friend class SimulatedDevice;
    // The transmitter runs: CTS is on, or the line does not look at it.
    bool sending() const;
    void drain();
    void endIdle();

    bool open_ = false;
    int opens_ = 0;
    platform::LineState state_;
    platform::Timeouts timeouts_;
    bool dtr_ = false;
    bool rts_ = false;
    std::deque<uint8_t> input_;
    std::deque<SentByte> queue_;
    std::vector<SentByte> sent_;
    std::chrono::steady_clock::time_point lastDrain_;
    double drainCredit_ = 0;
    std::optional<std::chrono::steady_clock::time_point> idleSince_;
    double idleSeconds_ = 0;
    double longestIdle_ = 0;
    int purgesOut_ = 0;
    int64_t taken_ = 0;
    std::function<void()> wake_;
    bool watchInput_ = false;
};
