// Who paces a send: hardware (CTS), software (the controller's DC3 and DC1)
// or nobody. The link on its own, on pseudo-terminals with the test or a
// simulated controller at the far end; the simulated line only for CTS.
#include "platform/PosixSerialDevice.h"
#include "tests/support/Engine.h"
#include "tests/support/FanucPunch.h"
#include "tests/support/FanucReader.h"
#include "tests/support/Pty.h"
#include "tests/support/Received.h"
#include "tests/support/Ser2net.h"
#include "tests/support/SimulatedLine.h"

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <sys/resource.h>
#include <utility>

namespace {

constexpr char DC1 = 0x11;
constexpr char DC3 = 0x13;

const char* const kFlows[] = {"rtscts", "xonxoff", "none"};

platform::FlowControl flowNamed(const QString& name) {
    platform::FlowControl flow = platform::FlowControl::Hardware;
    if (!FluxDeNom(name, flow))
        qFatal("no flow control named %s", qPrintable(name));
    return flow;
}

void setLine(Engine& engine, platform::FlowControl flow, int speed, int stopBits = 1,
             bool waitXon = false) {
    engine.configure([&](TConfigLigne& c) {
        c.Flux = flow;
        c.Vitesse = speed;
        c.BitsStop = stopBits;
        c.AttenteXon = waitXon;
    });
}

bool endShown(const Engine& engine) {
    return !engine.status.isEmpty() && engine.status.last() == "Fin de Transfert !";
}

void verifySentWhole(const Engine& engine, qsizetype fileSize, qsizetype taken) {
    QCOMPARE(engine.issues.size(), 1);
    const TIssue& issue = engine.issues.first();
    QCOMPARE(issue.sens, TIssue::Sens::Envoi);
    QVERIFY2(issue.fait(), qPrintable(NomResultat(issue.resultat) + ": " + issue.raison));
    QCOMPARE(issue.annonces, fileSize);
    QCOMPARE(issue.faits, taken);
    QVERIFY(engine.messages.isEmpty());
}

// A controller is hardware: its pace does not depend on the PC's load. Its
// simulator (and the network bridge in front of it) is forked while this
// process runs at a higher priority, where it may, so that a busy machine
// delays the link under test and not the controller it is measured by.
class ControllerPriority {
public:
    ControllerPriority() : was_(getpriority(PRIO_PROCESS, 0)) { setpriority(PRIO_PROCESS, 0, -10); }
    ~ControllerPriority() { setpriority(PRIO_PROCESS, 0, was_); }
    ControllerPriority(const ControllerPriority&) = delete;
    ControllerPriority& operator=(const ControllerPriority&) = delete;

private:
    int was_;
};

template <typename Controller, typename... Args>
std::unique_ptr<Controller> startController(Args&&... args) {
    const ControllerPriority priority;
    return std::make_unique<Controller>(std::forward<Args>(args)...);
}

// A Fanuc-like reader with a small buffer, so that a few KiB make dozens
// of pauses: one every (64 - 32) / (1 - 0.5) = 64 bytes.
FanucReader::Settings smallReader(int baud, int64_t expected) {
    FanucReader::Settings s;
    s.baud = baud;
    s.bitsPerCharacter = 11; // 7E2
    s.capacity = 128;
    s.highWater = 64;
    s.lowWater = 32;
    s.runShare = 0.5;
    s.expected = expected;
    s.silence = 5;
    s.firstByteTimeout = 10;
    return s;
}

} // namespace

class FlowControlTest : public QObject {
    Q_OBJECT

private slots:
    // --- What reaches the controller -------------------------------------

    void sendsByteForByte_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("closingDc3"); // the line's last DC3 is the send's own

        QByteArray iso = programText(5000);
        iso[99] = DC3;
        iso[4500] = char(0xE9);
        iso[4999] = char(0xFF);
        QByteArray isoLine = iso.left(100) + iso.mid(4096) + DC3;
        isoLine[100 + 4500 - 4096] = ' ';
        isoLine[100 + 4999 - 4096] = ' ';
        QByteArray raw = programText(5000);
        raw[10] = DC3;
        raw[20] = DC1;
        raw[30] = 0;
        raw[4200] = char(0xE9);
        raw[4999] = char(0xFF);
        const QByteArray ended = "%\nO0002\nM30\n%\n\x13";

        for (const char* flow : kFlows) {
            // A DC3 drops the rest of its load; the next load goes on, with
            // its bytes of 0x80 and above as blanks.
            QTest::addRow("%s, ISO: DC3 at 100 of 5000, accents in the next load", flow)
                << flow << "p.iso" << 7 << iso << isoLine << true;
            QTest::addRow("%s, ISO: a file ending in DC3 gets no second one", flow)
                << flow << "p.iso" << 7 << ended << ended << false;
            QTest::addRow("%s, binary: every byte as it is", flow)
                << flow << "p.bin" << 8 << raw << raw << false;
        }
    }
    void sendsByteForByte() {
        QFETCH(QString, flow);
        QFETCH(QString, name);
        QFETCH(int, bits);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, line);
        QFETCH(bool, closingDc3);
        Pty pty;
        Engine engine(bits, &platform::PosixSerialDevice::open, pty.slavePath());
        setLine(engine, flowNamed(flow), 38400);
        Received controller{pty, {}};

        QCOMPARE(engine.send(name, file).Resultat, TDebutEnvoi::Issue::Envoi);
        QVERIFY(engine.until([&] {
            controller.take();
            return endShown(engine);
        }));
        QCOMPARE(controller.all(line.size()), line);
        QVERIFY(engine.link.finEnvoi());
        verifySentWhole(engine, file.size(), line.size() - (closingDc3 ? 1 : 0));
    }

    // --- The controller's DC3 and DC1 ------------------------------------

    void dc3PausesUntilDc1_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("dc3At"); // bytes arrived when the controller sends DC3
        QTest::newRow("ISO, in the middle of a load") << 7 << 700;
        QTest::newRow("binary, in the middle of a load") << 8 << 700;
        // All data is out, the closing DC3 not yet: it must wait for the DC1.
        QTest::newRow("ISO, at the end of the last load") << 7 << 2000;
    }
    void dc3PausesUntilDc1() {
        QFETCH(int, bits);
        QFETCH(int, dc3At);
        Pty pty;
        Engine engine(bits, &platform::PosixSerialDevice::open, pty.slavePath());
        setLine(engine, platform::FlowControl::Software, 9600);
        Received controller{pty, {}};
        const QByteArray file = programText(2000);
        const QByteArray line = bits == 7 ? file + DC3 : file;

        // The poll is held so that the DC3 comes exactly where this row
        // wants it: the first tick loads, the pump sends the rest alone.
        engine.poll.stop();
        engine.send(bits == 7 ? "p.iso" : "p.bin", file);
        engine.link.Tick();
        QVERIFY(spin([&] { return controller.take() >= dc3At; }));
        const qsizetype atDc3 = controller.take();
        QVERIFY(pty.write(QByteArray(1, DC3)));
        QVERIFY(spin([&] { return engine.link.enPause(); }));
        engine.poll.start();

        // Within ten characters (what a control takes after its DC3), then
        // nothing more for a while.
        engine.ticks(2);
        const qsizetype stopped = controller.take();
        QVERIFY2(stopped - atDc3 <= FanucReader::kAllowedAfterDc3,
                 qPrintable(QString("%1 bytes after the DC3").arg(stopped - atDc3)));
        engine.ticks(5);
        QCOMPARE(controller.take(), stopped);
        QVERIFY(engine.link.enPause());
        QCOMPARE(engine.link.etat(), TLink::Etat::Envoi);
        QCOMPARE(engine.status.last(), QString("XOFF reçu : en attente de XON…"));

        QVERIFY(pty.write(QByteArray(1, DC1)));
        QVERIFY(engine.until([&] {
            controller.take();
            return endShown(engine);
        }));
        QVERIFY(!engine.link.enPause());
        QCOMPARE(controller.all(line.size()), line);
        verifySentWhole(engine, file.size(), file.size());
    }

    void waitsForTheFirstDc1_data() {
        QTest::addColumn<QString>("flow");
        for (const char* flow : kFlows)
            QTest::newRow(flow) << flow;
    }
    // The control asks for the program with DC1 when its operator presses
    // Read, whichever flow control paces the send afterwards.
    void waitsForTheFirstDc1() {
        QFETCH(QString, flow);
        Pty pty;
        Engine engine(7, &platform::PosixSerialDevice::open, pty.slavePath());
        setLine(engine, flowNamed(flow), 38400, 1, true);
        Received controller{pty, {}};
        const QByteArray file = programText(3000);

        engine.send("p.iso", file);
        engine.ticks(5);
        QCOMPARE(controller.take(), 0);
        QVERIFY(engine.link.enPause());
        QCOMPARE(engine.link.avancement().faits, 0);
        QCOMPARE(engine.status.last(), QString("En attente du XON de la commande…"));

        QVERIFY(pty.write(QByteArray(1, DC1)));
        QVERIFY(engine.until([&] {
            controller.take();
            return endShown(engine);
        }));
        QCOMPARE(controller.all(file.size() + 1), file + DC3);
        verifySentWhole(engine, file.size(), file.size());
    }

    // While the control holds a send (its DC3, or before the DC1 that asks
    // for the program) it may punch instead: its first byte that is not a
    // flow code or feed ends the send at once, and what it punched is the
    // start of the next reception armed to keep the line's input. Anything
    // it says while the send runs is not for the send.
    void aPunchDuringAPauseEndsTheSend_data() {
        QTest::addColumn<QString>("hold"); // "DC3", "first DC1" or "none": the send runs
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<QByteArray>("kept"); // empty: the send goes on
        const QByteArray head = "\x12%\nO2000 (PUNCHED)\n";
        QTest::newRow("DC3 again") << "DC3" << QByteArray(2, DC3) << QByteArray();
        QTest::newRow("NUL and DEL feed") << "DC3" << QByteArray("\0\x7f\0", 3) << QByteArray();
        QTest::newRow("a punch") << "DC3" << head << head;
        QTest::newRow("feed, then a punch") << "DC3" << QByteArray("\0\0", 2) + head << head;
        QTest::newRow("a punch with no DC2")
            << "DC3" << QByteArray("%\nO2000\n") << QByteArray("%\nO2000\n");
        QTest::newRow("NUL before the first DC1")
            << "first DC1" << QByteArray(1, '\0') << QByteArray();
        QTest::newRow("a punch before the first DC1") << "first DC1" << head << head;
        QTest::newRow("letters while the send runs")
            << "none" << QByteArray("O2000\n") << QByteArray();
    }
    void aPunchDuringAPauseEndsTheSend() {
        QFETCH(QString, hold);
        QFETCH(QByteArray, said);
        QFETCH(QByteArray, kept);
        Pty pty;
        Engine engine(7, &platform::PosixSerialDevice::open, pty.slavePath());
        setLine(engine, platform::FlowControl::Software, 9600, 1, hold == "first DC1");
        Received controller{pty, {}};
        const QByteArray file = programText(3000);

        engine.send("p.iso", file);
        if (hold == "DC3") {
            QVERIFY(spin([&] { return controller.take() >= 100; }));
            QVERIFY(pty.write(QByteArray(1, DC3)));
            QVERIFY(spin([&] { return engine.link.enPause(); }));
        } else if (hold == "first DC1") {
            QVERIFY(spin([&] { return engine.link.enPause(); }));
        } else {
            QVERIFY(spin([&] { return controller.take() >= 100; }));
        }
        QVERIFY(pty.write(said));

        if (kept.isEmpty()) {
            engine.ticks(3);
            QVERIFY(engine.issues.isEmpty());
            QCOMPARE(engine.link.enPause(), hold != "none");
            if (hold != "none")
                QVERIFY(pty.write(QByteArray(1, DC1)));
            QVERIFY(engine.until([&] {
                controller.take();
                return endShown(engine);
            }));
            QCOMPARE(controller.all(file.size() + 1), file + DC3);
            verifySentWhole(engine, file.size(), file.size());
            QCOMPARE(engine.link.poinconEnAttente(), 0);
            return;
        }

        // Ended with no closing DC3, counting what the control read.
        QVERIFY(engine.until([&] { return engine.ended == 1; }, 2000));
        const TIssue issue = engine.issues.first();
        QCOMPARE(issue.resultat, TIssue::Resultat::Annule);
        QVERIFY2(issue.raison.contains("la commande a perforé pendant la pause de l'envoi"),
                 qPrintable(issue.raison));
        QCOMPARE(engine.link.etat(), TLink::Etat::Repos);
        const QByteArray read = controller.all(issue.faits);
        QCOMPARE(read.size(), issue.faits);
        QCOMPARE(read, file.left(read.size()));
        QCOMPARE(engine.link.poinconEnAttente(), kept.size());

        // The rest of the program comes after the reception is armed: the
        // reception holds it whole, the bytes read during the pause first.
        engine.saveAs = engine.dir.filePath("O2000.iso");
        QVERIFY(engine.ligne.Recevoir(true));
        const QByteArray rest = "N10 G01 X1\nM30\n%\n\x14";
        QVERIFY(pty.write(rest));
        QVERIFY(engine.until([&] { return engine.ended == 2; }));
        QVERIFY(engine.issues.last().fait());
        QCOMPARE(contents(engine.saveAs), kept + rest);
        QCOMPARE(engine.link.poinconEnAttente(), 0);
    }

    // --- CTS ----------------------------------------------------------------

    void ctsHoldsOnlyAHardwareSend_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("held");
        QTest::newRow("rtscts") << "rtscts" << true;
        QTest::newRow("xonxoff") << "xonxoff" << false;
        QTest::newRow("none") << "none" << false;
    }
    void ctsHoldsOnlyAHardwareSend() {
        QFETCH(QString, flow);
        QFETCH(bool, held);
        SimulatedPort port;
        port.cts = false;
        Engine engine(7, port.opener());
        setLine(engine, flowNamed(flow), 38400);
        const QByteArray file = programText(1000);

        engine.send("p.iso", file);
        if (held) {
            engine.ticks(3);
            QVERIFY(port.sentBytes().isEmpty());
            QCOMPARE(engine.link.avancement().faits, 0);
            port.cts = true;
        }
        QVERIFY(engine.until([&] { return endShown(engine); }));
        QCOMPARE(port.sentBytes(), file + DC3);
        verifySentWhole(engine, file.size(), file.size());
    }

    // --- Receptions -------------------------------------------------------

    void isoReceptionEnds_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("punch"); // DC2, program, DC4; else program, DC3
        for (const char* flow : kFlows) {
            QTest::addRow("%s, ends with DC3", flow) << flow << false;
            QTest::addRow("%s, punched DC2, program, DC4", flow) << flow << true;
        }
    }
    // Flow control governs sends only: the DC3 that ends an ISO program is
    // not taken for an XOFF.
    void isoReceptionEnds() {
        QFETCH(QString, flow);
        QFETCH(bool, punch);
        Pty pty;
        Engine engine(7, &platform::PosixSerialDevice::open, pty.slavePath());
        setLine(engine, flowNamed(flow), 38400);
        engine.saveAs = engine.dir.filePath("O0001.iso");
        const QByteArray program = programText(2000) + "%";
        const QByteArray line = punch ? '\x12' + program + '\x14' : program + DC3;

        QVERIFY(engine.link.Reception());
        std::unique_ptr<FanucPunch> punching;
        if (punch)
            punching = startController<FanucPunch>(pty.master(), program, 38400);
        else
            QVERIFY(pty.write(line));
        QVERIFY(engine.until([&] { return engine.link.etat() == TLink::Etat::Repos; }));
        if (punching) {
            QVERIFY(punching->finish(5000));
            QVERIFY(punching->figures().complete);
        }

        QCOMPARE(engine.issues.size(), 1);
        QCOMPARE(engine.issues.first().sens, TIssue::Sens::Reception);
        QCOMPARE(engine.issues.first().resultat, TIssue::Resultat::Fait);
        QCOMPARE(engine.issues.first().faits, line.size());
        QCOMPARE(engine.saveOffers, 1);
        QCOMPARE(contents(engine.saveAs), line);
        QVERIFY(engine.messages.isEmpty());
        QCOMPARE(pty.read(0), QByteArray()); // the link answered nothing
    }

    // --- Links side by side -------------------------------------------------

    // One link sends to a reader that pauses it while another receives from
    // a punch, in the same process and thread: neither one's flow characters
    // nor its files reach the other.
    void aSendAndAReceptionAtOnce() {
        Pty toReader;
        Pty fromPunch;
        Engine sender(7, &platform::PosixSerialDevice::open, toReader.slavePath());
        Engine receiver(7, &platform::PosixSerialDevice::open, fromPunch.slavePath());
        QVERIFY(sender.dir.path() != receiver.dir.path());
        setLine(sender, platform::FlowControl::Software, 9600, 2);
        setLine(receiver, platform::FlowControl::Software, 9600, 2);
        receiver.saveAs = receiver.dir.filePath("O0002.iso");
        const QByteArray file = programText(1024);
        const QByteArray program = programText(1500) + "%";

        QVERIFY(receiver.link.Reception());
        auto reader =
            startController<FanucReader>(toReader.master(), smallReader(9600, file.size() + 1));
        auto punch = startController<FanucPunch>(fromPunch.master(), program, 9600);
        sender.send("p.iso", file);
        QVERIFY(sender.until([&] { return sender.ended == 1 && receiver.ended == 1; }, 30000));
        QVERIFY(reader->finish(10000));
        QVERIFY(punch->finish(10000));

        verifySentWhole(sender, file.size(), file.size());
        QCOMPARE(reader->received(), file + DC3);
        QVERIFY(reader->figures().pauses >= 5);
        QVERIFY(!reader->figures().alarm087);
        QCOMPARE(receiver.issues.size(), 1);
        QCOMPARE(receiver.issues.first().resultat, TIssue::Resultat::Fait);
        QCOMPARE(contents(receiver.saveAs), '\x12' + program + '\x14');
        QVERIFY(receiver.messages.isEmpty());
        QCOMPARE(sender.saveOffers, 0);
    }

    // --- A drip-feed to a Fanuc-like reader ---------------------------------

    void dripFeedNeverOverflowsTheReader_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("viaSer2net");
        for (int baud : {4800, 9600}) {
            QTest::addRow("pty, %d", baud) << baud << false;
            QTest::addRow("ser2net (RFC 2217), %d", baud) << baud << true;
        }
    }
    // A few KiB, a couple of dozen pauses: bench/bench_flow runs the long
    // drip-feed, at more speeds.
    void dripFeedNeverOverflowsTheReader() {
        QFETCH(int, baud);
        QFETCH(bool, viaSer2net);
        if (viaSer2net && !Ser2net::installed())
            QSKIP("ser2net is not installed (scripts/deps.sh installs it)");
        Pty pty;
        std::unique_ptr<Ser2net> ser2net;
        if (viaSer2net) {
            // Without its character delay ser2net passes the DC3 on at once.
            ser2net =
                startController<Ser2net>(pty, Ser2net::Protocol::Rfc2217, Ser2net::CharDelay::Off);
            QVERIFY2(ser2net->isRunning(), qPrintable(ser2net->error()));
        }
        const QString device = viaSer2net ? ser2net->url() : pty.slavePath();
        Engine engine(7, &platform::OpenSerialDevice, device);
        setLine(engine, platform::FlowControl::Software, baud, 2);
        const QByteArray file = programText(1536);

        auto reader =
            startController<FanucReader>(pty.master(), smallReader(baud, file.size() + 1));
        engine.send("p.iso", file);
        QVERIFY(engine.until([&] { return engine.ended == 1; }, 60000));
        QVERIFY(reader->finish(10000));

        const FanucReader::Figures& f = reader->figures();
        verifySentWhole(engine, file.size(), file.size());
        QCOMPARE(reader->received(), file + DC3);
        QVERIFY(f.complete);
        QVERIFY2(f.pauses >= 12, qPrintable(QString("%1 pauses").arg(f.pauses)));
        QVERIFY2(f.worstAfterDc3 <= FanucReader::kAllowedAfterDc3,
                 qPrintable(QString("%1 bytes after a DC3").arg(f.worstAfterDc3)));
        QVERIFY(!f.alarm087);
    }
};

QTEST_GUILESS_MAIN(FlowControlTest)
#include "test_flow_control.moc"
