#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;
struct TRecord;

// What came back from a machine, read against what was sent: --diff ID.
QList<QCommandLineOption> ReviewOptions();
bool WantsReview(const QCommandLineParser& parser);
// Why the options make no sense together, "" when they do.
QString ReviewOptionsError(const QCommandLineParser& parser);
// Prints the unified diff between the version sent and the program received
// in transfer ID of the journal (colour on a terminal only): 0, or 1 when it
// cannot (one line on standard error says why).
int RunReview(const QCommandLineParser& parser);

// The journal a review reads: --journal-url; else, for a service's settings
// file, the service's; else the settings file's [Journal] or the user's own.
QString ReviewJournal(const QCommandLineParser& parser);
