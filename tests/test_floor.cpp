// The floor page as a shop sees it: the real program (tarvelon --floor) over
// a journal the test writes through TJournal, on SQLite and on a real
// PostgreSQL; its JSON beside the command line's, its refusals, its events,
// and its page in a real browser (headless chromium over DevTools).
#include "journal/Journal.h"
#include "journal/Review.h"
#include "journal/Target.h"
#include "journal/Watch.h"
#include "tests/support/Chromium.h"
#include "tests/support/Postgres.h"
#include "tests/support/Said.h"
#include "transfer/LiveState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// A machine name that is markup and also holds a quote: the page has to escape it as HTML, and the
// scripts these tests send to the browser have to escape it as a JavaScript string.
const QString kHostile = QStringLiteral("<script>alert(1)</script>\"");

// The programs started by the tests see no display, a fixed language and UTC, so the words and
// times they print do not depend on the machine that runs the tests. Their data folder is the
// test's own, which keeps the user's files out of it.
QProcessEnvironment environmentIn(const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("LANG", "C.UTF-8");
    environment.insert("TZ", "UTC");
    environment.insert("XDG_DATA_HOME", folder);
    return environment;
}

// status stays 0 when the connection fails, which no test expects, so the comparison of the status
// reports it.
struct Response {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// One request on its own connection, read to the end.
Response request(quint16 port, const QByteArray& method, const QByteArray& target,
                 const QByteArray& headers = QByteArray(), const QByteArray& body = QByteArray()) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", port);
    Response response;
    if (!socket.waitForConnected(10000))
        return response;
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                 "Connection: close\r\n\r\n" + body);
    QByteArray all;
    // The request asks for Connection: close, so the server's closing ends the loop; a silence of
    // 10 s ends it as well. The read after the loop takes what was still buffered when the state
    // changed.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        all += socket.readAll();
    all += socket.readAll();
    // Without a blank line end is -1: left(-1) then gives the whole answer as the head, and the
    // body stays empty.
    const qsizetype end = all.indexOf("\r\n\r\n");
    response.head = all.left(end);
    response.body = end < 0 ? QByteArray() : all.mid(end + 4);
    // The status follows the 9 characters of "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200. Text
    // that is no number gives 0.
    response.status = all.mid(9, 3).toInt();
    return response;
}

// The program's floor on a free port of 127.0.0.1.
class Floor {
public:
    Floor(const QString& folder, const QString& where) {
        process_.setProcessEnvironment(environmentIn(folder));
        process_.start(TARVELON_PROGRAM,
                       {"--floor", "--listen", "127.0.0.1:0", "--journal-url", where});
        static const QRegularExpression on("on http://127\\.0\\.0\\.1:(\\d+)/");
        if (WaitSaid(process_, said_, "/\n"))
            port_ = quint16(on.match(QString::fromUtf8(said_)).captured(1).toUInt());
    }
    // Asks the program to end, kills it after 5 s, and waits in both cases, so that it is gone
    // before the test's folder is removed. The tests therefore declare the folder before the
    // Floor.
    ~Floor() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished();
    }
    quint16 port() const { return port_; }
    QString url() const { return QString("http://127.0.0.1:%1/").arg(port_); }
    // Adds what came since the last call to what was read before and returns the whole, so a
    // failure message shows the program's words from its start.
    QByteArray said() { return said_ += process_.readAllStandardError(); }
    Response get(const QByteArray& target, const QByteArray& headers = QByteArray()) const {
        return request(port_, "GET", target, headers);
    }

private:
    QProcess process_;
    QByteArray said_;
    quint16 port_ = 0;
};

// The page's events as a browser's EventSource reads them.
class Events {
public:
    explicit Events(quint16 port) {
        socket_.connectToHost("127.0.0.1", port);
        socket_.waitForConnected(10000);
        // There is no Connection: close here: the stream has to stay open for the events that
        // follow.
        socket_.write(
            "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
    }
    // The data of the next "machines" event, as JSON; waits up to timeoutMs.
    std::optional<QJsonArray> next(int timeoutMs = 10000) {
        // One deadline covers the whole call, however many pieces arrive. What is read stays in
        // read_ between calls, so an event that came in two parts is completed by the next read,
        // and a second event that came with the first waits for the next call.
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const qsizetype start = read_.indexOf("event: machines\ndata: ");
            // An event ends at its blank line. If the event's name has not come yet, start is -1
            // and the result of this search is not used.
            const qsizetype end = read_.indexOf("\n\n", start);
            if (start >= 0 && end >= 0) {
                // 22 is the length of the text searched for: 15 for "event: machines", 1 for the
                // line end and 6 for "data: ".
                const QByteArray data = read_.mid(start + 22, end - start - 22);
                // Drops everything up to the end of this event, with any headers or keep-alive
                // that stood before it.
                read_.remove(0, end + 2);
                return QJsonDocument::fromJson(data).array();
            }
            // At least 1 ms is passed, so that a deadline about to run out still allows a short
            // wait. A closed connection makes the wait fail too, and the call then returns nothing
            // without waiting for the deadline.
            if (deadline.hasExpired() ||
                !socket_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return std::nullopt;
            read_ += socket_.readAll();
        }
    }
    // Holds what next() has not used up, for the message when an awaited event does not come.
    const QByteArray& read() const { return read_; }

private:
    QTcpSocket socket_;
    QByteArray read_;
};

TRecord record(const QString& machine, const char* direction, const char* file, int64_t announced,
               int64_t done, const QDateTime& end, const char* result, const char* reason = "") {
    TRecord r;
    r.machine = machine;
    r.direction = direction;
    r.file = file;
    // The program's name is the file's name up to its first dot: /srv/O2000.iso gives O2000. A
    // file named as markup therefore gives a program named as markup too.
    r.program = QString(file).section('/', -1).section('.', 0, 0);
    r.announced = announced;
    r.done = done;
    r.sha256 = QString(64, 'a');
    r.end = end;
    r.start = end.addSecs(-5);
    r.result = result;
    r.reason = reason;
    r.port = "/dev/ttyUSB0";
    r.speed = 9600;
    r.format = "iso";
    r.flow = "rtscts";
    r.user = "op";
    r.host = "pc1";
    return r;
}

// Leaves the heartbeat flag at its default; aServiceNotHeardFrom() sets it on its own states.
TMachineState state(const QString& machine, const QString& name, const QDateTime& since) {
    TMachineState state;
    state.machine = machine;
    state.state = name;
    state.since = since;
    return state;
}

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Three machines with states, one known by its transfers only, one named to
// break a page that would take its name for markup; transfers of today and
// of another day, one failed.
void fill(TJournal& journal) {
    // The order of the records matters: lathe's receive is the second one written, and page()
    // expects it as #2 and rejects it by that number. The times matter as well: three transfers
    // end within the last two minutes and one on a fixed day, so a list from 2026-03-02 on has
    // three rows and the full one four.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    journal.record(record("/dev/ttyS0", "send", "/nc/O1000.iso", 120, 120,
                          utc("2026-03-01T08:00:05Z"), "done"));
    // Punched back with a feed changed at the control: it waits for a review.
    TRecord punched =
        record("lathe", "receive", "/srv/O2000.iso", -1, 300, now.addSecs(-120), "done");
    punched.compared = "modified +1 -1";
    journal.record(punched);
    // Stopped at 200 of 500 bytes. This is the failed transfer that page() expects at the top,
    // although the hostile machine's transfer ended later.
    journal.record(record("mill", "send", "/srv/O3000.iso", 500, 200, now.addSecs(-60), "line lost",
                          "/dev/ttyUSB0: the line hung up after 200 bytes"));
    journal.record(
        record(kHostile, "send", "/srv/<img src=x onerror=alert(2)>.iso", 10, 10, now, "done"));
    journal.setState(state("lathe", "idle", utc("2026-03-02T09:30:01Z")));
    journal.setState(state("mill", "line lost", now.addSecs(-59)));
    journal.setState(state(kHostile, "sending", now.addSecs(-3)));
    // Other processes read this journal next, over connections of their own, so the writes have to
    // be through before fill() returns.
    journal.flush(10000);
}

// What the command line prints, one JSON object a line, as one array.
QJsonArray printed(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(environmentIn(folder));
    // The settings path points to a file that the tests do not create, so the user's own settings
    // cannot change what is printed.
    process.start(TARVELON_PROGRAM,
                  QStringList{"--settings", QDir(folder).filePath("none.INI")} + arguments);
    process.waitForFinished(30000);
    QJsonArray array;
    // The output ends with a line end, so split() leaves an empty last piece, which is skipped. A
    // program that fails or hangs gives a short or empty array; json() compares the sizes to
    // notice that.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            array.append(QJsonDocument::fromJson(line).object());
    return array;
}

// A notification of the journal's channel, as another program's write sends one.
void notify(const QString& url) {
    const TJournalTarget target = TJournalTarget::Parse(url, false);
    QString error;
    QVERIFY2(target.open("test-notify", &error), qPrintable(error));
    {
        // The query has to be gone before its connection is closed, because Qt cannot remove a
        // connection that is still in use; the inner block ends its life in time.
        QSqlQuery query(QSqlDatabase::database("test-notify"));
        QVERIFY(query.exec("NOTIFY tarvelon_floor"));
    }
    CloseConnection("test-notify");
}

// Sets machine's heard time seconds before the database's now, by the
// database's clock, as if its service had not written since.
void heardAgo(const QString& url, const QString& machine, int seconds) {
    const TJournalTarget target = TJournalTarget::Parse(url, false);
    QString error;
    QVERIFY2(target.open("test-heard", &error), qPrintable(error));
    {
        QSqlQuery query(QSqlDatabase::database("test-heard"));
        // Builds the time in the database's own SQL, so the two clocks cannot disagree. With
        // seconds at 10, PostgreSQL gets now() - interval '10 seconds' and SQLite a strftime()
        // with '-10 seconds'. The %Y and %m of the format are left alone, as arg() replaces only a
        // % followed by a number.
        query.prepare(QString("UPDATE machine_states SET heard = %1 WHERE machine = ?")
                          .arg(target.postgres()
                                   ? QString("now() - interval '%1 seconds'").arg(seconds)
                                   : QString("strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-%1 seconds')")
                                         .arg(seconds)));
        query.addBindValue(machine);
        QVERIFY(query.exec());
        // An UPDATE that matches no row succeeds as well, so the count shows that the machine was
        // found.
        QCOMPARE(query.numRowsAffected(), 1);
        // PostgreSQL sends no notification for a plain UPDATE, so the channel is notified here, as
        // after a program's write.
        if (target.postgres())
            QVERIFY(query.exec("NOTIFY tarvelon_floor"));
    }
    CloseConnection("test-heard");
}

} // namespace

// Most tests here make their own folder, journal and Floor, and destroy them in the reverse order.
// The rows named by kinds() run the same test on SQLite and on PostgreSQL, and journalOf() turns
// the row's name into a journal. Two things are shared: the PostgreSQL server, started when a row
// first needs it, and the Floor of refused(), whose requests must leave the journal as it was.
class FloorTest : public QObject {
    Q_OBJECT

private:
    // A fresh journal of the row's kind: an SQLite file in the folder, or a
    // database of its own on the test's PostgreSQL server.
    QString journalOf(const QString& folder) {
        // The kind comes from the name of the running data row, so this works only inside a test
        // that has rows. An empty result means that PostgreSQL is unavailable, and the caller
        // skips the row with the server's reason.
        const QString kind = QTest::currentDataTag();
        if (kind.startsWith("postgresql")) {
            if (!postgres_)
                postgres_ = std::make_unique<PostgresServer>();
            if (!postgres_->unavailable().isEmpty())
                return QString();
            // The counter gives floor1, floor2 and so on, so no test finds the rows that another
            // one wrote.
            return postgres_->createDatabase(QString("floor%1").arg(++databases_));
        }
        return QDir(folder).filePath("journal.sqlite");
    }
    // Just watch() fetches the bool; the other tests depend on the row names, which journalOf()
    // reads, so renaming a row changes the database it runs on.
    void kinds() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }

    std::unique_ptr<PostgresServer> postgres_;
    int databases_ = 0;

private slots:
    // /api/machines and /api/history give the objects --status --json and
    // --history --json print, as arrays.
    void json_data() { kinds(); }
    void json() {
        QTemporaryDir folder;
        const QString where = journalOf(folder.path());
        if (where.isEmpty())
            QSKIP(qPrintable(postgres_->unavailable()));
        TJournal journal(where, false);
        fill(journal);
        Floor floor(folder.path(), where);
        QVERIFY2(floor.port(), floor.said().constData());

        const Response machines = floor.get("/api/machines");
        QCOMPARE(machines.status, 200);
        QVERIFY(machines.head.contains("Content-Type: application/json"));
        // Nothing writes to the journal between the two readings, so the arrays can be compared
        // whole, order included.
        const QJsonArray status =
            printed(folder.path(), {"--status", "--json", "--journal-url", where});
        // Four machines: three have a state, and /dev/ttyS0 is known by its transfer alone. The
        // names sort as /dev/ttyS0, the hostile one, lathe and mill, so index 1 below is the
        // hostile one.
        QCOMPARE(status.size(), 4);
        QCOMPARE(QJsonDocument::fromJson(machines.body).array(), status);
        // By name: the hostile one's '<' comes before lathe.
        QCOMPARE(status[2]["machine"].toString(), QString("lathe"));
        QCOMPARE(status[2]["waiting"].toArray().size(), 1);
        QCOMPARE(status[2]["waiting"][0]["compared"].toString(), QString("modified +1 -1"));
        QCOMPARE(status[1]["waiting"].toArray().size(), 0);

        // Each query stands beside the command-line options that must give the same rows.
        // Parameters left empty count as not given, so the second query has all 4. The since of
        // 2026-03-02 drops the transfer of the day before, which leaves 3. The last query has the
        // slashes of the machine's name percent-encoded and a date without a time.
        const struct {
            QByteArray query;
            QStringList options;
            qsizetype count;
        } histories[] = {
            {"", {}, 4},
            {"?machine=&since=&limit=", {}, 4},
            {"?machine=mill", {"--machine", "mill"}, 1},
            {"?since=2026-03-02T00:00:00Z", {"--since", "2026-03-02T00:00:00Z"}, 3},
            {"?machine=%2Fdev%2FttyS0&since=2026-03-01",
             {"--machine", "/dev/ttyS0", "--since", "2026-03-01"},
             1},
        };
        for (const auto& history : histories) {
            const Response answer = floor.get("/api/history" + history.query);
            QCOMPARE(answer.status, 200);
            const QJsonArray expected =
                printed(folder.path(), QStringList{"--history", "--json", "--journal-url", where} +
                                           history.options);
            // The count is checked on its own, since two empty arrays would also be equal.
            QCOMPARE(expected.size(), history.count);
            QCOMPARE(QJsonDocument::fromJson(answer.body).array(), expected);
        }
        // limit=2 must give the first two rows of the full list, in the same order, so the list is
        // cut from its end.
        const Response limited = floor.get("/api/history?limit=2");
        QJsonArray newest = printed(folder.path(), {"--history", "--json", "--journal-url", where});
        while (newest.size() > 2)
            newest.removeLast();
        QCOMPARE(QJsonDocument::fromJson(limited.body).array(), newest);
    }

    // Nothing can be changed through the floor, and a wrong question gets a
    // reason.
    void refused_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("says");
        // Four methods on four targets make 16 rows, /events among them: a refused method must get
        // its answer there and not an open stream.
        for (const char* method : {"POST", "PUT", "DELETE", "PATCH"})
            for (const char* target : {"/", "/api/machines", "/api/history", "/events"})
                QTest::addRow("%s %s", method, target)
                    << QByteArray(method) << QByteArray(target) << 405 << QByteArray("read-only");
        // The limits tried lie on both sides of the range 1 to 1000, and one is no number at all.
        QTest::newRow("limit 0") << QByteArray("GET") << QByteArray("/api/history?limit=0") << 400
                                 << QByteArray("limit must be");
        QTest::newRow("limit above") << QByteArray("GET") << QByteArray("/api/history?limit=100000")
                                     << 400 << QByteArray("from 1 to 1000");
        QTest::newRow("limit word") << QByteArray("GET") << QByteArray("/api/history?limit=all")
                                    << 400 << QByteArray("\"all\"");
        QTest::newRow("since word")
            << QByteArray("GET") << QByteArray("/api/history?since=yesterday") << 400
            << QByteArray("ISO 8601");
        // Has the form of a date, but no month 13 exists, so looking at the form alone would let
        // it pass.
        QTest::newRow("since month")
            << QByteArray("GET") << QByteArray("/api/history?since=2026-13-01") << 400
            << QByteArray("ISO 8601");
        // An unknown parameter is refused by its name. If it were ignored, the answer would look
        // filtered and hold all users' rows.
        QTest::newRow("unknown") << QByteArray("GET") << QByteArray("/api/history?user=op") << 400
                                 << QByteArray("\"user\"");
        // HEAD: the headers of a GET, without its body.
        QTest::newRow("HEAD page") << QByteArray("HEAD") << QByteArray("/") << 200 << QByteArray();
        QTest::newRow("no page") << QByteArray("GET") << QByteArray("/admin") << 404
                                 << QByteArray("No such page");
    }
    void refused() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, says);
        // The first row starts the program and the later ones use it again, as starting it for
        // each row would be slow and the requests leave nothing behind.
        if (!floor_) {
            floorDir_ = std::make_unique<QTemporaryDir>();
            const QString where = QDir(floorDir_->path()).filePath("journal.sqlite");
            {
                // The journal closes at the end of this block, so the program started next is
                // alone with the file.
                TJournal journal(where, false);
                fill(journal);
            }
            floor_ = std::make_unique<Floor>(floorDir_->path(), where);
            QVERIFY2(floor_->port(), floor_->said().constData());
        }
        // The machines are read before and after the request, and both answers must be the same: a
        // refusal with the right status that still changed something would fail here.
        const QByteArray before = floor_->get("/api/machines").body;
        // The same small JSON body goes with every method, so a write is refused although it is
        // well formed.
        const Response answer =
            request(floor_->port(), method, target,
                    "Content-Type: application/json\r\nContent-Length: 2\r\n", "{}");
        QCOMPARE(answer.status, status);
        QVERIFY2(answer.body.contains(says), answer.body.constData());
        // HTTP requires a 405 answer to list the methods that are allowed.
        if (status == 405)
            QVERIFY(answer.head.contains("Allow: GET, HEAD"));
        if (method == "HEAD")
            QVERIFY2(answer.body.isEmpty() && answer.head.contains("Content-Type: text/html"),
                     answer.head.constData());
        QCOMPARE(floor_->get("/api/machines").body, before);
    }
    // Stops the shared program while its folder is still there; the folder goes with the test
    // object.
    void cleanupTestCase() { floor_.reset(); }

    // A state written to the journal reaches a page's open stream.
    void events_data() { kinds(); }
    void events() {
        QTemporaryDir folder;
        const QString where = journalOf(folder.path());
        if (where.isEmpty())
            QSKIP(qPrintable(postgres_->unavailable()));
        TJournal journal(where, false);
        fill(journal);
        Floor floor(folder.path(), where);
        QVERIFY2(floor.port(), floor.said().constData());
        Events events(floor.port());
        // The first event comes without any write and holds all four machines, so a page that has
        // just connected needs no second request.
        const auto first = events.next();
        QVERIFY2(first, events.read().constData());
        QCOMPARE(first->size(), 4);

        journal.setState(state("lathe", "receiving", QDateTime::currentDateTimeUtc()));
        journal.flush(10000);
        // The first event that tells it; a keep-alive or another change may come first.
        bool seen = false;
        // Allows five events of up to 10 s each. One without the change is passed over, but a
        // stream that goes silent or closes fails at once.
        for (int i = 0; i < 5 && !seen; ++i) {
            const auto next = events.next();
            QVERIFY2(next, events.read().constData());
            // An event is the list of machines and not the change alone, so lathe is looked for
            // throughout the array.
            for (const QJsonValue& machine : *next)
                seen |= machine["machine"] == "lathe" && machine["state"] == "receiving";
        }
        QVERIFY(seen);
    }

    // The watch waits for a journal not there yet and never makes it, and
    // says changed() for each write, and once a database that went away is
    // back.
    void watch_data() { kinds(); }
    void watch() {
        QFETCH(bool, postgres);
        QTemporaryDir folder;
        const QString where = journalOf(folder.path());
        if (where.isEmpty())
            QSKIP(qPrintable(postgres_->unavailable()));
        TJournalWatch watch(where);
        // The watch lives in this process, unlike the one behind a Floor, so its signal comes only
        // while the event loop runs; wait() and the QTRY macros run it.
        QSignalSpy changed(&watch, &TJournalWatch::changed);
        // Only for SQLite: the PostgreSQL database was already made by journalOf(), so it has no
        // time when the journal is missing.
        if (!postgres) {
            // Two looks at a missing file: nothing said, nothing made.
            QVERIFY(!changed.wait(2500));
            QVERIFY(!QFile::exists(where));
        }
        TJournal journal(where, false);
        journal.setState(state("mill", "idle", QDateTime::currentDateTimeUtc()));
        journal.flush(10000);
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 5000);

        // Forgets the signals of the first write, so that the count below starts from 0 for the
        // second.
        changed.clear();
        journal.setState(state("mill", "armed", QDateTime::currentDateTimeUtc()));
        journal.flush(10000);
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 5000);

        if (postgres) {
            // Stops the server for the whole suite, so it has to be started again below before the
            // next PostgreSQL row needs it.
            QVERIFY(postgres_->stop());
            // Not reachable: nothing said until it is back.
            changed.clear();
            QVERIFY(!changed.wait(3000));
            QVERIFY(postgres_->start());
            // Seen gone at its next check (5 s), tried again every 2 s.
            QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);
            // And it listens again, to any program's writes.
            changed.clear();
            // notify() opens a connection of its own, so this step does not depend on whether the
            // journal's connection came back after the stop.
            notify(where);
            QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 5000);
        }
    }

    // The page in a browser: a tile per machine, its state in the browser's
    // language, a hostile name as plain text, today's transfers failures
    // first; and a change in the journal showing without a reload.
    void page_data() {
        // lost and receiving are the words the page must show for the states "line lost" and
        // "receiving" in that language.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("lost");
        QTest::addColumn<QString>("receiving");
        QTest::newRow("en") << "en-US"
                            << "line lost"
                            << "receiving";
        QTest::newRow("fr") << "fr"
                            << "Ligne perdue"
                            << "Réception";
    }
    void page() {
        QFETCH(QString, lang);
        QFETCH(QString, lost);
        QFETCH(QString, receiving);
        if (const QString why = HeadlessChromium::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir folder;
        const QString where = QDir(folder.path()).filePath("journal.sqlite");
        TJournal journal(where, false);
        fill(journal);
        Floor floor(folder.path(), where);
        QVERIFY2(floor.port(), floor.said().constData());

        HeadlessChromium browser;
        QString error;
        QVERIFY2(browser.open(floor.url(), lang, 1280, 900, &error), qPrintable(error));
        // The tiles are made by the page's script after it has loaded, so their number is polled
        // for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.evaluate("document.querySelectorAll('.tile').length").toInt(), 4, 10000);
        // Finds a tile by the exact text of its heading and returns the text of one part of it, or
        // an empty string when the tile or the part is missing. The name goes in as a JSON string,
        // which escapes its quote: QJsonDocument takes an array, so ["mill"] is made and its
        // brackets are cut off to leave "mill". Both values go in with one arg() call, so a % in
        // the name would not be taken for a place to fill.
        const auto tileOf = [&](const QString& machine, const char* part) {
            return browser
                .evaluate(
                    QString("[...document.querySelectorAll('.tile')].find(t => "
                            "t.querySelector('h2').textContent === %1)?.querySelector('%2')"
                            "?.textContent ?? null")
                        .arg(QString::fromUtf8(
                                 QJsonDocument(QJsonArray{machine}).toJson(QJsonDocument::Compact))
                                 .mid(1)
                                 .chopped(1),
                             part))
                .toString();
        };
        QCOMPARE(tileOf("mill", ".state"), lost);
        QCOMPARE(tileOf("lathe", ".state"), lang == "fr" ? "Repos" : "idle");
        // What lathe punched back waits for a review, until it is rejected.
        QCOMPARE(tileOf("lathe", ".review"), lang == "fr"
                                                 ? "À revoir : O2000 (#2, modifié +1 -1)"
                                                 : "To review: O2000 (#2, modified +1 -1)");
        // mill's transfer was a send with nothing compared, so its tile has no review part and
        // tileOf() gives an empty string.
        QCOMPARE(tileOf("mill", ".review"), QString());
        // The name shows as the text it is: no element made of it, no script run.
        QCOMPARE(tileOf(kHostile, "h2"), kHostile);
        // The one element counted is the page's own script. A machine or file name taken for
        // markup would add a script or an img and raise the count.
        QCOMPARE(browser.evaluate("document.querySelectorAll('script, img').length").toInt(), 1);
        // Read back as HTML, the name has its angle brackets escaped. Its quote stays as it is,
        // since a quote needs no escape in text outside an attribute.
        QVERIFY(browser.evaluate("document.getElementById('tiles').innerHTML")
                    .toString()
                    .contains("&lt;script&gt;alert(1)&lt;/script&gt;\""));
        // Today's transfers, the failed one first.
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.evaluate("document.querySelectorAll('#today tr').length").toInt(), 3, 10000);
        // Ordered by time alone, the first row would be the hostile machine's, which ended last;
        // mill's comes first because it failed.
        QCOMPARE(browser.evaluate("document.querySelector('#today tr').className").toString(),
                 "failed");
        QCOMPARE(browser.evaluate("document.querySelector('#today tr td:nth-child(2)').textContent")
                     .toString(),
                 "mill");

        const QByteArray png = browser.screenshot();
        QVERIFY(png.startsWith("\x89PNG"));
        // Kept beside the test program for a person to look at, one picture for each language:
        // floor-en.png and floor-fr.png.
        QFile shot(QDir(QCoreApplication::applicationDirPath())
                       .filePath(QString("floor-%1.png").arg(QTest::currentDataTag())));
        QVERIFY(shot.open(QIODevice::WriteOnly) && shot.write(png) == png.size());
        shot.close();

        // The browser is not told to load anything again from here on, so both changes can reach
        // the tiles only through the page's own updates.
        journal.setState(state("lathe", "receiving", QDateTime::currentDateTimeUtc()));
        journal.flush(10000);
        QTRY_COMPARE_WITH_TIMEOUT(tileOf("lathe", ".state"), receiving, 5000);
        // 2 is the number of lathe's receive, the second record of fill(). Once it is rejected the
        // review part leaves the tile, and tileOf() gives an empty string.
        QCOMPARE(TRevue(where, "op", "pc1").reject(2).kind, TReviewOutcome::Kind::Done);
        QTRY_COMPARE_WITH_TIMEOUT(tileOf("lathe", ".review"), QString(), 5000);
    }

    // A service that dies writes nothing more: the floor reads it "not
    // responding" once the limit passes with no write to wake it, and a
    // browser shows its tile apart, with the state it last wrote; a quiet
    // service beside it is as it said.
    void aServiceNotHeardFrom_data() { kinds(); }
    void aServiceNotHeardFrom() {
        QTemporaryDir folder;
        const QString where = journalOf(folder.path());
        if (where.isEmpty())
            QSKIP(qPrintable(postgres_->unavailable()));
        TJournal journal(where, false);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Two services with the same start: only the hostile one is made old below, so mill shows
        // that a recent service keeps its state.
        for (const auto& [machine, name] : {std::pair{kHostile, "sending"}, {"mill", "armed"}}) {
            TMachineState beating = state(machine, name, now);
            beating.heartbeat = true;
            journal.setState(beating);
        }
        journal.flush(10000);
        Floor floor(folder.path(), where);
        QVERIFY2(floor.port(), floor.said().constData());
        // Asks the floor again at each call, so the QTRY macros below poll the program itself. A
        // machine that is missing gives an empty object, whose state matches nothing expected.
        const auto stateOf = [&](const QString& machine) {
            for (const QJsonValue& m :
                 QJsonDocument::fromJson(floor.get("/api/machines").body).array())
                if (m["machine"] == machine)
                    return m.toObject();
            return QJsonObject();
        };
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(kHostile)["state"].toString(), QString("sending"), 10000);

        // Two seconds before the limit: read as it is, then as not responding.
        heardAgo(where, kHostile, kSansReponseMs / 1000 - 2);
        // The heard time was set 2 s short of the limit, so the state has to turn by time passing
        // and not by a write. The 10 s leave room for the floor to notice.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(kHostile)["state"].toString(), QString("not responding"),
                                  10000);
        // The state it last wrote is kept apart, so nothing is lost when "not responding" takes
        // its place.
        QCOMPARE(stateOf(kHostile)["last_state"].toString(), QString("sending"));
        QCOMPARE(stateOf("mill")["state"].toString(), QString("armed"));

        // The page is the same whatever the database.
        if (QTest::currentDataTag() != QByteArray("sqlite"))
            return;
        if (const QString why = HeadlessChromium::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        HeadlessChromium browser;
        QString error;
        QVERIFY2(browser.open(floor.url(), "en-US", 1280, 900, &error), qPrintable(error));
        // A JavaScript expression for the hostile machine's tile, with the name escaped through
        // JSON as in page(). The checks below append the part they want to read.
        const QString tile =
            "[...document.querySelectorAll('.tile')].find(t => "
            "t.querySelector('h2').textContent === " +
            QString::fromUtf8(QJsonDocument(QJsonArray{kHostile}).toJson(QJsonDocument::Compact))
                .mid(1)
                .chopped(1) +
            ")";
        // The optional chaining covers the time before the tile is made. Once this has passed the
        // tile exists, and the next checks do without it.
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.evaluate(tile + "?.querySelector('.state').textContent ?? null").toString(),
            QString("not responding"), 10000);
        QCOMPARE(browser.evaluate(tile + ".className").toString(), QString("tile s-silent"));
        QCOMPARE(browser.evaluate(tile + ".querySelector('.was').textContent").toString(),
                 QString("Last state known: sending"));
        // Exactly one silent tile, so mill's is not marked as well.
        QCOMPARE(browser.evaluate("document.querySelectorAll('.tile.s-silent').length").toInt(), 1);
        QCOMPARE(browser.evaluate("document.querySelectorAll('script, img').length").toInt(), 1);
    }

    // A wrong command line says what is wrong (2); a port taken says so (1).
    void commandLine_data() {
        // Status 2 stands for a command line that cannot be used; portTaken() expects 1, where the
        // line is right and the port is not free.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("no port") << QStringList{"--listen", "127.0.0.1"} << 2 << "ADDRESS:PORT";
        QTest::newRow("port above")
            << QStringList{"--listen", "127.0.0.1:70000"} << 2 << "0 to 65535";
        // A host name is refused even with a valid port, as the address must be numeric.
        QTest::newRow("name") << QStringList{"--listen", "floor.example:8750"} << 2
                              << "not an IP address";
        QTest::newRow("unknown option") << QStringList{"--send", "x"} << 2 << "Unknown option";
        QTest::newRow("bad journal")
            << QStringList{"--journal-url", "mysql://x/y"} << 2 << "--journal-url";
        QTest::newRow("argument") << QStringList{"extra"} << 2 << "unexpected argument";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir folder;
        QProcess process;
        process.setProcessEnvironment(environmentIn(folder.path()));
        process.start(TARVELON_PROGRAM, QStringList{"--floor"} + arguments);
        // A wrong line that was accepted would leave the program serving; this wait would then
        // time out and fail.
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), status);
        const QByteArray said = process.readAllStandardError();
        QVERIFY2(said.contains(says.toUtf8()), said.constData());
    }
    void portTaken() {
        QTemporaryDir folder;
        QTcpServer taken;
        // The system picks the port, and this server holds it until the test returns, so the
        // program is certain to find it taken.
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        QProcess process;
        process.setProcessEnvironment(environmentIn(folder.path()));
        process.start(TARVELON_PROGRAM,
                      {"--floor", "--listen", QString("127.0.0.1:%1").arg(taken.serverPort()),
                       "--journal-url", folder.filePath("journal.sqlite")});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 1);
        const QByteArray said = process.readAllStandardError();
        QVERIFY2(said.contains("cannot listen on 127.0.0.1:") && said.contains("in use"),
                 said.constData());
        // Waiting for nothing, it made no journal.
        QVERIFY(!QFile::exists(folder.filePath("journal.sqlite")));
    }

private:
    // Declared before floor_, so it is destroyed after it: the folder outlives the program that
    // reads its journal.
    std::unique_ptr<QTemporaryDir> floorDir_;
    std::unique_ptr<Floor> floor_;
};

// A core application is enough: the tests need an event loop, sockets and processes but no window,
// since the browser is a process of its own.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    FloorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_floor.moc"
