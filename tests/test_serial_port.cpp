#include "platform/PosixSerialDevice.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using platform::PosixSerialDevice;

namespace {

QByteArray settingsWithPorts(const Pty& com1, const Pty& com2, const QByteArray& com = "Langue=1") {
    return "[Com]\n" + com + "\n[Ports]\nCOM1=" + com1.slavePath().toUtf8() +
           "\nCOM2=" + com2.slavePath().toUtf8() + "\n";
}

termios attributes(const platform::SerialDevice& device) {
    termios tio{};
    tcgetattr(static_cast<const PosixSerialDevice&>(device).fd(), &tio);
    return tio;
}

} // namespace

class SerialPortTest : public QObject {
    Q_OBJECT

private slots:
    void aPortHeldByAnotherProgramFailsToOpen_data() {
        QTest::addColumn<bool>("holderLocks");
        QTest::newRow("holder locks the device") << true;
        QTest::newRow("holder only sets exclusive mode") << false;
    }

    void aPortHeldByAnotherProgramFailsToOpen() {
        QFETCH(bool, holderLocks);
        Pty com1, com2;
        QVERIFY(com1.isValid() && com2.isValid());
        // Another program holds COM1, by the same means or by exclusive mode
        // alone (which root could otherwise open through).
        std::unique_ptr<platform::SerialDevice> holder;
        int holderFd = -1;
        if (holderLocks) {
            holder = PosixSerialDevice::open(com1.slavePath());
            QVERIFY(holder);
        } else {
            holderFd = ::open(com1.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
            QVERIFY(holderFd >= 0);
            QCOMPARE(::ioctl(holderFd, TIOCEXCL), 0);
        }

        Program::writeSettings(
            settingsWithPorts(com1, com2, "Langue=1\nVitesse=19200\nBits=8\nParite=0"));
        Program program;
        program.start(&PosixSerialDevice::open);
        TForm1* form = program.form();
        QVERIFY(!form->Link.hCom);
        // The status line names the device and what holds it.
        const QString error = " Erreur ouverture COM ! " + com1.slavePath() + " : déjà ouvert par ";
        QVERIFY2(form->StatusText().startsWith(error), qPrintable(form->StatusText()));
        QVERIFY(!program.control<QPushButton>("Envoyer")->isEnabled());
        QVERIFY(!program.control<QPushButton>("Recevoir")->isEnabled());
        QVERIFY(!form->findChild<QTimer*>("Timer1")->isActive());
        QCOMPARE(program.control<QLabel>("Label1")->text(), QString("COM1"));
        QCOMPARE(program.control<QLabel>("Label2")->text(), QString("19200 bds"));
        QCOMPARE(program.control<QLabel>("Label3")->text(), QString("Code Binaire"));
        // The error stays: nothing polls while the line is down.
        QTest::qWait(250);
        QVERIFY(form->StatusText().startsWith(error));

        // The operator moves to another port from the menu.
        program.control<QAction>("COM2")->trigger();
        QVERIFY(form->Link.hCom);
        QCOMPARE(form->Link.NumCom, 2);
        QVERIFY(program.control<QPushButton>("Envoyer")->isEnabled());
        QVERIFY(program.control<QPushButton>("Recevoir")->isEnabled());
        QVERIFY(form->findChild<QTimer*>("Timer1")->isActive());
        QCOMPARE(program.control<QLabel>("Label1")->text(), QString("COM2"));
        QCOMPARE(form->Link.hCom->state().baud, 19200);
        if (holderFd >= 0)
            ::close(holderFd);
    }

    void everySpeedOfTheMenuReachesTheDevice() {
        Pty com1, com2;
        Program::writeSettings(settingsWithPorts(com1, com2));
        Program program;
        program.start(&PosixSerialDevice::open);
        TForm1* form = program.form();
        QVERIFY(form->Link.hCom);
        for (int speed : {115200, 76800, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 600}) {
            program.control<QAction>(qPrintable(QString("N%1").arg(speed)))->trigger();
            QCOMPARE(form->Link.hCom->state().baud, speed);
            QCOMPARE(program.control<QLabel>("Label2")->text(), QString("%1 bds").arg(speed));
        }
    }

    void theFormatReachesTheDevice() {
        // A pseudo-terminal keeps 8 data bits without parity whatever it is
        // asked; what it does keep is the input side: 7-bit stripping and
        // parity checking in ISO, bytes untouched in binary, and CTS flow control.
        Pty com1, com2;
        Program::writeSettings(settingsWithPorts(com1, com2));
        Program program;
        program.start(&PosixSerialDevice::open);
        TForm1* form = program.form();
        QVERIFY(form->Link.hCom);

        termios iso = attributes(*form->Link.hCom);
        QVERIFY(iso.c_iflag & ISTRIP);
        QVERIFY(iso.c_iflag & INPCK);
        QVERIFY(iso.c_cflag & CRTSCTS);
        QVERIFY(!(iso.c_cflag & CSTOPB));
        QVERIFY(com1.write(QByteArray("G1\xe9\0X", 5)));
        char buffer[16];
        QTRY_COMPARE(form->Link.hCom->bytesWaiting(), 5);
        QCOMPARE(QByteArray(buffer, form->Link.hCom->read(buffer, sizeof buffer)),
                 QByteArray("G1iX")); // 0xE9 stripped to 0x69, the NUL dropped

        program.control<QAction>("BIN")->trigger();
        termios binary = attributes(*form->Link.hCom);
        QVERIFY(!(binary.c_iflag & ISTRIP));
        QVERIFY(!(binary.c_iflag & INPCK));
        QVERIFY(binary.c_cflag & CRTSCTS);
        QVERIFY(com1.write(QByteArray("G1\xe9\0X", 5)));
        QTRY_COMPARE(form->Link.hCom->bytesWaiting(), 5);
        QCOMPARE(QByteArray(buffer, form->Link.hCom->read(buffer, sizeof buffer)),
                 QByteArray("G1\xe9\0X", 5));
    }

    void aWriteTakesWhatTheLineTakesWithoutWaiting() {
        Pty com1;
        auto device = PosixSerialDevice::open(com1.slavePath());
        QVERIFY(device);
        // Nobody reads the controller side: the pseudo-terminal's buffer fills,
        // and the last write that got in took only part of what it was given.
        const QByteArray chunk = letters(1000);
        QByteArray taken;
        int64_t n = 0;
        while ((n = device->write(chunk.constData(), chunk.size())) > 0) {
            taken += chunk.left(n);
            QVERIFY2(taken.size() < 1 << 22, "the line never filled up");
        }
        QCOMPARE(n, 0);
        QVERIFY(!taken.isEmpty());

        // What was taken arrives whole and in order; then the line takes more.
        QCOMPARE(com1.readExactly(taken.size(), 5000), taken);
        QTRY_VERIFY(device->write("%", 1) == 1);
    }

    void aPseudoTerminalHasNoModemLinesButIsReadyForData() {
        Pty com1;
        auto device = PosixSerialDevice::open(com1.slavePath());
        QVERIFY(device);
        uint32_t bits = 0;
        QVERIFY(device->modemStatus(bits));
        QVERIFY(bits & platform::ModemCtsOn);
        device->setDtr(true);
        device->setRts(false); // no effect, and no failure
        QVERIFY(device->modemStatus(bits));
        QVERIFY(bits & platform::ModemCtsOn);
    }

    void aMissingDeviceFailsToOpen() {
        QVERIFY(!PosixSerialDevice::open("/dev/nonexistent-tarvelon-port"));
        QVERIFY(!PosixSerialDevice::open("/dev/null")); // not a serial line
    }
};

TARVELON_TEST_MAIN(SerialPortTest)
#include "test_serial_port.moc"
