#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

// What becomes of a program received: --accept ID [--as NAME], --reject ID,
// and the masters' locks, --lock NAME and --unlock NAME.
QList<QCommandLineOption> AcceptOptions();
bool WantsAccept(const QCommandLineParser& parser);
// Why the options make no sense together, "" when they do.
QString AcceptOptionsError(const QCommandLineParser& parser);
// Does what the options ask and says so on standard output: 0; 1 when it is
// refused or cannot be done (one line on standard error says why).
int RunAccept(const QCommandLineParser& parser);
