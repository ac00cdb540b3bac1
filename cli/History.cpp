#include "cli/History.h"

#include "journal/Journal.h"
#include "journal/RecordJson.h"
#include "transfer/SettingsLocation.h"

#include <QCommandLineParser>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;

void say(const QString& text) {
    std::fprintf(stderr, "tarvelon: %s\n", qPrintable(text));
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
// widest cell, the last one not padded. The cells lie end to end in one text,
// so a long history's rows cost no allocation each.
class TTable {
public:
    explicit TTable(std::initializer_list<QStringView> headers) { add(headers); }

    void add(std::initializer_list<QStringView> row) {
        qsizetype column = 0;
        for (const QStringView cell : row) {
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
    TTable table{u"END", u"MACHINE", u"DIRECTION", u"FILE", u"BYTES", u"RESULT"};
    QString error;
    journal.history(
        filter,
        [&](const TRecord& record) {
            if (asJson)
                return printJson(JsonRecord(record));
            table.add({localTime(record.end), record.machine, record.direction, record.file,
                       bytes(record), record.result});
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

// Each machine the journal knows, by its state (the service's) or its
// transfers (the window's and the command line's have no state), with its
// last transfer.
int status(const TJournal& journal, const QCommandLineParser& parser) {
    QString error;
    const QList<TMachineState> states = journal.states(&error);
    // Newest first: a machine's first record is its last transfer.
    QHash<QString, TRecord> lastOf;
    THistoryFilter filter;
    filter.machine = parser.value("machine");
    // The table shows the last transfer's end, direction, file and result.
    filter.brief = !parser.isSet("json");
    if (error.isEmpty())
        journal.history(
            filter,
            [&](const TRecord& record) {
                if (!lastOf.contains(record.machine))
                    lastOf.insert(record.machine, record);
                return true;
            },
            &error);
    if (!error.isEmpty()) {
        say(QString("cannot read the journal: %1").arg(error.simplified()));
        return kFailed;
    }
    QStringList machines;
    QHash<QString, TMachineState> stateOf;
    for (const TMachineState& state : states) {
        if (parser.isSet("machine") && state.machine != parser.value("machine"))
            continue;
        machines << state.machine;
        stateOf.insert(state.machine, state);
    }
    for (auto last = lastOf.cbegin(); last != lastOf.cend(); ++last)
        if (!stateOf.contains(last.key()))
            machines << last.key();
    machines.sort();

    if (parser.isSet("json")) {
        for (const QString& machine : machines) {
            const auto state = stateOf.constFind(machine);
            const auto last = lastOf.constFind(machine);
            const TJsonLine object =
                JsonMachine(machine, state != stateOf.cend() ? &*state : nullptr,
                            last != lastOf.cend() ? &*last : nullptr);
            if (!printJson(object))
                break;
        }
        return kDone;
    }
    TTable table{u"MACHINE", u"STATE", u"SINCE", u"LAST TRANSFER"};
    for (const QString& machine : machines) {
        const auto state = stateOf.constFind(machine);
        const auto last = lastOf.constFind(machine);
        table.add({machine, state != stateOf.cend() ? state->state : QString("-"),
                   state != stateOf.cend() ? localTime(state->since) : QString("-"),
                   last != lastOf.cend()
                       ? QString("%1 %2 %3 %4")
                             .arg(localTime(last->end), last->direction, last->file, last->result)
                       : QString("-")});
    }
    table.print();
    return kDone;
}

} // namespace

QList<QCommandLineOption> JournalOptions() {
    return {
        {"history",
         "Shows the journal of transfers, newest first: a table, or with --json one JSON object "
         "per line."},
        {"status", "Shows each machine's state, since when, and its last transfer."},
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

QString JournalWhere(const QCommandLineParser& parser) {
    if (parser.isSet("journal-url"))
        return parser.value("journal-url");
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
    return parser.isSet("history") ? history(*journal, parser) : status(*journal, parser);
}
