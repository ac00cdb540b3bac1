// A send reads a source: a restart puts its preamble, then its file from an
// offset, on the line under the control's DC3 and DC1 as any send, and
// counts its progress in the file from that offset. A cancelled send counts
// what the control received.
#include "platform/PosixSerialDevice.h"
#include "tests/support/Engine.h"
#include "tests/support/FanucReader.h"
#include "tests/support/Pty.h"
#include "tests/support/Received.h"
#include "tests/support/Transfers.h"

#include <QTest>

namespace {

constexpr char DC1 = 0x11;
constexpr char DC3 = 0x13;

void setLine(Engine& engine, platform::FlowControl flow, int speed, bool waitXon) {
    engine.configure([&](TConfigLigne& c) {
        c.Flux = flow;
        c.Vitesse = speed;
        c.AttenteXon = waitXon;
    });
}

const QByteArray kPreamble = "%\nO0001 (RESTART AT N400)\nG21 (UNITS)\nG17 G90 G94 (PLANE, "
                             "ABSOLUTE, FEED PER MINUTE)\nG40 G49 G80\nG54 (WORK OFFSET)\n";

} // namespace

Q_DECLARE_METATYPE(TDebutEnvoi::Issue)
Q_DECLARE_METATYPE(platform::FlowControl)

class SendSourceTest : public QObject {
    Q_OBJECT

private slots:
    void aRestartSendsItsPreambleThenTheFileFromItsOffset_data() {
        QTest::addColumn<QByteArray>("preamble");
        QTest::addColumn<QByteArray>("block"); // the block the file is taken up at; "": its end
        QTest::newRow("from a block in the middle") << kPreamble << QByteArray("N400 ");
        QTest::newRow("from the first block") << kPreamble << QByteArray("%\n");
        QTest::newRow("the preamble alone, at the file's end") << kPreamble << QByteArray();
        QTest::newRow("no preamble, from a block") << QByteArray() << QByteArray("N2000 ");
    }
    // Under XON/XOFF over a pseudo-terminal, waiting for the control's DC1
    // and held once by its DC3: exactly the preamble, the file's tail and the
    // closing DC3 reach the control, and the progress starts at the offset.
    void aRestartSendsItsPreambleThenTheFileFromItsOffset() {
        QFETCH(QByteArray, preamble);
        QFETCH(QByteArray, block);
        Pty pty;
        Engine engine(7, &platform::PosixSerialDevice::open, pty.slavePath());
        setLine(engine, platform::FlowControl::Software, 38400, true);
        Received control{pty, {}};
        const QByteArray file = programText(12000);
        const qsizetype offset = block.isEmpty() ? file.size() : file.indexOf(block);
        QVERIFY(offset >= 0);
        const QByteArray line = preamble + file.mid(offset) + DC3;

        const TDebutEnvoi debut = engine.ligne.Envoyer(
            TSource::Reprise(engine.file("O0001.iso", file), preamble, offset));
        QCOMPARE(debut.Resultat, TDebutEnvoi::Issue::Envoi);
        engine.ticks(2);
        QCOMPARE(control.take(), 0);
        QCOMPARE(engine.link.phaseEnvoi(), TEnvoi::Phase::AttenteDc1);
        QCOMPARE(engine.ligne.etatDirect().etat, TEtatLigne::AttenteDc1);
        // Counted in the file from the offset: done up to it, the rest to go.
        QCOMPARE(engine.link.avancement().faits, offset);
        QCOMPARE(engine.link.avancement().annonces, file.size());
        QCOMPARE(engine.maximum, file.size());
        QCOMPARE(engine.position, file.size() - offset);
        QCOMPARE(engine.ligne.etatDirect().blocs, file.left(offset).count('\n'));

        QVERIFY(pty.write(QByteArray(1, DC1)));
        // The count never goes back, nor below the offset, while the preamble goes.
        int64_t least = offset;
        bool backwards = false;
        const auto follow = [&] {
            const int64_t faits = engine.sent();
            backwards = backwards || faits < least;
            least = faits;
        };
        if (line.size() > 2000) {
            QVERIFY(spin([&] {
                follow();
                return control.take() >= 1000;
            }));
            QVERIFY(pty.write(QByteArray(1, DC3)));
            QVERIFY(spin([&] { return engine.link.phaseEnvoi() == TEnvoi::Phase::Xoff; }));
            const qsizetype held = control.take();
            engine.ticks(3);
            QVERIFY2(control.take() - held <= FanucReader::kAllowedAfterDc3,
                     qPrintable(QString("%1 bytes after the DC3").arg(control.take() - held)));
            QCOMPARE(engine.ligne.etatDirect().etat, TEtatLigne::PauseXoff);
            QVERIFY(pty.write(QByteArray(1, DC1)));
        }
        QVERIFY(engine.until([&] {
            control.take();
            follow();
            return engine.ended > 0;
        }));
        QVERIFY(!backwards);
        QCOMPARE(control.all(line.size()), line);

        QCOMPARE(engine.issues.size(), 1);
        const TIssue& issue = engine.issues.first();
        QVERIFY2(issue.fait(), qPrintable(issue.raison));
        QCOMPARE(issue.annonces, file.size());
        QCOMPARE(issue.faits, file.size());
        QCOMPARE(engine.position, int64_t(0));
        QCOMPARE(engine.ligne.etatDirect().blocs, file.count('\n'));
    }

    // A restart the file cannot hold is refused before anything goes out,
    // saying why; one with nothing to send sends nothing.
    void aRestartOutsideItsFileIsRefused_data() {
        QTest::addColumn<QByteArray>("preamble");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<TDebutEnvoi::Issue>("issue");
        QTest::addColumn<QString>("message");
        QTest::newRow("past the end")
            << kPreamble << qint64(5001) << TDebutEnvoi::Issue::Erreur
            << QString("Impossible de reprendre le fichier %1 à l'octet 5001 : il en a 5000");
        QTest::newRow("before the start") << kPreamble << qint64(-1) << TDebutEnvoi::Issue::Erreur
                                          << QString("Impossible de reprendre le fichier %1 à "
                                                     "l'octet -1 : il en a 5000");
        QTest::newRow("nothing to send")
            << QByteArray() << qint64(5000) << TDebutEnvoi::Issue::Vide << QString();
    }
    void aRestartOutsideItsFileIsRefused() {
        QFETCH(QByteArray, preamble);
        QFETCH(qint64, offset);
        QFETCH(TDebutEnvoi::Issue, issue);
        QFETCH(QString, message);
        Pty pty;
        Engine engine(7, &platform::PosixSerialDevice::open, pty.slavePath());
        const QString path = engine.file("O0001.iso", programText(5000));

        const TDebutEnvoi debut = engine.ligne.Envoyer(TSource::Reprise(path, preamble, offset));
        QCOMPARE(debut.Resultat, issue);
        QCOMPARE(debut.Message, message.isEmpty() ? message : message.arg(path));
        QCOMPARE(engine.link.etat(), TLink::Etat::Repos);
        engine.ticks(2);
        QVERIFY(pty.read(100).isEmpty());
        QVERIFY(engine.issues.isEmpty());
    }

    void aCancelCountsWhatTheControlReceived_data() {
        QTest::addColumn<platform::FlowControl>("flow");
        QTest::newRow("xonxoff") << platform::FlowControl::Software;
        QTest::newRow("none") << platform::FlowControl::None;
    }
    // Paced by the line's rate, a send has bytes in flight by the pace's
    // reckoning that a pseudo-terminal has long delivered: the count is what
    // the control read, not that less what the pace thinks still on its way;
    // and as the device cannot say what it holds, the count says "about".
    void aCancelCountsWhatTheControlReceived() {
        QFETCH(platform::FlowControl, flow);
        Pty pty;
        Engine engine(8, &platform::PosixSerialDevice::open, pty.slavePath());
        setLine(engine, flow, 9600, false);
        Received control{pty, {}};
        const QByteArray file = letters(30000);

        engine.send("p.bin", file);
        // Cancelled with nothing run in between: the control has read all
        // the port was handed so far.
        QVERIFY(spin([&] { return control.take() >= 1500 && control.take() == engine.sent(); }));
        engine.link.Annuler();

        QCOMPARE(engine.issues.size(), 1);
        const TIssue& issue = engine.issues.first();
        QCOMPARE(issue.resultat, TIssue::Resultat::Annule);
        QCOMPARE(control.all(issue.faits), file.left(issue.faits));
        QVERIFY(issue.approche);
        QCOMPARE(issue.raison,
                 QString("envoi arrêté après environ %1 octets sur 30000").arg(issue.faits));
    }
};

QTEST_GUILESS_MAIN(SendSourceTest)
#include "test_send_source.moc"
