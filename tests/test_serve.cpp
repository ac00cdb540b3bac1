// tarvelon --serve as systemd runs it: the real program, its settings file,
// a pseudo-terminal as the control's line, signals to stop it or to have it
// read its settings again, and nothing but its exit status, its standard
// error and its files to tell what happened.
#include "journal/Journal.h"
#include "tests/support/Pty.h"
#include "tests/support/Said.h"
#include "tests/support/ServedMachine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>

namespace {

class Served {
public:
    Served(const Pty& pty, const QByteArray& service, const QStringList& more = {}) {
        QDir(dir.path()).mkpath("Programs");
        QDir(dir.path()).mkpath("Received");
        write(pty, service);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("LANG", "C.UTF-8");
        // The journal goes where systemd's StateDirectory= would put it.
        environment.insert("STATE_DIRECTORY", dir.path());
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
        writeBytes(served.path("Programs/O1234.iso"), good);
        QVERIFY(served.said("mill: listening"));
        const QByteArray part = "\x12%\nO1234\nN10 G01 X1\n";
        pty.write(part);
        // Received once the reception's file holds it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList temporary =
                    QDir(served.path("Programs"))
                        .entryList({".tarvelon-*"}, QDir::Hidden | QDir::Files);
                return !temporary.isEmpty() &&
                       QFileInfo(served.path("Programs/" + temporary.first())).size() ==
                           part.size();
            },
            10000));
        served.signal(SIGTERM);
        QCOMPARE(served.finish(5000), 0);
        QCOMPARE(fileBytes(served.path("Programs/O1234.iso.incomplete")), part);
        QCOMPARE(fileBytes(served.path("Programs/O1234.iso")), good);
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
        QCOMPARE(fileBytes(served.path("Received/O2000.iso")),
                 "\x12" + program("O2000", 2) + "\x14");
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
        QCOMPARE(seen,
                 QStringList({"receive O2000 done", "request O7777 done", "answer O7777 done"}));
        const TRecord& received = records.first();
        QCOMPARE(received.machine, QString("mill"));
        QCOMPARE(received.file, served.path("Received/O2000.iso"));
        QCOMPARE(received.done, qint64(punched.size()));
        QCOMPARE(received.sha256,
                 QString::fromLatin1(
                     QCryptographicHash::hash(punched, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(received.speed, 115200);
        const QList<TMachineState> states = journal.states(&error);
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first().machine, QString("mill"));
        // Stopped, as it was told: not idle for ever.
        QCOMPARE(states.first().state, QString("stopped"));
        QCOMPARE(states.first().program, QString());
    }
};

QTEST_GUILESS_MAIN(ServeTest)
#include "test_serve.moc"
