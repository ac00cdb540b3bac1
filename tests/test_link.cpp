// The link on its own: no window and no display, only the core application,
// a port and the poll.
#include "platform/File.h"
#include "platform/PosixSerialDevice.h"
#include "tests/support/Engine.h"
#include "tests/support/Pty.h"
#include "tests/support/SaveObstacles.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/Transfers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char DC3 = 0x13;

bool endShown(const Engine& engine) {
    return !engine.status.isEmpty() && engine.status.last() == "Fin de Transfert !";
}

} // namespace

class LinkTest : public QObject {
    Q_OBJECT

    QTemporaryDir cache_;

private slots:
    void bytesOnTheLine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("closingDc3"); // the line's last DC3 is the send's own

        QTest::newRow("ISO: a DC3 fifth of ten ends the program")
            << "p.iso" << 7
            << QByteArray("ABCD\x13"
                          "FGHIJ")
            << QByteArray("ABCD\x13") << false;
        QTest::newRow("ISO: a file ending in DC3 gets no second one")
            << "p.iso" << 7 << QByteArray("ABC\x13") << QByteArray("ABC\x13") << false;
        QTest::newRow("ISO: 4096 bytes in one load")
            << "p.iso" << 7 << letters(4096) << letters(4096) + DC3 << true;
        QTest::newRow("ISO: 4097 bytes in two loads")
            << "p.iso" << 7 << letters(4097) << letters(4097) + DC3 << true;
        QByteArray dc3At100 = letters(5000);
        dc3At100[99] = DC3;
        // The DC3 drops the rest of its load; the next load goes on.
        QTest::newRow("ISO: DC3 at 100 of 5000")
            << "p.iso" << 7 << dc3At100 << dc3At100.left(100) + dc3At100.mid(4096) + DC3 << true;
        QByteArray accents = letters(3000);
        accents[0] = char(0xE9);
        accents[2999] = char(0xFF);
        QByteArray blanks = accents;
        blanks[0] = ' ';
        blanks[2999] = ' ';
        QTest::newRow("ISO: 0x80 and above go as blanks")
            << "p.iso" << 7 << accents << blanks + DC3 << true;
        QByteArray raw = dc3At100;
        raw[200] = char(0xE9);
        raw[300] = 0;
        QTest::newRow("binary: every byte as it is") << "p.bin" << 8 << raw << raw << false;
    }
    void bytesOnTheLine() {
        QFETCH(QString, name);
        QFETCH(int, bits);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, line);
        QFETCH(bool, closingDc3);
        Pty pty;
        Engine engine(bits, &platform::PosixSerialDevice::open, pty.slavePath());

        QCOMPARE(engine.send(name, file).Resultat, TDebutEnvoi::Issue::Envoi);
        QVERIFY(engine.until([&] { return endShown(engine); }));
        QCOMPARE(pty.readExactly(line.size() + 1, 300), line);
        QCOMPARE(engine.link.etat(), TLink::Etat::Repos);
        QVERIFY(engine.link.finEnvoi());
        // The count is of the file's bytes the port took: neither the bytes
        // a DC3 dropped nor the closing DC3.
        QCOMPARE(engine.issues.size(), 1);
        const TIssue& issue = engine.issues.first();
        QCOMPARE(issue.sens, TIssue::Sens::Envoi);
        QCOMPARE(issue.resultat, TIssue::Resultat::Fait);
        QCOMPARE(issue.annonces, file.size());
        QCOMPARE(issue.faits, line.size() - (closingDc3 ? 1 : 0));
        QCOMPARE(issue.fichier, engine.dir.filePath(name));
        QVERIFY(issue.raison.isEmpty());
        QVERIFY(engine.messages.isEmpty());
    }

    void ctsOffHoldsTheSendUntilItComesOn() {
        SimulatedPort port;
        port.cts = false;
        Engine engine(7, port.opener());

        engine.send("p.iso", letters(100));
        engine.cts.clear();
        engine.ticks(3);
        QVERIFY(!engine.cts.contains(true));
        QCOMPARE(engine.link.avancement().faits, 0);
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
        engine.ticks(1); // the tick loads the first 4096 bytes
        engine.poll.stop();
        QVERIFY(port.sentBytes().size() < file.size());
        QTRY_COMPARE(port.sentBytes(), file);
    }

    // At 9600 baud the line may hold 0.3 s of characters: 288 bytes. The
    // device would take its whole buffer; the link must not give it more.
    void theOutputQueueIsBoundedAndCancelEmptiesIt() {
        SimulatedPort port;
        port.drainRate = 600; // slower than the line: the queue fills
        Engine engine(8, port.opener());
        QCOMPARE(engine.link.config().Vitesse, 9600);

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
        QCOMPARE(engine.link.etat(), TLink::Etat::Repos);
        QVERIFY(!engine.link.finEnvoi());

        // The count is of what reached the controller: the bytes the cancel
        // dropped from the queue never left.
        QCOMPARE(engine.issues.size(), 1);
        const TIssue& issue = engine.issues.first();
        QCOMPARE(issue.resultat, TIssue::Resultat::Annule);
        QCOMPARE(issue.annonces, file.size());
        QCOMPARE(issue.faits, line.size());
        QVERIFY2(
            issue.raison.contains(QString("%1 octets sur %2").arg(line.size()).arg(file.size())),
            qPrintable(issue.raison));
        QVERIFY(engine.messages.isEmpty()); // the operator knows he cancelled
    }

    void twoDc3InOneReadOfferOneSave() {
        SimulatedPort port;
        Engine engine(7, port.opener());
        engine.saveAs = engine.dir.filePath("two.iso");

        QVERIFY(engine.link.Reception());
        port.feed("N1\x13N2\x13");
        QVERIFY(engine.until([&] { return engine.link.etat() == TLink::Etat::Repos; }));
        engine.ticks(3);
        QCOMPARE(engine.saveOffers, 1);
        QCOMPARE(engine.issues.size(), 1);
        QCOMPARE(engine.issues.first().resultat, TIssue::Resultat::Fait);
        QCOMPARE(engine.issues.first().faits, 6);
        QCOMPARE(contents(engine.saveAs), QByteArray("N1\x13N2\x13"));
        QVERIFY(engine.messages.isEmpty());
    }

    void dc3FollowedByMoreBytesDoesNotEnd() {
        SimulatedPort port;
        Engine engine(7, port.opener());

        QVERIFY(engine.link.Reception());
        port.feed("AB\x13");
        QTRY_COMPARE(engine.link.avancement().faits, 3);
        port.feed("CD"); // before the next tick finds the line silent
        QTRY_COMPARE(engine.link.avancement().faits, 5);
        engine.ticks(3);
        QCOMPARE(engine.link.etat(), TLink::Etat::Reception);
        QVERIFY(engine.issues.isEmpty());
        QCOMPARE(engine.saveOffers, 0);
    }

    void waitingBytesBound_data() {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("overflowMessage"); // empty: no overflow
        QTest::newRow("4095 waiting are stored") << 4095 << 1 << QString();
        QTest::newRow("4096 waiting overflow") << 4096 << 1 << "Erreur Buffer full!";
        QTest::newRow("4096 waiting overflow, English") << 4096 << 2 << "Error: buffer full!";
    }
    void waitingBytesBound() {
        QFETCH(int, waiting);
        QFETCH(int, langue);
        QFETCH(QString, overflowMessage);
        const bool overflow = !overflowMessage.isEmpty();
        SimulatedPort port;
        Engine engine(8, port.opener());
        engine.link.setLangue(langue);
        const QByteArray first = "0123456789";
        const QByteArray burst(waiting, 'x');

        QVERIFY(engine.link.Reception());
        port.feed(first);
        QTRY_COMPARE(engine.link.avancement().faits, first.size());
        port.feed(burst);
        if (overflow) {
            QVERIFY(engine.until([&] { return engine.link.etat() == TLink::Etat::Repos; }));
            QCOMPARE(engine.messages, QStringList{overflowMessage});
            QCOMPARE(engine.saveOffers, 1);
            QCOMPARE(engine.issues.size(), 1);
            QCOMPARE(engine.issues.first().resultat, TIssue::Resultat::Debordement);
            QCOMPARE(engine.issues.first().faits, first.size());
            QVERIFY(!port.rts());
            QCOMPARE(contents(engine.link.cheminTemp()), first);
        } else {
            QTRY_COMPARE(engine.link.avancement().faits, first.size() + waiting);
            QVERIFY(engine.messages.isEmpty());
            QCOMPARE(contents(engine.link.cheminTemp()), first + burst);
        }
    }

    void progressMaximumDoublesPastIt() {
        SimulatedPort port;
        Engine engine(8, port.opener());

        QVERIFY(engine.link.Reception());
        QCOMPARE(engine.maximum, 16000);
        for (int total = 4000; total <= 16000; total += 4000) {
            port.feed(QByteArray(4000, 'x'));
            QTRY_COMPARE(engine.link.avancement().faits, total);
        }
        QCOMPARE(engine.maximum, 16000);
        QCOMPARE(engine.position, 16000);
        port.feed("x");
        QTRY_COMPARE(engine.link.avancement().faits, 16001);
        QCOMPARE(engine.maximum, 32002);
    }

    // However a reception ends, the line is idle with RTS low before the
    // save is offered, the outcome counts what was stored, and the saved
    // program is all of it.
    void aReceptionEndsBeforeItsSaveIsOffered_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("end");
        QTest::addColumn<TIssue::Resultat>("resultat");
        QTest::newRow("ISO: DC3 then silence") << 7 << "dc3" << TIssue::Resultat::Fait;
        QTest::newRow("binary: stopped by the operator") << 8 << "stop" << TIssue::Resultat::Fait;
        QTest::newRow("ISO: cancelled") << 7 << "cancel" << TIssue::Resultat::Annule;
        QTest::newRow("binary: line lost") << 8 << "lost" << TIssue::Resultat::LignePerdue;
    }
    void aReceptionEndsBeforeItsSaveIsOffered() {
        QFETCH(int, bits);
        QFETCH(QString, end);
        QFETCH(TIssue::Resultat, resultat);
        SimulatedPort port;
        Engine engine(bits, port.opener());
        QSignalSpy lost(&engine.link, &TLink::portLost);
        engine.saveAs = engine.dir.filePath("O1.nc");
        bool rtsAtSave = true;
        TLink::Etat etatAtSave = TLink::Etat::Reception;
        engine.beforeSave = [&] {
            rtsAtSave = port.rts();
            etatAtSave = engine.link.etat();
        };
        // Two reads: nothing of the first is forgotten.
        const QByteArray first = "%\nO1\n" + letters(3000);
        const QByteArray last = end == "dc3" ? QByteArray("\nM30\n\x13") : QByteArray("\nM30\n");
        const QByteArray program = first + last;

        QVERIFY(engine.link.Reception());
        QVERIFY(port.rts());
        port.feed(first);
        QTRY_COMPARE(engine.link.avancement().faits, first.size());
        port.feed(last);
        QTRY_COMPARE(engine.link.avancement().faits, program.size());
        if (end == "stop")
            engine.link.Terminer();
        else if (end == "cancel")
            engine.link.Annuler();
        else if (end == "lost")
            port.vanished = true;
        QVERIFY(engine.until([&] { return !engine.issues.isEmpty(); }));

        QCOMPARE(engine.saveOffers, 1);
        QVERIFY(!rtsAtSave);
        QCOMPARE(etatAtSave, TLink::Etat::Repos);
        QCOMPARE(contents(engine.saveAs), program);
        QVERIFY(!engine.link.nonEnregistre());
        QCOMPARE(engine.issues.size(), 1);
        const TIssue& issue = engine.issues.first();
        QCOMPARE(issue.sens, TIssue::Sens::Reception);
        QCOMPARE(issue.resultat, resultat);
        QCOMPARE(issue.annonces, -1);
        QCOMPARE(issue.faits, program.size());
        QCOMPARE(issue.fichier, engine.link.fichierTemp());
        QCOMPARE(issue.peripherique, QString("COM1"));
        QCOMPARE(lost.size(), end == "lost" ? 1 : 0);
        QCOMPARE(engine.link.portOuvert(), end != "lost");
        if (resultat == TIssue::Resultat::LignePerdue) {
            // Said once, naming the device and the count.
            QCOMPARE(engine.messages.size(), 1);
            QVERIFY2(engine.messages.first().startsWith("Ligne perdue sur COM1 (No such device)") &&
                         engine.messages.first().contains(QString::number(program.size())),
                     qPrintable(engine.messages.first()));
        } else {
            QVERIFY(engine.messages.isEmpty());
            QVERIFY(issue.raison.isEmpty() == (resultat == TIssue::Resultat::Fait));
        }
    }

    // The line fails under a send: it ends at once, counting what the device
    // took, and nothing more is written to the dead port.
    void aLineLostUnderASendEndsIt() {
        SimulatedPort port;
        port.drainRate = 2000;
        Engine engine(8, port.opener());
        QSignalSpy lost(&engine.link, &TLink::portLost);
        const QByteArray file = letters(20000);

        engine.send("p.bin", file);
        QVERIFY(engine.until([&] { return port.sentBytes().size() >= 1000; }));
        port.vanished = true;
        const int64_t taken = port.taken();
        QVERIFY(engine.until([&] { return !engine.issues.isEmpty(); }));

        QCOMPARE(engine.link.etat(), TLink::Etat::Repos);
        QVERIFY(!engine.link.finEnvoi());
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost.first().first().toString(), QString("COM1"));
        QVERIFY(!engine.link.portOuvert());
        QCOMPARE(port.taken(), taken);
        QCOMPARE(engine.issues.size(), 1);
        const TIssue& issue = engine.issues.first();
        QCOMPARE(issue.sens, TIssue::Sens::Envoi);
        QCOMPARE(issue.resultat, TIssue::Resultat::LignePerdue);
        QCOMPARE(issue.annonces, file.size());
        QCOMPARE(issue.faits, taken);
        QCOMPARE(engine.messages,
                 QStringList{QString("Ligne perdue sur COM1 (No such device) : envoi arrêté après "
                                     "%1 octets sur 20000 remis au port.")
                                 .arg(taken)});
        QCOMPARE(engine.saveOffers, 0);
    }

    // --- Nothing lost -------------------------------------------------------

    void initTestCase() {
        // Receptions that cannot use their starting folder go to the cache.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_.path()));
    }

    // Two windows started in one folder: the second finds Tarvel.tmp held by
    // the first and receives into a file of its own, even while the first
    // operator is still choosing where to save; each saves its own program.
    void twoReceptionsInOneFolderKeepTheirPrograms() {
        SimulatedPort portA, portB;
        Engine a(7, portA.opener());
        Engine b(7, portB.opener());
        b.link.setCheminTemp(a.link.cheminTemp());
        a.saveAs = a.dir.filePath("O1000.iso");
        b.saveAs = a.dir.filePath("O2000.iso");
        const QByteArray o1000 = "%\nO1000\nM30\n\x13";
        const QByteArray o2000 = "%\nO2000\nM30\n\x13"; // the same size

        QVERIFY(a.link.Reception());
        a.beforeSave = [&] {
            QVERIFY(b.link.Reception());
            QVERIFY(b.link.fichierTemp() != a.link.cheminTemp());
            QVERIFY(b.status.last().contains(b.link.fichierTemp()));
            portB.feed(o2000);
            QVERIFY(b.until([&] { return b.link.etat() == TLink::Etat::Repos; }));
        };
        portA.feed(o1000);
        QVERIFY(a.until([&] { return a.saveOffers == 1 && b.saveOffers == 1; }));
        QCOMPARE(contents(a.dir.filePath("O1000.iso")), o1000);
        QCOMPARE(contents(a.dir.filePath("O2000.iso")), o2000);
        QVERIFY(a.messages.isEmpty() && b.messages.isEmpty());
    }

    // What stands at the starting folder's Tarvel.tmp is never written
    // through: the reception goes into a new file of its own in the cache.
    void receptionsNeverWriteThroughWhatTheNameIs_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a symbolic link to another user's program") << "symlink";
        QTest::newRow("a hard link to another file") << "hardlink";
        QTest::newRow("a starting folder that is gone") << "nofolder";
    }
    void receptionsNeverWriteThroughWhatTheNameIs() {
        QFETCH(QString, obstacle);
        SimulatedPort port;
        Engine engine(7, port.opener());
        const QString victim = engine.file("O9000.iso", "%\nO9000 of someone else\n");
        if (obstacle == "symlink")
            QVERIFY(QFile::link(victim, engine.link.cheminTemp()));
        else if (obstacle == "hardlink")
            QCOMPARE(::link(QFile::encodeName(victim), QFile::encodeName(engine.link.cheminTemp())),
                     0);
        else
            engine.link.setCheminTemp(engine.dir.filePath("gone/Tarvel.tmp"));
        engine.saveAs = engine.dir.filePath("O1.iso");

        QVERIFY(engine.link.Reception());
        QVERIFY(engine.link.fichierTemp().startsWith(cache_.path()));
        QCOMPARE(QFileInfo(engine.link.fichierTemp()).permissions() & 0x0077, 0); // owner only
        port.feed("%\nO1\n\x13");
        QVERIFY(engine.until([&] { return engine.link.etat() == TLink::Etat::Repos; }));
        QCOMPARE(contents(engine.saveAs), QByteArray("%\nO1\n\x13"));
        QCOMPARE(contents(victim), QByteArray("%\nO9000 of someone else\n"));
    }

    // A save that cannot be made names its cause, and loses nothing: the old
    // file stays whole, the received program stays in its file, and the
    // next reception asks before it throws that away.
    void aSaveThatFailsLosesNothing_data() {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("read-only folder") << false;
        QTest::newRow("full disk") << true;
    }
    void aSaveThatFailsLosesNothing() {
        QFETCH(bool, fullDisk);
        SimulatedPort port;
        Engine engine(8, port.opener());
        QTemporaryDir target;
        const QString old = target.filePath("O3000.bin");
        const QByteArray received(4000, 'R');
        QVERIFY(engine.link.Reception());
        port.feed(received);
        QTRY_COMPARE(engine.link.avancement().faits, received.size());

        engine.saveAs = old;
        std::unique_ptr<ReadOnlyFolder> folder;
        std::unique_ptr<ReadOnlyFolder::Acting> acting;
        std::unique_ptr<FullDisk> full;
        if (fullDisk) {
            QFile file(old);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("OLD PROGRAM") == 11);
            file.close();
            full = std::make_unique<FullDisk>(1000);
            if (!full->unavailable().isEmpty())
                QSKIP(qPrintable(full->unavailable()));
        } else {
            folder = std::make_unique<ReadOnlyFolder>(target.path(), old, "OLD PROGRAM");
            if (!folder->unavailable().isEmpty())
                QSKIP(qPrintable(folder->unavailable()));
            acting = std::make_unique<ReadOnlyFolder::Acting>(*folder);
            if (!acting->failed().isEmpty())
                QSKIP(qPrintable(acting->failed()));
        }
        engine.link.Annuler();
        acting.reset();
        full.reset();

        QCOMPARE(engine.messages.size(), 1);
        const QString message = engine.messages.first();
        QVERIFY2(message.contains(old) &&
                     message.contains(fullDisk ? "File too large" : "Permission denied") &&
                     message.contains(engine.link.fichierTemp()),
                 qPrintable(message));
        QCOMPARE(contents(old), QByteArray("OLD PROGRAM"));
        QCOMPARE(contents(engine.link.fichierTemp()), received);
        QVERIFY(engine.link.nonEnregistre());
        QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList{"O3000.bin"});
    }

    // The process that saves dies in the middle of the copy: the old
    // program under that name is still whole.
    void aSaveKilledHalfwayLeavesTheOldFileWhole() {
        QTemporaryDir dir;
        const QString target = dir.filePath("O3000.iso");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("OLD PROGRAM") == 11);
        old.close();
        const QString big = dir.filePath("big.tmp"); // 2 GiB, sparse: slow to copy
        QFile source(big);
        QVERIFY(source.open(QIODevice::WriteOnly) && source.resize(int64_t(2) << 30));
        source.close();

        const pid_t child = ::fork();
        if (child == 0) {
            platform::TFileHandle source;
            source.openRead(big);
            const platform::TResult result = platform::CopyToFile(source, source.size(), target);
            ::_exit(result.ok ? 0 : 1);
        }
        // Killed once it has written a good part of the new program.
        const auto written = [child]() -> qint64 {
            QFile io(QString("/proc/%1/io").arg(child));
            if (!io.open(QIODevice::ReadOnly))
                return 0;
            const QByteArray text = io.readAll();
            const qsizetype at = text.indexOf("wchar: ");
            return at < 0 ? int64_t(0)
                          : text.mid(at + 7, text.indexOf('\n', at) - at - 7).toLongLong();
        };
        QTRY_VERIFY_WITH_TIMEOUT(written() > (64 << 20), 20000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QCOMPARE(contents(target), QByteArray("OLD PROGRAM"));
    }

    // A file that changes while it is sent: the send stops at the size it
    // announced, or says how far it got when the file became shorter. A
    // program cut short gets no end mark: a receiver that ends on DC3 would
    // store it as a whole one.
    void aSendSendsTheSizeItAnnounced_data() {
        QTest::addColumn<int>("newSize");
        QTest::addColumn<int>("sent");
        QTest::addColumn<bool>("said");
        QTest::newRow("truncated to 20000") << 20000 << 20000 << true;
        QTest::newRow("grown by 10000") << 110000 << 100000 << false;
    }
    void aSendSendsTheSizeItAnnounced() {
        QFETCH(int, newSize);
        QFETCH(int, sent);
        QFETCH(bool, said);
        SimulatedPort port;
        port.drainRate = 20000;
        Engine engine(7, port.opener());
        const QByteArray file = letters(100000);

        engine.send("p.iso", file);
        QVERIFY(engine.until([&] { return port.sentBytes().size() >= 5000; }));
        QFile changing(engine.dir.filePath("p.iso"));
        if (newSize < file.size())
            QVERIFY(changing.resize(newSize));
        else
            QVERIFY(changing.open(QIODevice::Append) &&
                    changing.write(letters(newSize - file.size())) > 0);
        changing.close();
        QVERIFY(engine.until([&] { return engine.link.etat() == TLink::Etat::Repos; }, 30000));

        QCOMPARE(port.sentBytes(), file.left(sent) + (said ? "" : QByteArray(1, DC3)));
        QCOMPARE(engine.link.finEnvoi(), !said);
        QCOMPARE(engine.messages.size(), said ? 1 : 0);
        QCOMPARE(engine.issues.size(), 1);
        const TIssue& issue = engine.issues.first();
        QCOMPARE(issue.resultat, said ? TIssue::Resultat::FichierEchoue : TIssue::Resultat::Fait);
        QCOMPARE(issue.annonces, file.size());
        QCOMPARE(issue.faits, sent);
        QCOMPARE(issue.raison.isEmpty(), !said);
        if (said)
            QVERIFY2(engine.messages.first().contains("20000 octets envoyés sur 100000"),
                     qPrintable(engine.messages.first()));
    }
};

QTEST_GUILESS_MAIN(LinkTest)
#include "test_link.moc"
