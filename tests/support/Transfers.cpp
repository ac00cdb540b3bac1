/*
 * Sets up and drives a transfer in the order it needs: the settings are written before start(),
 * and the dialog's answer is queued before the button is pressed. A test then waits with
 * untilTick(), which lets the event loop run.
 */
#include "tests/support/Transfers.h"

#include "platform/PosixSerialDevice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

QByteArray lineSettings(int bits, int langue, const QString& port) {
    // Seven bits go with Parite=2, any other count with Parite=0, so a caller picks a format by
    // its bits alone.
    QByteArray text = QString("[Com]\nLangue=%1\nBits=%2\nParite=%3\n")
                          .arg(langue)
                          .arg(bits)
                          .arg(bits == 7 ? 2 : 0)
                          .toUtf8();
    if (!port.isEmpty())
        text += "[Ports]\nCOM1=" + port.toUtf8() + "\n";
    return text;
}

void startOnPty(Program& program, const Pty& pty, int bits, int langue) {
    Program::writeSettings(lineSettings(bits, langue, pty.slavePath()));
    program.start(&platform::PosixSerialDevice::open);
}

void startOnLine(Program& program, SimulatedPort& port, int bits, int langue) {
    Program::writeSettings(lineSettings(bits, langue));
    program.start(port.opener());
}

QString writeFile(const Program& program, const QString& name, const QByteArray& bytes) {
    const QString path = program.path(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void send(Program& program, ModalDriver& driver, const QString& path) {
    // Queued before the click, which returns only once its handler has run, dialog included.
    driver.expect(ModalDriver::chooseFile(path));
    program.control<QPushButton>("Envoyer")->click();
}

QByteArray letters(int size) {
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('A' + i % 26);
    return bytes;
}

bool untilTick(const Program& program, const std::function<bool()>& condition, int timeoutMs) {
    QSignalSpy ticks(program.form()->findChild<QTimer*>("Timer1"), &QTimer::timeout);
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        ticks.wait(200);
    // Asked again, since the last wait may have made it true as the time ran out.
    return condition();
}
