// The journal of transfers: a record for each way a real transfer ends, kept
// in SQLite and in a real PostgreSQL; a database that goes away and comes
// back; two programs writing at once.
#include "journal/Journal.h"
#include "journal/Store.h"
#include "journal/Target.h"
#include "journal/Writer.h"
#include "platform/PosixSerialDevice.h"
#include "tests/support/Engine.h"
#include "tests/support/Postgres.h"
#include "tests/support/Pty.h"
#include "tests/support/States.h"
#include "tests/support/Transfers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <cstdio>
#include <memory>

namespace {

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QDateTime now() {
    return QDateTime::currentDateTimeUtc();
}

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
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
    // Some sends restart their program.
    if (n % 3 == 1)
        record.restartFrom = QString("N%1").arg(n * 10);
    return record;
}

// The child a concurrency test starts: once told "go" on its standard input
// (so that two of them start at the same moment), writes count records of
// machine into where, each in its own write, and waits for them to be
// written. Exit status 1 when the journal said it could not be written.
int writeRecords(const QString& where, int count, const QString& machine, const QString& spool) {
    char go[8];
    if (!std::fgets(go, sizeof go, stdin))
        return 2;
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

    // Two writer programs, A and B, writing each records into where from
    // the same moment; both end without saying the journal is unavailable.
    void writeAtOnce(const QString& where, int each) {
        QProcess a, b;
        for (QProcess* writer : {&a, &b}) {
            const QString machine = writer == &a ? "A" : "B";
            writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer->start(QCoreApplication::applicationFilePath(),
                          {"--writer", where, QString::number(each), machine,
                           dir_.filePath(QString("spool%1%2").arg(databases_).arg(machine))});
            QVERIFY(writer->waitForStarted());
        }
        for (QProcess* writer : {&a, &b})
            writer->write("go\n");
        for (QProcess* writer : {&a, &b}) {
            QVERIFY(writer->waitForFinished(120000));
            QCOMPARE(writer->exitCode(), 0);
        }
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
        // The journal reads no file: the program and the SHA-256 are the
        // transfer's own, taken as its bytes passed.
        QCOMPARE(kept.program, record.program);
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
        QCOMPARE(history.at(1).restartFrom, QString("N40"));
        QCOMPARE(history.at(2).restartFrom, QString());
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
        writeAtOnce(where, kEach);
        if (QTest::currentTestFailed())
            return;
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

    // A program opening a new SQLite journal while another is half way
    // through making it (that one holds the write lock; it is switching the
    // file to WAL, or making the tables): it waits, as for any busy write,
    // and is never told the journal is unavailable. Two services starting
    // together with the default journal meet this now and then.
    void aJournalBeingMadeIsWaitedFor() {
        const QString where = freshWhere("sqlite");
        QDir().mkpath(QFileInfo(where).absolutePath());
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(where);
            QVERIFY(other.open());
            QSqlQuery making(other);
            QVERIFY(making.exec("BEGIN IMMEDIATE"));
            QVERIFY(making.exec("CREATE TABLE other_first (x INTEGER)"));
            TJournal journal(where, false, dir_.filePath("made.spool"));
            QSignalSpy unavailable(&journal, &TJournal::unavailable);
            journal.record(numbered("M", 1, now()));
            // Well within the busy time-out; a journal that does not wait
            // says so at once.
            QVERIFY2(!unavailable.wait(500), qPrintable(unavailable.value(0).value(0).toString()));
            QVERIFY(making.exec("COMMIT"));
            journal.flush(30000);
            QCOMPARE(unavailable.size(), 0);
            QCOMPARE(journal.history({}).size(), 1);
        }
        CloseConnection("other");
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
        journal.setState(reported("Haas", "idle", t0));
        journal.setState(reported("Mazak 3", "receiving", t0.addSecs(5)));
        journal.setState(reported("Haas", "sending", t0.addSecs(10)));
        journal.setState(reported("Haas", "idle", t0.addSecs(7)));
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

    // Every field of a machine's live state is kept; each record written
    // makes itself its machine's last transfer, unless a newer one is there
    // already (a spool replayed late); a machine known by its records only
    // has a row with no state.
    void aMachinesLiveStateAndLastTransfer_data() {
        backEnds();
    }
    void aMachinesLiveStateAndLastTransfer() {
        QFETCH(QString, backEnd);
        WHERE_OR_SKIP(where, backEnd);
        const QDateTime t0 = QDateTime::fromString("2026-03-01T08:00:00.000Z", Qt::ISODateWithMs);
        TJournal journal(where, true, dir_.filePath(QString("spool%1").arg(databases_)));
        TMachineState sending =
            reported("Haas", "sending", t0, "O1234", "/nc/O1234.nc", 2100, 5000, 960.5, 3);
        sending.lastTransfer = "not the caller's to say";
        journal.setState(sending);
        journal.record(numbered("Haas", 2, t0.addSecs(2)));
        journal.record(numbered("Haas", 1, t0.addSecs(1))); // ended before the one above
        journal.record(numbered("Mazak", 3, t0.addSecs(3)));
        journal.setState(reported("Okuma", "receiving", t0, "", "", 300, -1, -1, -1));
        journal.flush(30000);

        QString error;
        const QList<TMachineStatus> machines = journal.machines({}, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(machines.size(), 3);
        const TMachineState& haas = machines[0].state;
        QCOMPARE(haas.machine, QString("Haas"));
        QCOMPARE((QStringList{haas.state, haas.program, haas.file}),
                 (QStringList{"sending", "O1234", "/nc/O1234.nc"}));
        QCOMPARE(haas.since, t0);
        QCOMPARE(haas.done, int64_t(2100));
        QCOMPARE(haas.announced, int64_t(5000));
        QCOMPARE(haas.rate, 960.5);
        QCOMPARE(haas.secondsLeft, int64_t(3));
        QCOMPARE(haas.lastTransfer.size(), 36);
        QVERIFY(machines[0].last);
        QCOMPARE(machines[0].last->program, QString("O2"));
        QCOMPARE(machines[0].last->sha256, sha256("2"));
        // Known by a record only: no state, its record all the same.
        QCOMPARE(machines[1].state.machine, QString("Mazak"));
        QCOMPARE(machines[1].state.state, QString());
        QVERIFY(!machines[1].state.since.isValid());
        QCOMPARE(machines[1].state.announced, int64_t(-1));
        QCOMPARE(machines[1].last->program, QString("O3"));
        QCOMPARE(machines[2].state.machine, QString("Okuma"));
        QCOMPARE(machines[2].state.done, int64_t(300));
        QCOMPARE(machines[2].state.rate, -1.0);
        QVERIFY(machines[2].state.lastTransfer.isEmpty());
        QVERIFY(!machines[2].last);

        // states() reads the same row; one machine alone; a brief read.
        const QList<TMachineState> states = journal.states(&error);
        QCOMPARE(states.size(), 3);
        QCOMPARE(states[0].lastTransfer, haas.lastTransfer);
        QCOMPARE(states[0].rate, 960.5);
        const QList<TMachineStatus> one = journal.machines("Mazak", true, &error);
        QCOMPARE(one.size(), 1);
        QCOMPARE(one[0].last->file, QString("/nowhere/O3.nc"));
        QCOMPARE(one[0].last->sha256, QString());

        // A newer state of its machine leaves its last transfer as it is.
        journal.setState(reported("Haas", "idle", t0.addSecs(9)));
        journal.flush(30000);
        QCOMPARE(journal.states(&error)[0].lastTransfer, haas.lastTransfer);
    }

    // A journal made by version 1 is brought to this version where it is,
    // its records and states kept, each machine's last transfer found; a
    // program of version 1 still writes it, and its records still move the
    // last transfer.
    void aVersion1JournalIsUpgradedInPlace_data() {
        backEnds();
    }
    void aVersion1JournalIsUpgradedInPlace() {
        QFETCH(QString, backEnd);
        WHERE_OR_SKIP(where, backEnd);
        const bool postgres = backEnd == "postgresql";
        const QString time = postgres ? "TIMESTAMPTZ" : "TEXT";
        const QString bigint = postgres ? "BIGINT" : "INTEGER";
        // Version 1's statements, as it ran them.
        const QStringList version1 = {
            QString("CREATE TABLE IF NOT EXISTS transfers (id %1, uuid TEXT NOT NULL UNIQUE, "
                    "machine TEXT NOT NULL, direction TEXT NOT NULL, file TEXT NOT NULL, program "
                    "TEXT NOT NULL, announced %2 NOT NULL, done %2 NOT NULL, sha256 TEXT NOT "
                    "NULL, start_time %3, end_time %3, result TEXT NOT NULL, reason TEXT NOT "
                    "NULL, port TEXT NOT NULL, speed INTEGER NOT NULL, format TEXT NOT NULL, "
                    "flow TEXT NOT NULL, user_name TEXT NOT NULL, host TEXT NOT NULL)")
                .arg(postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT",
                     bigint, time),
            "CREATE INDEX IF NOT EXISTS transfers_end ON transfers (end_time)",
            "CREATE INDEX IF NOT EXISTS transfers_machine ON transfers (machine, end_time)",
            QString("CREATE TABLE IF NOT EXISTS machine_states (machine TEXT PRIMARY KEY, state "
                    "TEXT NOT NULL, since %1)")
                .arg(time),
            "CREATE TABLE IF NOT EXISTS journal_schema (version INTEGER NOT NULL)",
            "INSERT INTO journal_schema (version) VALUES (1)",
        };
        // What a program of version 1 writes.
        const auto recordOfVersion1 = [](const QString& uuid, const QString& machine,
                                         const QString& end) {
            return QString("INSERT INTO transfers (uuid, machine, direction, file, program, "
                           "announced, done, sha256, start_time, end_time, result, reason, port, "
                           "speed, format, flow, user_name, host) VALUES ('%1', '%2', 'send', "
                           "'/nc/%1.nc', '%1', 10, 10, '', '%3', '%3', 'done', '', '/dev/ttyS0', "
                           "9600, 'iso', 'none', 'op', 'pc') ON CONFLICT (uuid) DO NOTHING")
                .arg(uuid, machine, end);
        };
        const QString stateOfVersion1 =
            "INSERT INTO machine_states (machine, state, since) VALUES ('Haas', 'armed', "
            "'2026-03-01T09:00:00.000Z') ON CONFLICT (machine) DO UPDATE SET state = "
            "excluded.state, since = excluded.since";
        const TJournalTarget target = TJournalTarget::Parse(where, false);
        const auto run = [&](const QStringList& statements) {
            QString error;
            if (target.open("version1", &error)) {
                QSqlDatabase db = QSqlDatabase::database("version1", false);
                for (const QString& statement : statements) {
                    QSqlQuery query(db);
                    if (!query.exec(statement)) {
                        error = query.lastError().text() + ": " + statement;
                        break;
                    }
                }
            }
            CloseConnection("version1");
            return error;
        };
        QCOMPARE(run(version1 +
                     QStringList{
                         recordOfVersion1("a1", "Haas", "2026-03-01T08:00:00.000Z"),
                         recordOfVersion1("a2", "Haas", "2026-03-01T08:30:00.000Z"),
                         recordOfVersion1("b1", "Mazak", "2026-03-01T08:10:00.000Z"),
                         stateOfVersion1,
                     }),
                 QString());

        {
            TJournal journal(where, false, dir_.filePath(QString("spool%1").arg(databases_)));
            QString error;
            const QList<TMachineStatus> machines = journal.machines({}, false, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(machines.size(), 2);
            QCOMPARE(machines[0].state.state, QString("armed"));
            QCOMPARE(machines[0].state.lastTransfer, QString("a2"));
            QCOMPARE(machines[0].state.announced, int64_t(-1));
            QCOMPARE(machines[0].last->program, QString("a2"));
            QCOMPARE(machines[1].state.machine, QString("Mazak"));
            QCOMPARE(machines[1].state.state, QString());
            QCOMPARE(machines[1].state.lastTransfer, QString("b1"));
            QCOMPARE(journal.history({}, &error).size(), 3);
            journal.setState(reported("Haas", "sending", utc("2026-03-01T09:10:00Z"), "O7",
                                      "/nc/O7.nc", 5, 10, 2, 3));
            journal.flush(30000);
        }
        // Version 1 again, the upgraded journal under it.
        QCOMPARE(
            run({recordOfVersion1("a3", "Haas", "2026-03-01T09:20:00.000Z"),
                 recordOfVersion1("c1", "Okuma", "2026-03-01T09:30:00.000Z"), stateOfVersion1}),
            QString());
        const auto reader = TJournal::ForReading(where);
        QString error;
        const QList<TMachineStatus> machines = reader->machines({}, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(machines.size(), 3);
        QCOMPARE(machines[0].state.lastTransfer, QString("a3"));
        QCOMPARE(machines[0].state.state, QString("armed"));
        QCOMPARE(machines[2].state.machine, QString("Okuma"));
        QCOMPARE(machines[2].last->program, QString("c1"));
    }

    // States of one machine queued while the writer is busy take one place
    // in the queue, the newest; the records all keep theirs, in order.
    void statesQueuedWhileTheWriterIsBusyCollapse() {
        const QString where = freshWhere("sqlite");
        TJournalWriter writer(TJournalTarget::Parse(where, false),
                              dir_.filePath(QString("spool%1").arg(databases_)));
        writer.begin();
        QSemaphore busy, release;
        QMetaObject::invokeMethod(writer.Worker, [&] {
            busy.release();
            release.acquire();
        });
        busy.acquire();
        const QDateTime t0 = now();
        const auto state = [&](const char* machine, int n) {
            TJournalItem item;
            item.kind = TJournalItem::Kind::State;
            item.state = reported(machine, "sending", t0.addSecs(n), "O1", "/nc/O1.nc", n * 100,
                                  10000, 50, 100 - n);
            return item;
        };
        const auto record = [&](const char* machine, int n) {
            TJournalItem item;
            item.record = numbered(machine, n, t0.addSecs(n));
            return item;
        };
        for (int n = 1; n <= 50; ++n) {
            writer.queue(state("Haas", n));
            if (n % 20 == 0)
                writer.queue(record("Haas", n));
            if (n == 25)
                writer.queue(state("Mazak", n));
        }
        QStringList queued;
        {
            QMutexLocker lock(&writer.Queue.Mutex);
            for (const TJournalItem& item : writer.Queue.Items)
                queued << (item.kind == TJournalItem::Kind::State
                               ? QString("%1 %2").arg(item.state.machine).arg(item.state.done)
                               : item.record.program);
        }
        QCOMPARE(queued, (QStringList{"Haas 5000", "O20", "Mazak 2500", "O40"}));
        release.release();
        writer.flush(30000);
        const auto reader = TJournal::ForReading(where);
        QString error;
        const QList<TMachineState> states = reader->states(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(states.size(), 2);
        QCOMPARE(states[0].since, t0.addSecs(50));
        QCOMPARE(states[0].secondsLeft, int64_t(50));
        QCOMPARE(reader->history({}).size(), 2);
    }

    // While the database is away a machine's states wait in memory, the
    // newest only, and go into the spool as the program ends, after the
    // records: the next run writes them all.
    void aDatabaseAwaySpoolsOneStatePerMachine() {
        const QString where = freshWhere("sqlite");
        const QString folder = QFileInfo(where).absolutePath();
        const QString spool = dir_.filePath(QString("spool%1").arg(databases_));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QDateTime t0 = now();
        {
            TJournal journal(where, true, spool);
            for (int n = 1; n <= 30; ++n) {
                journal.setState(
                    reported("Haas", "sending", t0.addSecs(n), "O1", "", n, 30, 1, 30 - n));
                if (n % 10 == 0)
                    journal.record(numbered("Haas", n, t0.addSecs(n)));
                journal.flush(30000);
            }
        }
        QFile spooled(spool);
        QVERIFY(spooled.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = spooled.readAll().trimmed().split('\n');
        spooled.close();
        QCOMPARE(lines.size(), 4);
        for (int i = 0; i < 3; ++i) {
            TJournalItem item;
            QVERIFY(ItemOfSpoolLine(lines[i], item));
            QCOMPARE(item.record.program, QString("O%1").arg(10 * (i + 1)));
        }
        TJournalItem last;
        QVERIFY(ItemOfSpoolLine(lines[3], last));
        QVERIFY(last.kind == TJournalItem::Kind::State);
        QCOMPARE(last.state.done, int64_t(30));
        QCOMPARE(last.state.announced, int64_t(30));

        QVERIFY(QFile::remove(folder));
        TJournal journal(where, true, spool);
        QTRY_COMPARE(QFileInfo(spool).size(), 0);
        QString error;
        const QList<TMachineStatus> machines = journal.machines({}, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(machines.size(), 1);
        QCOMPARE(machines[0].state.since, t0.addSecs(30));
        QCOMPARE(machines[0].state.secondsLeft, int64_t(0));
        QCOMPARE(machines[0].last->program, QString("O30"));
    }

    // A page of the floor listening on the journal's channel hears of each
    // state and each record as it is written, by machine.
    void postgresNotifiesTheFloor() {
        WHERE_OR_SKIP(where, "postgresql");
        TJournal journal(where, true, dir_.filePath(QString("spool%1").arg(databases_)));
        journal.flush(30000);
        const TJournalTarget target = TJournalTarget::Parse(where, false);
        QString error;
        QVERIFY2(target.open("listener", &error), qPrintable(error));
        {
            QSqlDatabase db = QSqlDatabase::database("listener", false);
            QVERIFY(db.driver()->subscribeToNotification(kFloorChannel));
            QSignalSpy heard(db.driver(), &QSqlDriver::notification);
            journal.setState(reported("Haas", "sending", now(), "O1", "/nc/O1.nc", 10, 100, 5, 18));
            QVERIFY(heard.wait(10000));
            QCOMPARE(heard.last().at(0).toString(), QString(kFloorChannel));
            QCOMPARE(heard.last().at(2).toString(), QString("Haas"));
            journal.record(numbered("Mazak", 1, now()));
            QVERIFY(heard.wait(10000));
            QCOMPARE(heard.last().at(2).toString(), QString("Mazak"));
        }
        CloseConnection("listener");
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
        QTest::newRow("password with a slash and an at")
            << "postgresql://me:s3cret/@x@db.shop/journal?sslmode=disable"
            << "postgresql://me@db.shop/journal"
            << "";
        QTest::newRow("password with a slash, bad port") << "postgresql://me:s3cret/x@db.shop:54x/j"
                                                         << ""
                                                         << "54x";
        QTest::newRow("password with a slash, no database") << "postgresql://me:s3cret/x@db.shop"
                                                            << ""
                                                            << "no database";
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
