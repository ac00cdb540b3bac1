#pragma once

#include <QByteArray>
#include <QString>

class QProcess;

// Waits until the program's standard error, gathered into errors, holds text;
// false after timeoutMs.
bool WaitSaid(QProcess& process, QByteArray& errors, const QString& text, int timeoutMs = 10000);
