// Pseudo-terminals made by another program (socat, a simulator, a network
// bridge), which keeps their slave sides open itself: the README's way to try
// Tarvelon without a machine tool. The maker is the line's far end, not a
// second reader; anything else that holds the line, a second Tarvelon
// included, still keeps it; and a killed Tarvelon leaves nothing behind.
#include "platform/PosixSerialDevice.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Said.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

namespace {

constexpr char DC3 = 0x13;

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool store(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A shell command as the README has it, run in a folder of the test's; one
// that runs on is started with exec, so that it is the process ended.
class Shell {
public:
    Shell(const QString& command, const QString& folder) {
        process.setWorkingDirectory(folder);
        process.start("sh", {"-c", command});
    }
    ~Shell() {
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
};

// The README's socat command, word for word, with its links in a folder of
// the test's instead of /tmp, so that two runs do not meet.
class Socat {
public:
    Socat() {
        QFile readme(TARVELON_README);
        if (!readme.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : readme.readAll().split('\n'))
            if (line.startsWith("socat "))
                command = QString::fromUtf8(line);
        if (command.isEmpty() || QStandardPaths::findExecutable("socat").isEmpty())
            return;
        QString here = command;
        here.replace("/tmp/", dir.path() + '/');
        shell = std::make_unique<Shell>("exec " + here, dir.path());
        ready =
            shell->process.waitForStarted() &&
            QTest::qWaitFor([this] { return QFile::exists(cnc()) && QFile::exists(pc()); }, 10000);
    }
    QString cnc() const { return dir.filePath("ttyCNC"); } // the controller's side
    QString pc() const { return dir.filePath("ttyPC"); }   // Tarvelon's
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString command;
    std::unique_ptr<Shell> shell;
    bool ready = false;
};

// The command line, run in the test's folder (where Tarvel.tmp goes),
// messages in English.
class Tarvelon {
public:
    Tarvelon(const QStringList& arguments, const QString& folder) {
        process.setWorkingDirectory(folder);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.insert("LANG", "C.UTF-8");
        environment.remove("LC_ALL");
        process.setProcessEnvironment(environment);
        process.start(TARVELON_PROGRAM, arguments);
    }
    ~Tarvelon() {
        process.kill();
        process.waitForFinished();
    }
    // Waits until standard error holds text.
    bool said(const QString& text, int timeoutMs = 10000) {
        return WaitSaid(process, errors, text, timeoutMs);
    }
    // The exit status, or -1 when it did not end in time.
    int finish(int timeoutMs = 30000) {
        if (!process.waitForFinished(timeoutMs))
            return -1;
        errors += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QProcess process;
    QByteArray errors;
};

#define NEEDS_SOCAT(socat)                                                                         \
    do {                                                                                           \
        if (socat.command.isEmpty())                                                               \
            QFAIL("the README has no socat command");                                              \
        if (QStandardPaths::findExecutable("socat").isEmpty())                                     \
            QSKIP("needs socat (scripts/deps.sh installs it)");                                    \
        QVERIFY2(socat.ready, "socat made no pseudo-terminals");                                   \
    } while (false)

const QByteArray kProgram = "%\nO1000\nN10 G00 X0 Y0\nN20 M30\n%\n";

} // namespace

class PtyMakersTest : public QObject {
    Q_OBJECT

private slots:
    // "With COM1=/tmp/ttyPC under [Ports], a send arrives on the controller's
    // side (cat /tmp/ttyCNC > received.iso), and after arming ← CN a program
    // written to it is received"; and the same from the command line.
    void theReadmesSocatRecipeWorksAsWritten() {
        Socat socat;
        NEEDS_SOCAT(socat);
        QVERIFY(store(socat.path("O1000.iso"), kProgram));

        // The window, COM1 pointed at the pseudo-terminal.
        {
            auto received = std::make_unique<Shell>("exec cat " + socat.cnc() + " > received.iso",
                                                    socat.dir.path());
            QVERIFY(received->process.waitForStarted());
            ModalDriver driver;
            Program::writeSettings(lineSettings(8, 2, socat.pc()));
            Program program;
            program.start(&platform::PosixSerialDevice::open);
            QVERIFY2(program.form()->Link.portOuvert(), qPrintable(program.form()->StatusText()));
            send(program, driver, writeFile(program, "p.bin", "G01 X1\n"));
            QVERIFY(untilTick(program,
                              [&] { return contents(socat.path("received.iso")) == "G01 X1\n"; }));
            QVERIFY(driver.unexpected().isEmpty());
        }

        // "From the command line: tarvelon --send O1000.iso --port /tmp/ttyPC".
        {
            Shell received("exec cat " + socat.cnc() + " > received.iso", socat.dir.path());
            QVERIFY(received.process.waitForStarted());
            Tarvelon sending({"--send", "O1000.iso", "--port", socat.pc()}, socat.dir.path());
            QCOMPARE(sending.finish(), 0);
            QVERIFY2(
                QTest::qWaitFor(
                    [&] { return contents(socat.path("received.iso")) == kProgram + DC3; }, 10000),
                contents(socat.path("received.iso")).toHex().constData());
            QVERIFY2(!sending.errors.contains("already open"), sending.errors.constData());
        }

        // A reception, ended by the DC3 the README's printf writes.
        Tarvelon receiving({"--receive", "r.iso", "--port", socat.pc(), "--format", "iso"},
                           socat.dir.path());
        QVERIFY2(receiving.said("waiting for the program"), receiving.errors.constData());
        Shell punch("cat O1000.iso > " + socat.cnc() + "; printf '\\023' > " + socat.cnc(),
                    socat.dir.path());
        QVERIFY(punch.process.waitForFinished(10000));
        QCOMPARE(receiving.finish(), 0);
        QCOMPARE(contents(socat.path("r.iso")), kProgram + DC3);
    }

    // kill -9 clears nothing a program set on the line: the next Tarvelon
    // opens the same pseudo-terminal, which socat kept all along.
    void aKilledTarvelonLeavesThePseudoTerminalToTheNext() {
        Socat socat;
        NEEDS_SOCAT(socat);
        {
            Tarvelon killed({"--receive", "r.iso", "--port", socat.pc()}, socat.dir.path());
            QVERIFY2(killed.said("waiting for the program"), killed.errors.constData());
            killed.process.kill(); // SIGKILL
            QVERIFY(killed.process.waitForFinished(10000));
        }
        QVERIFY(store(socat.path("p.bin"), "G01 X2\n"));
        Shell received("exec cat " + socat.cnc() + " > received.bin", socat.dir.path());
        QVERIFY(received.process.waitForStarted());
        Tarvelon next({"--send", "p.bin", "--port", socat.pc()}, socat.dir.path());
        QCOMPARE(next.finish(), 0);
        QVERIFY2(next.errors.isEmpty(), next.errors.constData());
        QVERIFY(QTest::qWaitFor([&] { return contents(socat.path("received.bin")) == "G01 X2\n"; },
                                10000));
    }

    // The maker is excused, nobody else: a second Tarvelon, or a program
    // that took no lock, keeps the line from this one.
    void anotherHolderOfAMadePseudoTerminalIsStillRefused_data() {
        QTest::addColumn<QString>("holder");
        QTest::newRow("a second Tarvelon") << "tarvelon";
        QTest::newRow("a program that took no lock") << "cat";
    }
    void anotherHolderOfAMadePseudoTerminalIsStillRefused() {
        QFETCH(QString, holder);
        Socat socat;
        NEEDS_SOCAT(socat);
        QVERIFY(store(socat.path("p.bin"), "G01 X3\n"));
        std::unique_ptr<Tarvelon> first;
        std::unique_ptr<Shell> other;
        qint64 pid = 0;
        if (holder == "tarvelon") {
            first = std::make_unique<Tarvelon>(
                QStringList{"--receive", "r.iso", "--port", socat.pc()}, socat.dir.path());
            QVERIFY2(first->said("waiting for the program"), first->errors.constData());
            pid = first->process.processId();
        } else {
            other = std::make_unique<Shell>("exec cat " + socat.pc(), socat.dir.path());
            QVERIFY(other->process.waitForStarted());
            pid = other->process.processId();
            const QString device = QFileInfo(socat.pc()).canonicalFilePath();
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (const QFileInfo& fd :
                         QDir(QString("/proc/%1/fd").arg(pid))
                             .entryInfoList(QDir::System | QDir::NoDotAndDotDot))
                        if (fd.symLinkTarget() == device)
                            return true;
                    return false;
                },
                10000));
        }
        Tarvelon second({"--send", "p.bin", "--port", socat.pc()}, socat.dir.path());
        QCOMPARE(second.finish(), 1);
        QCOMPARE(QString::fromLocal8Bit(second.errors).trimmed(),
                 QString("tarvelon: %1: already open in %2 (process %3). Close it or choose "
                         "another port.")
                     .arg(socat.pc(), holder)
                     .arg(pid));
    }
};

TARVELON_TEST_MAIN(PtyMakersTest)
#include "test_pty_makers.moc"
