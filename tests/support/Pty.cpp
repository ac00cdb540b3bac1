/*
 * Opens the master side of a pseudo-terminal in non-blocking mode, so that poll() does the waiting
 * and each wait has a limit. A master_ of -1 stands for both a failed construction and a closed
 * line; reads then give nothing and a write of any bytes fails.
 */
#include "tests/support/Pty.h"

#include <QElapsedTimer>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

Pty::Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0)
        return;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        closeMaster();
        return;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        closeMaster();
        return;
    }
    slavePath_ = QString::fromLocal8Bit(name);
}

Pty::~Pty() {
    closeMaster();
}

QByteArray Pty::read(int timeoutMs) {
    QByteArray result;
    if (master_ < 0)
        return result;
    pollfd pfd{master_, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0)
        return result;
    char buffer[65536];
    // Takes all that is there: the loop ends when the non-blocking read finds nothing more or
    // fails.
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.append(buffer, n);
    }
    return result;
}

QByteArray Pty::readExactly(int count, int timeoutMs) {
    QByteArray result;
    QElapsedTimer clock;
    clock.start();
    // The clock may pass the limit between the two looks at it, and a negative timeout would make
    // poll() wait forever, hence at least 1 ms. The result can exceed count, since read() takes
    // whatever has come.
    while (result.size() < count && clock.elapsed() < timeoutMs)
        result += read(static_cast<int>(qMax<qint64>(1, timeoutMs - clock.elapsed())));
    return result;
}

bool Pty::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            // The buffer is full: the reader gets up to a second to make room, counted anew at
            // each such wait.
            pollfd pfd{master_, POLLOUT, 0};
            if (::poll(&pfd, 1, 1000) <= 0)
                return false;
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return done == bytes.size();
}

void Pty::closeMaster() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}
