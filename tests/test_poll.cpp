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
#include <functional>

namespace {

// Bytes of the file the line has taken so far.
int64_t sentSoFar(const TForm1* form, int64_t size) {
    return size - (form->Reste + form->TailleTampon - form->PosTampon);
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

        QCOMPARE(form->Transfert, 0);
        QVERIFY(!cancel->isEnabled());
        QCOMPARE(cancel->text(), QString("Annuler"));
        QVERIFY(program.control<QPushButton>("Envoyer")->isEnabled());
        QVERIFY(program.control<QPushButton>("Recevoir")->isEnabled());
        QTRY_COMPARE(form->StatusText(), QString(" ")); // a cancelled send is no end
        QTRY_COMPARE(threadCount(), threads);           // the pump has ended

        // The pump has ended with the cancel, so every byte it wrote is on its
        // way: the line carries exactly the bytes taken before the cancel, and
        // nothing more comes in the ticks that follow.
        QByteArray line;
        QVERIFY(untilTick(program, [&] { return (line += pty.read()).size() >= atCancel; }));
        int quiet = 0;
        QVERIFY(untilTick(program, [&] {
            line += pty.read();
            return ++quiet > 3;
        }));
        QCOMPARE(line.size(), atCancel);
        QVERIFY(line == file.left(atCancel));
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

    void cancelLeavesNoMoreThanAFifoOnTheLine() {
        SimulatedPort port;
        port.drainRate = 2000;
        ModalDriver driver;
        Program::writeSettings("[Com]\nLangue=1\nBits=8\nParite=0\n");
        Program program;
        program.start(port.opener());

        const QByteArray file = letters(20000);
        send(program, driver, writeFile(program, "p.bin", file));
        QVERIFY(untilTick(program, [&] { return port.sentBytes().size() >= 200; }));
        program.control<QPushButton>("BtnAnnuler")->click();
        // Counted by the device at once: bytes keep leaving its queue
        // between two separate readings.
        const int64_t taken = port.taken();
        QVERIFY(port.queued() <= port.queueLimit + 1);

        QTRY_COMPARE(port.queued(), 0);
        QCOMPARE(port.sentBytes(), file.left(taken));
        QVERIFY(!port.rts());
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
        QCOMPARE(form->Transfert, 2);

        program.control<QPushButton>("BtnAnnuler")->click();
        QCOMPARE(form->Transfert, 0);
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
        QTRY_COMPARE(form->Total, 3);
        pty.closeMaster();
        std::unique_ptr<QSignalSpy> ticks(tickSpy(program));
        QTRY_VERIFY(ticks->size() >= 3);
        QCOMPARE(form->Transfert, 1);

        driver.expect(ModalDriver::cancel()); // the save dialog
        program.control<QPushButton>("BtnAnnuler")->click();
        QCOMPARE(form->Transfert, 0);
        QFile temp(form->CheminTemp);
        QVERIFY(temp.open(QIODevice::ReadOnly));
        QCOMPARE(temp.readAll(), QByteArray("ABC"));
        QVERIFY(driver.unexpected().isEmpty());
    }
};

TARVELON_TEST_MAIN(PollTest)
#include "test_poll.moc"
