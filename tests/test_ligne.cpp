// The line runner every front-end holds: the states it reports through a
// send, a reception, an XOFF pause, a lost line and its reopening; the
// configuration a transfer keeps; the outcome it hands over.

#include "platform/PosixSerialDevice.h"
#include "tests/support/Pty.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"
#include "transfer/Ligne.h"

#include <QFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>

namespace {

constexpr char DC1 = 0x11;
constexpr char DC3 = 0x13;

// What a runner reports, in order: each new state, and the outcomes.
struct Journal {
    explicit Journal(TLigne& ligne) {
        QObject::connect(&ligne, &TLigne::etatChange, [this](const TEtatDirect& etat) {
            last = etat;
            if (states.isEmpty() || states.last() != etat.etat)
                states << etat.etat;
        });
        QObject::connect(&ligne, &TLigne::fini, [this](const TIssue& issue) { issues << issue; });
    }
    QList<TEtatLigne> states;
    TEtatDirect last;
    QList<TIssue> issues;
};

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return file.fileName();
}

QByteArray program(const char* number, int blocks) {
    QByteArray text = QByteArray("%\n") + number + " (PLATE)\n";
    for (int i = 0; i < blocks; ++i)
        text += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + " F200\n";
    return text + "M30\n%\n";
}

void configure(TLigne& ligne, const std::function<void(TConfigLigne&)>& change) {
    TConfigLigne config = ligne.link().config();
    change(config);
    ligne.Configurer(config);
}

// A runner on port 1 of a simulated line, at the given speed.
void onSimulatedLine(TLigne& ligne, SimulatedPort& port, int32_t vitesse,
                     const std::function<void(TConfigLigne&)>& change = {}) {
    ligne.link().setOpener(port.opener());
    configure(ligne, [&](TConfigLigne& config) {
        config.PortDevices[1] = "/dev/simulated";
        config.Vitesse = vitesse;
        if (change)
            change(config);
    });
}

} // namespace

class TestLigne : public QObject {
    Q_OBJECT

private slots:
    // A send under XON/XOFF waits for the DC1 that asks for it, goes, pauses
    // at the control's DC3 and ends; its outcome carries the line it ran
    // with, its times, its machine and its program.
    void sendUnderXonXoff() {
        QTemporaryDir dir;
        SimulatedPort port;
        TLigne ligne;
        onSimulatedLine(ligne, port, 38400, [](TConfigLigne& config) {
            config.Flux = platform::FlowControl::Software;
            config.AttenteXon = true;
        });
        ligne.setMachine("mill 3");
        Journal journal(ligne);
        QVERIFY(ligne.Ouvrir());
        const QByteArray text = program("O1234", 600);
        const QDateTime asked = QDateTime::currentDateTimeUtc();

        QCOMPARE(ligne.Envoyer(write(dir, "O1234.iso", text)).Resultat, TDebutEnvoi::Issue::Envoi);
        QTRY_COMPARE(journal.states.last(), TEtatLigne::AttenteDc1);
        port.feed(QByteArray(1, DC1));
        QTRY_COMPARE(journal.states.last(), TEtatLigne::Envoi);
        port.feed(QByteArray(1, DC3));
        QTRY_COMPARE(journal.states.last(), TEtatLigne::PauseXoff);
        const qsizetype held = port.sentBytes().size();
        QVERIFY(held < text.size());
        port.feed(QByteArray(1, DC1));
        QTRY_COMPARE_WITH_TIMEOUT(journal.issues.size(), 1, 20000);

        QCOMPARE(journal.states,
                 (QList<TEtatLigne>{TEtatLigne::Repos, TEtatLigne::AttenteDc1, TEtatLigne::Envoi,
                                    TEtatLigne::PauseXoff, TEtatLigne::Envoi, TEtatLigne::Repos}));
        const TIssue& issue = journal.issues.first();
        QVERIFY(issue.fait());
        QCOMPARE(issue.machine, QString("mill 3"));
        QCOMPARE(issue.programme, QString("O1234"));
        QCOMPARE(issue.ligne.Vitesse, 38400);
        QCOMPARE(issue.ligne.Flux, platform::FlowControl::Software);
        QVERIFY(issue.ligne.AttenteXon);
        QVERIFY(issue.debut >= asked.addMSecs(-1));
        QVERIFY(issue.fin >= issue.debut);
        QCOMPARE(port.sentBytes(), text + DC3);
        // The last report of the send counted its blocks and knew its program.
        QCOMPARE(journal.last.programme, QString("O1234"));
        QCOMPARE(journal.last.commentaire, QString("PLATE"));
        QCOMPARE(journal.last.faits, int64_t(text.size()));
        QCOMPARE(journal.last.blocs, int64_t(text.count('\n')));
    }

    // Under hardware flow control a load that CTS holds back is the send's
    // own state, until CTS comes on again.
    void sendHeldByCts() {
        QTemporaryDir dir;
        SimulatedPort port;
        port.cts = false;
        TLigne ligne;
        onSimulatedLine(ligne, port, 38400);
        Journal journal(ligne);
        QVERIFY(ligne.Ouvrir());
        const QByteArray text = program("O1234", 100);

        QCOMPARE(ligne.Envoyer(write(dir, "O1234.iso", text)).Resultat, TDebutEnvoi::Issue::Envoi);
        QTRY_COMPARE(journal.states.last(), TEtatLigne::CtsBas);
        QVERIFY(port.sentBytes().isEmpty());
        port.cts = true;
        QTRY_COMPARE(journal.issues.size(), 1);

        QCOMPARE(journal.states,
                 (QList<TEtatLigne>{TEtatLigne::Repos, TEtatLigne::Envoi, TEtatLigne::CtsBas,
                                    TEtatLigne::Envoi, TEtatLigne::Repos}));
        QVERIFY(journal.issues.first().fait());
        QCOMPARE(port.sentBytes(), text + DC3);
    }

    // Armed, then receiving from the first byte, then idle: the reception's
    // start is its first byte, its program read from what came. A binary
    // program ends at the first silence after data, an ISO one at its DC3.
    void receptionOnAPseudoTerminal_data() {
        QTest::addColumn<bool>("iso");
        QTest::newRow("ISO, ends at DC3") << true;
        QTest::newRow("binary, ends at the silence") << false;
    }
    void receptionOnAPseudoTerminal() {
        QFETCH(bool, iso);
        QTemporaryDir dir;
        Pty pty;
        TLigne ligne;
        ligne.setVeille(TLigne::Veille::SurLaLigne);
        ligne.setSilence(0.3);
        configure(ligne, [&](TConfigLigne& config) {
            config.PortDevices[1] = pty.slavePath();
            config.format = iso ? TConfigLigne::Format::Iso : TConfigLigne::Format::Binaire;
        });
        ligne.link().setCheminTemp(dir.filePath("Tarvel.tmp"));
        Journal journal(ligne);
        QVERIFY(ligne.Ouvrir());
        QVERIFY(ligne.Recevoir());
        QCOMPARE(journal.states.last(), TEtatLigne::Arme);
        // Slept on: nothing polls an armed line that brings nothing.
        QVERIFY(!ligne.poll().isActive());
        QTest::qWait(50);
        const QDateTime punched = QDateTime::currentDateTimeUtc();

        const QByteArray text = program("O2000", 20);
        pty.write(iso ? text + DC3 : text);
        QTRY_COMPARE_WITH_TIMEOUT(journal.issues.size(), 1, 10000);

        QCOMPARE(journal.states, (QList<TEtatLigne>{TEtatLigne::Repos, TEtatLigne::Arme,
                                                    TEtatLigne::Reception, TEtatLigne::Repos}));
        const TIssue& issue = journal.issues.first();
        QVERIFY(issue.fait());
        QCOMPARE(issue.sens, TIssue::Sens::Reception);
        QCOMPARE(issue.programme, QString("O2000"));
        QCOMPARE(issue.machine, TLigne::MachineParDefaut(pty.slavePath()));
        QVERIFY(issue.debut >= punched.addMSecs(-1));
        QVERIFY(!ligne.poll().isActive());
        ligne.link().Conserver();
    }

    // A lost line is said once and opened again every 2 s until it is back;
    // its user arms it again, and the state follows.
    void lostLineIsOpenedAgain() {
        QTemporaryDir dir;
        auto pty = std::make_unique<Pty>();
        const QString device = dir.filePath("ttyCNC");
        QVERIFY(QFile::link(pty->slavePath(), device));
        TLigne ligne;
        ligne.setVeille(TLigne::Veille::SurLaLigne);
        ligne.setReouverture(true);
        configure(ligne, [&](TConfigLigne& config) { config.PortDevices[1] = device; });
        ligne.link().setCheminTemp(dir.filePath("Tarvel.tmp"));
        QObject::connect(&ligne, &TLigne::rouverte, [&] { ligne.Recevoir(); });
        Journal journal(ligne);
        QSignalSpy lost(&ligne, &TLigne::perdue);
        QSignalSpy back(&ligne, &TLigne::tenue);
        QVERIFY(ligne.Ouvrir());
        QVERIFY(ligne.Recevoir());

        pty->closeMaster();
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
        QCOMPARE(lost.first().at(0).toString(), device);
        QVERIFY(lost.first().at(1).toBool());
        QCOMPARE(journal.states.last(), TEtatLigne::LignePerdue);
        QVERIFY(!journal.last.cause.isEmpty());
        QVERIFY(!journal.last.portOuvert);

        pty = std::make_unique<Pty>();
        QFile::remove(device);
        QVERIFY(QFile::link(pty->slavePath(), device));
        QTRY_COMPARE_WITH_TIMEOUT(back.size(), 1, 10000);
        QTRY_COMPARE(journal.states.last(), TEtatLigne::Arme);
        QVERIFY(journal.states.contains(TEtatLigne::Reouverture));
        QVERIFY(journal.last.portOuvert);
        QVERIFY(journal.last.cause.isEmpty());
        // The reception it armed takes a program.
        pty->write(program("O3000", 2) + DC3);
        QTRY_COMPARE_WITH_TIMEOUT(journal.issues.size(), 2, 10000);
        QCOMPARE(journal.issues.last().programme, QString("O3000"));
        ligne.link().Conserver();
    }

    // A line setting chosen during a reception waits for its end: the
    // reception keeps its speed and RTS, and the next transfer has the new.
    void settingDuringAReceptionWaitsForItsEnd() {
        QTemporaryDir dir;
        SimulatedPort port;
        TLigne ligne;
        onSimulatedLine(ligne, port, 9600);
        ligne.link().setCheminTemp(dir.filePath("Tarvel.tmp"));
        Journal journal(ligne);
        QVERIFY(ligne.Ouvrir());
        QVERIFY(ligne.Recevoir());
        QVERIFY(port.rts());

        TConfigLigne faster = ligne.configVoulue();
        faster.Vitesse = 4800;
        faster.BitsStop = 2;
        QVERIFY(!ligne.Configurer(faster));
        QVERIFY(ligne.configEnAttente());
        QVERIFY(port.rts());
        QCOMPARE(port.state().baud, 9600);
        QCOMPARE(ligne.link().config().Vitesse, 9600);

        port.feed(program("O4000", 3) + DC3);
        QTRY_COMPARE_WITH_TIMEOUT(journal.issues.size(), 1, 10000);
        QCOMPARE(journal.issues.first().ligne.Vitesse, 9600);
        QCOMPARE(journal.issues.first().ligne.BitsStop, 1);
        QVERIFY(!ligne.configEnAttente());
        QCOMPARE(port.state().baud, 4800);
        QCOMPARE(port.state().stopBits, 2);
        QVERIFY(!port.rts());
        ligne.link().Conserver();
    }

    // Without a name of its own a machine is this host and its port.
    void defaultMachineName_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("port");
        QTest::newRow("device") << "/dev/ttyUSB7"
                                << "ttyUSB7";
        QTest::newRow("network line") << "tcp://dnc-box:4001"
                                      << "dnc-box:4001";
    }
    void defaultMachineName() {
        QFETCH(QString, device);
        QFETCH(QString, port);
        QCOMPARE(TLigne::MachineParDefaut(device), QSysInfo::machineHostName() + ':' + port);
    }
};

TARVELON_TEST_MAIN(TestLigne)
#include "test_ligne.moc"
