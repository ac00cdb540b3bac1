#include "platform/PosixSerialDevice.h"

#include "platform/PortDiscovery.h"
#include "platform/PortHolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

int dataBitsOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

// The device number of this process's controlling terminal, from
// /proc/self/stat's tty_nr (0 without one): /dev/tty and the terminal's own
// name both lead there.
dev_t controllingTerminal() {
    char stat[1024] = {};
    const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    // The command name in parentheses may hold blanks: count from its end.
    const char* end = n > 0 ? std::strrchr(stat, ')') : nullptr;
    unsigned long long tty = 0;
    if (!end || std::sscanf(end + 1, " %*c %*d %*d %*d %llu", &tty) != 1)
        return 0;
    return static_cast<dev_t>(tty);
}

// Sending a program onto the terminal the operator types in would garble it
// and leave it raw: a terminal of this process is never a serial line to it.
bool isOwnTerminal(int fd) {
    struct stat line {};
    if (::fstat(fd, &line) != 0 || !S_ISCHR(line.st_mode))
        return false;
    // /dev/tty, /dev/console and /dev/tty0 stand for a terminal of the caller's.
    if (line.st_rdev == makedev(5, 0) || line.st_rdev == makedev(5, 1) ||
        line.st_rdev == makedev(4, 0))
        return true;
    if (const dev_t own = controllingTerminal(); own != 0 && line.st_rdev == own)
        return true;
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat standard {};
        if (::isatty(stream) && ::fstat(stream, &standard) == 0 && standard.st_rdev == line.st_rdev)
            return true;
    }
    return false;
}

// A pseudo-terminal's slave side (majors 136 to 143).
bool isPseudoTerminal(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
           major(st.st_rdev) <= 143;
}

// Nothing found that holds a busy line: the exclusive mode was left set by a
// program that ended (a kill -9 clears nothing).
int busyReason(const QString& path, int fd) {
    return FindPortHolders(path, fd).isEmpty() ? LeftExclusiveError : EBUSY;
}

} // namespace

std::unique_ptr<SerialDevice> PosixSerialDevice::open(const QString& path) {
    const int fd = ::open(PathBytes(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A line in exclusive mode refuses whoever is not root at the open.
        if (errno == EBUSY)
            errno = busyReason(path, -1);
        return nullptr;
    }
    if (isOwnTerminal(fd)) {
        ::close(fd);
        errno = OwnTerminalError;
        return nullptr;
    }
    // Exclusive use: flock keeps out programs that lock (root included), and a
    // line already in exclusive mode belongs to someone else even for root.
    // A port held that way fails with EBUSY, whichever said so.
    // A pseudo-terminal is not put in exclusive mode: its maker (socat)
    // keeps it, so the mode would outlive a killed program and refuse the
    // next one; the lock dies with its process.
    int exclusive = 0;
    termios tio{};
    int error = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (::tcgetattr(fd, &tio) != 0)
        error = errno;
    else if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
        error = busyReason(path, fd);
    else if (!isPseudoTerminal(fd) && ::ioctl(fd, TIOCEXCL) != 0)
        error = errno;
    // A program that took no lock (cat, a script) would share the line and
    // read the bytes meant for this one: it holds the port all the same.
    else if (!FindPortHolders(path, fd).isEmpty())
        error = EBUSY;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return nullptr;
    }
    const termios found = tio;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD | CRTSCTS;
    tio.c_cflag &= ~CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
    return std::unique_ptr<SerialDevice>(new PosixSerialDevice(fd, found));
}

PosixSerialDevice::PosixSerialDevice(int fd, const termios& found) : fd_(fd), found_(found) {
    int bits = 0;
    hasModemLines_ = ::ioctl(fd_, TIOCMGET, &bits) == 0;
    // A pseudo-terminal's side answers TIOCOUTQ with 0 however much its peer
    // has still to read.
    countsNoQueue_ = isPseudoTerminal(fd_);
    state_ = state();
}

PosixSerialDevice::~PosixSerialDevice() {
    close();
}

LineState PosixSerialDevice::state() const {
    LineState result = state_;
    termios tio{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
        result.dataBits = dataBitsOf(tio.c_cflag);
        result.evenParity = (tio.c_cflag & PARENB) && !(tio.c_cflag & PARODD);
        result.stopBits = tio.c_cflag & CSTOPB ? 2 : 1;
        // Software and None are alike to the device: the link tells them apart.
        if (tio.c_cflag & CRTSCTS)
            result.flow = FlowControl::Hardware;
        else if (result.flow == FlowControl::Hardware)
            result.flow = FlowControl::None;
        const int32_t baud = readBaud(fd_);
        if (baud > 0)
            result.baud = baud;
    }
    return result;
}

bool PosixSerialDevice::setState(const LineState& state) {
    if (fd_ < 0 || state.dataBits < 5 || state.dataBits > 8 || state.stopBits < 1 ||
        state.stopBits > 2 || !configureLine(fd_, state))
        return false;
    state_ = state;
    applyRtsLevel();
    return true;
}

void PosixSerialDevice::applyRtsLevel() {
    // Held low while disabled; under handshake the line starts raised and the
    // kernel's flow control lowers it when the input buffer fills.
    setRts(state_.rts == RtsControl::Handshake);
}

Timeouts PosixSerialDevice::timeouts() const {
    return timeouts_;
}

void PosixSerialDevice::setTimeouts(const Timeouts& timeouts) {
    timeouts_ = timeouts;
}

void PosixSerialDevice::setDtr(bool on) {
    if (fd_ < 0 || !hasModemLines_)
        return;
    int bit = TIOCM_DTR;
    ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void PosixSerialDevice::setRts(bool on) {
    if (fd_ < 0 || !hasModemLines_)
        return;
    int bit = TIOCM_RTS;
    ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

bool PosixSerialDevice::modemStatus(uint32_t& bits) {
    if (fd_ < 0)
        return false;
    if (!hasModemLines_) {
        // A virtual port has no handshake lines: it is always ready to take data.
        bits = ModemCtsOn;
        return true;
    }
    int lines = 0;
    if (::ioctl(fd_, TIOCMGET, &lines) != 0)
        return false;
    bits = (lines & TIOCM_CTS ? 0x10u : 0u) | (lines & TIOCM_DSR ? 0x20u : 0u) |
           (lines & TIOCM_RI ? 0x40u : 0u) | (lines & TIOCM_CD ? 0x80u : 0u);
    return true;
}

int64_t PosixSerialDevice::bytesWaiting() {
    if (fd_ < 0)
        return -1;
    // A line that hung up (an adapter pulled out, the other side of a
    // pseudo-terminal closed) says so in its poll flags, or its node is gone.
    pollfd line{fd_, POLLIN, 0};
    struct stat node {};
    if (::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        errno = EIO;
        return failed();
    }
    if (::fstat(fd_, &node) == 0 && node.st_nlink == 0) {
        errno = ENODEV;
        return failed();
    }
    int count = 0;
    if (::ioctl(fd_, FIONREAD, &count) != 0)
        return failed();
    return count;
}

int64_t PosixSerialDevice::outputQueued() {
    int count = 0;
    if (fd_ < 0 || countsNoQueue_ || ::ioctl(fd_, TIOCOUTQ, &count) != 0)
        return -1;
    return count;
}

void PosixSerialDevice::purgeInput() {
    if (fd_ >= 0)
        ::tcflush(fd_, TCIFLUSH);
}

void PosixSerialDevice::purgeOutput() {
    if (fd_ >= 0)
        ::tcflush(fd_, TCOFLUSH);
}

int64_t PosixSerialDevice::read(char* buffer, int64_t max) {
    if (fd_ < 0)
        return -1;
    ssize_t n;
    do {
        n = ::read(fd_, buffer, static_cast<size_t>(max));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN ? 0 : failed();
    if (!state_.discardNul)
        return n;
    char* end = std::remove(buffer, buffer + n, '\0');
    return end - buffer;
}

int64_t PosixSerialDevice::write(const char* data, int64_t count) {
    if (fd_ < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::write(fd_, data, static_cast<size_t>(count));
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? 0 : failed();
    }
}

int64_t PosixSerialDevice::failed() {
    failure_ = QString::fromLocal8Bit(std::strerror(errno));
    return -1;
}

QString PosixSerialDevice::failure() const {
    return failure_;
}

void PosixSerialDevice::setWakeup(std::function<void()> wake) {
    wake_ = std::move(wake);
}

// The notifiers are made on first use, on the thread that then owns the
// device, and fire there.
void PosixSerialDevice::watchInput(bool on) {
    if (fd_ < 0 || (!on && !input_))
        return;
    if (!input_) {
        input_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(input_.get(), &QSocketNotifier::activated, [this] {
            if (wake_)
                wake_();
        });
    }
    input_->setEnabled(on);
}

void PosixSerialDevice::watchOutput(bool on) {
    if (fd_ < 0 || (!on && !output_))
        return;
    if (!output_) {
        output_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
        QObject::connect(output_.get(), &QSocketNotifier::activated, [this] {
            // Once: the user asks again when the device refuses bytes again.
            output_->setEnabled(false);
            if (wake_)
                wake_();
        });
    }
    output_->setEnabled(on);
}

void PosixSerialDevice::close() {
    input_.reset();
    output_.reset();
    if (fd_ < 0)
        return;
    // The line is left as it was found: a terminal or an adapter another
    // program uses next expects its own settings, not raw mode.
    ::tcsetattr(fd_, TCSANOW, &found_);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

} // namespace platform
