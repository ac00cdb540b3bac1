// The journal of transfers: a record for each way a real transfer ends, kept
// in SQLite and in a real PostgreSQL; a database that goes away and comes
// back; two programs writing at once.
#include "journal/Journal.h"
#include "journal/Store.h"
#include "platform/PosixSerialDevice.h"
#include "tests/support/Engine.h"
#include "tests/support/Postgres.h"
#include "tests/support/Pty.h"
#include "tests/support/Transfers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QDateTime now() {
    return QDateTime::currentDateTimeUtc();
}

// A record of n for a machine, as a writer that is not a transfer makes it.
TRecord numbered(const QString& machine, int n, const QDateTime& end) {
    TRecord record;
    record.machine = machine;
    record.direction = n % 2 ? "receive" : "send";
    record.file = QString("/nowhere/O%1.nc").arg(n);
    record.program = QString("O%1").arg(n);
    record.announced = n;
    record.done = n;
    record.start = end.addSecs(-1);
    record.end = end;
    record.result = "done";
    record.sha256 = sha256(QByteArray::number(n));
    return record;
}

// The child a concurrency test starts: writes count records of machine
// into where, each in its own write, and waits for them to be written.
int writeRecords(const QString& where, int count, const QString& machine, const QString& spool) {
    TJournal journal(where, false, spool);
    bool failed = false;
    QObject::connect(&journal, &TJournal::unavailable, [&](const QString& why) {
        failed = true;
        fprintf(stderr, "unavailable: %s\n", qPrintable(why));
    });
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int n = 0; n < count; ++n) {
        journal.record(numbered(machine, n, start.addMSecs(n)));
        journal.flush(30000);
    }
    QCoreApplication::processEvents();
    return failed ? 1 : 0;
}

// One transfer ended on the link: how it ended and what the file is.
struct Ended {
    std::unique_ptr<Engine> engine; // its folder holds the files
    TIssue issue;
    QByteArray stored; // the file the record's SHA-256 is of
    QString file;      // the file the record names
    QString direction;
    QByteArray line; // what the controller got of a send, when it could be read
};

} // namespace

class JournalTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<PostgresServer> postgres_;
    int databases_ = 0;

    // A journal's where for a back end: a fresh SQLite file or a fresh
    // PostgreSQL database.
    QString freshWhere(const QString& backEnd) {
        ++databases_;
        if (backEnd == "sqlite")
            return dir_.filePath(QString("j%1/journal.sqlite").arg(databases_));
        if (!postgres_)
            postgres_ = std::make_unique<PostgresServer>();
        if (!postgres_->unavailable().isEmpty())
            return {};
        return postgres_->createDatabase(QString("j%1").arg(databases_));
    }

    static void backEnds() {
        QTest::addColumn<QString>("backEnd");
        QTest::newRow("SQLite") << "sqlite";
        QTest::newRow("PostgreSQL") << "postgresql";
    }

#define WHERE_OR_SKIP(where, backEnd)                                                              \
    const QString where = freshWhere(backEnd);                                                     \
    if (where.isEmpty())                                                                           \
        QSKIP(qPrintable("no PostgreSQL: " + postgres_->unavailable()));

    // Runs a transfer on a pseudo-terminal to the end asked for.
    static Ended transfer(const QString& outcome) {
        Pty pty;
        Ended ended;
        ended.engine =
            std::make_unique<Engine>(8, &platform::PosixSerialDevice::open, pty.slavePath());
        Engine& engine = *ended.engine;
        engine.configure([](TConfigLigne& c) { c.Vitesse = 115200; });
        QByteArray line;
        const auto drain = [&] {
            line += pty.read();
            return false;
        };
        ended.direction = "send";
        if (outcome == "received") {
            ended.direction = "receive";
            engine.saveAs = engine.dir.filePath("O1234.nc");
            ended.stored = "%\nO1234\nG0 X0 Y0\n" + letters(3000) + "\nM30\n";
            engine.link.Reception();
            pty.write(ended.stored);
            engine.until([&] { return engine.link.avancement().faits == ended.stored.size(); });
            engine.link.Terminer();
            engine.until([&] { return !engine.issues.isEmpty(); });
            ended.file = engine.saveAs;
        } else {
            const QByteArray file = letters(outcome == "done" ? 5000 : 200000);
            engine.send("p.bin", file);
            ended.file = engine.dir.filePath("p.bin");
            ended.stored = file;
            if (outcome != "done") {
                engine.until([&] { return drain() || engine.link.avancement().faits >= 5000; });
                if (outcome == "cancelled") {
                    engine.link.Annuler();
                } else if (outcome == "line lost") {
                    pty.closeMaster();
                } else if (outcome == "short file") {
                    QFile changing(ended.file);
                    changing.resize(20000);
                    ended.stored = file.left(20000);
                }
            }
            engine.until([&] { return drain() || !engine.issues.isEmpty(); }, 60000);
            if (pty.isValid()) {
                line += pty.readExactly(int(engine.issues.value(0).faits - line.size()), 3000);
                ended.line = line + pty.read(100);
            }
        }
        if (!engine.issues.isEmpty())
            ended.issue = engine.issues.first();
        return ended;
    }

private slots:
    void initTestCase() {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("cache")));
    }

    void cleanupTestCase() {
        postgres_.reset();
    }

    // Each way a transfer ends gives one record: its counts, its result, the
    // SHA-256 of the file as sent or as stored, the line, who and where.
    void aRecordForEachOutcome_data() {
        QTest::addColumn<QString>("backEnd");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("result");
        for (const QString backEnd : {"sqlite", "postgresql"})
            for (const auto& [outcome, result] : {std::pair<QString, QString>{"done", "done"},
                                                  {"received", "done"},
                                                  {"cancelled", "cancelled"},
                                                  {"line lost", "line lost"},
                                                  {"short file", "file failed"}})
                QTest::addRow("%s: %s", qPrintable(backEnd), qPrintable(outcome))
                    << backEnd << outcome << result;
    }
    void aRecordForEachOutcome() {
        QFETCH(QString, backEnd);
        QFETCH(QString, outcome);
        QFETCH(QString, result);
        WHERE_OR_SKIP(where, backEnd);
        const QDateTime start = now();
        const Ended ended = transfer(outcome);
        QCOMPARE(NomResultat(ended.issue.resultat), result);
        QVERIFY(ended.issue.faits > 0);
        // The outcome counts what the controller got.
        if (outcome != "line lost" && outcome != "received")
            QCOMPARE(ended.line, ended.stored.left(ended.issue.faits));
        TIssue issue = ended.issue;
        issue.machine = "Mazak 3";
        TRecord record = RecordOf(issue);
        QCOMPARE(record.direction, ended.direction);
        QVERIFY(start <= record.start && record.start <= record.end);
        record.file = ended.file;

        TJournal journal(where, false, dir_.filePath(QString("spool%1").arg(databases_)));
        QSignalSpy unavailable(&journal, &TJournal::unavailable);
        journal.record(record);
        journal.flush(30000);
        QString error;
        const QList<TRecord> history = journal.history({}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(unavailable.size(), 0);
        QCOMPARE(history.size(), 1);
        const TRecord& kept = history.first();
        QCOMPARE(kept.machine, QString("Mazak 3"));
        QCOMPARE(kept.direction, ended.direction);
        QCOMPARE(kept.file, ended.file);
        // Read from the file with its SHA-256: the received program names itself.
        QCOMPARE(kept.program, ended.direction == "receive" ? QString("O1234") : QString());
        QCOMPARE(kept.announced,
                 ended.direction == "send" ? (outcome == "done" ? 5000 : 200000) : -1);
        QCOMPARE(kept.done, ended.issue.faits);
        if (outcome == "done" || outcome == "received" || outcome == "short file")
            QCOMPARE(kept.done, qint64(ended.stored.size()));
        QCOMPARE(kept.sha256, sha256(ended.stored));
        QCOMPARE(kept.start, record.start);
        QCOMPARE(kept.end, record.end);
        QCOMPARE(kept.start.timeSpec(), Qt::UTC);
        QCOMPARE(kept.result, result);
        QCOMPARE(kept.reason, ended.issue.raison);
        QCOMPARE(kept.reason.isEmpty(), outcome == "done" || outcome == "received");
        QCOMPARE(kept.port, ended.issue.peripherique);
        QCOMPARE(kept.speed, 115200);
        QCOMPARE(kept.format, QString("bin"));
        QCOMPARE(kept.flow, QString("rtscts"));
        QVERIFY(!kept.user.isEmpty());
        QCOMPARE(kept.host, QSysInfo::machineHostName());
    }

    // The database goes away mid-run: the records wait in the spool, the
    // failure is said once, and when it is back they are written, each once,
    // in the run that spooled them or in the next one.
    void aDatabaseAwayKeepsTheRecordsInTheSpool_data() {
        QTest::addColumn<QString>("backEnd");
        QTest::addColumn<bool>("nextRun");
        for (const QString backEnd : {"sqlite", "postgresql"})
            for (bool nextRun : {false, true})
                QTest::addRow("%s, back %s", qPrintable(backEnd),
                              nextRun ? "for the next run" : "in the same run")
                    << backEnd << nextRun;
    }
    void aDatabaseAwayKeepsTheRecordsInTheSpool() {
        QFETCH(QString, backEnd);
        QFETCH(bool, nextRun);
        WHERE_OR_SKIP(where, backEnd);
        // SQLite goes away as its folder does: a file stands where the folder goes.
        const QString sqliteFolder = QFileInfo(where).absolutePath();
        const QString spool = dir_.filePath(QString("spool%1").arg(databases_));
        const auto away = [&] {
            if (backEnd == "postgresql")
                return postgres_->stop();
            QFile blocker(sqliteFolder);
            return blocker.open(QIODevice::WriteOnly);
        };
        const auto back = [&] {
            if (backEnd == "postgresql")
                return postgres_->start();
            return QFile::remove(sqliteFolder);
        };
        const QDateTime t0 = now();
        // An SQLite file is away from the start; the server after a first record.
        const bool first = backEnd == "postgresql";
        if (!first)
            QVERIFY(away());
        auto journal = std::make_unique<TJournal>(where, false, spool);
        journal->setRetryInterval(200);
        QSignalSpy unavailable(journal.get(), &TJournal::unavailable);
        QSignalSpy available(journal.get(), &TJournal::available);
        if (first) {
            journal->record(numbered("M", 1, t0.addSecs(1)));
            journal->flush(30000);
            // The reading connection, kept, outlives the server it was made to.
            QCOMPARE(journal->history({}).size(), 1);
            QVERIFY(away());
        }
        for (int n = 2; n <= 4; ++n) {
            journal->record(numbered("M", n, t0.addSecs(n)));
            journal->flush(30000);
        }
        QTRY_COMPARE(unavailable.size(), 1);
        QVERIFY2(!unavailable.first().first().toString().isEmpty(), "the failure says why");
        QFile spooled(spool);
        QVERIFY(spooled.open(QIODevice::ReadOnly));
        QCOMPARE(spooled.readAll().count('\n'), 3);
        if (nextRun) {
            journal.reset();
            QVERIFY(back());
            journal = std::make_unique<TJournal>(where, false, spool);
        } else {
            QVERIFY(back());
            QTRY_COMPARE_WITH_TIMEOUT(available.size(), 1, 10000);
        }
        journal->record(numbered("M", 5, t0.addSecs(5)));
        journal->flush(30000);
        QStringList expected{"O5", "O4", "O3", "O2"};
        if (first)
            expected << "O1";
        // A new run writes what the spool holds before anything of its own.
        QString error;
        const QList<TRecord> history = journal->history({}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList programs;
        for (const TRecord& record : history)
            programs << record.program;
        QCOMPARE(programs, expected);
        QCOMPARE(history.at(1).sha256, sha256("4"));
        QCOMPARE(QFileInfo(spool).size(), 0);
        QCOMPARE(unavailable.size(), 1);
    }

    // A crash between writing the spooled records and emptying the spool
    // leaves them there for the next run: they are written once all the same.
    void aSpoolReplayedTwiceWritesOnce_data() {
        backEnds();
    }
    void aSpoolReplayedTwiceWritesOnce() {
        QFETCH(QString, backEnd);
        WHERE_OR_SKIP(where, backEnd);
        const QString spool = dir_.filePath(QString("spool%1").arg(databases_));
        QByteArray lines;
        for (int n = 1; n <= 3; ++n) {
            TJournalItem item;
            item.uuid = QString("00000000-0000-4000-8000-00000000000%1").arg(n);
            item.record = numbered("M", n, now().addSecs(n));
            lines += SpoolLine(item);
        }
        lines += "{\"kind\":\"transfer\",\"mach"; // a line a crash cut short
        for (int run = 0; run < 2; ++run) {
            QFile file(spool);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(lines);
            file.close();
            TJournal journal(where, false, spool);
            QTRY_COMPARE(QFileInfo(spool).size(), 0);
            QCOMPARE(journal.history({}).size(), 3);
        }
    }

    // Two programs writing into one journal at the same moment, each record
    // in its own write: every record of both is there.
    void twoProgramsWritingAtOnceLoseNothing_data() {
        backEnds();
    }
    void twoProgramsWritingAtOnceLoseNothing() {
        QFETCH(QString, backEnd);
        WHERE_OR_SKIP(where, backEnd);
        constexpr int kEach = 150;
        QProcess a, b;
        for (QProcess* writer : {&a, &b}) {
            const QString machine = writer == &a ? "A" : "B";
            writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer->start(QCoreApplication::applicationFilePath(),
                          {"--writer", where, QString::number(kEach), machine,
                           dir_.filePath(QString("spool%1%2").arg(databases_).arg(machine))});
        }
        for (QProcess* writer : {&a, &b}) {
            QVERIFY(writer->waitForFinished(120000));
            QCOMPARE(writer->exitCode(), 0);
        }
        TJournal journal(where, false);
        QString error;
        QCOMPARE(journal.history({}, &error).size(), 2 * kEach);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const QString machine : {"A", "B"}) {
            THistoryFilter filter;
            filter.machine = machine;
            QCOMPARE(journal.history(filter).size(), kEach);
        }
    }

    // The history newest first, narrowed by machine, direction, date and count.
    void theHistoryFilters_data() {
        QTest::addColumn<QString>("backEnd");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<int>("sinceSecond");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("programs");
        for (const QString backEnd : {"sqlite", "postgresql"}) {
            const auto row = [&](const char* name) {
                return &(QTest::addRow("%s: %s", qPrintable(backEnd), name) << backEnd);
            };
            *row("everything") << ""
                               << "" << -1 << 0 << QStringList{"O6", "O5", "O4", "O3", "O2", "O1"};
            *row("one machine") << "Haas"
                                << "" << -1 << 0 << QStringList{"O6", "O4", "O2"};
            *row("receptions") << ""
                               << "receive" << -1 << 0 << QStringList{"O5", "O3", "O1"};
            *row("since a date") << ""
                                 << "" << 4 << 0 << QStringList{"O6", "O5", "O4"};
            *row("the last two") << ""
                                 << "" << -1 << 2 << QStringList{"O6", "O5"};
            *row("all of it together") << "Haas"
                                       << "send" << 3 << 1 << QStringList{"O6"};
            *row("a machine with nothing") << "Fanuc"
                                           << "" << -1 << 0 << QStringList{};
        }
    }
    void theHistoryFilters() {
        QFETCH(QString, backEnd);
        QFETCH(QString, machine);
        QFETCH(QString, direction);
        QFETCH(int, sinceSecond);
        QFETCH(int, limit);
        QFETCH(QStringList, programs);
        WHERE_OR_SKIP(where, backEnd);
        const QDateTime t0 = QDateTime::fromString("2026-03-01T08:00:00.000Z", Qt::ISODateWithMs);
        TJournal journal(where, false, dir_.filePath(QString("spool%1").arg(databases_)));
        // Written out of order: the history sorts by when they ended.
        for (int n : {2, 1, 3, 6, 4, 5})
            journal.record(numbered(n % 2 ? "Mazak 3" : "Haas", n, t0.addSecs(n)));
        journal.flush(30000);
        THistoryFilter filter;
        filter.machine = machine;
        filter.direction = direction;
        if (sinceSecond >= 0)
            filter.since = t0.addSecs(sinceSecond);
        filter.limit = limit;
        QString error;
        QStringList got;
        for (const TRecord& record : journal.history(filter, &error))
            got << record.program;
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(got, programs);
    }

    // One row per machine, the state it last reported; a state older than
    // the one kept (a spool replayed late) does not go back in time.
    void oneStatePerMachine_data() {
        backEnds();
    }
    void oneStatePerMachine() {
        QFETCH(QString, backEnd);
        WHERE_OR_SKIP(where, backEnd);
        const QDateTime t0 = QDateTime::fromString("2026-03-01T08:00:00.000Z", Qt::ISODateWithMs);
        TJournal journal(where, true, dir_.filePath(QString("spool%1").arg(databases_)));
        journal.setState({"Haas", "idle", t0});
        journal.setState({"Mazak 3", "receiving", t0.addSecs(5)});
        journal.setState({"Haas", "sending", t0.addSecs(10)});
        journal.setState({"Haas", "idle", t0.addSecs(7)});
        journal.flush(30000);
        QString error;
        const QList<TMachineState> states = journal.states(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(states.size(), 2);
        QCOMPARE(states[0].machine, QString("Haas"));
        QCOMPARE(states[0].state, QString("sending"));
        QCOMPARE(states[0].since, t0.addSecs(10));
        QCOMPARE(states[1].machine, QString("Mazak 3"));
        QCOMPARE(states[1].state, QString("receiving"));
        QCOMPARE(states[1].since, t0.addSecs(5));
    }

    // What a journal URL names, and what is said of a malformed one.
    void journalUrls_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("error"); // a word the error must hold; "" for none
        QTest::newRow("host and port") << "postgresql://dnc@db.shop:5433/journal"
                                       << "postgresql://dnc@db.shop:5433/journal"
                                       << "";
        QTest::newRow("socket folder") << "postgresql://me@%2Ftmp%2Fpg/db"
                                       << "postgresql://me@%2Ftmp%2Fpg/db"
                                       << "";
        QTest::newRow("password left out") << "postgresql://me:s3cret@db.shop/journal"
                                           << "postgresql://me@db.shop/journal"
                                           << "";
        QTest::newRow("IPv6 and no user") << "postgres://[::1]:5432/j"
                                          << "postgresql://[::1]:5432/j"
                                          << "";
        QTest::newRow("SQLite file") << "/srv/j.sqlite"
                                     << "/srv/j.sqlite"
                                     << "";
        QTest::newRow("no database") << "postgresql://me@db.shop"
                                     << ""
                                     << "no database";
        QTest::newRow("bad port") << "postgresql://me@db.shop:54x/j"
                                  << ""
                                  << "54x";
        QTest::newRow("another scheme") << "mysql://me@db/j"
                                        << ""
                                        << "mysql://";
    }
    void journalUrls() {
        QFETCH(QString, where);
        QFETCH(QString, shown);
        QFETCH(QString, error);
        const QString said = TJournal::WhereError(where);
        QVERIFY2(error.isEmpty() ? said.isEmpty() : said.contains(error), qPrintable(said));
        QVERIFY(!said.contains("s3cret"));
        if (!shown.isEmpty()) {
            TJournal journal(where, false, dir_.filePath("url.spool"));
            QCOMPARE(journal.shownWhere(), shown);
        }
    }

    // A database that cannot be reached with a password in its URL: the
    // failure is said without the password, and the record waits.
    void aPasswordIsNeverSaid() {
        const QString spool = dir_.filePath("password.spool");
        TJournal journal("postgresql://me:s3cret@%2Fnonexistent%2Fsocket/db", false, spool);
        QSignalSpy unavailable(&journal, &TJournal::unavailable);
        journal.record(numbered("M", 1, now()));
        journal.flush(30000);
        QTRY_COMPARE(unavailable.size(), 1);
        const QString why = unavailable.first().first().toString();
        QVERIFY2(why.contains("%2Fnonexistent%2Fsocket") && !why.contains("s3cret"),
                 qPrintable(why));
        QString error;
        journal.history({}, &error);
        QVERIFY2(!error.isEmpty() && !error.contains("s3cret"), qPrintable(error));
        QFile spooled(spool);
        QVERIFY(spooled.open(QIODevice::ReadOnly));
        const QByteArray lines = spooled.readAll();
        QCOMPARE(lines.count('\n'), 1);
        QVERIFY(!lines.contains("s3cret"));
    }

    void defaultPaths() {
        QCOMPARE(TJournal::DefaultPath(false), dir_.filePath("data/Tarvelon/journal.sqlite"));
        qputenv("STATE_DIRECTORY", "/var/lib/tarvelon-a:/var/lib/other");
        QCOMPARE(TJournal::DefaultPath(true), QString("/var/lib/tarvelon-a/journal.sqlite"));
        qunsetenv("STATE_DIRECTORY");
        QCOMPARE(TJournal::DefaultPath(true), QString("/var/lib/tarvelon/journal.sqlite"));
        TJournal journal("", false);
        QCOMPARE(journal.spoolPath(), dir_.filePath("data/Tarvelon/journal.spool"));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 6 && arguments[1] == "--writer")
        return writeRecords(arguments[2], arguments[3].toInt(), arguments[4], arguments[5]);
    JournalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_journal.moc"
