#pragma once

#include <QCommandLineOption>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class QCommandLineParser;

// The command line's journal: --history and --status read it, --journal-url
// chooses it (for a transfer's record too).
QList<QCommandLineOption> JournalOptions();

// The options ask to read the journal (--history or --status), not for a
// transfer.
bool WantsJournal(const QCommandLineParser& parser);

// Why the journal options make no sense together or with the others, "" when
// they do: a wrong command line (exit status 2).
QString JournalOptionsError(const QCommandLineParser& parser);

// The journal the options or the settings file of this run name:
// --journal-url, else Journal= of its [Journal] section, else "" (TJournal's
// default SQLite file).
QString JournalWhere(const QCommandLineParser& parser);

// A --journal-url holding a password: says on standard error that every
// user of the computer reads it in the list of processes, and where it
// belongs instead (the URL's password is still used for this run).
void AdviseAgainstPassword(const QString& url);

// A --since value: a day (YYYY-MM-DD, from its local midnight) or an ISO 8601
// date-time (local unless it says Z or an offset), in UTC; nullopt when it is
// neither.
std::optional<QDateTime> SinceOf(const QString& text);

// Prints the history (--history) or the machines' state (--status) on
// standard output, as a table or one JSON object per line (--json). 0, or 1
// when the journal cannot be read (one line on standard error says why).
int RunJournal(const QCommandLineParser& parser);
