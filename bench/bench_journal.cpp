// What the journal costs and holds, on SQLite and on a PostgreSQL 15 server
// the bench starts in a temporary folder (as the tests do):
//
//   bench_journal [HISTORY_RECORDS]    default 100000
//
// - the caller's cost of record(), and the writer's time from record() to
//   the record written, one at a time, the SHA-256 of a 64 KiB program read;
// - twenty processes writing 50 records each at once, each in its own write:
//   the records counted after, machine by machine;
// - history() over HISTORY_RECORDS records: all of them, one machine's
//   latest 50, the latest 100;
// - the program itself over them: tarvelon --history (the table), --history
//   --json, --status and --status --json (half the machines with a live
//   state), their output thrown away.

#include "journal/Journal.h"
#include "tests/support/Postgres.h"
#include "tests/support/States.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// The writers and the check after them share these two: 20 processes of 50 records each make the
// 1000 that processesAtOnce expects to count.
constexpr int kProcesses = 20;
constexpr int kEach = 50;

// The first three fields of the file, the 1, 5 and 15 minute averages, or "?" where it cannot be
// opened, so that the bench still runs there.
QByteArray load() {
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ')
                                          : QByteArray("?");
}

// A finished transfer that differs from the next only by machine, number, end time and file. Even
// n are sends and odd n receives, and the start is set 30 s before the end given.
TRecord numbered(const QString& machine, int n, const QDateTime& end, const QString& file) {
    TRecord record;
    record.machine = machine;
    record.direction = n % 2 ? "receive" : "send";
    record.file = file;
    record.program = QString("O%1").arg(n);
    record.announced = 65536;
    record.done = 65536;
    record.start = end.addSecs(-30);
    record.end = end;
    record.result = "done";
    record.port = "/dev/ttyUSB0";
    record.speed = 9600;
    record.format = "iso";
    record.flow = "rtscts";
    record.user = "bench";
    record.host = "bench";
    return record;
}

// The child of the concurrency figure: count records, each written before the next.
int writeRecords(const QString& where, int count, const QString& machine, const QString& spool) {
    TJournal journal(where, false, spool);
    int failures = 0;
    // The lambda holds failures by reference, so the count must outlive every call of it; both
    // live until writeRecords returns.
    QObject::connect(&journal, &TJournal::unavailable, [&](const QString& why) {
        ++failures;
        fprintf(stderr, "%s: %s\n", qPrintable(machine), qPrintable(why));
    });
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int n = 0; n < count; ++n) {
        // Ends lie one millisecond apart, so record 49 ends 49 ms after record 0 and no two
        // records of a machine share an end time.
        journal.record(numbered(machine, n, start.addMSecs(n), QString()));
        journal.flush(60000);
    }
    QCoreApplication::processEvents();
    // One notice is enough to fail the whole process; processesAtOnce reads this exit status and
    // counts the writer as failed.
    return failures ? 1 : 0;
}

// Counts the calling thread alone: work done in another thread of this process, or in a database
// server, is not in the figure.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Holds no unit: costOfARecord fills one with microseconds and another with milliseconds.
struct Spread {
    double median = 0, p95 = 0, max = 0;
};

// Takes a copy because it sorts. With 500 values the median is element 250, the upper of the two
// middle ones, and p95 is element 475. Both indexes stay below the size for any list that is not
// empty, and an empty one gives zeros before anything is indexed.
Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty())
        return {};
    return {values[values.size() / 2], values[values.size() * 95 / 100], values.back()};
}

// Writes a 64 KiB program to disk, then journals it 500 times, reading one clock twice a round:
// when record() returns and when flush() does.
void costOfARecord(const QString& name, const QString& where, const QString& folder) {
    QFile program(folder + "/O1234.nc");
    program.open(QIODevice::WriteOnly);
    program.write(QByteArray(65536, 'X'));
    program.close();
    TJournal journal(where, false, folder + "/cost.spool");
    journal.flush(10000);
    journal.history({}); // the tables made, the connection warm
    constexpr int kCount = 500;
    std::vector<double> caller, written;
    QElapsedTimer clock;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int n = 0; n < kCount; ++n) {
        const TRecord record = numbered("Cost", n, start.addMSecs(n), program.fileName());
        clock.start();
        journal.record(record);
        caller.push_back(clock.nsecsElapsed() / 1e3);
        // Waiting here each round keeps a record from queueing behind the one before. The clock is
        // not restarted, so the written time includes the caller's cost.
        journal.flush(10000);
        written.push_back(clock.nsecsElapsed() / 1e6);
    }
    const Spread c = spread(caller), w = spread(written);
    printf("%-10s record(), the caller's cost:      median %6.1f us  p95 %6.1f us  max %7.1f us\n",
           qPrintable(name), c.median, c.p95, c.max);
    printf("%-10s record() to written (SHA-256 of 64 KiB, one transaction each):\n"
           "%-10s                                   median %6.2f ms  p95 %6.2f ms  max %7.2f ms"
           "  (%d records)\n",
           qPrintable(name), "", w.median, w.p95, w.max, kCount);
}

// Starts this same executable once per machine in its --writer form, waits for all of them, then
// reads the journal back through a journal of its own. The total alone could hide one machine's
// loss behind another's surplus, so each machine is counted too.
void processesAtOnce(const QString& name, const QString& where, const QString& folder) {
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int p = 0; p < kProcesses; ++p) {
        auto writer = std::make_unique<QProcess>();
        // Lets the messages a writer prints on its error output reach the bench's own.
        writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Five arguments after the program name make the six that main tests for, in the order it
        // passes them to writeRecords. Each writer has a spool file of its own, such as w3.spool
        // for M3.
        writer->start(QCoreApplication::applicationFilePath(),
                      {"--writer", where, QString::number(kEach), QString("M%1").arg(p),
                       QString("%1/w%2.spool").arg(folder).arg(p)});
        writers.push_back(std::move(writer));
    }
    int failed = 0;
    for (auto& writer : writers)
        if (!writer->waitForFinished(300000) || writer->exitCode() != 0)
            ++failed;
    // Taken once the last writer has been waited for, so it includes starting the processes and
    // opening their journals.
    const double seconds = clock.nsecsElapsed() / 1e9;
    TJournal journal(where, false, folder + "/check.spool");
    QString error;
    const int total = int(journal.history({}, &error).size());
    int short_ = 0;
    for (int p = 0; p < kProcesses; ++p) {
        THistoryFilter filter;
        filter.machine = QString("M%1").arg(p);
        if (journal.history(filter).size() != kEach)
            ++short_;
    }
    printf("%-10s %d processes x %d records at once: %d records in the journal (%s), "
           "%d machines short, %d writers failed; %.2f s\n",
           qPrintable(name), kProcesses, kEach, total,
           total == kProcesses * kEach ? "none lost" : "RECORDS LOST", short_, failed, seconds);
    if (!error.isEmpty())
        printf("%-10s   %s\n", qPrintable(name), qPrintable(error));
}

// Fills the journal with records spread over 40 machines, then times reads from inside the process
// and from the program run as a child. With 100000 records each machine has 2500, and M7 holds
// numbers 7, 47, 87 and so on.
void historyOver(const QString& name, const QString& where, const QString& folder, int records) {
    TJournal journal(where, false, folder + "/history.spool");
    QElapsedTimer clock;
    clock.start();
    // A fixed start gives the same times on every run; records then end one second apart.
    const QDateTime start = QDateTime::fromString("2026-01-01T00:00:00Z", Qt::ISODate);
    for (int n = 0; n < records; ++n)
        journal.record(numbered(QString("M%1").arg(n % 40), n, start.addSecs(n),
                                QString("/srv/programs/O%1.nc").arg(n)));
    // Half the machines a service's, sending: their live state beside the
    // last transfer in --status.
    for (int m = 0; m < 40; m += 2)
        journal.setState(reported(QString("M%1").arg(m), "sending", start.addSecs(records), "O1",
                                  "/srv/programs/O1.nc", 1000, 65536, 960, 67));
    journal.flush(600000);
    printf("%-10s %d records queued and written in %.2f s\n", qPrintable(name), records,
           clock.nsecsElapsed() / 1e9);
    // The machine is shared: the processor time beside the wall time says
    // what the reading itself costs. Best of three, the first one too.
    const auto timed = [&](const char* what, const THistoryFilter& filter) {
        // The minima start above any real figure, so the first run replaces them.
        double first = 0, best = 1e9, cpu = 1e9;
        qsizetype got = 0;
        QString error;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer clock;
            clock.start();
            const double cpu0 = threadCpuMs();
            {
                // The list dies at the end of this block, before the clocks are read, so freeing
                // the records is part of the cost.
                const QList<TRecord> history = journal.history(filter, &error);
                got = history.size();
            }
            const double ms = clock.nsecsElapsed() / 1e6;
            // The smallest processor and wall times are kept separately and may come from
            // different runs.
            cpu = std::min(cpu, threadCpuMs() - cpu0);
            if (run == 0)
                first = ms;
            best = std::min(best, ms);
        }
        printf("%-10s history(), %-25s %6lld records: %7.1f ms (first %7.1f ms), processor "
               "%7.1f ms%s%s\n",
               qPrintable(name), what, qlonglong(got), best, first, cpu,
               error.isEmpty() ? "" : "  ", qPrintable(error));
    };
    THistoryFilter latest;
    latest.limit = 100;
    timed("the latest 100:", latest);
    THistoryFilter one;
    one.machine = "M7";
    one.limit = 50;
    timed("one machine's latest 50:", one);
    // An empty filter sets no machine and no limit of its own.
    timed("all of them:", {});

    // The program as an operator or a script runs it, start to end: wall time
    // and the processor time it took, user and system. Best of three.
    for (const QStringList& options :
         {QStringList{"--history"}, QStringList{"--history", "--json"}, QStringList{"--status"},
          QStringList{"--status", "--json"}}) {
        double best = 1e9, cpu = 1e9;
        int status = -1;
        for (int run = 0; run < 3; ++run) {
            QProcess program;
            program.setStandardOutputFile(QProcess::nullDevice());
            rusage before{}, after{};
            // These totals cover every child already waited for, the earlier writers included.
            // Only the difference across waitForFinished() belongs to this run.
            getrusage(RUSAGE_CHILDREN, &before);
            QElapsedTimer clock;
            clock.start();
            // The settings path points into the temporary folder, and the journal is named on the
            // command line, so the program reads the database just filled.
            program.start(TARVELON_PROGRAM,
                          QStringList{"--settings", folder + "/none.INI", "--journal-url", where} +
                              options);
            program.waitForFinished(600000);
            best = std::min(best, clock.nsecsElapsed() / 1e6);
            getrusage(RUSAGE_CHILDREN, &after);
            const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
            cpu = std::min(cpu, ms(after.ru_utime) - ms(before.ru_utime) + ms(after.ru_stime) -
                                    ms(before.ru_stime));
            // A crash has no exit code of its own to trust, so it becomes -1, which prints as
            // FAILED.
            status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        }
        printf("%-10s tarvelon %-25s %6d records: %7.1f ms, processor %7.1f ms%s\n",
               qPrintable(name), qPrintable(options.join(' ')), records, best, cpu,
               status == 0 ? "" : "  (FAILED)");
    }
}

} // namespace

// Runs the three measurements on each back end in turn, or acts as one writer when started by
// processesAtOnce.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Must come before the server below is made, or each of the twenty writers would start one
    // too.
    if (arguments.size() == 6 && arguments[1] == "--writer")
        return writeRecords(arguments[2], arguments[3].toInt(), arguments[4], arguments[5]);
    const int records = arguments.size() > 1 ? arguments[1].toInt() : 100000;

    printf("load average at start: %s\n", load().constData());
    QTemporaryDir dir;
    PostgresServer server;
    if (!server.unavailable().isEmpty())
        printf("PostgreSQL: %s: its figures are left out\n", qPrintable(server.unavailable()));
    // Each measurement gets a database of its own, since the counts in processesAtOnce and
    // historyOver take in every record they find.
    const auto where = [&](const QString& backEnd, const QString& name) {
        return backEnd == "SQLite" ? dir.filePath(name + ".sqlite") : server.createDatabase(name);
    };
    for (const QString backEnd : {"SQLite", "PostgreSQL"}) {
        if (backEnd == "PostgreSQL" && !server.unavailable().isEmpty())
            continue;
        costOfARecord(backEnd, where(backEnd, "cost"), dir.path());
        processesAtOnce(backEnd, where(backEnd, "concurrent"), dir.path());
        historyOver(backEnd, where(backEnd, "history"), dir.path(), records);
    }
    printf("load average at end: %s\n", load().constData());
    return 0;
}
