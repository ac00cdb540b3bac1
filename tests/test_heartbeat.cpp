// A service that is not heard from is told from a quiet one: the real
// program serving a pseudo-terminal, killed without a word, read by
// tarvelon --status on SQLite and on a real PostgreSQL. The time a row was
// heard is moved back in the database, by the database's own clock, rather
// than waiting two minutes.
#include "journal/Journal.h"
#include "journal/Target.h"
#include "tests/support/Postgres.h"
#include "tests/support/Pty.h"
#include "tests/support/Said.h"
#include "tests/support/ServedMachine.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

namespace {

QProcessEnvironment environmentIn(const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("JOURNAL_STREAM");
    environment.insert("LANG", "C.UTF-8");
    environment.insert("TZ", "UTC");
    environment.insert("XDG_DATA_HOME", folder);
    environment.insert("STATE_DIRECTORY", folder);
    return environment;
}

// The machine "mill" served from a pseudo-terminal, its journal where, its
// beat short enough for a test to see it.
class Served {
public:
    Served(const Pty& pty, const QString& where) {
        QDir(dir.path()).mkpath("Programs");
        writeBytes(dir.filePath("mill.INI"),
                   "[Com]\nNumCom=1\nVitesse=9600\n[Ports]\nCOM1=" + pty.slavePath().toUtf8() +
                       "\n[Service]\nPrograms=Programs\n");
        QProcessEnvironment environment = environmentIn(dir.path());
        environment.insert("TARVELON_HEARTBEAT_MS", "300");
        process.setProcessEnvironment(environment);
        process.start(TARVELON_PROGRAM,
                      {"--serve", "--settings", dir.filePath("mill.INI"), "--journal-url", where});
    }
    ~Served() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool said(const QString& text) { return WaitSaid(process, errors, text); }

    QTemporaryDir dir;
    QProcess process;
    QByteArray errors;
};

struct Status {
    QByteArray table;
    QHash<QString, QJsonObject> json; // by machine
};

// What tarvelon --status prints, as a table and as JSON.
Status status(const QString& folder, const QString& where) {
    const auto run = [&](const QStringList& more) {
        QProcess process;
        process.setProcessEnvironment(environmentIn(folder));
        process.start(TARVELON_PROGRAM, QStringList{"--settings", QDir(folder).filePath("none.INI"),
                                                    "--status", "--journal-url", where} +
                                            more);
        process.waitForFinished(30000);
        return process.readAllStandardOutput();
    };
    Status status;
    status.table = run({});
    for (const QByteArray& line : run({"--json"}).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty())
            status.json.insert(object["machine"].toString(), object);
    }
    return status;
}

// Sets every row's heard time seconds before the database's now, and
// returns it as the database keeps it (ISO text, or PostgreSQL's time).
QDateTime heardAgo(const QString& where, double seconds) {
    const TJournalTarget target = TJournalTarget::Parse(where, false);
    QString error;
    if (!target.open("test-heard", &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    QDateTime heard;
    {
        QSqlDatabase db = QSqlDatabase::database("test-heard");
        QSqlQuery query(db);
        const QString ago =
            target.postgres()
                ? QString("now() - interval '%1 seconds'").arg(seconds)
                : QString("strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-%1 seconds')").arg(seconds);
        if (!query.exec("UPDATE machine_states SET heard = " + ago + " WHERE heard IS NOT NULL"))
            qWarning("%s", qPrintable(query.lastError().text()));
        // PostgreSQL's readers are woken by a notification, as by any write.
        if (target.postgres())
            query.exec("NOTIFY tarvelon_floor");
        if (query.exec("SELECT heard FROM machine_states WHERE machine = 'mill'") && query.next())
            heard = target.postgres()
                        ? query.value(0).toDateTime().toUTC()
                        : QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs);
    }
    CloseConnection("test-heard");
    return heard;
}

} // namespace

class HeartbeatTest : public QObject {
    Q_OBJECT

private:
    QString journalOf(const QString& folder, bool postgres) {
        if (!postgres)
            return QDir(folder).filePath("journal.sqlite");
        if (!postgres_)
            postgres_ = std::make_unique<PostgresServer>();
        if (!postgres_->unavailable().isEmpty())
            return QString();
        return postgres_->createDatabase(QString("heartbeat%1").arg(++databases_));
    }

    std::unique_ptr<PostgresServer> postgres_;
    int databases_ = 0;

private slots:
    // A live idle service beats, and reads as it is even when its last beat
    // is made old; killed, it reads "not responding" since it was last heard,
    // with the state it last wrote, once the limit passes and not before. A
    // stopped service and a row the window wrote (no beat) are never taken
    // for not responding.
    void aServiceKilledIsNotResponding_data() {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void aServiceKilledIsNotResponding() {
        QFETCH(bool, postgres);
        QTemporaryDir folder;
        const QString where = journalOf(folder.path(), postgres);
        if (where.isEmpty())
            QSKIP(qPrintable(postgres_->unavailable()));
        Pty pty;
        Served served(pty, where);
        QVERIFY2(served.said("mill: listening"), served.errors.constData());
        // Each reading runs the program twice: waited for by the clock, not
        // by a count of tries.
        const auto armed = [&] {
            return QTest::qWaitFor(
                [&] { return status(folder.path(), where).json["mill"]["state"] == "armed"; },
                10000);
        };
        QVERIFY(armed());

        // Quiet, not dead: the next beat writes it heard again.
        QVERIFY(heardAgo(where, 600).isValid());
        QVERIFY(armed());

        {
            TJournal journal(where, false);
            TMachineState stopped;
            stopped.machine = "lathe";
            stopped.state = "stopped";
            stopped.since = QDateTime::currentDateTimeUtc();
            stopped.heartbeat = true;
            journal.setState(stopped);
            TMachineState window;
            window.machine = "router";
            window.state = "idle";
            window.since = QDateTime::currentDateTimeUtc().addDays(-2);
            journal.setState(window);
            journal.flush(10000);
        }
        ::kill(pid_t(served.process.processId()), SIGKILL);
        QVERIFY(served.process.waitForFinished(5000));

        // Just under the limit: what it last wrote.
        QVERIFY(heardAgo(where, 110).isValid());
        QCOMPARE(status(folder.path(), where).json["mill"]["state"].toString(), QString("armed"));

        const QDateTime heard = heardAgo(where, 130);
        QVERIFY(heard.isValid());
        const Status read = status(folder.path(), where);
        const QJsonObject mill = read.json["mill"];
        QCOMPARE(mill["state"].toString(), QString("not responding"));
        QCOMPARE(mill["last_state"].toString(), QString("armed"));
        QCOMPARE(
            QDateTime::fromString(mill["since"].toString(), Qt::ISODateWithMs).toSecsSinceEpoch(),
            heard.toSecsSinceEpoch());
        QCOMPARE(read.json["lathe"]["state"].toString(), QString("stopped"));
        QCOMPARE(read.json["router"]["state"].toString(), QString("idle"));
        QVERIFY(read.json["router"]["last_state"].isNull());
        const QByteArray row = read.table.mid(read.table.indexOf("\nmill"));
        QVERIFY2(row.contains("not responding (armed)") &&
                     row.contains(heard.toUTC().toString("yyyy-MM-dd HH:mm:ss").toUtf8()),
                 read.table.constData());
    }
};

QTEST_GUILESS_MAIN(HeartbeatTest)
#include "test_heartbeat.moc"
