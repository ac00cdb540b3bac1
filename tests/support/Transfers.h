#pragma once

#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/SimulatedLine.h"

#include <QByteArray>
#include <QString>
#include <functional>

// What the transfer tests share: a program started in one format on a
// pseudo-terminal or on the simulated line, files to send, and the send itself.

// Settings for a format (Bits 7: ISO, 8: binary), a language and, when
// given, the device COM1 opens.
QByteArray lineSettings(int bits, int langue = 1, const QString& port = QString());
void startOnPty(Program& program, const Pty& pty, int bits, int langue = 1);
void startOnLine(Program& program, SimulatedPort& port, int bits, int langue = 1);

// Writes a file into the program's folder and returns its path.
QString writeFile(const Program& program, const QString& name, const QByteArray& bytes);
// Chooses the file in the open dialog, as the operator does after pressing Envoyer.
void send(Program& program, ModalDriver& driver, const QString& path);
// Letters only: no DC3, nothing at 0x80 or above.
QByteArray letters(int size);

// Runs the event loop until condition holds, or timeoutMs has passed. QTRY's
// sleeps between its polls would leave the pump's steps waiting and slow a
// send to a crawl; a running loop serves them as the program's own loop does.
bool untilTick(const Program& program, const std::function<bool()>& condition,
               int timeoutMs = 10000);
