/*
 * Lets a test watch bytes arrive on a pseudo-terminal while its own event loop keeps running.
 */
#include "tests/support/Received.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

bool spin(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

qsizetype Received::take() {
    bytes += pty.read(0);
    return bytes.size();
}

QByteArray Received::all(qsizetype expected) {
    // With 10 expected and 4 held this asks for 7, so without a surplus byte it takes the full 300
    // ms.
    bytes += pty.readExactly(int(expected - bytes.size() + 1), 300);
    return bytes;
}
