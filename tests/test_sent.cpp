// What was sent to a machine is kept, and what it punches back is compared
// with it: the store of programs sent, a send's SHA-256 taken from its own
// file, and the comparison of each program received, whoever armed the line.
#include "program/Compare.h"
#include "service/Storage.h"
#include "tests/support/Engine.h"
#include "tests/support/FanucPunch.h"
#include "tests/support/Pty.h"
#include "tests/support/ServedMachine.h"
#include "transfer/Empreinte.h"
#include "transfer/Envois.h"

#include "journal/Journal.h"
#include "platform/PosixSerialDevice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <utime.h>

namespace {

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray program(const QByteArray& head, const QByteArray& feed = "F200") {
    QByteArray text = "%\n" + head + "\n";
    for (int i = 1; i <= 5; ++i)
        text += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + ". " + feed +
                "\n";
    return text + "M30\n%\n";
}

QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

QStringList copies(const QString& store) {
    return QDir(store).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

void age(const QString& path, int days) {
    const time_t when = time(nullptr) - time_t(days) * 86400;
    const utimbuf times{when, when};
    QVERIFY(::utime(QFile::encodeName(path).constData(), &times) == 0);
}

// The program as a script runs it, in folder, its data folder (the store of
// programs sent, the journal) there; the exit status and standard error.
QPair<int, QByteArray> run(const QString& folder, const QStringList& arguments,
                           const std::function<void(QProcess&)>& meanwhile = {}) {
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("LANG", "C.UTF-8");
    environment.insert("XDG_DATA_HOME", folder);
    process.setProcessEnvironment(environment);
    process.start(TARVELON_PROGRAM,
                  QStringList{"--settings", QDir(folder).filePath("none.INI")} + arguments);
    if (meanwhile)
        meanwhile(process);
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput() + process.readAllStandardError()};
}

} // namespace

class SentTest : public QObject {
    Q_OBJECT

private slots:
    // A program sent three times and another once take the room of two; each
    // send names the bytes it read, even when the file is replaced under it
    // while it runs, and the copy kept is those bytes.
    void aSendKeepsWhatItReadOncePerContent() {
        Pty pty;
        Engine engine(7, &platform::PosixSerialDevice::open, pty.slavePath());
        engine.configure([](TConfigLigne& c) { c.Vitesse = 115200; });
        QTemporaryDir store;
        engine.link.setDossierEnvois(store.path());
        engine.ligne.setMachine("mill");
        const QByteArray first = program("O1234") + QByteArray(20000, ';') + "\n";
        const QByteArray second = program("O1234", "F150");
        for (int n = 0; n < 3; ++n) {
            const int before = int(engine.issues.size());
            engine.send("O1234.iso", first);
            if (n == 2) {
                // Replaced by name while the send runs: the send goes on with
                // its own file.
                const QString path = engine.dir.filePath("O1234.iso");
                QFile other(path + ".new");
                QVERIFY(other.open(QIODevice::WriteOnly));
                other.write(second);
                other.close();
                QVERIFY(::rename(QFile::encodeName(other.fileName()).constData(),
                                 QFile::encodeName(path).constData()) == 0);
            }
            QVERIFY(engine.until(
                [&] {
                    pty.read(0);
                    return engine.issues.size() > before;
                },
                30000));
            QVERIFY(engine.issues.last().fait());
            QCOMPARE(engine.issues.last().sha256, sha256(first));
        }
        engine.send("O1234.iso", second);
        QVERIFY(engine.until([&] {
            pty.read(0);
            return engine.issues.size() == 4;
        }));
        QCOMPARE(engine.issues.last().sha256, sha256(second));
        QCOMPARE(copies(store.path()), sorted({sha256(first), sha256(second)}));
        QCOMPARE(fileBytes(store.filePath(sha256(first))), first);
        // The last version sent of O1234 to this machine.
        const TEnvois envois(store.path());
        QCOMPARE(envois.dernier("mill", "O1234"), sha256(second));
        QCOMPARE(envois.dernier("lathe", "O1234"), QString());
    }

    // A send stopped near the start of a large file does not read the rest
    // of it for its hash: the stop comes at once, with no hash and no copy.
    void aStopDoesNotWaitForTheHashOfALargeFile() {
        Pty pty;
        Engine engine(8, &platform::PosixSerialDevice::open, pty.slavePath());
        QTemporaryDir store;
        engine.link.setDossierEnvois(store.path());
        const QString path = engine.dir.filePath("big.bin");
        QFile big(path);
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write("%\nO7000\n");
        QVERIFY(big.resize(qint64(64) << 20)); // sparse: nothing written
        big.close();
        engine.configure([](TConfigLigne& c) { c.Vitesse = 115200; });
        QCOMPARE(engine.ligne.Envoyer(path).Resultat, TDebutEnvoi::Issue::Envoi);
        QVERIFY(engine.until([&] {
            pty.read(0);
            return engine.link.avancement().faits > 0;
        }));
        engine.link.Annuler();
        QCOMPARE(engine.issues.size(), 1);
        QCOMPARE(engine.issues[0].resultat, TIssue::Resultat::Annule);
        QCOMPARE(engine.issues[0].sha256, QString());
        QCOMPARE(copies(store.path()), QStringList());
    }

    // A program stored without the line's framing codes is recorded with the
    // hash of what is stored, however the line cut it into pieces.
    void aReceptionsHashLeavesOutTheFramingCodes_data() {
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("DC2, program, DC4") << QByteArray("\x12%\nO1234\nM30\n%\n\x14");
        QTest::newRow("DC1 and DC3 before, DC3 and DC4 after")
            << QByteArray("\x11\x13\x11\x12O1234\nM30\n\x13\x14\x13");
        QTest::newRow("a second DC2 is the program's") << QByteArray("\x12\x12O1234\x14");
        QTest::newRow("codes inside the program stay")
            << QByteArray("\x12O1234\x14\x13\nM30\x13\n\x14");
        QTest::newRow("nothing but codes") << QByteArray("\x11\x12\x14\x13");
        QTest::newRow("no codes") << QByteArray("%\nO1234\n%\n");
    }
    void aReceptionsHashLeavesOutTheFramingCodes() {
        QFETCH(QByteArray, received);
        for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(3), received.size()}) {
            TEmpreinte empreinte;
            empreinte.commencer();
            empreinte.sansCodesDeLigne();
            for (qsizetype at = 0; at < received.size(); at += piece)
                empreinte.ajouter(received.constData() + at, std::min(piece, received.size() - at));
            QCOMPARE(empreinte.terminer(false), sha256(SansCodesDeLigne(received)));
        }
    }

    // The command line's reception is compared with what the command line
    // sent to the same machine, and the journal says so; one to another
    // machine is new there.
    void theCommandLinesReceptionIsCompared() {
        QTemporaryDir folder;
        const QByteArray sent = program("O1234 (FLANGE)");
        writeBytes(folder.filePath("O1234.iso"), sent);
        const QStringList line = {"--format", "iso", "--speed", "115200", "--end-silence", "0.3"};
        {
            Pty pty;
            const auto [status, said] = run(
                folder.path(),
                QStringList{"--send", "O1234.iso", "--port", pty.slavePath(), "--machine", "mill"} +
                    line,
                [&](QProcess& process) {
                    // The control reads all it is sent.
                    QVERIFY(ServedMachine::until([&] {
                        pty.read(0);
                        return process.state() == QProcess::NotRunning;
                    }));
                });
            QVERIFY2(status == 0, said.constData());
        }
        const QByteArray edited = QByteArray(sent).replace("X3. F200", "X3. F120");
        for (const char* machine : {"mill", "lathe"}) {
            Pty pty;
            const auto [status, said] = run(folder.path(),
                                            QStringList{"--receive", "back.iso", "--port",
                                                        pty.slavePath(), "--machine", machine} +
                                                line,
                                            [&](QProcess& process) {
                                                QByteArray err;
                                                QVERIFY(ServedMachine::until([&] {
                                                    err += process.readAllStandardError();
                                                    return err.contains("waiting for the program");
                                                }));
                                                FanucPunch control(pty.master(), edited, 115200);
                                                QVERIFY(control.finish(20000));
                                            });
            QVERIFY2(status == 0, said.constData());
        }
        const auto [status, history] = run(folder.path(), {"--history", "--json"});
        QCOMPARE(status, 0);
        QMap<QString, QJsonObject> receptions; // by machine
        for (const QByteArray& row : history.split('\n'))
            if (const QJsonObject r = QJsonDocument::fromJson(row).object();
                r.value("direction") == "receive")
                receptions[r.value("machine").toString()] = r;
        QCOMPARE(receptions.keys(), QStringList({"lathe", "mill"}));
        QCOMPARE(receptions["mill"].value("compared").toString(), QString("modified +1 -1"));
        QCOMPARE(receptions["mill"].value("compared_with").toString(), sha256(sent));
        QCOMPARE(receptions["lathe"].value("compared").toString(), QString("new"));
    }

    // Copies not sent for KeepSent days go, unless one is still the last
    // version of a program sent to a machine; a copy a crash left unfinished
    // goes too.
    void oldCopiesGoButNotTheLastSent() {
        QTemporaryDir store;
        const TEnvois envois(store.path());
        const QString oldLast = sha256("old, last sent"), oldOther = sha256("old, replaced"),
                      recent = sha256("recent");
        for (const QString& sha : {oldLast, oldOther, recent})
            writeBytes(store.filePath(sha), sha.toLatin1());
        writeBytes(store.filePath(".sending-abc123"), "cut");
        QVERIFY(envois.noterDernier("mill/1", "O1234", oldLast));
        age(store.filePath(oldLast), 400);
        age(store.filePath(oldOther), 400);
        age(store.filePath(".sending-abc123"), 2);
        QCOMPARE(envois.elaguer(365), 2);
        QCOMPARE(copies(store.path()), sorted({oldLast, recent}));
        QCOMPARE(envois.dernier("mill/1", "O1234"), oldLast);
    }

    // A program the control punches back is compared with the version of its
    // number last sent to the machine, not with the master as it is now.
    void aPunchIsComparedWithWhatWasSent_data() {
        QTest::addColumn<QByteArray>("punched");
        QTest::addColumn<QString>("compared");
        QTest::addColumn<bool>("sent");
        const QByteArray sent = program("O1234 (FLANGE)");
        QTest::newRow("as sent") << sent << "identical" << true;
        QTest::newRow("as a control punches it")
            << QByteArray(sent).replace("%\n", "").replace(" ", "").replace("\n", "\r\n")
            << "identical" << true;
        QTest::newRow("a feed changed at the control")
            << QByteArray(sent).replace("N30 G01 X3. F200", "N30 G01 X3. F120") << "modified +1 -1"
            << true;
        QTest::newRow("a block added")
            << QByteArray(sent).replace("M30", "G28 U0.\nM30") << "modified +1 -0" << true;
        QTest::newRow("never sent") << program("O5678") << "new" << false;
    }
    void aPunchIsComparedWithWhatWasSent() {
        QFETCH(QByteArray, punched);
        QFETCH(QString, compared);
        QFETCH(bool, sent);
        ServedMachine machine("RequestDelay=0\n");
        const QByteArray master = program("O1234 (FLANGE)");
        writeBytes(machine.programs() + "/O1234.nc", master);
        machine.sentStore = machine.path("state/sent");
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));

        // The control asks for O1234 and reads it.
        machine.punch("%\nO9999 (SEND O1234)\nM30\n%\n");
        QByteArray read;
        QVERIFY(ServedMachine::until([&] {
            read += machine.pty->read(0);
            return machine.transfers.size() == 2;
        }));
        QVERIFY(read.contains(master));
        QCOMPARE(machine.transfers[1].sha256, sha256(master));
        // The office changes the master meanwhile: what the machine has is
        // still what was sent.
        writeBytes(machine.programs() + "/O1234.nc", program("O1234 (FLANGE)", "F999"));

        FanucPunch control(machine.pty->master(), punched, 115200);
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 3; }, 20000));
        QVERIFY(control.finish(5000));
        const TIssue& received = machine.transfers[2];
        QCOMPARE(received.sens, TIssue::Sens::Reception);
        QCOMPARE(received.comparaison, compared);
        QCOMPARE(received.envoye, sent ? sha256(master) : QString());
        const QString said =
            compared == "new" ? "never sent to this machine" : compared + " from the version sent";
        QVERIFY2(!machine.events.filter(said).isEmpty(), qPrintable(machine.events.join('\n')));

        // --diff reads the reception's record and prints what changed.
        const QString journal = machine.path("journal.sqlite");
        {
            TJournal records(journal, true);
            for (const TIssue& issue : machine.transfers)
                records.record(RecordOf(issue));
            records.flush(10000);
        }
        QProcess diff;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("STATE_DIRECTORY", machine.path("state"));
        diff.setProcessEnvironment(environment);
        diff.start(TARVELON_PROGRAM, {"--journal-url", journal, "--diff", "3"});
        QVERIFY(diff.waitForFinished(30000));
        const QByteArray out = diff.readAllStandardOutput();
        const QByteArray err = diff.readAllStandardError();
        QCOMPARE(diff.exitCode(), sent ? 0 : 1);
        if (!sent) {
            QVERIFY2(err.contains("O5678 of transfer 3 was never sent to mill"), err.constData());
            return;
        }
        QVERIFY2(out.startsWith("--- " + QFile::encodeName(machine.path("state/sent/")) +
                                sha256(master).toLatin1() + "\t(sent to mill)\n+++ " +
                                QFile::encodeName(machine.received()) + "/O1234.iso\t(received)\n"),
                 out.constData());
        // No colour in a pipe; the hunks count what the comparison counted.
        QVERIFY(!out.contains('\033'));
        const qsizetype hunks = out.count("\n@@ ");
        QCOMPARE(hunks, compared == "identical" ? 0 : 1);
        if (compared == "modified +1 -1")
            QVERIFY2(out.contains("\n-N30 G01 X3. F200\n+N30 G01 X3. F120\n"), out.constData());
    }
};

QTEST_GUILESS_MAIN(SentTest)
#include "test_sent.moc"
