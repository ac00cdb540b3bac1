#pragma once

#include "tests/support/Pty.h"

#include <QByteArray>
#include <functional>

// Runs the event loop until condition holds; checks it every few ms, so a
// test can act at a byte count without waiting for the poll.
bool spin(const std::function<bool()>& condition, int timeoutMs = 10000);

// What the controller on a pseudo-terminal's master has received, read as
// it comes so that the pseudo-terminal never holds much.
struct Received {
    Pty& pty;
    QByteArray bytes;
    qsizetype take();
    // Everything, once the sender is done: waits for one byte more than
    // expected, so a byte too many shows.
    QByteArray all(qsizetype expected);
};
