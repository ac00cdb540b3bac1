// The command line as a script runs it: the real program, a pseudo-terminal
// as the controller, and nothing but the exit status and standard error to
// tell what happened.
#include "tests/support/FakeRfc2217Server.h"
#include "tests/support/Pty.h"
#include "tests/support/Said.h"
#include "tests/support/Transfers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char DC3 = 0x13;

// The program started in a folder of its own (where Tarvel.tmp goes), with
// no display: a transfer from the command line needs none.
class Run {
public:
    // inChild runs in the child before the program starts (limits, descriptors).
    explicit Run(const QStringList& arguments, const std::function<void()>& inChild = {},
                 const QString& cacheHome = {}) {
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("LANG", "C.UTF-8"); // messages in English
        environment.remove("LC_ALL");
        if (!cacheHome.isEmpty())
            environment.insert("XDG_CACHE_HOME", cacheHome);
        process.setProcessEnvironment(environment);
        if (inChild)
            process.setChildProcessModifier(inChild);
        process.start(TARVELON_PROGRAM, arguments);
    }
    // Waits for the end; the exit status, or -1 when it did not end in time.
    int finish(int timeoutMs = 30000) {
        if (!process.waitForFinished(timeoutMs))
            return -1;
        errors += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // Waits for the end while this process's event loop runs (a server in
    // the test answers meanwhile); the exit status, or -1.
    int finishServing(int timeoutMs = 30000) {
        QDeadlineTimer deadline(timeoutMs);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        if (process.state() != QProcess::NotRunning)
            return -1;
        errors += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // The same, while this process's event loop runs.
    bool saidServing(const QString& text, int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!errors.contains(text.toUtf8()) && !deadline.hasExpired()) {
            QTest::qWait(20);
            errors += process.readAllStandardError();
        }
        return errors.contains(text.toUtf8());
    }
    // Waits until standard error holds text.
    bool said(const QString& text, int timeoutMs = 10000) {
        return WaitSaid(process, errors, text, timeoutMs);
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

// Run in the child, in its folder: Tarvel.tmp there is a link, which no
// reception takes as its own.
void takeTarvelTmp() {
    [[maybe_unused]] const int made = ::symlink("elsewhere", "Tarvel.tmp");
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
        // A pseudo-terminal has no wire: the format it keeps is no news.
        QVERIFY2(!run.errors.contains("format"), run.errors.constData());
    }

    void anIsoReceptionEndsOnDc3AndIsSaved() {
        Pty pty;
        Run run({"--receive", "O2000.iso", "--port", pty.slavePath(), "--format", "iso"});
        QVERIFY(run.said("waiting for the program"));
        const QByteArray punched = "%\nO2000\nN10 G01 X5\nM30\n\x13";
        QVERIFY(pty.write(punched));
        QCOMPARE(run.finish(), 0);
        QCOMPARE(contents(run.path("O2000.iso")), punched);
        QVERIFY2(!run.errors.contains("format"), run.errors.constData());
    }

    // A file already there becomes its next numbered backup, as the service
    // keeps them; none is removed.
    void aReceptionOntoAFileKeepsItAsANumberedBackup() {
        QTemporaryDir files;
        const QString target = write(files.filePath("O2000.iso"), "first");
        const QByteArrayList punched = {"%\nO2000\nM30\n\x13", "%\nO2000\nM02\n\x13"};
        for (int i = 0; i < punched.size(); ++i) {
            Pty pty;
            Run run({"--receive", target, "--port", pty.slavePath(), "--format", "iso"});
            QVERIFY2(run.said("waiting for the program"), run.errors.constData());
            QVERIFY(pty.write(punched[i]));
            QCOMPARE(run.finish(), 0);
            const QString backup = QString("%1.~%2~").arg(target).arg(i + 1);
            QVERIFY2(run.errors.contains(backup.toUtf8()), run.errors.constData());
            QCOMPARE(contents(target), punched[i]);
            QCOMPARE(contents(backup), i == 0 ? QByteArray("first") : punched[0]);
        }
        QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"O2000.iso", "O2000.iso.~1~", "O2000.iso.~2~"}));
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

    // The window with nowhere to appear, as over SSH: one line that says so
    // and what works without a display, not Qt's abort.
    void theWindowWithNoDisplaySaysWhatWorksWithoutOne_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no option") << QStringList{};
        QTest::newRow("--settings alone") << QStringList{"--settings", "lathe.INI"};
    }
    void theWindowWithNoDisplaySaysWhatWorksWithoutOne() {
        QFETCH(QStringList, arguments);
        Run run(arguments);
        QCOMPARE(run.finish(), 2);
        QVERIFY2(run.errors.startsWith("tarvelon: there is no display") &&
                     run.errors.count('\n') == 1 && run.errors.contains("--send") &&
                     run.errors.contains("--receive"),
                 run.errors.constData());
        QVERIFY(!QFile::exists(run.path("lathe.INI")));
    }

    // Qt's --help-all is for the options of its windows, which a transfer
    // has none of: not offered, and typed from habit it shows the help.
    void theHelpOffersNoOptionItCannotTake() {
        Run help({"--help"});
        QCOMPARE(help.finish(), 0);
        const QByteArray text = help.process.readAllStandardOutput();
        QVERIFY2(text.contains("--send <FILE>") && !text.contains("--help-all"), text.constData());
        Run helpAll({"--help-all"});
        QCOMPARE(helpAll.finish(), 0);
        QCOMPARE(helpAll.process.readAllStandardOutput(), text);
        QCOMPARE(helpAll.errors, QByteArray());
    }

    void failuresAndTheirExitStatus_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing port")
            << QStringList{"--send", "/etc/hostname", "--port", "/dev/tarvelon-no-such-port"} << 1
            << "/dev/tarvelon-no-such-port: no such device";
        QTest::newRow("a missing file, before the port")
            << QStringList{"--send", "/nonexistent/p.iso", "--port", "/dev/tarvelon-no-such-port"}
            << 1 << "cannot open the file /nonexistent/p.iso: No such file or directory";
        // Each before the port: no program is punched for nothing.
        QTest::newRow("a reception into a missing folder")
            << QStringList{"--receive", "/nonexistent/p.iso", "--port",
                           "/dev/tarvelon-no-such-port"}
            << 1 << "there is no folder /nonexistent";
        QTest::newRow("a reception below a file")
            << QStringList{"--receive", "/etc/hostname/p.iso", "--port",
                           "/dev/tarvelon-no-such-port"}
            << 1 << "/etc/hostname is not a folder";
        QTest::newRow("a reception onto a folder")
            << QStringList{"--receive", "/tmp", "--port", "/dev/tarvelon-no-such-port"} << 1
            << "/tmp is a folder";
        QTest::newRow("a reception onto a device")
            << QStringList{"--receive", "/dev/null", "--port", "/dev/tarvelon-no-such-port"} << 1
            << "/dev/null is not a regular file";
        QTest::newRow("a reception with no file name")
            << QStringList{"--receive", "", "--port", "/dev/tarvelon-no-such-port"} << 2
            << "--receive needs a file name";
        QTest::newRow("unknown option") << QStringList{"--sned", "x"} << 2 << "Unknown option";
        QTest::newRow("neither send nor receive")
            << QStringList{"--port", "COM1"} << 2 << "--send FILE or --receive FILE";
        QTest::newRow("a speed the line does not have")
            << QStringList{"--send", "x", "--speed", "14400"} << 2 << "14400";
        QTest::newRow("a format it does not know")
            << QStringList{"--send", "x", "--format", "ascii"} << 2 << "iso or bin";
        QTest::newRow("a flow control it does not know")
            << QStringList{"--send", "x", "--flow", "garbage"} << 2 << "--flow";
        QTest::newRow("3 stop bits")
            << QStringList{"--send", "x", "--stop-bits", "3"} << 2 << "--stop-bits";
        QTest::newRow("1.5 stop bits")
            << QStringList{"--send", "x", "--stop-bits", "1.5"} << 2 << "--stop-bits";
        QTest::newRow("stop bits not given")
            << QStringList{"--send", "x", "--stop-bits"} << 2 << "stop-bits";
        QTest::newRow("an empty port, not the settings file's")
            << QStringList{"--send", "/etc/hostname", "--port", ""} << 2 << "--port";
        QTest::newRow("--idle nan")
            << QStringList{"--receive", "x", "--idle", "nan"} << 2 << "--idle";
        QTest::newRow("--idle inf")
            << QStringList{"--receive", "x", "--idle", "inf"} << 2 << "--idle";
        QTest::newRow("a device to send")
            << QStringList{"--send", "/dev/zero"} << 1 << "/dev/zero is not a regular file";
        QTest::newRow("standard input to send")
            << QStringList{"--send", "/dev/stdin"} << 1 << "/dev/stdin is not a regular file";
        QTest::newRow("a refused network line")
            << QStringList{"--receive", "r.iso", "--port", "tcp://127.0.0.1:9"} << 1
            << "onnection refused";
    }
    void failuresAndTheirExitStatus() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        Run run(arguments);
        QCOMPARE(run.finish(), status);
        QVERIFY2(run.errors.contains(message.toUtf8()), run.errors.constData());
        // A failure is said as itself, not as an empty reception.
        QVERIFY2(!run.errors.contains("File empty"), run.errors.constData());
    }

    // What the program set on the line, read from the pseudo-terminal while
    // a reception holds it; the options win over the settings file.
    void stopBitsAndFlowReachTheLine_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("twoStopBits");
        QTest::addColumn<bool>("rtscts");
        QTest::newRow("nothing said: 1 stop bit, RTS/CTS")
            << QByteArray() << QStringList{} << false << true;
        QTest::newRow("--stop-bits 2 --format iso")
            << QByteArray() << QStringList{"--stop-bits", "2", "--format", "iso"} << true << true;
        QTest::newRow("--flow none")
            << QByteArray() << QStringList{"--flow", "none"} << false << false;
        QTest::newRow("--flow xonxoff --stop-bits 2")
            << QByteArray() << QStringList{"--flow", "xonxoff", "--stop-bits", "2"} << true
            << false;
        QTest::newRow("from the settings file")
            << QByteArray("[Com]\nFlux=xonxoff\nBitsStop=2\n") << QStringList{} << true << false;
        QTest::newRow("options over the settings file")
            << QByteArray("[Com]\nFlux=xonxoff\nBitsStop=2\n")
            << QStringList{"--flow", "rtscts", "--stop-bits", "1"} << false << true;
    }

    void stopBitsAndFlowReachTheLine() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, options);
        QFETCH(bool, twoStopBits);
        QFETCH(bool, rtscts);
        Pty pty;
        QTemporaryDir folder;
        const QString file = folder.filePath("lathe.INI");
        if (!settings.isEmpty())
            write(file, settings);
        Run run(QStringList{"--receive", "p.iso", "--port", pty.slavePath(), "--format", "iso",
                            "--settings", file} +
                options);
        QVERIFY2(run.said("waiting for the program"), run.errors.constData());
        termios tio{};
        QCOMPARE(::tcgetattr(pty.master(), &tio), 0);
        QCOMPARE(bool(tio.c_cflag & CSTOPB), twoStopBits);
        QCOMPARE(bool(tio.c_cflag & CRTSCTS), rtscts);
        // DC3 and DC1 stay in the input for the program to read.
        QVERIFY(!(tio.c_iflag & (IXON | IXOFF)));
        QVERIFY(pty.write("%\nO1\nM30\n\x13"));
        QCOMPARE(run.finish(), 0);
        QCOMPARE(contents(run.path("p.iso")), QByteArray("%\nO1\nM30\n\x13"));
    }

    // --wait-xon: the send starts when the controller asks with DC1.
    void aSendThatWaitsForXonStartsAtDc1() {
        Pty pty;
        QTemporaryDir files;
        const QByteArray program = "%\nO4000\nN10 M30\n";
        const QString path = write(files.filePath("O4000.iso"), program);
        // Two stop bits mark the line as set up: the send starts right after,
        // and a DC1 that came before it would be dropped as old news.
        Run run({"--send", path, "--port", pty.slavePath(), "--flow", "xonxoff", "--wait-xon",
                 "--stop-bits", "2", "--settings", files.filePath("lathe.INI")});
        const auto lineSetUp = [&] {
            termios tio{};
            return ::tcgetattr(pty.master(), &tio) == 0 && (tio.c_cflag & CSTOPB);
        };
        QTRY_VERIFY_WITH_TIMEOUT(lineSetUp(), 10000);
        QCOMPARE(pty.read(1000), QByteArray());
        QVERIFY(pty.write("\x11"));
        QCOMPARE(pty.readExactly(program.size() + 1, 10000), program + DC3);
        QCOMPARE(run.finish(), 0);
    }

    // The progress line, read as the terminal gets it, says who holds a
    // send that stands still.
    void theProgressLineSaysWhenTheControlPauses() {
        Pty line;
        Pty terminal;
        QTemporaryDir files;
        const QByteArray program = letters(20000);
        const QString path = write(files.filePath("p.iso"), program);
        Run run(
            {"--send", path, "--port", line.slavePath(), "--speed", "115200", "--flow", "xonxoff"},
            [tty = QFile::encodeName(terminal.slavePath())] {
                const int fd = ::open(tty.constData(), O_RDWR | O_NOCTTY);
                ::dup2(fd, STDERR_FILENO);
            });
        QByteArray sent = line.read(10000);
        QVERIFY(!sent.isEmpty());
        QVERIFY(line.write("\x13"));
        QByteArray shown;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (shown += terminal.read(50)).contains("paused by the control (XOFF)"),
            shown.constData(), 10000);
        QVERIFY(line.write("\x11"));
        sent += line.readExactly(program.size() + 1 - sent.size(), 10000);
        QCOMPARE(sent, program + DC3);
        QCOMPARE(run.finish(), 0);
    }

    // A punch while the control holds a send ends it; nothing receives
    // during a send, so the bytes punched are said to be dropped.
    void aPunchWhileTheControlHoldsASendEndsIt() {
        Pty pty;
        QTemporaryDir files;
        const QByteArray program = letters(20000);
        const QString path = write(files.filePath("p.iso"), program);
        Run run(
            {"--send", path, "--port", pty.slavePath(), "--speed", "9600", "--flow", "xonxoff"});
        QVERIFY(!pty.read(10000).isEmpty());
        QVERIFY(pty.write("\x13"));
        QVERIFY(pty.write("\x12%\nO2000\n"));
        QCOMPARE(run.finish(), 1);
        QVERIFY2(run.errors.contains("the control punched while the send was paused: send "
                                     "stopped after "),
                 run.errors.constData());
        QVERIFY2(run.errors.contains("; the 9 bytes punched are dropped: no reception was armed"),
                 run.errors.constData());
    }

    // A pipe with no writer: read, it would block the program for ever.
    void aPipeIsRefusedBeforeItIsOpened_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("status");
        QTest::newRow("--send") << "--send" << 1;
        QTest::newRow("--settings") << "--settings" << 2;
    }
    void aPipeIsRefusedBeforeItIsOpened() {
        QFETCH(QString, option);
        QFETCH(int, status);
        QTemporaryDir files;
        const QString fifo = files.filePath("p.iso");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QStringList arguments{option, fifo};
        if (option == "--settings")
            arguments << "--receive"
                      << "r.iso";
        Run run(arguments);
        QCOMPARE(run.finish(10000), status);
        QVERIFY2(run.errors.contains("not a regular file"), run.errors.constData());
    }

    // A line that fails before the first byte is the reception's failure, not
    // an empty program; and it is said once.
    void aLineThatFailsEndsAReceptionWithItsCause_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("cause");
        QTest::newRow("hang-up") << "hang-up"
                                 << "Line lost";
        QTest::newRow("reset RFC 2217 server") << "reset"
                                               << "Line lost";
        QTest::newRow("silent RFC 2217 server") << "silent"
                                                << "Line lost";
        // A burst larger than what a serial port holds is read whole from a
        // network line (nothing is lost there): the line's failure after it
        // counts every byte.
        QTest::newRow("a burst, then a silent RFC 2217 server") << "burst"
                                                                << "after 65536 bytes received";
    }
    void aLineThatFailsEndsAReceptionWithItsCause() {
        QFETCH(QString, failure);
        QFETCH(QString, cause);
        Pty pty;
        FakeRfc2217Server server;
        const bool network = failure != "hang-up";
        Run run({"--receive", "p.iso", "--format", "iso", "--port",
                 network ? server.url() : pty.slavePath()});
        QVERIFY2(run.saidServing("waiting for the program"), run.errors.constData());
        if (failure == "hang-up")
            pty.closeMaster();
        else if (failure == "reset")
            server.resetConnection();
        else if (failure == "silent")
            server.fallSilent();
        else {
            server.sendData(QByteArray(64 * 1024, 'X'));
            server.fallSilent();
        }
        QCOMPARE(run.finishServing(), 1);
        QVERIFY2(run.errors.contains(cause.toUtf8()), run.errors.constData());
        QVERIFY2(!run.errors.contains("File empty"), run.errors.constData());
        QVERIFY2(run.errors.count("received") <= 1, run.errors.constData());
    }

    // A file-size limit as a full disk does it, in a program that has not
    // been told to ignore SIGXFSZ: the write fails and says so, once.
    void aReceptionPastTheFileSizeLimitReportsTheWriteError() {
        Pty pty;
        Run run({"--receive", "p.iso", "--port", pty.slavePath(), "--format", "iso"}, [] {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        QVERIFY(run.said("waiting for the program"));
        QVERIFY(pty.write("%\n" + letters(3000) + "\n\x13"));
        QCOMPARE(run.finish(), 1);
        QVERIFY2(run.errors.contains("File too large"), run.errors.constData());
        QCOMPARE(run.errors.count("received"), 1);
    }

    // A standard error that nobody reads any more does not end a transfer.
    void aReceptionCompletesWhenNobodyReadsItsMessages() {
        Pty pty;
        int pipe[2];
        QCOMPARE(::pipe(pipe), 0);
        Run run({"--receive", "p.iso", "--port", pty.slavePath(), "--format", "iso"},
                [fd = pipe[1]] {
                    std::signal(SIGPIPE, SIG_DFL); // as a shell leaves it
                    ::dup2(fd, STDERR_FILENO);
                });
        ::close(pipe[1]);
        // Read until the line is armed (its input purged), then read no more.
        QByteArray said;
        QDeadlineTimer deadline(10000);
        while (!said.contains("waiting for the program") && !deadline.hasExpired()) {
            pollfd ready{pipe[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0) {
                char buffer[256];
                const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
                if (got <= 0)
                    break;
                said.append(buffer, got);
            }
        }
        ::close(pipe[0]);
        QVERIFY2(said.contains("waiting for the program"), said.constData());
        QVERIFY(pty.write("%\nO5000\nM30\n\x13"));
        QCOMPARE(run.finish(), 0);
        QCOMPARE(contents(run.path("p.iso")), QByteArray("%\nO5000\nM30\n\x13"));
    }

    // Tarvel.tmp of the current folder taken (a link is no reception's own):
    // the reception goes to the window's cache folder, and
    // the messages name the file it is really in.
    void aReceptionOutOfItsFolderNamesItsFile() {
        Pty pty;
        QTemporaryDir cache;
        Run run({"--receive", "p.iso", "--port", pty.slavePath(), "--format", "iso"}, takeTarvelTmp,
                cache.path());
        const QString inCache = cache.filePath("Tarvelon/Tarvel.tmp");
        QVERIFY2(run.said("into " + inCache), run.errors.constData());
        QVERIFY(pty.write("%\nO6000"));
        QTRY_COMPARE(contents(inCache), QByteArray("%\nO6000"));
        ::kill(static_cast<pid_t>(run.process.processId()), SIGINT);
        QCOMPARE(run.finish(), 1);
        QVERIFY2(run.errors.contains("kept in " + inCache.toUtf8()), run.errors.constData());
    }

    // Neither place can take the reception: each says why.
    void noPlaceForAReceptionSaysWhyForEach() {
        Pty pty;
        QTemporaryDir files;
        const QString notAFolder = write(files.filePath("cache"), "a file, not a folder");
        Run run({"--receive", "p.iso", "--port", pty.slavePath(), "--format", "iso"}, takeTarvelTmp,
                notAFolder);
        QCOMPARE(run.finish(), 1);
        QVERIFY2(run.errors.contains("is taken"), run.errors.constData());
        QVERIFY2(run.errors.contains(notAFolder.toUtf8() + "/Tarvelon: the folder cannot be made"),
                 run.errors.constData());
    }

    void aFileThatCannotBeOpenedNamesItself() {
        Pty pty;
        Run run({"--send", "/nonexistent/p.iso", "--port", pty.slavePath()});
        QCOMPARE(run.finish(), 1);
        QVERIFY2(run.errors.contains("/nonexistent/p.iso"), run.errors.constData());
    }

    void aStopSignalStopsASendAndNothingMoreGoesOut_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGQUIT") << SIGQUIT;
    }
    void aStopSignalStopsASendAndNothingMoreGoesOut() {
        QFETCH(int, signal);
        Pty pty; // nobody reads before the stop: the send cannot have finished
        QTemporaryDir files;
        const QByteArray program = letters(200000);
        const QString path = write(files.filePath("p.bin"), program);
        Run run({"--send", path, "--port", pty.slavePath(), "--speed", "9600"});

        pollfd started{pty.master(), POLLIN, 0};
        QCOMPARE(::poll(&started, 1, 10000), 1);
        ::kill(static_cast<pid_t>(run.process.processId()), signal);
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
