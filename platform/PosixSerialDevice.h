#pragma once

#include "platform/SerialDevice.h"

#include <QSocketNotifier>
#include <cerrno>
#include <termios.h>

namespace platform {

// errno of a refused open: the device is this program's own terminal (the
// controlling one, /dev/tty, /dev/console, or that of its standard streams).
constexpr int OwnTerminalError = EDEADLK;
// errno of a refused open: the line is in exclusive mode and no process that
// could hold it is found (the one that set it ended without clearing it).
constexpr int LeftExclusiveError = EOWNERDEAD;

// A termios serial device: an on-board UART, a USB adapter, or a virtual
// port (pseudo-terminal, network serial bridge).
class PosixSerialDevice : public SerialDevice {
public:
    // Opens for exclusive use (flock, and TIOCEXCL but on a pseudo-terminal,
    // so another program is kept out even when both run as root; a device
    // another program has open without a lock is refused too, but for the
    // maker of a pseudo-terminal) and puts the line in raw mode. Null on
    // failure, with errno saying why (EBUSY: another program holds it; or
    // OwnTerminalError, LeftExclusiveError). The line's settings are put
    // back as they were found when it is closed.
    static std::unique_ptr<SerialDevice> open(const QString& path);
    ~PosixSerialDevice() override;

    LineState state() const override;
    bool setState(const LineState& state) override;
    Timeouts timeouts() const override;
    void setTimeouts(const Timeouts& timeouts) override;
    void setDtr(bool on) override;
    void setRts(bool on) override;
    bool modemStatus(uint32_t& bits) override;
    int64_t bytesWaiting() override;
    int64_t outputQueued() override;
    void purgeInput() override;
    void purgeOutput() override;
    int64_t read(char* buffer, int64_t max) override;
    int64_t write(const char* data, int64_t count) override;
    QString failure() const override;
    void setWakeup(std::function<void()> wake) override;
    void watchInput(bool on) override;
    void watchOutput(bool on) override;
    void close() override;

    int fd() const { return fd_; }

private:
    PosixSerialDevice(int fd, const termios& found);
    void applyRtsLevel();
    // Records errno as the line's failure and returns -1.
    int64_t failed();

    int fd_ = -1;
    termios found_{}; // the settings the line had before this program
    bool hasModemLines_ = true;
    bool countsNoQueue_ = false; // outputQueued is unknown, never 0
    LineState state_;
    Timeouts timeouts_;
    bool rtsRequested_ = false;
    QString failure_;
    std::function<void()> wake_;
    std::unique_ptr<QSocketNotifier> input_, output_;
};

// Speed, format, stop bits and CTS output flow control in one termios2 call
// (any rate, 76800 included); false on failure.
bool configureLine(int fd, const LineState& line);
// Speed read back from the device, or -1.
int32_t readBaud(int fd);

} // namespace platform
