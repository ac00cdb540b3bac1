#pragma once

#include "program/Restart.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

// A send from the middle of a program: --from N41200[:K], --from-line L, --from-tool T5[:K],
// and --dry-run, which writes the restart on standard output instead of sending it.
QList<QCommandLineOption> RestartOptions();

// The options ask for a restart.
bool WantsRestart(const QCommandLineParser& parser);

// Why the restart options make no sense, "" when they do: a wrong command line (exit status 2).
QString RestartOptionsError(const QCommandLineParser& parser);

// The point the options name as the journal records it: N41200, N41200:2, T5, LINE 812.
QString RestartFrom(const QCommandLineParser& parser);

// The restart of file at the options' point; its refus says why there is none.
TReprise RestartOf(const QCommandLineParser& parser, const QString& file);

// --dry-run: the restart of file on standard output. 0, or 1 when it cannot be built (the
// reason on standard error).
int RunRestartDryRun(const QCommandLineParser& parser, const QString& file);
