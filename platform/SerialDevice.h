#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// RTS control of the line: held low, or driven by the receiver's room
// (raised while the input buffer can take more, lowered when it fills).
enum class RtsControl { Disabled = 0, Handshake = 2 };

// Who paces the line's output. Under Hardware the device sends only while
// CTS is on. Under Software and None the device sends whatever it is given:
// the link paces itself at the line's rate and, under Software, watches the
// controller's DC3 and DC1. The device leaves them in the input, where the
// link sees them: a driver that acted on them itself would swallow them,
// and many USB adapters' drivers ignore them anyway.
enum class FlowControl { Hardware = 0, Software = 1, None = 2 };

// The line configuration record, read and written as a whole so callers do a
// read-modify-write and keep whatever they do not mean to change.
struct LineState {
    int32_t baud = 9600;
    int dataBits = 8;
    bool evenParity = false; // parity generated on output and checked on input
    int stopBits = 1;        // 1 or 2
    FlowControl flow = FlowControl::Hardware;
    bool discardNul = false; // received NUL bytes are dropped
    RtsControl rts = RtsControl::Disabled;

    // Bits a character takes on the line: start, data, parity, stop.
    int bitsPerCharacter() const { return 1 + dataBits + (evenParity ? 1 : 0) + stopBits; }
};

// Time-outs in milliseconds, kept as the line's record: reads and writes
// here never wait, they take what is there or what the line takes now.
struct Timeouts {
    int readInterval = 1;
    int readPerByte = 1;
    int readConstant = 1;
    int writePerByte = 1;
    int writeConstant = 1;
};

// Modem status bit set while the peer asserts CTS.
inline constexpr uint32_t ModemCtsOn = 0x10;
// Set beside ModemCtsOn by a line that cannot see CTS and counts it as on.
inline constexpr uint32_t ModemCtsAssumed = 0x10000;

// An open serial line. Every operation is for one thread at a time (the
// user-interface thread). Failures are returned, never thrown.
class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // The configuration in force, read back from the device where it can be.
    virtual LineState state() const = 0;
    // Applies the record; returns false when the device refused it.
    virtual bool setState(const LineState& state) = 0;

    virtual Timeouts timeouts() const = 0;
    virtual void setTimeouts(const Timeouts& timeouts) = 0;

    // Line signals. On a device without modem lines these do nothing.
    virtual void setDtr(bool on) = 0;
    virtual void setRts(bool on) = 0;
    // Modem status bits (ModemCtsOn), or false when they cannot be read.
    virtual bool modemStatus(uint32_t& bits) = 0;

    // Count of received bytes waiting to be read; -1 when the line failed
    // (hung up, device gone: failure() says so), which the link checks each poll.
    virtual int64_t bytesWaiting() = 0;
    // Count of bytes written but not yet gone out on the line; -1 when unknown.
    virtual int64_t outputQueued() = 0;
    // Drops what waits in the input or in the output queue.
    virtual void purgeInput() = 0;
    virtual void purgeOutput() = 0;

    // Reads at most max bytes that are already waiting; never blocks.
    // Returns the count delivered, 0 when nothing came, -1 on error.
    virtual int64_t read(char* buffer, int64_t max) = 0;
    // Writes what the line takes now, without waiting: returns the count
    // taken from the front of data, 0 when it took nothing (CTS holds the
    // line, the device's buffer is full), -1 when the device failed.
    virtual int64_t write(const char* data, int64_t count) = 0;

    // What made the last operation fail with -1 (the line hung up, the
    // device is gone, the connection was reset); empty while the line works.
    virtual QString failure() const = 0;

    // Calls wake on the device's thread when bytes arrive (while input is
    // watched) or when the device takes bytes again after refusing some
    // (while output is watched), so its user can wait for the line instead
    // of polling it. Both are off until asked for.
    virtual void setWakeup(std::function<void()> wake) = 0;
    virtual void watchInput(bool on) = 0;
    virtual void watchOutput(bool on) = 0;

    virtual void close() = 0;
};

// Opens the device at a path for exclusive use; null when it is missing or
// held by another program, with errno saying why.
using DeviceOpener = std::function<std::unique_ptr<SerialDevice>(const QString& path)>;

// The program's opener: the device a port name stands for, whatever kind of
// line it is.
std::unique_ptr<SerialDevice> OpenSerialDevice(const QString& path);

} // namespace platform
