// The command line as a script runs it: the real program, a pseudo-terminal
// as the controller, and nothing but the exit status and standard error to
// tell what happened.
#include "tests/support/Pty.h"
#include "tests/support/Transfers.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <poll.h>

namespace {

constexpr char DC3 = 0x13;

// The program started in a folder of its own (where Tarvel.tmp goes), with
// no display: a transfer from the command line needs none.
class Run {
public:
    explicit Run(const QStringList& arguments) {
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("LANG", "C.UTF-8"); // messages in English
        environment.remove("LC_ALL");
        process.setProcessEnvironment(environment);
        process.start(TARVELON_PROGRAM, arguments);
    }
    // Waits for the end; the exit status, or -1 when it did not end in time.
    int finish(int timeoutMs = 30000) {
        if (!process.waitForFinished(timeoutMs))
            return -1;
        errors += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // Waits until standard error holds text.
    bool said(const QString& text, int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!errors.contains(text.toUtf8()) && !deadline.hasExpired()) {
            process.waitForReadyRead(50);
            errors += process.readAllStandardError();
        }
        return errors.contains(text.toUtf8());
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QProcess process;
    QByteArray errors;
};

QString write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void anIsoSendArrivesWithItsDc3() {
        Pty pty;
        QTemporaryDir files;
        QByteArray program = "%\nO1000\nN10 G00 X0 Y0\nN20 M30\n";
        program += char(0xE9); // no ISO character: a blank goes instead
        const QString path = write(files.filePath("O1000.iso"), program);

        Run run({"--send", path, "--port", pty.slavePath(), "--speed", "115200"});
        QByteArray expected = program;
        expected.back() = ' ';
        expected += DC3;
        QCOMPARE(pty.readExactly(expected.size(), 10000), expected);
        QCOMPARE(run.finish(), 0);
        QCOMPARE(pty.read(100), QByteArray());
    }

    void anIsoReceptionEndsOnDc3AndIsSaved() {
        Pty pty;
        Run run({"--receive", "O2000.iso", "--port", pty.slavePath(), "--format", "iso"});
        QVERIFY(run.said("waiting for the program"));
        const QByteArray punched = "%\nO2000\nN10 G01 X5\nM30\n\x13";
        QVERIFY(pty.write(punched));
        QCOMPARE(run.finish(), 0);
        QCOMPARE(contents(run.path("O2000.iso")), punched);
    }

    void aBinaryReceptionEndsAtTheFirstSilence() {
        Pty pty;
        Run run(
            {"--receive", "p.bin", "--port", pty.slavePath(), "--format", "bin", "--idle", "0.5"});
        QVERIFY(run.said("waiting for the program"));
        QByteArray punched;
        for (int i = 0; i < 256; ++i)
            punched += char(i);
        QVERIFY(pty.write(punched));
        QCOMPARE(run.finish(), 0);
        QCOMPARE(contents(run.path("p.bin")), punched);
    }

    void failuresAndTheirExitStatus_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing port")
            << QStringList{"--send", "/etc/hostname", "--port", "/dev/tarvelon-no-such-port"} << 1
            << "/dev/tarvelon-no-such-port: no such device";
        QTest::newRow("unknown option") << QStringList{"--sned", "x"} << 2 << "Unknown option";
        QTest::newRow("neither send nor receive")
            << QStringList{"--port", "COM1"} << 2 << "--send FILE or --receive FILE";
        QTest::newRow("a speed the line does not have")
            << QStringList{"--send", "x", "--speed", "14400"} << 2 << "14400";
        QTest::newRow("a format it does not know")
            << QStringList{"--send", "x", "--format", "ascii"} << 2 << "iso or bin";
    }
    void failuresAndTheirExitStatus() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        Run run(arguments);
        QCOMPARE(run.finish(), status);
        QVERIFY2(run.errors.contains(message.toUtf8()), run.errors.constData());
    }

    void aFileThatCannotBeOpenedNamesItself() {
        Pty pty;
        Run run({"--send", "/nonexistent/p.iso", "--port", pty.slavePath()});
        QCOMPARE(run.finish(), 1);
        QVERIFY2(run.errors.contains("/nonexistent/p.iso"), run.errors.constData());
    }

    void sigtermStopsASendAndNothingMoreGoesOut() {
        Pty pty; // nobody reads before the stop: the send cannot have finished
        QTemporaryDir files;
        const QByteArray program = letters(200000);
        const QString path = write(files.filePath("p.bin"), program);
        Run run({"--send", path, "--port", pty.slavePath(), "--speed", "9600"});

        pollfd started{pty.master(), POLLIN, 0};
        QCOMPARE(::poll(&started, 1, 10000), 1);
        run.process.terminate(); // SIGTERM
        QCOMPARE(run.finish(), 1);
        QVERIFY2(run.errors.contains("stopped after"), run.errors.constData());
        // What the line had taken before the stop may still arrive; nothing after it.
        QByteArray line = pty.read(200);
        while (!line.isEmpty()) {
            const QByteArray more = pty.read(200);
            if (more.isEmpty())
                break;
            line += more;
        }
        QVERIFY(line.size() < program.size());
        QVERIFY(program.startsWith(line));
    }

    void sigintStopsAReceptionAndKeepsWhatCame() {
        Pty pty;
        Run run({"--receive", "p.iso", "--port", pty.slavePath(), "--format", "iso"});
        QVERIFY(run.said("waiting for the program"));
        QVERIFY(pty.write("%\nO3000\nN10"));
        QTRY_COMPARE(contents(run.path("Tarvel.tmp")), QByteArray("%\nO3000\nN10"));
        ::kill(static_cast<pid_t>(run.process.processId()), SIGINT);
        QCOMPARE(run.finish(), 1);
        QVERIFY2(run.errors.contains(run.path("Tarvel.tmp").toUtf8()), run.errors.constData());
        QVERIFY(!QFile::exists(run.path("p.iso")));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
