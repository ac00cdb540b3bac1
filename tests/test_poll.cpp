#include "platform/PosixSerialDevice.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {

// Bytes of the file the line has taken so far, while the send runs.
int64_t sentSoFar(const TForm1* form) {
    return form->Link.avancement().faits;
}

// The outcomes the window's link reports, in order.
struct Issues : QObject {
    explicit Issues(TForm1* form) {
        connect(&form->Link, &TLink::transferEnded, this,
                [this](const TIssue& issue) { list << issue; });
    }
    QList<TIssue> list;
};

int threadCount() {
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

class PollTest : public QObject {
    Q_OBJECT

private slots:
    void cancelStopsTheSend_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("BtnAnnuler") << false;
        QTest::newRow("Esc") << true;
    }
    void cancelStopsTheSend() {
        QFETCH(bool, escape);
        Pty pty;
        ModalDriver driver;
        Program program;
        startOnPty(program, pty, 8);
        TForm1* form = program.form();
        auto* cancel = program.control<QPushButton>("BtnAnnuler");
        const int threads = threadCount();
        Issues issues(form);

        const QByteArray file = letters(300000);
        send(program, driver, writeFile(program, "p.bin", file));
        QVERIFY(untilTick(program, [&] { return sentSoFar(form) > 100; }));
        const int64_t beforeCancel = sentSoFar(form);
        if (escape) {
            QApplication::setActiveWindow(form);
            QVERIFY(QTest::qWaitForWindowActive(form));
            QTest::keyClick(form, Qt::Key_Escape);
        } else
            cancel->click();

        QCOMPARE(form->Link.etat(), TLink::Etat::Repos);
        QCOMPARE(issues.list.size(), 1);
        const TIssue issue = issues.list.first();
        QCOMPARE(issue.resultat, TIssue::Resultat::Annule);
        QCOMPARE(issue.annonces, file.size());
        QVERIFY(issue.faits >= beforeCancel && issue.faits < file.size());
        const int64_t atCancel = issue.faits;
        QVERIFY(!cancel->isEnabled());
        QCOMPARE(cancel->text(), QString("&Annuler"));
        QVERIFY(program.control<QPushButton>("Envoyer")->isEnabled());
        QVERIFY(program.control<QPushButton>("Recevoir")->isEnabled());
        QTRY_COMPARE(form->StatusText(), QString(" ")); // a cancelled send is no end
        QTRY_COMPARE(threadCount(), threads);           // the pump has ended
        QVERIFY(driver.unexpected().isEmpty());         // the operator knows he cancelled

        // The pump has ended with the cancel and the output was purged: the
        // line carries at most the bytes taken before the cancel, in order,
        // and nothing more comes in the ticks that follow.
        QByteArray line;
        int quiet = 0;
        QVERIFY(untilTick(program, [&] {
            const QByteArray more = pty.read();
            line += more;
            quiet = more.isEmpty() ? quiet + 1 : 0;
            return quiet > 3;
        }));
        QVERIFY(line.size() <= atCancel);
        QVERIFY(file.startsWith(line));
    }

    void escapeWhileIdleDoesNothing() {
        Pty pty;
        ModalDriver driver;
        Program program;
        startOnPty(program, pty, 8);
        auto* cancel = program.control<QPushButton>("BtnAnnuler");
        const QString caption = cancel->text();

        QTest::keyClick(program.form(), Qt::Key_Escape);
        QCOMPARE(cancel->text(), caption); // a cancel would have rewritten it
        QVERIFY(driver.seen().isEmpty());
    }

    // The other side of the pseudo-terminal closes, as an adapter pulled
    // out: the transfer ends at once as by cancel, and the message says how
    // far it got.
    void aLostLineEndsTheTransfer_data() {
        QTest::addColumn<bool>("sending");
        QTest::newRow("send") << true;
        QTest::newRow("reception") << false;
    }
    void aLostLineEndsTheTransfer() {
        QFETCH(bool, sending);
        Pty pty;
        ModalDriver driver;
        Program program;
        startOnPty(program, pty, 8, 2);
        TForm1* form = program.form();
        const int threads = threadCount();
        const QString saved = program.path("kept.bin");
        Issues issues(form);
        int64_t counted = 0;

        const QByteArray file = letters(300000);
        QString expected; // the end of the message
        if (sending) {
            send(program, driver, writeFile(program, "p.bin", file));
            QVERIFY(untilTick(program, [&] { return sentSoFar(form) > 100; }));
            // Nothing runs the pump between here and the close: what the line
            // took is on the other side, and is what the message must count.
            counted = sentSoFar(form);
            QCOMPARE(pty.readExactly(counted, 5000), file.left(counted));
            expected =
                QString(": send stopped after %1 of 300000 bytes handed to the port.").arg(counted);
        } else {
            driver.expect(ModalDriver::press("Yes"));
            program.control<QPushButton>("Recevoir")->click();
            QVERIFY(pty.write(file.left(5000)));
            QTRY_COMPARE(form->Link.avancement().faits, 5000);
            counted = 5000;
            expected = ": reception stopped after 5000 bytes received.";
        }
        driver.expect(ModalDriver::press("OK"));
        if (!sending)
            driver.expect(ModalDriver::chooseFile(saved)); // offered as after a cancel
        driver.clearSeen();
        pty.closeMaster();

        // The device, why if the system says, and how far the transfer got.
        QTRY_VERIFY(!driver.seen().isEmpty());
        const QString text = driver.seen().first();
        QVERIFY2(text.startsWith("Line lost on " + pty.slavePath()) && text.endsWith(expected),
                 qPrintable(text));
        QTRY_COMPARE(driver.pending(), 0);
        QCOMPARE(form->Link.etat(), TLink::Etat::Repos);
        QTRY_COMPARE(threadCount(), threads); // the pump has ended
        QVERIFY(!form->Link.portOuvert());
        QCOMPARE(issues.list.size(), 1);
        const TIssue& issue = issues.list.first();
        QCOMPARE(issue.sens, sending ? TIssue::Sens::Envoi : TIssue::Sens::Reception);
        QCOMPARE(issue.resultat, TIssue::Resultat::LignePerdue);
        QCOMPARE(issue.annonces, sending ? file.size() : -1);
        QCOMPARE(issue.faits, counted);
        QCOMPARE(issue.peripherique, pty.slavePath());
        QCOMPARE(issue.raison, text);
        QVERIFY(!program.control<QPushButton>("Envoyer")->isEnabled());
        QVERIFY(!program.control<QPushButton>("BtnAnnuler")->isEnabled());
        QVERIFY(form->StatusText().startsWith("Line lost on " + pty.slavePath()));
        if (!sending) {
            QFile kept(saved);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), file.left(5000));
        }
        QVERIFY(driver.unexpected().isEmpty());
    }
};

TARVELON_TEST_MAIN(PollTest)
#include "test_poll.moc"
