// tarvelon --serve as systemd runs it: the real program, its settings file,
// a pseudo-terminal as the control's line, signals to stop it or to have it
// read its settings again, and nothing but its exit status, its standard
// error and its files to tell what happened.
#include "journal/Journal.h"
#include "tests/support/Postgres.h"
#include "tests/support/Pty.h"
#include "tests/support/Said.h"
#include "tests/support/ServedMachine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace {

class Served {
public:
    // prepare: what the test changes of the process before it starts.
    Served(const Pty& pty, const QByteArray& service, const QStringList& more = {},
           const std::function<void(QProcess&, QProcessEnvironment&)>& prepare = {}) {
        QDir(dir.path()).mkpath("Programs");
        QDir(dir.path()).mkpath("Received");
        write(pty, service);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("LANG", "C.UTF-8");
        // The journal goes where systemd's StateDirectory= would put it.
        environment.insert("STATE_DIRECTORY", dir.path());
        environment.remove("JOURNAL_STREAM");
        if (prepare)
            prepare(process, environment);
        process.setProcessEnvironment(environment);
        process.start(TARVELON_PROGRAM, QStringList{"--serve", "--settings", settings()} + more);
    }
    ~Served() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QString settings() const { return dir.filePath("mill.INI"); }
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const Pty& pty, const QByteArray& service) {
        writeBytes(settings(), "[Com]\nBits=7\nParite=2\nNumCom=1\nVitesse=115200\n[Ports]\nCOM1=" +
                                   pty.slavePath().toUtf8() + "\n[Service]\n" + service + "\n");
    }
    bool said(const QString& text, int timeoutMs = 10000) {
        return WaitSaid(process, errors, text, timeoutMs);
    }
    // How many times text was said so far.
    qsizetype count(const QString& text) {
        process.waitForReadyRead(20);
        errors += process.readAllStandardError();
        return errors.count(text.toUtf8());
    }
    void signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }
    int finish(int timeoutMs = 10000) {
        if (!process.waitForFinished(timeoutMs))
            return -1;
        errors += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir dir;
    QProcess process;
    QByteArray errors;
};

QByteArray program(const QByteArray& head, int blocks) {
    QByteArray text = "%\n" + head + "\n";
    for (int i = 1; i <= blocks; ++i)
        text += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + " F200\n";
    return text + "M30\n%\n";
}

} // namespace

class ServeTest : public QObject {
    Q_OBJECT

private slots:
    void whatCannotRunEndsWithStatus2_data() {
        QTest::addColumn<QByteArray>("service");
        QTest::addColumn<QStringList>("more");
        QTest::addColumn<QString>("message");
        QTest::newRow("no Programs")
            << QByteArray("Machine=mill") << QStringList() << "[Service] Programs= is missing";
        QTest::newRow("bad --idle")
            << QByteArray("Programs=Programs") << QStringList{"--idle", "0"} << "--idle";
        QTest::newRow("a control unknown")
            << QByteArray("Programs=Programs") << QStringList{"--control", "okuma"}
            << "--control must be none or one of fanuc, fanuc-tv, haas";
    }
    void whatCannotRunEndsWithStatus2() {
        QFETCH(QByteArray, service);
        QFETCH(QStringList, more);
        QFETCH(QString, message);
        Pty pty;
        Served served(pty, service, more);
        QCOMPARE(served.finish(), 2);
        QVERIFY2(served.errors.contains(message.toUtf8()), served.errors.constData());
    }

    void serveNeedsASettingsFile() {
        QProcess process;
        process.start(TARVELON_PROGRAM, {"--serve"});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("--serve needs --settings FILE"));
    }

    // SIGTERM in the middle of a send: the send is cancelled and the service
    // ends with status 0.
    void sigtermCancelsASend() {
        Pty pty;
        Served served(pty, "Programs=Programs\nRequestDelay=0");
        // More than the pseudo-terminal holds: the control reads nothing, so
        // the send is held in its middle.
        writeBytes(served.path("Programs/O1234.iso"), program("O1234", 20000));
        QVERIFY(served.said("mill: listening"));
        pty.write("\x12%\nO9999 (SEND O1234)\nM30\n%\n\x14");
        QVERIFY(served.said("mill: request (SEND O1234): sending"));
        QVERIFY(!pty.read(5000).isEmpty());
        served.signal(SIGTERM);
        QCOMPARE(served.finish(5000), 0);
        QVERIFY2(served.errors.contains("cut short (cancelled"), served.errors.constData());
        QVERIFY(served.errors.contains("mill: stopped"));
        // The journal's state is the stop, not the send it cut.
        const TJournal journal(served.path("journal.sqlite"), true);
        QCOMPARE(journal.states().value(0).state, QString("stopped"));
    }

    // SIGTERM in the middle of a reception: what came is stored as
    // incomplete, beside the good program of that number.
    void sigtermStoresAReceptionAsIncomplete() {
        Pty pty;
        Served served(pty, "Programs=Programs");
        const QByteArray good = program("O1234", 3);
        writeBytes(served.path("Programs/received/O1234.iso"), good);
        QVERIFY(served.said("mill: listening"));
        const QByteArray part = "\x12%\nO1234\nN10 G01 X1\n";
        pty.write(part);
        // Received once the reception's file, in the state folder, holds it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList temporary =
                    QDir(served.path(".")).entryList({"mill-*.reception"}, QDir::Files);
                return !temporary.isEmpty() &&
                       QFileInfo(served.path(temporary.first())).size() == part.size();
            },
            10000));
        served.signal(SIGTERM);
        QCOMPARE(served.finish(5000), 0);
        QCOMPARE(fileBytes(served.path("Programs/received/O1234.iso.incomplete")), part.mid(1));
        QCOMPARE(fileBytes(served.path("Programs/received/O1234.iso")), good);
        QVERIFY2(served.errors.contains("cut short (cancelled"), served.errors.constData());
    }

    // SIGHUP: the settings are read again between transfers.
    void sighupReadsTheSettingsAgain() {
        Pty pty;
        Served served(pty, "Programs=Programs");
        QVERIFY(served.said("mill: listening"));
        served.write(pty, "Machine=lathe\nPrograms=Programs\nReceived=Received");
        served.signal(SIGHUP);
        QVERIFY(served.said("lathe: settings read again"));
        QVERIFY(served.said("lathe: listening"));
        pty.write("\x12" + program("O2000", 2) + "\x14");
        QVERIFY(served.said("lathe: received O2000"));
        QCOMPARE(fileBytes(served.path("Received/O2000.iso")), program("O2000", 2));
        served.signal(SIGINT);
        QCOMPARE(served.finish(5000), 0);
    }

    // A control in a name of the settings reaches journald's terminal or
    // log as an escape, on the event's one line.
    void eventLinesShowControlsEscaped() {
        Pty pty;
        Served served(pty, "Machine=mill\x1b[2J\x1b]52;c;eA==\x07\nPrograms=Programs");
        QVERIFY2(served.said("mill\\x1b[2J\\x1b]52;c;eA==\\x07: listening"),
                 served.errors.constData());
        served.signal(SIGTERM);
        QCOMPARE(served.finish(5000), 0);
        QVERIFY2(!served.errors.contains('\x1b') && !served.errors.contains('\x07'),
                 served.errors.constData());
    }

    // --control names the line's control for the whole run, over the settings
    // file's (none here), read again or not: a program it would stop on is
    // refused, and the request's record says it was checked.
    void theControlOnTheCommandLineHoldsForTheRun() {
        Pty pty;
        Served served(pty, "Programs=Programs\nRequestDelay=0", {"--control", "fanuc"});
        writeBytes(served.path("Programs/O1234.iso"), program("O1234 (1/2\" DRILL)", 2));
        QVERIFY(served.said("mill: listening"));
        served.signal(SIGHUP);
        QVERIFY(served.said("mill: settings read again"));
        // The line opened again, armed anew.
        QVERIFY(QTest::qWaitFor([&] { return served.count("mill: listening") == 2; }, 10000));
        pty.write("\x12%\nO9999 (SEND O1234)\nM30\n%\n\x14");
        QVERIFY(served.said("mill: answer"));
        served.signal(SIGTERM);
        QCOMPARE(served.finish(5000), 0);

        TJournal journal(served.path("journal.sqlite"), true);
        QString error;
        QList<TRecord> records = journal.history({}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        std::reverse(records.begin(), records.end());
        QStringList seen;
        for (const TRecord& record : records)
            seen << QString("%1 %2 %3 [%4]")
                        .arg(record.direction, record.result, record.reason, record.checked);
        QCOMPARE(seen, QStringList({"request refused CHECK FAILED O1234 LINE 2 COL 11 TH [errors]",
                                    "answer refused CHECK FAILED O1234 LINE 2 COL 11 TH []"}));
    }

    // Each transfer leaves its record in the journal, named by its program,
    // and the machine its state.
    void theJournalKeepsEachTransferAndTheMachinesState() {
        Pty pty;
        Served served(pty, "Programs=Programs\nReceived=Received\nRequestDelay=0");
        QVERIFY(served.said("mill: listening"));
        const QByteArray punched = "\x12" + program("O2000", 2) + "\x14";
        pty.write(punched);
        QVERIFY(served.said("mill: received O2000"));
        pty.write("\x12%\nO9999 (SEND O7777)\nM30\n%\n\x14");
        QVERIFY(served.said("mill: answer"));
        served.signal(SIGTERM);
        QCOMPARE(served.finish(5000), 0);

        TJournal journal(served.path("journal.sqlite"), true);
        QString error;
        QList<TRecord> records = journal.history({}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        std::reverse(records.begin(), records.end());
        QStringList seen;
        for (const TRecord& record : records)
            seen << record.direction + " " + record.program + " " + record.result;
        QCOMPARE(seen, QStringList({"receive O2000 done", "request O7777 not found",
                                    "answer O7777 not found"}));
        // What was asked and what it got, not the files the request came in
        // and the answer went out from.
        for (const TRecord& record : records.mid(1)) {
            QCOMPARE(record.file, QString());
            QCOMPARE(record.reason, QString("NOT FOUND O7777"));
        }
        const TRecord& received = records.first();
        QCOMPARE(received.machine, QString("mill"));
        QCOMPARE(received.file, served.path("Received/O2000.iso"));
        // The program as stored, without the line's framing codes.
        const QByteArray stored = punched.mid(1, punched.size() - 2);
        QCOMPARE(received.done, qint64(stored.size()));
        QCOMPARE(received.sha256,
                 QString::fromLatin1(
                     QCryptographicHash::hash(stored, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(received.speed, 115200);
        const QList<TMachineState> states = journal.states(&error);
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first().machine, QString("mill"));
        // Stopped, as it was told: not idle for ever.
        QCOMPARE(states.first().state, QString("stopped"));
        QCOMPARE(states.first().program, QString());
    }

    // Each event is one line, the machine's name first; under journald each
    // line carries its priority (errors 3, warnings 4, events 6), Qt's own
    // messages and a database's error of several lines included.
    void eachEventIsOneLineWithItsPriority_data() {
        QTest::addColumn<bool>("journald");
        QTest::newRow("to journald") << true;
        QTest::newRow("to a terminal") << false;
    }
    void eachEventIsOneLineWithItsPriority() {
        QFETCH(bool, journald);
        Pty pty;
        QTemporaryDir logs;
        const QString log = logs.filePath("stderr");
        writeBytes(log, {});
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(log).constData(), &st), 0);
        // A PostgreSQL server that is not there: libpq says why over lines.
        Served served(pty, "Programs=Programs\nVersions=many",
                      {"--journal-url", "postgresql://tarvelon@%2Fno%2Fsuch%2Fdir/shop"},
                      [&](QProcess& process, QProcessEnvironment& environment) {
                          process.setStandardErrorFile(log);
                          // Qt's own messages: the plugins it loads.
                          environment.insert("QT_DEBUG_PLUGINS", "1");
                          if (journald)
                              environment.insert("JOURNAL_STREAM",
                                                 QString("%1:%2").arg(st.st_dev).arg(st.st_ino));
                      });
        const QString priority = journald ? "<6>" : "";
        QVERIFY(QTest::qWaitFor([&] { return fileBytes(log).contains("mill: listening"); }, 10000));
        pty.write("\x12" + program("O2000", 2) + "\x14");
        QVERIFY(QTest::qWaitFor(
            [&] { return fileBytes(log).contains(priority.toUtf8() + "mill: received O2000"); },
            10000));
        QVERIFY(QTest::qWaitFor(
            [&] { return fileBytes(log).contains("mill: journal unavailable"); }, 10000));
        served.signal(SIGTERM);
        QCOMPARE(served.finish(5000), 0);

        const QString text = QString::fromUtf8(fileBytes(log));
        const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        const QRegularExpression form(journald ? "^<[34567]>mill: \\S" : "^mill: \\S");
        for (const QString& line : lines)
            QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
        const auto with = [&](const QString& start) {
            return !lines.filter(QRegularExpression("^" + QRegularExpression::escape(start)))
                        .isEmpty();
        };
        const QString error = journald ? "<3>" : "", warning = journald ? "<4>" : "";
        QVERIFY2(with(error + "mill: journal unavailable"), qPrintable(text));
        QVERIFY2(with(warning + "mill: [Service] Versions=many"), qPrintable(text));
        QVERIFY2(with(priority + "mill: listening"), qPrintable(text));
        QVERIFY2(with(priority + "mill: stopped"), qPrintable(text));
        if (journald)
            QVERIFY2(with("<7>mill: "), qPrintable(text));
        QVERIFY2(!text.contains(QRegularExpression("[.?!:,;]\\s*;")), qPrintable(text));
    }

    // A reload that names another journal switches to it: what was recorded
    // before goes to the one before, what comes after to the new one.
    void aReloadSwitchesTheJournal() {
        PostgresServer postgres;
        if (!postgres.unavailable().isEmpty())
            QSKIP(qPrintable("no PostgreSQL: " + postgres.unavailable()));
        const QString url = postgres.createDatabase("shop");
        Pty pty;
        Served served(pty, "Programs=Programs");
        QVERIFY(served.said("mill: records go to the journal " + served.path("journal.sqlite")));
        QVERIFY(served.said("mill: listening"));
        pty.write("\x12" + program("O2000", 2) + "\x14");
        QVERIFY(served.said("mill: received O2000"));
        // At once: its record may still be on its way to the first journal.
        served.write(pty, "Programs=Programs\nJournal=" + url.toUtf8());
        served.signal(SIGHUP);
        QVERIFY(served.said("mill: records now go to the journal postgresql://"));
        QVERIFY(served.said("(they went to " + served.path("journal.sqlite") + ")"));
        // Armed again on the line opened anew.
        QVERIFY(QTest::qWaitFor([&] { return served.count("mill: listening") == 2; }, 10000));
        const qsizetype before = served.errors.size();
        pty.write("\x12" + program("O3000", 2) + "\x14");
        QVERIFY(served.said("mill: received O3000"));
        // A reload that changes nothing says where the records go still.
        served.signal(SIGHUP);
        QVERIFY(served.said("mill: records still go to the journal postgresql://"));
        served.signal(SIGTERM);
        QCOMPARE(served.finish(5000), 0);
        QVERIFY2(!served.errors.mid(before).contains("unavailable"), served.errors.constData());

        const auto programs = [](const QString& where) {
            TJournal journal(where, true);
            QString error;
            QStringList seen;
            for (const TRecord& record : journal.history({}, &error))
                seen << record.program;
            if (!error.isEmpty())
                seen << error;
            return seen;
        };
        QCOMPARE(programs(served.path("journal.sqlite")), QStringList{"O2000"});
        QCOMPARE(programs(url), QStringList{"O3000"});
        TJournal shop(url, true);
        QString error;
        const QList<TMachineState> states = shop.states(&error);
        QCOMPARE(error, QString());
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first().machine, QString("mill"));
    }
};

QTEST_GUILESS_MAIN(ServeTest)
#include "test_serve.moc"
