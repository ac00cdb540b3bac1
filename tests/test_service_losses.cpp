// The service under unlucky conditions: bursts on network lines, a Received
// folder that goes or cannot take the program, a full disk, a restart after
// a crash, programs punched while an answer waits or goes, controls that
// punch with no end code or hold an answer. Every program punched is either
// stored whole or kept and said, with its record.
#include "tests/support/FakeRfc2217Server.h"
#include "tests/support/ServedMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr char DC1 = 0x11;
constexpr char DC3 = 0x13;

QByteArray program(const QByteArray& head, int blocks = 3) {
    QByteArray text = "%\n" + head + "\n";
    for (int i = 1; i <= blocks; ++i)
        text += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + " F200\n";
    return text + "M30\n%\n";
}

QByteArray request(const QByteArray& comment) {
    return "%\nO9999 (" + comment + ")\nM30\n%\n";
}

// A raw TCP line: the first connection is the service's, and what the test
// writes goes to it as one write.
class RawLine {
public:
    RawLine() { server_.listen(QHostAddress::LocalHost); }
    QString url() const { return QString("tcp://127.0.0.1:%1").arg(server_.serverPort()); }
    bool connected() {
        if (!client_ && server_.hasPendingConnections())
            client_ = server_.nextPendingConnection();
        return client_ != nullptr;
    }
    void sendData(const QByteArray& bytes) {
        client_->write(bytes);
        client_->flush();
    }

private:
    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
};

// The bytes the line's input still holds for the service to read.
int pendingInput(const Pty& pty) {
    const int fd = ::open(QFile::encodeName(pty.slavePath()).constData(),
                          O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int count = 0;
    if (fd >= 0) {
        ::ioctl(fd, FIONREAD, &count);
        ::close(fd);
    }
    return count;
}

QString said(const ServedMachine& machine) {
    return machine.events.join('\n');
}

} // namespace

class ServiceLossesTest : public QObject {
    Q_OBJECT

private slots:
    // Each test's service keeps its reception in a state folder of its own.
    void init() {
        state_ = std::make_unique<QTemporaryDir>();
        qputenv("STATE_DIRECTORY", QFile::encodeName(state_->path()));
    }

    // A program in one write of 4 KB or more on a network line is read in
    // turns and stored whole; the line takes the next one too.
    void aBurstOnANetworkLineIsReceivedWhole_data() {
        QTest::addColumn<bool>("rfc2217");
        QTest::addColumn<int>("blocks");
        QTest::newRow("tcp, 4 KB") << false << 230;
        QTest::newRow("tcp, 20 KB") << false << 860;
        QTest::newRow("rfc2217, 4 KB") << true << 230;
        QTest::newRow("rfc2217, 20 KB") << true << 860;
    }
    void aBurstOnANetworkLineIsReceivedWhole() {
        QFETCH(bool, rfc2217);
        QFETCH(int, blocks);
        FakeRfc2217Server fake;
        RawLine raw;
        ServedMachine machine({}, {}, rfc2217 ? fake.url() : raw.url());
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        const auto send = [&](const QByteArray& bytes) {
            if (rfc2217)
                fake.sendData(bytes);
            else
                raw.sendData(bytes);
        };
        QVERIFY(
            ServedMachine::until([&] { return rfc2217 ? fake.comPortAgreed() : raw.connected(); }));
        const QByteArray big = program("O1234", blocks);
        QVERIFY(big.size() > 4096);
        send('\x12' + big + '\x14');
        QVERIFY2(machine.said("received O1234"), qPrintable(said(machine)));
        QCOMPARE(fileBytes(machine.received() + "/O1234.iso"), big);
        send('\x12' + program("O2000") + '\x14');
        QVERIFY2(machine.said("received O2000"), qPrintable(said(machine)));
        QCOMPARE(fileBytes(machine.received() + "/O2000.iso"), program("O2000"));
        QCOMPARE(machine.transfers.size(), 2);
        QVERIFY(machine.transfers[0].fait() && machine.transfers[1].fait());
    }

    // A Received folder that goes is made again; one that cannot take the
    // program leaves each program in a file of its own in the state folder,
    // said and recorded.
    void aProgramThatCannotBeStoredIsKept_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<bool>("stored");
        QTest::newRow("Received removed") << "removed" << true;
        QTest::newRow("a file where Received was") << "file" << false;
        QTest::newRow("Received not writable") << "read-only" << false;
    }
    void aProgramThatCannotBeStoredIsKept() {
        QFETCH(QString, obstacle);
        QFETCH(bool, stored);
        ServedMachine machine;
        QCOMPARE(machine.start(0.3), QString());
        QVERIFY(machine.said("listening"));
        QVERIFY(QDir(machine.received()).removeRecursively());
        if (obstacle == "file")
            writeBytes(machine.received(), "not a folder");
        // Root writes in any folder, but not on a file system mounted read-only.
        bool mounted = obstacle == "read-only" && ::geteuid() == 0;
        if (obstacle == "read-only") {
            QDir().mkpath(machine.received());
            if (mounted)
                QCOMPARE(QProcess::execute("mount", {"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs",
                                                     machine.received()}),
                         0);
            else
                QFile::setPermissions(machine.received(), QFile::ReadOwner | QFile::ExeOwner);
        }
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute("umount", {machine.received()});
        });
        const QList<QByteArray> programs = {program("O1001"), program("O1002"), program("O1003")};
        for (const QByteArray& text : programs) {
            const qsizetype before = machine.transfers.size();
            machine.punch(text);
            QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == before + 1; }));
        }
        if (stored) {
            QVERIFY2(machine.said("was missing: made again"), qPrintable(said(machine)));
            QCOMPARE(folderNames(machine.received()),
                     (QStringList{"O1001.iso", "O1002.iso", "O1003.iso"}));
            for (const TIssue& issue : machine.transfers)
                QVERIFY(issue.fait());
            QCOMPARE(machine.transfers[0].programme, QString("O1001"));
            return;
        }
        // Each program in its own file, as the control punched it.
        QSet<QByteArray> kept;
        for (int i = 0; i < programs.size(); ++i) {
            const TIssue& issue = machine.transfers[i];
            QCOMPARE(issue.resultat, TIssue::Resultat::FichierEchoue);
            QCOMPARE(issue.programme, QString("O100%1").arg(i + 1));
            QVERIFY2(issue.fichier.startsWith(state_->path()), qPrintable(issue.fichier));
            kept << fileBytes(issue.fichier);
            QVERIFY2(machine.said(QString("received O100%1 (%2 bytes) but cannot store it")
                                      .arg(i + 1)
                                      .arg(programs[i].size())),
                     qPrintable(said(machine)));
        }
        QCOMPARE(kept,
                 (QSet<QByteArray>{'\x12' + programs[0] + '\x14', '\x12' + programs[1] + '\x14',
                                   '\x12' + programs[2] + '\x14'}));

        // Once Received takes them again, the next start stores them whole.
        if (std::exchange(mounted, false))
            QCOMPARE(QProcess::execute("umount", {machine.received()}), 0);
        QFile::remove(machine.received());
        QFile::setPermissions(machine.received(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(machine.received());
        QCOMPARE(machine.start(0.3), QString());
        QVERIFY2(machine.said("the last run could not store O1003: "), qPrintable(said(machine)));
        QCOMPARE(folderNames(machine.received()),
                 (QStringList{"O1001.iso", "O1002.iso", "O1003.iso"}));
        QCOMPARE(fileBytes(machine.received() + "/O1002.iso"), programs[1]);
    }

    // A full disk, under Received only or under the reception too: each
    // reception that cannot be kept whole is said and recorded, and once
    // there is room again the next program is stored.
    void aFullDiskIsSaidAndRecorded_data() {
        QTest::addColumn<bool>("stateOnDisk");
        QTest::newRow("Received full") << false;
        QTest::newRow("Received and the state folder full") << true;
    }
    void aFullDiskIsSaidAndRecorded() {
        QFETCH(bool, stateOnDisk);
        if (::geteuid() != 0)
            QSKIP("mounting a small file system takes root");
        QTemporaryDir disk;
        QVERIFY(QProcess::execute("mount",
                                  {"-t", "tmpfs", "-o", "size=64k", "tmpfs", disk.path()}) == 0);
        const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {disk.path()}); });
        QDir(disk.path()).mkpath("Received");
        if (stateOnDisk) {
            QDir(disk.path()).mkpath("state");
            qputenv("STATE_DIRECTORY", QFile::encodeName(disk.filePath("state")));
        }
        ServedMachine machine("Received=" + disk.filePath("Received").toUtf8());
        QCOMPARE(machine.start(0.3), QString());
        QVERIFY(machine.said("listening"));
        // All but a page taken.
        QFile filler(disk.filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(1024, 'x')) == 1024 && filler.flush()) {
        }
        filler.close();
        QVERIFY(filler.resize(filler.size() - 4096));

        machine.punch(program("O1234", 400));
        QVERIFY2(ServedMachine::until([&] {
                     return machine.states.last() == TEtatLigne::Arme &&
                            pendingInput(*machine.pty) == 0 && !machine.transfers.isEmpty();
                 }),
                 qPrintable(said(machine)));
        QVERIFY2(machine.said("No space left on device"), qPrintable(said(machine)));
        for (const TIssue& issue : machine.transfers)
            QCOMPARE(issue.resultat, TIssue::Resultat::FichierEchoue);
        QVERIFY(machine.events.filter("stored as").isEmpty());

        QVERIFY(filler.remove());
        const qsizetype before = machine.transfers.size();
        machine.punch(program("O2000"));
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == before + 1; }));
        QVERIFY2(machine.transfers.last().fait(), qPrintable(said(machine)));
        QCOMPARE(fileBytes(disk.filePath("Received/O2000.iso")), program("O2000"));
    }

    // A run that ends in the middle of a reception (a crash, kill -9) leaves
    // it in the state folder; the next start keeps it as incomplete.
    void aRestartKeepsTheReceptionACrashLeft() {
        ServedMachine machine;
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        const QByteArray part = "%\nO1234 (FLANGE)\nN10 G01 X7";
        machine.pty->write('\x12' + part);
        QVERIFY(
            ServedMachine::until([&] { return machine.states.last() == TEtatLigne::Reception; }));
        QVERIFY(ServedMachine::until(
            [&] { return machine.service().etat().faits == part.size() + 1; }));
        machine.events.clear();
        // Gone without a word, as after kill -9: nothing is stored on the way out.
        QCOMPARE(machine.start(), QString());
        QVERIFY2(machine.said("the last run left O1234 unfinished: 27 bytes stored as"),
                 qPrintable(said(machine)));
        QCOMPARE(fileBytes(machine.received() + "/O1234.iso.incomplete"), part);
        QCOMPARE(machine.transfers.last().resultat, TIssue::Resultat::FichierEchoue);
        QCOMPARE(machine.transfers.last().fichier, machine.received() + "/O1234.iso.incomplete");
        // And the line is served as before.
        machine.punch(program("O2000"));
        QVERIFY(machine.said("received O2000"));
        QCOMPARE(QDir(state_->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // The reception is held in the state folder, out of Received; what is
    // stored is the program without the line's framing codes.
    void aReceptionIsHeldOutOfReceived_data() {
        QTest::addColumn<QByteArray>("punched");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("DC2 and DC4") << '\x12' + program("O1234") + '\x14' << program("O1234");
        QTest::newRow("DC2, DC4 and DC3")
            << '\x12' + program("O1234") + "\x14\x13" << program("O1234");
        QTest::newRow("a DC2 inside stays")
            << '\x12' + QByteArray("%\nO1234\n(A\x12)\nM30\n%\n") + '\x14'
            << QByteArray("%\nO1234\n(A\x12)\nM30\n%\n");
    }
    void aReceptionIsHeldOutOfReceived() {
        QFETCH(QByteArray, punched);
        QFETCH(QByteArray, stored);
        ServedMachine machine;
        QCOMPARE(machine.start(0.3), QString());
        QVERIFY(machine.said("listening"));
        const QStringList armed = QDir(state_->path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(armed.size(), 1);
        QVERIFY2(armed.first().startsWith("mill-"), qPrintable(armed.first()));
        machine.pty->write(punched);
        QVERIFY(machine.said("received O1234"));
        QCOMPARE(QDir(machine.received()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"O1234.iso"});
        QCOMPARE(fileBytes(machine.received() + "/O1234.iso"), stored);
    }

    // What the control punches while an answer waits for its time, or just
    // after it went, is received; every request is answered in turn.
    void nothingPunchedAroundAnAnswerIsLost_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("a program while the answer waits") << "waits";
        QTest::newRow("a request while the answer waits") << "request";
        QTest::newRow("a program as soon as the answer went") << "after";
    }
    void nothingPunchedAroundAnAnswerIsLost() {
        QFETCH(QString, when);
        ServedMachine machine("RequestDelay=1");
        writeBytes(machine.programs() + "/O1234.iso", program("O1234"));
        writeBytes(machine.programs() + "/O4321.iso", program("O4321", 5));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        machine.punch(request("SEND O1234"));
        QVERIFY(machine.said("request (SEND O1234)"));
        if (when == "waits")
            machine.punch(program("O2000"));
        if (when == "request")
            machine.punch(request("SEND O4321"));
        QByteArray answer = machine.readAnswer(program("O1234").size() + 1);
        QCOMPARE(answer, program("O1234") + DC3);
        if (when == "after") {
            QVERIFY(machine.said("sent "));
            machine.punch(program("O2000"));
        }
        if (when == "request") {
            answer = machine.readAnswer(program("O4321", 5).size() + 1);
            QCOMPARE(answer, program("O4321", 5) + DC3);
            QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 4; }));
            return;
        }
        QVERIFY2(machine.said("received O2000"), qPrintable(said(machine)));
        QCOMPARE(fileBytes(machine.received() + "/O2000.iso"), program("O2000"));
    }

    // In ISO a program punched with no code after it ends at its closing %
    // line and the silence after it; a % that opens a program does not end it.
    void aProgramWithNoEndCodeEndsAtItsPercentLine() {
        ServedMachine machine("EndSilence=0.5");
        writeBytes(machine.programs() + "/O1234.iso", program("O1234"));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        machine.pty->write("%\nO3000\n");
        // Longer than the silence: the opening % is no end.
        ServedMachine::until([] { return false; }, 1000);
        machine.pty->write("N10 G01 X1\nM30\n%\n");
        QVERIFY2(machine.said("received O3000"), qPrintable(said(machine)));
        QCOMPARE(fileBytes(machine.received() + "/O3000.iso"), "%\nO3000\nN10 G01 X1\nM30\n%\n");

        // A request, then a program, both with no code.
        machine.pty->write(request("SEND O1234"));
        QVERIFY(machine.said("request (SEND O1234)"));
        machine.pty->write(program("O2000"));
        QCOMPARE(machine.readAnswer(program("O1234").size() + 1), program("O1234") + DC3);
        QVERIFY2(machine.said("received O2000"), qPrintable(said(machine)));
        QCOMPARE(fileBytes(machine.received() + "/O2000.iso"), program("O2000"));
    }

    // An answer the control's DC3 holds past XoffTimeout ends, said and
    // recorded, and the line is served again.
    void anAnswerHeldPastXoffTimeoutEnds() {
        ServedMachine machine("XoffTimeout=1", "Flux=xonxoff\nVitesse=9600");
        writeBytes(machine.programs() + "/O1234.iso", program("O1234", 400));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        machine.punch(request("SEND O1234"));
        QVERIFY(machine.said("request"));
        QVERIFY(!machine.readAnswer(1).isEmpty());
        machine.pty->write(QByteArray(1, DC3));
        QVERIFY2(machine.said("paused by the control's DC3 for more than 1 s"),
                 qPrintable(said(machine)));
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 2; }));
        QCOMPARE(machine.transfers[1].resultat, TIssue::Resultat::Annule);
        QVERIFY(machine.transfers[1].raison.contains("DC3"));
        // A late DC1 from the control's reader is no part of the next program.
        machine.pty->write(QByteArray(1, DC1));
        machine.punch(program("O2000"));
        QVERIFY2(machine.said("received O2000"), qPrintable(said(machine)));
        QCOMPARE(fileBytes(machine.received() + "/O2000.iso"), program("O2000"));
    }

    // A program the control punches while it holds an answer with its DC3
    // ends the answer at once, recorded as cut with what the control read,
    // and is received whole. XoffTimeout is far beyond the test's own
    // time-outs: nothing here waits for it.
    void aPunchDuringAPausedAnswerIsReceived() {
        ServedMachine machine("XoffTimeout=600", "Flux=xonxoff\nVitesse=9600");
        writeBytes(machine.programs() + "/O1234.iso", program("O1234", 400));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        machine.punch(request("SEND O1234"));
        QVERIFY(machine.said("request"));
        const QByteArray first = machine.readAnswer(1);
        QCOMPARE(first.size(), 1);
        machine.pty->write(QByteArray(1, DC3));
        QVERIFY(
            ServedMachine::until([&] { return machine.states.last() == TEtatLigne::PauseXoff; }));
        machine.punch(program("O2000"));

        QVERIFY2(machine.said("received O2000"), qPrintable(said(machine)));
        QCOMPARE(fileBytes(machine.received() + "/O2000.iso"), program("O2000"));
        QCOMPARE(machine.transfers.size(), 3);
        const TIssue& answer = machine.transfers[1];
        QCOMPARE(answer.sens, TIssue::Sens::Envoi);
        QCOMPARE(answer.resultat, TIssue::Resultat::Annule);
        QVERIFY2(answer.raison.contains("the control punched while the send was paused"),
                 qPrintable(answer.raison));
        QVERIFY2(machine.said("O1234.iso cut short (cancelled): the control punched"),
                 qPrintable(said(machine)));
        // What the control read of the answer, all of it, and no closing DC3.
        const QByteArray read = first + machine.readAnswer(int(answer.faits), 300);
        QCOMPARE(read, program("O1234", 400).left(answer.faits));
        const TIssue& received = machine.transfers[2];
        QVERIFY(received.fait());
        QCOMPARE(received.programme, QString("O2000"));
        QCOMPARE(received.faits, program("O2000").size());

        // The line is served as before.
        machine.punch(program("O3000"));
        QVERIFY2(machine.said("received O3000"), qPrintable(said(machine)));
    }

private:
    std::unique_ptr<QTemporaryDir> state_;
};

QTEST_GUILESS_MAIN(ServiceLossesTest)
#include "test_service_losses.moc"
