// What the floor page costs, against the program itself (tarvelon --floor)
// over a journal of 100 machines, on SQLite and on a PostgreSQL 15 server the
// bench starts in a temporary folder (as the tests do):
//
//   bench_floor [SECONDS]    how long each phase runs, default 10
//
// - /api/machines answered one after the other on one connection while 20 of
//   the machines change state once a second: latency p50 and p99;
// - the time from a state written (TJournal::setState) to the page's event
//   that carries it: median and worst over SECONDS * 2 changes, at times
//   spread over the second so the SQLite watch's look falls anywhere;
// - the floor's processor time, idle, with 5 pages' event streams open.
//
// On PostgreSQL each write of the journal sends its NOTIFY tarvelon_floor.

#include "journal/Journal.h"
#include "tests/support/Postgres.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMachines = 100;
constexpr int kChanging = 20;
constexpr int kStreams = 5;
const char* const kStates[] = {"idle", "armed", "receiving", "sending", "paused by XOFF"};

TMachineState state(const QString& machine, const QString& name) {
    TMachineState state;
    state.machine = machine;
    state.state = name;
    state.since = QDateTime::currentDateTimeUtc();
    return state;
}

QString machine(int n) {
    return QString("machine-%1").arg(n, 3, 10, QChar('0'));
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// The floor process's user and system time, in seconds.
double cpuSeconds(qint64 pid) {
    QFile file(QString("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

// The journal's writer, as a service's.
class Writer {
public:
    explicit Writer(const QString& where) : journal_(where, false) {}
    void write(const QList<TMachineState>& states) {
        for (const TMachineState& each : states)
            journal_.setState(each);
    }
    void flush() { journal_.flush(30000); }

private:
    TJournal journal_;
};

// The twenty machines that change, once a second, each to its next state.
class Changes {
public:
    explicit Changes(Writer& writer) : writer_(writer) { clock_.start(); }
    void tick() {
        if (clock_.elapsed() < next_)
            return;
        next_ += 1000;
        QList<TMachineState> states;
        for (int i = 0; i < kChanging; ++i)
            states << state(machine(i), kStates[(round_ + i) % 5]);
        ++round_;
        writer_.write(states);
    }

private:
    Writer& writer_;
    QElapsedTimer clock_;
    qint64 next_ = 0;
    int round_ = 0;
};

class Floor {
public:
    explicit Floor(const QString& where) {
        process_.start(TARVELON_PROGRAM,
                       {"--floor", "--listen", "127.0.0.1:0", "--journal-url", where});
        static const QRegularExpression on("on http://127\\.0\\.0\\.1:(\\d+)/");
        QDeadlineTimer deadline(20000);
        while (!port_ && !deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(50);
            said_ += process_.readAllStandardError();
            if (const auto match = on.match(QString::fromUtf8(said_)); match.hasMatch())
                port_ = quint16(match.captured(1).toUInt());
        }
    }
    ~Floor() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    QByteArray said_;
    quint16 port_ = 0;
};

// One keep-alive connection asking /api/machines again and again.
class Asker {
public:
    explicit Asker(quint16 port) {
        socket_.connectToHost("127.0.0.1", port);
        socket_.waitForConnected(5000);
    }
    // The round trip in ms; below 0 on failure.
    double ask() {
        QElapsedTimer clock;
        clock.start();
        socket_.write("GET /api/machines HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray answer;
        qsizetype length = -1, body = -1;
        while (body < 0 || answer.size() < body + length) {
            if (!socket_.waitForReadyRead(5000))
                return -1;
            answer += socket_.readAll();
            if (body < 0 && (body = answer.indexOf("\r\n\r\n")) >= 0) {
                body += 4;
                static const QRegularExpression size("Content-Length: (\\d+)");
                length =
                    size.match(QString::fromLatin1(answer.left(body))).captured(1).toLongLong();
            }
        }
        return double(clock.nsecsElapsed()) / 1e6;
    }

private:
    QTcpSocket socket_;
};

class Stream {
public:
    explicit Stream(quint16 port) {
        socket_.connectToHost("127.0.0.1", port);
        socket_.waitForConnected(5000);
        socket_.write("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // Waits for an event in which text shows; false after timeoutMs.
    bool waitFor(const QByteArray& text, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const qsizetype at = read_.indexOf(text);
            if (at >= 0) {
                read_.remove(0, at + text.size());
                return true;
            }
            // Only the last event matters: older ones are dropped.
            if (const qsizetype last = read_.lastIndexOf("event: "); last > 0)
                read_.remove(0, last);
            if (deadline.hasExpired() ||
                !socket_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                return false;
            read_ += socket_.readAll();
        }
    }
    void drain() {
        read_ += socket_.readAll();
        read_.clear();
    }

private:
    QTcpSocket socket_;
    QByteArray read_;
};

void run(const char* kind, const QString& where, int seconds) {
    Writer writer(where);
    QList<TMachineState> all;
    for (int i = 0; i < kMachines; ++i)
        all << state(machine(i), "idle");
    writer.write(all);
    writer.flush();
    Floor floor(where);
    if (!floor.port()) {
        std::printf("%s: the floor did not start\n", kind);
        return;
    }

    // Latency while twenty machines change every second.
    Changes changes(writer);
    Asker asker(floor.port());
    std::vector<double> latencies;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        changes.tick();
        const double ms = asker.ask();
        if (ms < 0) {
            std::printf("%s: /api/machines did not answer\n", kind);
            return;
        }
        latencies.push_back(ms);
    }
    std::printf("%-10s /api/machines, 100 machines, 20 changing each second: %zu requests, "
                "p50 %.3f ms, p99 %.3f ms, worst %.3f ms\n",
                kind, latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99),
                percentile(latencies, 1.0));

    // From a state written to the event that carries it.
    Stream stream(floor.port());
    stream.waitFor("event: machines", 5000);
    std::vector<double> delays;
    int missed = 0;
    const QString probe = machine(kMachines - 1);
    for (int i = 0; i < seconds * 2; ++i) {
        QThread::msleep(300 + QRandomGenerator::global()->bounded(700));
        stream.drain();
        const char* next = kStates[1 + i % 4];
        QElapsedTimer delay;
        delay.start();
        writer.write({state(probe, next)});
        const QByteArray wanted =
            QString("{\"machine\":\"%1\",\"state\":\"%2\"").arg(probe, next).toUtf8();
        if (stream.waitFor(wanted, 5000))
            delays.push_back(double(delay.nsecsElapsed()) / 1e6);
        else
            ++missed;
    }
    std::printf(
        "%-10s state written -> page's event: %zu changes, median %.0f ms, worst %.0f ms%s\n", kind,
        delays.size(), percentile(delays, 0.5), percentile(delays, 1.0),
        missed ? qPrintable(QString(", %1 never came").arg(missed)) : "");

    // Idle, five pages open.
    std::vector<std::unique_ptr<Stream>> pages;
    for (int i = 0; i < kStreams; ++i)
        pages.push_back(std::make_unique<Stream>(floor.port()));
    QThread::msleep(1000);
    const double before = cpuSeconds(floor.pid());
    QElapsedTimer idle;
    idle.start();
    QThread::msleep(seconds * 3000);
    const double used = cpuSeconds(floor.pid()) - before;
    std::printf(
        "%-10s idle with %d event streams open: %.2f s of processor in %.0f s, %.3f %% of a core\n",
        kind, kStreams, used, double(idle.elapsed()) / 1000,
        100 * used / (double(idle.elapsed()) / 1000));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir folder;
    run("SQLite", folder.filePath("journal.sqlite"), seconds);
    PostgresServer postgres;
    if (!postgres.unavailable().isEmpty()) {
        std::printf("PostgreSQL: %s\n", qPrintable(postgres.unavailable()));
        return 0;
    }
    run("PostgreSQL", postgres.createDatabase("floor"), seconds);
    return 0;
}
