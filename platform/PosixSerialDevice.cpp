#include "platform/PosixSerialDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

// A 16550 UART's transmit FIFO. Holding the kernel's output queue to this
// much keeps a cancel or the end of a send from leaving kilobytes still
// going out on the line after the program has stopped sending.
constexpr int kUartFifo = 16;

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

void sleepMicroseconds(long us) {
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

} // namespace

std::unique_ptr<SerialDevice> PosixSerialDevice::open(const QString& path) {
    const int fd =
        ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Exclusive use: flock keeps out programs that lock (root included), and a
    // line already in exclusive mode belongs to someone else even for root.
    int exclusive = 0;
    termios tio{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::tcgetattr(fd, &tio) != 0 ||
        (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return nullptr;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD | CRTSCTS;
    tio.c_cflag &= ~CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
    return std::unique_ptr<SerialDevice>(new PosixSerialDevice(fd));
}

PosixSerialDevice::PosixSerialDevice(int fd) : fd_(fd) {
    int bits = 0;
    hasModemLines_ = ::ioctl(fd_, TIOCMGET, &bits) == 0;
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
        const int32_t baud = readBaud(fd_);
        if (baud > 0)
            result.baud = baud;
    }
    return result;
}

bool PosixSerialDevice::setState(const LineState& state) {
    if (fd_ < 0 || state.dataBits < 5 || state.dataBits > 8 ||
        !configureLine(fd_, state.baud, state.dataBits, state.evenParity))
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
    int count = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &count) != 0)
        return -1;
    return count;
}

int64_t PosixSerialDevice::outputQueued() {
    int count = 0;
    if (fd_ < 0 || ::ioctl(fd_, TIOCOUTQ, &count) != 0)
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
        return errno == EAGAIN ? 0 : -1;
    if (!state_.discardNul)
        return n;
    char* end = std::remove(buffer, buffer + n, '\0');
    return end - buffer;
}

int PosixSerialDevice::writeByte(uint8_t byte) {
    if (fd_ < 0)
        return 0;
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(timeouts_.writeConstant + timeouts_.writePerByte);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > kUartFifo) {
            if (left <= 0)
                return 0;
            // Wait about as long as the surplus needs to leave the line.
            const long perByte = 10'000'000L / std::max<int32_t>(state_.baud, 300);
            sleepMicroseconds(std::clamp<long>((queued - kUartFifo) * perByte, 50, left));
            continue;
        }
        // Write first: the line usually has room, and asking beforehand would
        // cost a call for every byte sent.
        const ssize_t n = ::write(fd_, &byte, 1);
        if (n == 1)
            return 1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return 0;
        pollfd pfd{fd_, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long>(0, (left + 999) / 1000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || !(pfd.revents & POLLOUT) || (pfd.revents & (POLLERR | POLLHUP)))
            return 0;
        if (Clock::now() >= deadline)
            return 0;
    }
}

void PosixSerialDevice::close() {
    if (fd_ < 0)
        return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

} // namespace platform
