#include "cli/History.h"

#include "journal/Journal.h"
#include "journal/Printable.h"
#include "journal/RecordJson.h"
#include "journal/Review.h"
#include "transfer/SettingsLocation.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;

void say(const QString& text) {
    std::fprintf(stderr, "tarvelon: %s\n", qPrintable(Printable(text)));
}

// Why the machine asked for (--machine) is none the journal knows, "" when it
// knows it: a name mistyped would otherwise show as a machine with nothing
// done. *error says why the journal could not be read.
QString unknownMachine(const TJournal& journal, const QString& machine, QString* error) {
    if (machine.isEmpty() || !journal.machines(machine, true, error).isEmpty() || !error->isEmpty())
        return QString();
    QStringList known;
    for (const TMachineState& state : journal.states(error))
        known << state.machine;
    return QString("no machine named %1 in the journal %2 (%3)")
        .arg(machine, journal.shownWhere(),
             known.isEmpty() ? QString("it knows none yet") : "it knows " + known.join(", "));
}

// A write to a closed pipe (--history | head) ends the listing, quietly.
bool print(const QByteArray& line) {
    return std::fwrite(line.constData(), 1, line.size(), stdout) == size_t(line.size()) &&
           std::fputc('\n', stdout) != EOF;
}

// Times as the operator reads them: local, to the second. localtime_r reads
// the zone once, where QDateTime's conversion looks at its file again for each
// of a long history's times.
QString localTime(const QDateTime& time) {
    const time_t seconds = time.isValid() ? time_t(time.toSecsSinceEpoch()) : 0;
    tm local{};
    char text[32];
    if (!time.isValid() || !localtime_r(&seconds, &local) ||
        !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local))
        return QString("-");
    return QString::fromLatin1(text);
}

QString bytes(const TRecord& record) {
    return record.announced < 0 ? QString::number(record.done)
                                : QString("%1/%2").arg(record.done).arg(record.announced);
}

// A table printed once all its rows are in, its columns aligned on their
// widest cell, the last one not padded, its controls shown as escapes
// (Printable()). The cells lie end to end in one text, so a long history's
// rows cost no allocation each.
class TTable {
public:
    explicit TTable(std::initializer_list<QStringView> headers) { add(headers); }

    void add(std::initializer_list<QStringView> row) {
        qsizetype column = 0;
        QString escaped;
        for (QStringView cell : row) {
            if (std::any_of(cell.begin(), cell.end(),
                            [](QChar c) { return IsControl(c.unicode()); })) {
                escaped = Printable(cell.toString());
                cell = escaped;
            }
            if (Widths.size() <= column)
                Widths.append(0);
            Widths[column] = std::max(Widths[column], cell.size());
            Cells += cell;
            Ends.append(Cells.size());
            ++column;
        }
        Rows.append(Ends.size());
    }

    void print() const {
        qsizetype cell = 0;
        QString line;
        for (const qsizetype rowEnd : Rows) {
            line.clear();
            for (const qsizetype first = cell; cell < rowEnd; ++cell) {
                const qsizetype begin = cell ? Ends[cell - 1] : 0;
                line += QStringView(Cells).mid(begin, Ends[cell] - begin);
                if (cell + 1 < rowEnd)
                    line.resize(line.size() + Widths[cell - first] + 2 - (Ends[cell] - begin),
                                u' ');
            }
            if (!::print(line.toLocal8Bit()))
                return;
        }
    }

private:
    QString Cells;
    QList<qsizetype> Ends; // of each cell in Cells
    QList<qsizetype> Rows; // the end of each row in Ends
    QList<qsizetype> Widths;
};

bool printJson(const TJsonLine& object) {
    return print(object.line());
}

int history(const TJournal& journal, const QCommandLineParser& parser) {
    THistoryFilter filter;
    filter.machine = parser.value("machine");
    if (parser.isSet("since"))
        filter.since = *SinceOf(parser.value("since"));
    // Printed as read: a long journal is never held whole. The table keeps
    // only its cells, for their widths.
    const bool asJson = parser.isSet("json");
    filter.brief = !asJson;
    TTable table{u"ID",    u"END",    u"MACHINE",  u"DIRECTION", u"FILE",
                 u"BYTES", u"RESULT", u"COMPARED", u"CHECKED",   u"RESTART"};
    QString error;
    journal.history(
        filter,
        [&](const TRecord& record) {
            if (asJson)
                return printJson(JsonRecord(record));
            table.add({QString::number(record.id), localTime(record.end), record.machine,
                       record.direction, record.file, bytes(record), record.result,
                       record.compared.isEmpty() ? QString("-") : record.compared,
                       record.checked.isEmpty() ? QString("-") : record.checked,
                       record.restartFrom.isEmpty() ? QString("-") : record.restartFrom});
            return true;
        },
        &error);
    if (!error.isEmpty()) {
        say(QString("cannot read the journal: %1").arg(error.simplified()));
        return kFailed;
    }
    if (!asJson)
        table.print();
    return kDone;
}

// "1:05" or "2:03:20".
QString duration(int64_t seconds) {
    const QString minutesSeconds =
        QString("%1:%2").arg((seconds / 60) % 60).arg(seconds % 60, 2, 10, QChar('0'));
    if (seconds < 3600)
        return minutesSeconds;
    return QString("%1:%2").arg(seconds / 3600).arg(minutesSeconds, 5, QChar('0'));
}

// The running (or last) transfer: the part of a send done, or the bytes a
// reception took, with the rate and the time left while they are known.
QString progress(const TMachineState& state) {
    if (state.file.isEmpty() && state.program.isEmpty() && state.done == 0 && state.announced < 0)
        return QString("-");
    QString shown =
        state.announced > 0
            ? QString("%1%").arg(std::min<int64_t>(100, state.done * 100 / state.announced))
            : QString("%1 B").arg(state.done);
    if (state.rate >= 0)
        shown += QString(" %1 B/s").arg(qRound64(state.rate));
    if (state.secondsLeft >= 0)
        shown += QString(" %1 left").arg(duration(state.secondsLeft));
    return shown;
}

// The receptions waiting for a review, by machine.
QHash<QString, QList<TWaiting>> waitingOf(const TJournal& journal, const QString& machine,
                                          QString* error) {
    QHash<QString, QList<TWaiting>> of;
    if (!journal.exists())
        return of;
    journal.now(
        [&](QSqlDatabase& db, bool, QString* error) {
            for (const TWaiting& waiting : ReadWaiting(db, machine, error))
                of[waiting.machine] << waiting;
            return error->isEmpty();
        },
        error);
    return of;
}

// "#12 O1234, #15 O2000": what --accept and --reject take, and what it is.
QString waitingShown(const QList<TWaiting>& waiting) {
    QStringList shown;
    for (const TWaiting& w : waiting)
        shown << QString("#%1 %2").arg(w.id).arg(w.program.isEmpty() ? QFileInfo(w.file).fileName()
                                                                     : w.program);
    return shown.isEmpty() ? QString("-") : shown.join(", ");
}

// Each machine the journal knows, by its state (a machine known by its
// transfers only has none), with its running transfer and its last one.
int status(const TJournal& journal, const QCommandLineParser& parser) {
    QString error;
    const bool asJson = parser.isSet("json");
    // The table shows the last transfer's end, direction, file and result.
    const QList<TMachineStatus> machines =
        journal.machines(parser.value("machine"), !asJson, &error);
    const QHash<QString, QList<TWaiting>> waiting =
        error.isEmpty() ? waitingOf(journal, parser.value("machine"), &error)
                        : QHash<QString, QList<TWaiting>>();
    if (!error.isEmpty()) {
        say(QString("cannot read the journal: %1").arg(error.simplified()));
        return kFailed;
    }
    if (asJson) {
        for (const TMachineStatus& machine : machines)
            if (!printJson(
                    JsonMachine(machine.state.machine, &machine.state,
                                machine.last ? &*machine.last : nullptr)
                        .array("waiting", JsonWaiting(waiting.value(machine.state.machine)))))
                break;
        return kDone;
    }
    TTable table{u"MACHINE",  u"STATE",         u"SINCE",    u"PROGRAM",
                 u"PROGRESS", u"LAST TRANSFER", u"TO REVIEW"};
    for (const TMachineStatus& machine : machines) {
        const TMachineState& state = machine.state;
        const auto& last = machine.last;
        const bool reported = !state.state.isEmpty();
        // A service not heard from, with the state it last wrote.
        const QString shown = state.lastState.isEmpty()
                                  ? state.state
                                  : QString("%1 (%2)").arg(state.state, state.lastState);
        table.add({state.machine, reported ? shown : QString("-"),
                   reported ? localTime(state.since) : QString("-"),
                   state.program.isEmpty() ? QString("-") : state.program, progress(state),
                   last ? QString("%1 %2 %3 %4%5")
                              .arg(localTime(last->end), last->direction, last->file, last->result,
                                   // Whether the last punch differed from what was sent.
                                   last->compared.isEmpty() ? QString() : ", " + last->compared)
                        : QString("-"),
                   waitingShown(waiting.value(state.machine))});
    }
    table.print();
    return kDone;
}

} // namespace

QList<QCommandLineOption> JournalOptions() {
    return {
        {"history",
         "Shows the journal of transfers, newest first: a table, or with --json one JSON object "
         "per line. A program received is compared with the version last sent to its machine: "
         "identical, modified +ADDED -REMOVED (lines), or new. A program sent with a control on "
         "the "
         "line was checked against it first: clean, warnings, or errors when it went over "
         "them."},
        {"status", "Shows each machine's state, since when, the program it is sending or "
                   "receiving and how far it is, its last transfer, and the programs it punched "
                   "back that wait for --accept or --reject."},
        {"machine",
         "With --history or --status: only this machine. With --send or --receive: the name "
         "the transfer is recorded under (default: [Com] Machine= of the settings file, else "
         "this host and the port, as in atelier-pc:ttyUSB0).",
         "M"},
        {"since",
         "With --history: only transfers ended since DATE (YYYY-MM-DD or an ISO 8601 "
         "date-time).",
         "DATE"},
        {"json", "With --history or --status: one JSON object per line, times in UTC."},
        {"journal-url",
         "The journal: an SQLite file or postgresql://USER@HOST[:PORT]/DB (default: Journal= "
         "in the settings file's [Journal], else ~/.local/share/Tarvelon/journal.sqlite).",
         "URL"},
    };
}

bool WantsJournal(const QCommandLineParser& parser) {
    return parser.isSet("history") || parser.isSet("status");
}

QString JournalOptionsError(const QCommandLineParser& parser) {
    if (parser.isSet("history") && parser.isSet("status"))
        return QString("give one of --history or --status");
    if (WantsJournal(parser) && (parser.isSet("send") || parser.isSet("receive")))
        return QString("--%1 reads the journal; it makes no transfer")
            .arg(parser.isSet("history") ? "history" : "status");
    if (parser.isSet("json") && !WantsJournal(parser))
        return QString("--json goes with --history or --status");
    if (parser.isSet("machine") && !WantsJournal(parser) && !parser.isSet("send") &&
        !parser.isSet("receive"))
        return QString("--machine goes with --history, --status, --send or --receive");
    if (parser.isSet("machine") && parser.value("machine").trimmed().isEmpty())
        return QString("--machine needs a name");
    if (parser.isSet("since") && !parser.isSet("history"))
        return QString("--since goes with --history");
    if (parser.isSet("since") && !SinceOf(parser.value("since")))
        return QString("--since must be a day (YYYY-MM-DD) or an ISO 8601 date-time "
                       "(2026-03-01T08:00, 2026-03-01T07:00:00Z), not %1")
            .arg(parser.value("since"));
    if (parser.isSet("journal-url")) {
        const QString where = parser.value("journal-url");
        if (where.isEmpty())
            return QString("--journal-url needs an SQLite file or a postgresql:// URL");
        if (const QString error = TJournal::WhereError(where); !error.isEmpty())
            return QString("--journal-url: %1").arg(error);
    }
    return QString();
}

void AdviseAgainstPassword(const QString& url) {
    if (TJournal::HasPassword(url))
        say("--journal-url: the password in the URL is shown to every user of this computer "
            "in the list of processes (ps); put it in ~/.pgpass (HOST:PORT:DB:USER:PASSWORD, "
            "mode 600), where it is taken from, and leave it out of the URL");
}

QString JournalWhere(const QCommandLineParser& parser) {
    if (parser.isSet("journal-url")) {
        AdviseAgainstPassword(parser.value("journal-url"));
        return parser.value("journal-url");
    }
    return ReadSettingsFile().ReadString("Journal", "Journal", QString()).trimmed();
}

std::optional<QDateTime> SinceOf(const QString& text) {
    static const QRegularExpression day("^\\d{4}-\\d{2}-\\d{2}$");
    const QString trimmed = text.trimmed();
    if (day.match(trimmed).hasMatch()) {
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        return date.startOfDay().toUTC();
    }
    // A date-time needs its time: "2026-03" or "2026" is no moment.
    static const QRegularExpression dateTime("^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}");
    if (!dateTime.match(trimmed).hasMatch())
        return std::nullopt;
    QString iso = trimmed;
    iso[10] = 'T';
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

int RunJournal(const QCommandLineParser& parser) {
    const QString where = JournalWhere(parser);
    if (const QString error = TJournal::WhereError(where); !error.isEmpty()) {
        say(QString("cannot read the journal: %1").arg(error.simplified()));
        return kFailed;
    }
    const auto journal = TJournal::ForReading(where);
    // A journal named (--journal-url, Journal=) that is not there is a
    // mistake to say; the default one is absent until a first transfer.
    if (!where.isEmpty() && !journal->exists()) {
        say(QString("cannot read the journal: %1: there is no such file").arg(where));
        return kFailed;
    }
    QString error;
    if (const QString unknown = unknownMachine(*journal, parser.value("machine"), &error);
        !unknown.isEmpty() || !error.isEmpty()) {
        say(unknown.isEmpty() ? QString("cannot read the journal: %1").arg(error.simplified())
                              : unknown);
        return kFailed;
    }
    return parser.isSet("history") ? history(*journal, parser) : status(*journal, parser);
}
