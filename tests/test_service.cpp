// The service as a machine tool's control meets it: a pseudo-terminal as the
// line, the control punching programs and requests out and reading answers,
// and the files the service leaves in its folders.
#include "service/Storage.h"
#include "tests/support/FanucPunch.h"
#include "tests/support/FanucReader.h"
#include "tests/support/Ser2net.h"
#include "tests/support/ServedMachine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <unistd.h>

namespace {

constexpr char DC3 = 0x13;

QByteArray request(const QByteArray& comment) {
    return "%\nO9999 (" + comment + ")\nM30\n%\n";
}

QByteArray program(const QByteArray& head, int blocks = 3) {
    QByteArray text = "%\n" + head + "\n";
    for (int i = 1; i <= blocks; ++i)
        text += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + " F200\n";
    return text + "M30\n%\n";
}

// What the control reads from the line until count bytes have come, while
// the service runs.
QByteArray readAnswer(ServedMachine& machine, int count, int timeoutMs = 10000) {
    QByteArray answer;
    ServedMachine::until(
        [&] {
            answer += machine.pty->read(0);
            return answer.size() >= count;
        },
        timeoutMs);
    return answer;
}

// Counts the timer events of the whole program while it exists.
class TimerEvents : public QObject {
public:
    TimerEvents() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Timer;
        return false;
    }
    int count = 0;
};

// Nothing more comes for a while.
QByteArray readMore(ServedMachine& machine, int ms = 500) {
    QByteArray more;
    ServedMachine::until(
        [&] {
            more += machine.pty->read(0);
            return false;
        },
        ms);
    return more;
}

} // namespace

class ServiceTest : public QObject {
    Q_OBJECT

private slots:
    // The name a received program is stored under, from its text.
    void receivedProgramsAreNamedByTheirText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("com");
        QTest::addColumn<QString>("name");
        QTest::newRow("program number") << program("O1234 (FLANGE)") << QByteArray() << "O1234.iso";
        QTest::newRow("number after a comment")
            << program("(FROM THE MILL)\nO0042") << QByteArray() << "O0042.iso";
        QTest::newRow("number, binary line")
            << program("O1234") << QByteArray("Bits=8\nParite=0") << "O1234.bin";
        QTest::newRow("Fanuc name") << program("<FLANGE_2>") << QByteArray() << "FLANGE_2.iso";
        QTest::newRow("Siemens") << QByteArray("%_N_SHAFT_MPF\n;$PATH=/_N_MPF_DIR\nG0 X0\nM30\n")
                                 << QByteArray() << "SHAFT.MPF";
        QTest::newRow("Heidenhain, NUL leader")
            << QByteArray("\0\0\0 0 BEGIN PGM 1234 MM\n1 L X+0 R0 FMAX\n2 END PGM 1234 MM\n", 52)
            << QByteArray("Bits=8\nParite=0") << "1234.H";
        QTest::newRow("no name") << program("G90") << QByteArray() << "received-*.iso";
        QTest::newRow("a name with a folder")
            << program("<../../etc/cron.d/x>") << QByteArray() << "received-*.iso";
        QTest::newRow("a name with a dot first")
            << program("<.profile>") << QByteArray() << "received-*.iso";
    }
    void receivedProgramsAreNamedByTheirText() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, com);
        QFETCH(QString, name);
        ServedMachine machine({}, com);
        QCOMPARE(machine.start(0.3), QString());
        QVERIFY(machine.said("listening"));
        machine.punch(text);
        QVERIFY(ServedMachine::until([&] { return !machine.transfers.isEmpty(); }));
        const QStringList stored = folderNames(machine.received());
        QCOMPARE(stored.size(), 1);
        QVERIFY2(QRegularExpression::fromWildcard(name).match(stored.first()).hasMatch(),
                 qPrintable(stored.first()));
        QCOMPARE(fileBytes(QDir(machine.received()).filePath(stored.first())),
                 '\x12' + text + '\x14');
        QCOMPARE(machine.transfers.first().fichier,
                 QDir(machine.received()).filePath(stored.first()));
        QCOMPARE(machine.transfers.first().sens, TIssue::Sens::Reception);
        QCOMPARE(machine.transfers.first().ligne.format,
                 com.isEmpty() ? TConfigLigne::Format::Iso : TConfigLigne::Format::Binaire);
        QVERIFY(machine.transfers.first().fait());
    }

    // The control may begin its next program as soon as one is stored: what
    // it sent before the service armed again is that program's beginning.
    void aProgramPunchedRightAfterAnotherIsKept() {
        ServedMachine machine;
        QCOMPARE(machine.start(0.3), QString());
        QVERIFY(machine.said("listening"));
        QObject::connect(&machine.service(), &TService::evenement, [&](const QString& line) {
            if (line.contains("received O1000"))
                machine.punch(program("O2000"));
        });
        machine.punch(program("O1000"));
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 2; }));
        QCOMPARE(folderNames(machine.received()), QStringList({"O1000.iso", "O2000.iso"}));
        QCOMPARE(fileBytes(machine.path("Received/O2000.iso")), '\x12' + program("O2000") + '\x14');
    }

    // Armed and waiting, the service sleeps on the line: no timer runs
    // until the control punches, and none once the program is stored.
    void anArmedServiceSleepsUntilTheLineHasSomething() {
        TimerEvents timers;
        ServedMachine machine;
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        timers.count = 0;
        ServedMachine::until([] { return false; }, 1500);
        QCOMPARE(timers.count, 0);
        machine.punch(program("O1234"));
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 1; }));
        QVERIFY(timers.count > 0);
        QVERIFY(ServedMachine::until([&] { return machine.states.last() == TEtatLigne::Arme; }));
        timers.count = 0;
        ServedMachine::until([] { return false; }, 1500);
        QCOMPARE(timers.count, 0);
    }

    // Each reception of a program replaces the one before, which is kept as
    // cp --backup=numbered would keep it, up to Versions of them.
    void aReplacedProgramIsKeptAsANumberedBackup_data() {
        QTest::addColumn<QByteArray>("versions");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("editions");
        QTest::newRow("default") << QByteArray()
                                 << QStringList{"O1234.iso", "O1234.iso.~1~", "O1234.iso.~2~"}
                                 << QList<int>{3, 1, 2};
        QTest::newRow("Versions=1")
            << QByteArray("Versions=1") << QStringList{"O1234.iso", "O1234.iso.~2~"}
            << QList<int>{3, 2};
        QTest::newRow("Versions=0")
            << QByteArray("Versions=0") << QStringList{"O1234.iso"} << QList<int>{3};
    }
    void aReplacedProgramIsKeptAsANumberedBackup() {
        QFETCH(QByteArray, versions);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, editions);
        ServedMachine machine(versions);
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        for (int edition = 1; edition <= 3; ++edition) {
            machine.punch(program("O1234", edition));
            QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == edition; }));
        }
        QCOMPARE(folderNames(machine.received()), names);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(fileBytes(QDir(machine.received()).filePath(names[i])),
                     '\x12' + program("O1234", editions[i]) + '\x14');
    }

    // A reception cut short by the line is stored beside the good program,
    // never over it; the line comes back by itself.
    void aLineLostAndBackLeavesTheGoodProgramWhole() {
        QTemporaryDir links;
        const QString line = links.filePath("ttyCNC");
        ServedMachine machine({}, {}, line);
        QVERIFY(QFile::link(machine.pty->slavePath(), line));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening on " + line));
        const QByteArray good = program("O1234", 4);
        machine.punch(good);
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 1; }));

        const QByteArray part = "\x12%\nO1234\nN10 G01 X7";
        machine.pty->write(part);
        QVERIFY(ServedMachine::until([&] {
            return machine.states.contains(TEtatLigne::Reception) &&
                   machine.states.last() == TEtatLigne::Reception;
        }));
        machine.pty->closeMaster();
        QVERIFY(machine.said("line lost on " + line));
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 2; }));
        QCOMPARE(machine.transfers[1].resultat, TIssue::Resultat::LignePerdue);
        QCOMPARE(fileBytes(QDir(machine.received()).filePath("O1234.iso")), '\x12' + good + '\x14');
        QCOMPARE(fileBytes(QDir(machine.received()).filePath("O1234.iso.incomplete")), part);
        QCOMPARE(machine.states.last(), TEtatLigne::LignePerdue);

        // Plugged back, at the same name.
        machine.pty = std::make_unique<Pty>();
        QFile::remove(line);
        QVERIFY(QFile::link(machine.pty->slavePath(), line));
        QVERIFY(machine.said("reopened " + line, 10000));
        machine.punch(program("O1234", 5));
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 3; }));
        QCOMPARE(fileBytes(QDir(machine.received()).filePath("O1234.iso")),
                 '\x12' + program("O1234", 5) + '\x14');
        QCOMPARE(fileBytes(QDir(machine.received()).filePath("O1234.iso.~1~")),
                 '\x12' + good + '\x14');
        QCOMPARE(folderNames(machine.received()),
                 (QStringList{"O1234.iso", "O1234.iso.incomplete", "O1234.iso.~1~"}));
    }

    // The control punches a request; after RequestDelay it reads the answer,
    // byte for byte, and nothing else. Nothing outside Programs is ever sent.
    void aRequestIsAnswered_data() {
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<QByteArray>("answer"); // without the closing DC3
        QTest::addColumn<QString>("said");
        const QByteArray flange = program("O1234 (FLANGE)");
        const QByteArray shaft = program("O4321 (SHAFT)");
        QTest::newRow("by number") << QByteArray("SEND O1234") << flange << "sending";
        QTest::newRow("by exact name") << QByteArray("SEND shaft.nc") << shaft << "sending";
        QTest::newRow("by name, upper case") << QByteArray("SEND SHAFT.NC") << shaft << "sending";
        QTest::newRow("by first program number") << QByteArray("SEND O4321") << shaft << "sending";
        QTest::newRow("not found")
            << QByteArray("SEND O7777") << request("NOT FOUND O7777") << "NOT FOUND O7777";
        QTest::newRow("a backup is no program")
            << QByteArray("SEND O5555") << request("NOT FOUND O5555") << "NOT FOUND O5555";
        QTest::newRow("ambiguous")
            << QByteArray("SEND O2000") << request("AMBIGUOUS O2000") << "AMBIGUOUS O2000";
        QTest::newRow("parent folder")
            << QByteArray("SEND ../secret.iso") << request("REFUSED ../SECRET.ISO OUTSIDE PROGRAMS")
            << "OUTSIDE PROGRAMS";
        QTest::newRow("absolute path")
            << QByteArray("SEND /etc/passwd") << request("REFUSED /ETC/PASSWD OUTSIDE PROGRAMS")
            << "OUTSIDE PROGRAMS";
        QTest::newRow("a link leading outside")
            << QByteArray("SEND LINK") << request("REFUSED LINK OUTSIDE PROGRAMS")
            << "OUTSIDE PROGRAMS";
        QTest::newRow("a number only outside")
            << QByteArray("SEND O6666") << request("NOT FOUND O6666") << "NOT FOUND O6666";
        QTest::newRow("unknown") << QByteArray("HELLO")
                                 << request("UNKNOWN REQUEST: SEND NAME OR LIST") << "UNKNOWN";
    }
    void aRequestIsAnswered() {
        QFETCH(QByteArray, comment);
        QFETCH(QByteArray, answer);
        QFETCH(QString, said);
        ServedMachine machine;
        writeBytes(machine.programs() + "/O1234.iso", program("O1234 (FLANGE)"));
        writeBytes(machine.programs() + "/shaft.nc", program("O4321 (SHAFT)"));
        writeBytes(machine.programs() + "/O2000.iso", program("O2000"));
        writeBytes(machine.programs() + "/O2000.nc", program("O2000"));
        writeBytes(machine.programs() + "/O5555.iso.~1~", program("O5555"));
        writeBytes(machine.path("secret.iso"), program("O6666 (SECRET)"));
        QVERIFY(QFile::link("../secret.iso", machine.programs() + "/LINK"));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));

        machine.punch(request(comment));
        QVERIFY(machine.said("request"));
        QVERIFY2(!machine.events.filter(said).isEmpty(), qPrintable(machine.events.join('\n')));
        QCOMPARE(readAnswer(machine, answer.size() + 1), answer + DC3);
        QCOMPARE(readMore(machine), QByteArray());
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 2; }));
        QCOMPARE(machine.transfers[0].sens, TIssue::Sens::Demande);
        QVERIFY(machine.transfers[1].fait());
        // A request is no program to keep.
        QCOMPARE(folderNames(machine.received()), QStringList());
        // And the line is armed again.
        machine.punch(program("O3000"));
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 3; }));
        QCOMPARE(folderNames(machine.received()), QStringList{"O3000.iso"});
    }

    void aListRequestListsThePrograms() {
        ServedMachine machine;
        writeBytes(machine.programs() + "/O1234.iso", program("O1234"));
        writeBytes(machine.programs() + "/shaft (v2).nc", program("O4321"));
        writeBytes(machine.programs() + "/O1234.iso.~1~", program("O1234"));
        writeBytes(machine.programs() + "/O1234.iso.incomplete", "%\nO1234\n");
        writeBytes(machine.path("secret.iso"), "secret");
        QVERIFY(QFile::link("../secret.iso", machine.programs() + "/LINK"));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        machine.punch(request("LIST"));

        const auto line = [&](const QString& name, const QByteArray& shown) {
            const QFileInfo file(QDir(machine.programs()).filePath(name));
            return "(" + shown + " " + QByteArray::number(file.size()) + " " +
                   file.lastModified().toString("yyyy-MM-dd HH:mm").toLatin1() + ")\n";
        };
        const QByteArray expected = "%\nO9999 (LIST 2 PROGRAMS)\n" +
                                    line("O1234.iso", "O1234.ISO") +
                                    line("shaft (v2).nc", "SHAFT ?V2?.NC") + "M30\n%\n" + DC3;
        QCOMPARE(readAnswer(machine, expected.size()), expected);
        QCOMPARE(readMore(machine), QByteArray());
    }

    // The answer is a send like any other: under XON/XOFF the control's
    // reader stops it with DC3 and resumes it with DC1, and takes it whole.
    void anAnswerGoesUnderTheLinesFlowControl() {
        ServedMachine machine({}, "Flux=xonxoff\nVitesse=9600");
        const QByteArray big = program("O1234", 250);
        writeBytes(machine.programs() + "/O1234.iso", big);
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        machine.punch(request("SEND O1234"));
        QVERIFY(machine.said("request"));
        FanucReader::Settings settings;
        settings.baud = 9600;
        settings.expected = big.size() + 1;
        settings.silence = 10;
        FanucReader reader(machine.pty->master(), settings);
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 2; }, 30000));
        QVERIFY(reader.finish(10000));
        QCOMPARE(reader.received(), big + DC3);
        QVERIFY(reader.figures().pauses > 0);
        // Stopped at each DC3 before the reader's buffer overflowed (how
        // close to the DC3 is the link's own matter, and this test shares the
        // processor with the reader).
        QVERIFY(reader.figures().worstAfterDc3 < settings.capacity - settings.highWater);
        QVERIFY(machine.states.contains(TEtatLigne::PauseXoff));
    }

    // Two machines' services share a folder: every program they receive at
    // once is stored, and of the same number none is lost.
    void twoServicesReceiveIntoOneFolder() {
        ServedMachine lathe("Machine=lathe");
        ServedMachine mill("Machine=mill\nReceived=" + lathe.received().toUtf8());
        QCOMPARE(lathe.start(), QString());
        QCOMPARE(mill.start(), QString());
        QVERIFY(lathe.said("lathe: listening"));
        QVERIFY(mill.said("mill: listening"));
        const QByteArray fromLathe = program("O1234 (LATHE)", 150);
        const QByteArray fromMill = program("O1234 (MILL)", 150);
        FanucPunch latheSide(lathe.pty->master(), fromLathe, 115200);
        FanucPunch millSide(mill.pty->master(), fromMill, 115200);
        QVERIFY(ServedMachine::until(
            [&] { return lathe.transfers.size() == 1 && mill.transfers.size() == 1; }, 20000));
        QCOMPARE(folderNames(lathe.received()), (QStringList{"O1234.iso", "O1234.iso.~1~"}));
        const QSet<QByteArray> stored = {fileBytes(lathe.received() + "/O1234.iso"),
                                         fileBytes(lathe.received() + "/O1234.iso.~1~")};
        QCOMPARE(stored,
                 (QSet<QByteArray>{'\x12' + fromLathe + '\x14', '\x12' + fromMill + '\x14'}));
    }

    // Behind Debian's ser2net, over RFC 2217: a program received, a request
    // answered.
    void aServiceBehindSer2net() {
        if (!Ser2net::installed())
            QSKIP("ser2net is not installed");
        ServedMachine machine;
        Ser2net server(*machine.pty, Ser2net::Protocol::Rfc2217);
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        machine.writeSettings({}, {}, server.url());
        writeBytes(machine.programs() + "/O1234.iso", program("O1234"));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening on " + server.url()));
        // Armed, the service has the server purge the line's input; what the
        // control punches before the server has done so is dropped, as a
        // program punched before arming is.
        QTest::qWait(1000);
        machine.punch(program("O2000"));
        QVERIFY2(ServedMachine::until([&] { return machine.transfers.size() == 1; }),
                 qPrintable(machine.events.join('\n')));
        QCOMPARE(fileBytes(machine.received() + "/O2000.iso"), '\x12' + program("O2000") + '\x14');
        machine.punch(request("SEND O1234"));
        QCOMPARE(readAnswer(machine, program("O1234").size() + 1), program("O1234") + DC3);
    }

    // Settings that cannot run say which key; values it cannot take say
    // which key and the default used.
    void settingsNameTheirKey_data() {
        QTest::addColumn<QByteArray>("service");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no such Programs folder")
            << QByteArray("Programs=nowhere") << "Programs=nowhere" << QString();
        QTest::newRow("no such Received folder")
            << QByteArray("Received=nowhere") << "Received=nowhere" << QString();
        QTest::newRow("bad Versions") << QByteArray("Versions=many") << QString()
                                      << "Versions=many: not a count from 0 "
                                         "to 1000; 10 is used instead";
        QTest::newRow("bad RequestDelay")
            << QByteArray("RequestDelay=-1") << QString() << "RequestDelay=-1";
        QTest::newRow("bad Request") << QByteArray("Request=O 99") << QString() << "Request=O 99";
        QTest::newRow("bad KeepSent") << QByteArray("KeepSent=a year") << QString()
                                      << "KeepSent=a year: not a number of days from 0 to "
                                         "36500; 365 is used instead";
    }
    void settingsNameTheirKey() {
        QFETCH(QByteArray, service);
        QFETCH(QString, error);
        QFETCH(QString, warning);
        ServedMachine machine(service);
        const QString result = machine.start();
        if (!error.isEmpty()) {
            QVERIFY2(result.contains(error), qPrintable(result));
            return;
        }
        QCOMPARE(result, QString());
        QVERIFY2(!machine.events.filter(warning).isEmpty(), qPrintable(machine.events.join('\n')));
    }
};

QTEST_GUILESS_MAIN(ServiceTest)
#include "test_service.moc"
