// The link on its own: no window and no display, only the core application,
// a port and the poll.
#include "platform/PosixSerialDevice.h"
#include "tests/support/Engine.h"
#include "tests/support/Pty.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/Transfers.h"

#include <QCoreApplication>
#include <QTest>
#include <algorithm>

namespace {

constexpr char DC3 = 0x13;

bool endShown(const Engine& engine) {
    return !engine.status.isEmpty() && engine.status.last() == "Fin de Transfert !";
}

} // namespace

class LinkTest : public QObject {
    Q_OBJECT

private slots:
    void bytesOnTheLine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("lastLoad");

        QTest::newRow("ISO: a DC3 fifth of ten ends the program") << "p.iso" << 7
                                                                  << QByteArray("ABCD\x13"
                                                                                "FGHIJ")
                                                                  << QByteArray("ABCD\x13") << 10;
        QTest::newRow("ISO: a file ending in DC3 gets no second one")
            << "p.iso" << 7 << QByteArray("ABC\x13") << QByteArray("ABC\x13") << 4;
        QTest::newRow("ISO: 4096 bytes in one load")
            << "p.iso" << 7 << letters(4096) << letters(4096) + DC3 << 4096;
        QTest::newRow("ISO: 4097 bytes in two loads")
            << "p.iso" << 7 << letters(4097) << letters(4097) + DC3 << 1;
        QByteArray dc3At100 = letters(5000);
        dc3At100[99] = DC3;
        // The DC3 drops the rest of its load; the next load goes on.
        QTest::newRow("ISO: DC3 at 100 of 5000")
            << "p.iso" << 7 << dc3At100 << dc3At100.left(100) + dc3At100.mid(4096) + DC3 << 904;
        QByteArray accents = letters(3000);
        accents[0] = char(0xE9);
        accents[2999] = char(0xFF);
        QByteArray blanks = accents;
        blanks[0] = ' ';
        blanks[2999] = ' ';
        QTest::newRow("ISO: 0x80 and above go as blanks")
            << "p.iso" << 7 << accents << blanks + DC3 << 3000;
        QByteArray raw = dc3At100;
        raw[200] = char(0xE9);
        raw[300] = 0;
        QTest::newRow("binary: every byte as it is") << "p.bin" << 8 << raw << raw << 904;
    }
    void bytesOnTheLine() {
        QFETCH(QString, name);
        QFETCH(int, bits);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, line);
        QFETCH(int, lastLoad);
        Pty pty;
        Engine engine(bits, &platform::PosixSerialDevice::open, pty.slavePath());

        QCOMPARE(engine.send(name, file).Resultat, TDebutEnvoi::Issue::Envoi);
        QVERIFY(engine.until([&] { return endShown(engine); }));
        QCOMPARE(pty.readExactly(line.size() + 1, 300), line);
        QCOMPARE(engine.link.NbLus, lastLoad);
        QCOMPARE(engine.link.Transfert, TLink::Etat::Repos);
        QCOMPARE(engine.ended, 1);
    }

    void ctsOffHoldsTheSendUntilItComesOn() {
        SimulatedPort port;
        port.cts = false;
        Engine engine(7, port.opener());

        engine.send("p.iso", letters(100));
        engine.cts.clear();
        engine.ticks(3);
        QVERIFY(!engine.cts.contains(true));
        QCOMPARE(engine.link.Reste, 100); // nothing loaded
        QVERIFY(port.sentBytes().isEmpty());

        port.cts = true;
        QVERIFY(engine.until([&] { return endShown(engine); }));
        QCOMPARE(port.sentBytes(), letters(100) + DC3);
    }

    void ctsDroppingMidLoadLosesAndDoublesNothing() {
        SimulatedPort port;
        port.ctsOffAfter = 1000;
        Engine engine(8, port.opener());

        const QByteArray file = letters(3000);
        engine.send("p.bin", file);
        QVERIFY(engine.until([&] { return port.sentBytes().size() == 1000; }));
        engine.ticks(3); // the pump tries the refused bytes again meanwhile
        QCOMPARE(port.sentBytes().size(), 1000);

        port.cts = true;
        QVERIFY(engine.until([&] { return endShown(engine); }));
        QCOMPARE(port.sentBytes(), file);
    }

    void refusedClosingDc3IsNotRetried() {
        SimulatedPort port;
        port.ctsOffAfter = 3;
        Engine engine(7, port.opener());

        engine.send("p.iso", "ABC");
        QVERIFY(engine.until([&] { return endShown(engine); }));
        port.cts = true;
        engine.ticks(3);
        QCOMPARE(port.sentBytes(), QByteArray("ABC"));
    }

    void closingDc3WaitsForALineStillBusy() {
        // A slow line with room for one byte at a time: the DC3 comes while
        // the last data byte still waits, with CTS on all along.
        SimulatedPort port;
        port.drainRate = 4;
        port.bufferSize = 1;
        Engine engine(7, port.opener());

        engine.send("p.iso", "ABC");
        QVERIFY(engine.until([&] { return endShown(engine); }));
        QCOMPARE(port.sentBytes(), QByteArray("ABC\x13"));
    }

    void endIsShownWhenTheLastByteHasLeft() {
        SimulatedPort port;
        port.drainRate = 40; // the queue of 11 bytes takes about three ticks
        Engine engine(7, port.opener());
        QList<int64_t> queuedAtEnd;
        bool waited = false;
        connect(&engine.link, &TLink::statusText, &engine, [&](const QString& text) {
            if (text == "Fin de Transfert !")
                queuedAtEnd << port.queued();
            waited = waited || (text == "0 Octets" && port.queued() > 0);
        });

        engine.send("p.iso", "ABCDEFGHIJ");
        QVERIFY(engine.until([&] { return endShown(engine); }));
        QCOMPARE(port.sentBytes(), QByteArray("ABCDEFGHIJ\x13"));
        QVERIFY(std::all_of(queuedAtEnd.begin(), queuedAtEnd.end(),
                            [](int64_t queued) { return queued == 0; }));
        QVERIFY(waited);
        QVERIFY(!port.rts());
    }

    void theNextLoadFollowsTheLastByteOfALoad() {
        // A real UART holds a fraction of a second: if the next piece of the
        // file waited for a tick, the line would stand idle meanwhile.
        SimulatedPort port;
        Engine engine(8, port.opener());
        const QByteArray file = letters(4097);

        engine.send("p.bin", file);
        QVERIFY(engine.until([&] { return engine.link.Reste == 1; }));
        engine.poll.stop();
        QTRY_COMPARE(port.sentBytes(), file);
    }

    // At 9600 baud the line may hold 0.3 s of characters: 288 bytes. The
    // device would take its whole buffer; the link must not give it more.
    void theOutputQueueIsBoundedAndCancelEmptiesIt() {
        SimulatedPort port;
        port.drainRate = 600; // slower than the line: the queue fills
        Engine engine(8, port.opener());
        QCOMPARE(engine.link.Vitesse, 9600);

        const QByteArray file = letters(20000);
        engine.send("p.bin", file);
        int64_t longest = 0;
        QVERIFY(engine.until([&] {
            longest = std::max(longest, port.queued());
            return port.sentBytes().size() >= 600;
        }));
        QVERIFY2(longest <= 288, qPrintable(QString("%1 bytes queued").arg(longest)));
        QVERIFY(longest >= 200); // the queue was kept full, not drip-fed

        engine.link.Annuler();
        QCOMPARE(port.queued(), 0);
        const QByteArray line = port.sentBytes();
        engine.ticks(3);
        QCOMPARE(port.sentBytes(), line);
        QVERIFY(file.startsWith(line));
        QVERIFY(!port.rts());
        QCOMPARE(engine.link.Transfert, TLink::Etat::Repos);
    }

    void twoDc3InOneReadOfferOneSave() {
        SimulatedPort port;
        Engine engine(7, port.opener());
        engine.saveAs = engine.dir.filePath("two.iso");

        QVERIFY(engine.link.Reception());
        port.feed("N1\x13N2\x13");
        QVERIFY(engine.until([&] { return engine.link.Transfert == TLink::Etat::Repos; }));
        engine.ticks(3);
        QCOMPARE(engine.saveOffers, 1);
        QCOMPARE(contents(engine.saveAs), QByteArray("N1\x13N2\x13"));
        QVERIFY(engine.messages.isEmpty());
    }

    void dc3FollowedByMoreBytesDoesNotEnd() {
        SimulatedPort port;
        Engine engine(7, port.opener());

        QVERIFY(engine.link.Reception());
        port.feed("AB\x13");
        QTRY_COMPARE(engine.link.Total, 3);
        port.feed("CD"); // before the next tick finds the line silent
        QTRY_COMPARE(engine.link.Total, 5);
        engine.ticks(3);
        QCOMPARE(engine.link.Transfert, TLink::Etat::Reception);
        QCOMPARE(engine.saveOffers, 0);
    }

    void waitingBytesBound_data() {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<bool>("overflow");
        QTest::newRow("4095 waiting are stored") << 4095 << false;
        QTest::newRow("4096 waiting overflow") << 4096 << true;
    }
    void waitingBytesBound() {
        QFETCH(int, waiting);
        QFETCH(bool, overflow);
        SimulatedPort port;
        Engine engine(8, port.opener());
        const QByteArray first = "0123456789";
        const QByteArray burst(waiting, 'x');

        QVERIFY(engine.link.Reception());
        port.feed(first);
        QTRY_COMPARE(engine.link.Total, first.size());
        port.feed(burst);
        if (overflow) {
            QVERIFY(engine.until([&] { return engine.link.Transfert == TLink::Etat::Repos; }));
            QCOMPARE(engine.messages, QStringList{"Erreur Buffer full!"});
            QCOMPARE(engine.saveOffers, 1);
            QCOMPARE(contents(engine.link.CheminTemp), first);
        } else {
            QTRY_COMPARE(engine.link.Total, first.size() + waiting);
            QVERIFY(engine.messages.isEmpty());
            QCOMPARE(contents(engine.link.CheminTemp), first + burst);
        }
    }

    void progressMaximumDoublesPastIt() {
        SimulatedPort port;
        Engine engine(8, port.opener());

        QVERIFY(engine.link.Reception());
        QCOMPARE(engine.maximum, 16000);
        for (int total = 4000; total <= 16000; total += 4000) {
            port.feed(QByteArray(4000, 'x'));
            QTRY_COMPARE(engine.link.Total, total);
        }
        QCOMPARE(engine.maximum, 16000);
        QCOMPARE(engine.position, 16000);
        port.feed("x");
        QTRY_COMPARE(engine.link.Total, 16001);
        QCOMPARE(engine.maximum, 32002);
    }
};

QTEST_GUILESS_MAIN(LinkTest)
#include "test_link.moc"
