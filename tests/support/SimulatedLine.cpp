/*
 * Imitates a serial port in memory, with a SimulatedDevice for the program and a SimulatedPort for
 * the test. Written bytes wait in queue_ and move to sent_ when drain() works out how many the
 * elapsed time allows. No timer does this, so setState(), write(), queued() and sent() call
 * drain() before they go on. Bytes from feed() wait in input_ and are filtered when read. Devices
 * and openers refer to the port, which must outlive them.
 */
#include "tests/support/SimulatedLine.h"

#include <algorithm>
#include <cerrno>

using platform::LineState;
using platform::RtsControl;
using platform::Timeouts;

// The device the program holds; all its state lives in the port, so the test
// can still read it after the program has closed the device.
class SimulatedDevice : public platform::SerialDevice {
public:
    explicit SimulatedDevice(SimulatedPort& port) : port_(port) {}
    ~SimulatedDevice() override { close(); }

    LineState state() const override { return port_.state_; }
    bool setState(const LineState& state) override {
        // Refused settings leave the old ones in force.
        if (!port_.open_ || state.dataBits < 5 || state.dataBits > 8 || state.stopBits < 1 ||
            state.stopBits > 2)
            return false;
        // Bytes already due leave under the old flow control rule before the new one applies.
        port_.drain();
        port_.state_ = state;
        port_.rts_ = state.rts == RtsControl::Handshake;
        return true;
    }
    Timeouts timeouts() const override { return port_.timeouts_; }
    void setTimeouts(const Timeouts& timeouts) override { port_.timeouts_ = timeouts; }
    void setDtr(bool on) override {
        if (port_.open_)
            port_.dtr_ = on;
    }
    void setRts(bool on) override {
        if (port_.open_)
            port_.rts_ = on;
    }
    bool modemStatus(uint32_t& bits) override {
        if (!port_.open_ || port_.vanished)
            return false;
        bits = port_.cts ? platform::ModemCtsOn : 0;
        return true;
    }
    int64_t bytesWaiting() override {
        return port_.open_ && !port_.vanished ? port_.inputWaiting() : -1;
    }
    int64_t outputQueued() override { return port_.queued(); }
    void purgeInput() override { port_.input_.clear(); }
    // Bytes still queued are dropped and do not reach sent_.
    void purgeOutput() override {
        port_.queue_.clear();
        ++port_.purgesOut_;
    }
    int64_t read(char* buffer, int64_t max) override {
        if (!port_.open_ || port_.vanished)
            return -1;
        int64_t n = 0;
        while (n < max && !port_.input_.empty()) {
            uint8_t byte = port_.input_.front();
            port_.input_.pop_front();
            // The eighth bit goes before the NUL test: with 7 data bits 0x80 becomes 0 and is
            // dropped when discardNul is set. Dropped bytes do not count, so the result can be 0
            // although input was waiting.
            if (port_.state_.dataBits == 7)
                byte &= 0x7f;
            if (byte == 0 && port_.state_.discardNul)
                continue;
            buffer[n++] = static_cast<char>(byte);
        }
        return n;
    }
    int64_t write(const char* data, int64_t count) override {
        if (!port_.open_ || port_.vanished)
            return -1;
        // Time up to now belongs to the bytes already queued; without this drain the new ones
        // would be credited with it.
        port_.drain();
        // New bytes end the gap only if they can leave; while CTS holds the line, it stays idle.
        if (count > 0 && port_.sending())
            port_.endIdle();
        int64_t taken = 0;
        // Checked for each byte, as CTS may drop halfway: with ctsOffAfter 3, taken_ at 0 and room
        // in the queue, a write of 5 under hardware flow control returns 3.
        while (taken < count && port_.sending() &&
               static_cast<int64_t>(port_.queue_.size()) < port_.bufferSize) {
            // Each byte keeps the settings it was accepted under, so a later setState() does not
            // alter its record.
            port_.queue_.push_back({static_cast<uint8_t>(data[taken++]), port_.state_});
            port_.drain();
            if (++port_.taken_ == port_.ctsOffAfter)
                port_.cts = false;
        }
        return taken;
    }
    QString failure() const override {
        return port_.vanished ? QString("No such device") : QString();
    }
    // Bytes the test feeds wake the user; the queue draining does not, as on
    // a device that cannot say it takes bytes again.
    void setWakeup(std::function<void()> wake) override { port_.wake_ = std::move(wake); }
    void watchInput(bool on) override { port_.watchInput_ = on; }
    void watchOutput(bool /*on*/) override {}
    void close() override {
        // Acts once: the destructor calls close() again, and by then another device may have the
        // port open.
        if (!closed_) {
            port_.open_ = false;
            // feed() may still be called after closing and must not call back into a user that has
            // gone.
            port_.wake_ = nullptr;
        }
        closed_ = true;
    }

private:
    SimulatedPort& port_;
    bool closed_ = false;
};

SimulatedPort::SimulatedPort() : lastDrain_(std::chrono::steady_clock::now()) {
    // A serial driver's defaults before anybody configures the line.
    timeouts_ = Timeouts{0, 0, 0, 0, 0};
}

platform::DeviceOpener SimulatedPort::opener() {
    return [this](const QString&) -> std::unique_ptr<platform::SerialDevice> {
        // One device at a time. errno is set as a failed open() would set it, for the caller to
        // read.
        if (missing || open_) {
            errno = missing ? ENOENT : EBUSY;
            return nullptr;
        }
        open_ = true;
        ++opens_;
        return std::make_unique<SimulatedDevice>(*this);
    };
}

void SimulatedPort::feed(const QByteArray& bytes) {
    for (char c : bytes)
        input_.push_back(static_cast<uint8_t>(c));
    // One wakeup for the whole batch, after all of it is queued. Without a watcher the bytes just
    // wait for the next read.
    if (watchInput_ && wake_)
        wake_();
}

bool SimulatedPort::sending() const {
    return cts || state_.flow != platform::FlowControl::Hardware;
}

void SimulatedPort::drain() {
    const auto now = std::chrono::steady_clock::now();
    const auto previous = lastDrain_;
    const double seconds = std::chrono::duration<double>(now - previous).count();
    // Moved on even when CTS holds the line, so the time spent held earns no credit later.
    lastDrain_ = now;
    // Under hardware flow control CTS low holds the transmitter: nothing
    // leaves the queue.
    if (!sending())
        return;
    // A rate of zero or less means an instant line, with no idle times recorded.
    if (drainRate <= 0) {
        sent_.insert(sent_.end(), queue_.begin(), queue_.end());
        queue_.clear();
        return;
    }
    // Needed to date the start of an idle spell. With 0.5 in hand, 2 bytes moved and a rate of
    // 1000, the last byte left (2 - 0.5) / 1000 s, or 1.5 ms, after the previous drain.
    const double creditBefore = drainCredit_;
    drainCredit_ += seconds * drainRate;
    int64_t moved = 0;
    // Credit is counted in bytes and its fraction carries over: 2.5 sends two bytes and keeps 0.5
    // while more are queued.
    while (drainCredit_ >= 1 && !queue_.empty()) {
        sent_.push_back(queue_.front());
        queue_.pop_front();
        drainCredit_ -= 1;
        ++moved;
    }
    if (!queue_.empty())
        return;
    // The line fell idle when its last byte left, somewhere in this interval.
    if (moved > 0 && !idleSince_)
        idleSince_ =
            previous + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>((moved - creditBefore) / drainRate));
    // An empty line saves up nothing; otherwise bytes written after a pause would leave in a
    // burst.
    drainCredit_ = 0;
}

// A gap is counted when new bytes end it, so silence before the first byte or after the last is
// left out.
void SimulatedPort::endIdle() {
    if (!idleSince_)
        return;
    const double gap =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - *idleSince_).count();
    idleSeconds_ += gap;
    longestIdle_ = std::max(longestIdle_, gap);
    idleSince_.reset();
}

// The reference is to the live list, which later drains extend; copy it to compare two moments.
const std::vector<SimulatedPort::SentByte>& SimulatedPort::sent() {
    drain();
    return sent_;
}

QByteArray SimulatedPort::sentBytes() {
    QByteArray bytes;
    for (const SentByte& b : sent())
        bytes.append(static_cast<char>(b.byte));
    return bytes;
}

int64_t SimulatedPort::queued() {
    drain();
    return static_cast<int64_t>(queue_.size());
}
