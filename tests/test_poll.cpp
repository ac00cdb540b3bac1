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

// Bytes of the file the line has taken so far.
int64_t sentSoFar(const TForm1* form, int64_t size) {
    return size - (form->Link.Reste + form->Link.TailleTampon - form->Link.PosTampon);
}

int threadCount() {
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

QSignalSpy* tickSpy(const Program& program) {
    return new QSignalSpy(program.form()->findChild<QTimer*>("Timer1"), &QTimer::timeout);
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

        const QByteArray file = letters(300000);
        send(program, driver, writeFile(program, "p.bin", file));
        QVERIFY(untilTick(program, [&] { return sentSoFar(form, file.size()) > 100; }));
        if (escape) {
            QApplication::setActiveWindow(form);
            QVERIFY(QTest::qWaitForWindowActive(form));
            QTest::keyClick(form, Qt::Key_Escape);
        } else
            cancel->click();
        const int64_t atCancel = sentSoFar(form, file.size());

        QCOMPARE(form->Link.Transfert, TLink::Etat::Repos);
        QVERIFY(!cancel->isEnabled());
        QCOMPARE(cancel->text(), QString("Annuler"));
        QVERIFY(program.control<QPushButton>("Envoyer")->isEnabled());
        QVERIFY(program.control<QPushButton>("Recevoir")->isEnabled());
        QTRY_COMPARE(form->StatusText(), QString(" ")); // a cancelled send is no end
        QTRY_COMPARE(threadCount(), threads);           // the pump has ended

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

    void deviceVanishingMidSend() {
        Pty pty;
        ModalDriver driver;
        Program program;
        startOnPty(program, pty, 8);
        TForm1* form = program.form();
        const int threads = threadCount();

        send(program, driver, writeFile(program, "p.bin", letters(300000)));
        QVERIFY(untilTick(program, [&] { return sentSoFar(form, 300000) > 100; }));
        pty.closeMaster();
        std::unique_ptr<QSignalSpy> ticks(tickSpy(program));
        QTRY_VERIFY(ticks->size() >= 3); // the window goes on
        QCOMPARE(form->Link.Transfert, TLink::Etat::Envoi);

        program.control<QPushButton>("BtnAnnuler")->click();
        QCOMPARE(form->Link.Transfert, TLink::Etat::Repos);
        QTRY_COMPARE(threadCount(), threads);
        QVERIFY(driver.unexpected().isEmpty());
    }

    void deviceVanishingMidReception() {
        Pty pty;
        ModalDriver driver;
        Program program;
        startOnPty(program, pty, 8);
        TForm1* form = program.form();

        driver.expect(ModalDriver::press("Yes"));
        program.control<QPushButton>("Recevoir")->click();
        pty.write("ABC");
        QTRY_COMPARE(form->Link.Total, 3);
        pty.closeMaster();
        std::unique_ptr<QSignalSpy> ticks(tickSpy(program));
        QTRY_VERIFY(ticks->size() >= 3);
        QCOMPARE(form->Link.Transfert, TLink::Etat::Reception);

        driver.expect(ModalDriver::cancel()); // the save dialog
        program.control<QPushButton>("BtnAnnuler")->click();
        QCOMPARE(form->Link.Transfert, TLink::Etat::Repos);
        QFile temp(form->Link.CheminTemp);
        QVERIFY(temp.open(QIODevice::ReadOnly));
        QCOMPARE(temp.readAll(), QByteArray("ABC"));
        QVERIFY(driver.unexpected().isEmpty());
    }
};

TARVELON_TEST_MAIN(PollTest)
#include "test_poll.moc"
