#include "platform/PosixSerialDevice.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstring>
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

// The line settings the program gave the slave side, read through the master,
// which shares them.
termios attributes(const Pty& pty) {
    termios tio{};
    tcgetattr(pty.master(), &tio);
    return tio;
}

// Arms a reception from the window, lets the controller punch bytes, waits
// until the link has stored count of them, then cancels and saves what came
// into path: what the device delivered, as the operator gets it.
QByteArray received(Program& program, ModalDriver& driver, Pty& pty, const QByteArray& bytes,
                    int64_t count, const QString& path) {
    driver.expect(ModalDriver::press("Yes"));
    program.control<QPushButton>("Recevoir")->click();
    if (!untilTick(program,
                   [&] { return program.form()->Link.etat() == TLink::Etat::Reception; }) ||
        !pty.write(bytes))
        return QByteArray();
    untilTick(
        program, [&] { return program.form()->Link.avancement().faits >= count; }, 3000);
    driver.expect(ModalDriver::chooseFile(path));
    program.control<QPushButton>("BtnAnnuler")->click();
    untilTick(program, [&] { return QFile::exists(path); });
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
        QVERIFY(!form->Link.portOuvert());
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
        QVERIFY(form->Link.portOuvert());
        QCOMPARE(form->Link.nomPort(), com2.slavePath());
        QVERIFY(program.control<QPushButton>("Envoyer")->isEnabled());
        QVERIFY(program.control<QPushButton>("Recevoir")->isEnabled());
        QVERIFY(form->findChild<QTimer*>("Timer1")->isActive());
        QCOMPARE(program.control<QLabel>("Label1")->text(), QString("COM2"));
        QCOMPARE(platform::readBaud(com2.master()), 19200);
        if (holderFd >= 0)
            ::close(holderFd);
    }

    void everySpeedOfTheMenuReachesTheDevice() {
        Pty com1, com2;
        Program::writeSettings(settingsWithPorts(com1, com2));
        Program program;
        program.start(&PosixSerialDevice::open);
        QVERIFY(program.form()->Link.portOuvert());
        for (int speed : {115200, 76800, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 600}) {
            program.control<QAction>(qPrintable(QString("N%1").arg(speed)))->trigger();
            QCOMPARE(platform::readBaud(com1.master()), speed);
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
        ModalDriver driver;
        program.start(&PosixSerialDevice::open);
        QVERIFY(program.form()->Link.portOuvert());

        termios iso = attributes(com1);
        QVERIFY(iso.c_iflag & ISTRIP);
        QVERIFY(iso.c_iflag & INPCK);
        QVERIFY(iso.c_cflag & CRTSCTS);
        QVERIFY(!(iso.c_cflag & CSTOPB));
        const QByteArray punched("G1\xe9\0X", 5);
        // 0xE9 stripped to 0x69, the NUL dropped.
        QCOMPARE(received(program, driver, com1, punched, 4, program.path("iso.iso")),
                 QByteArray("G1iX"));

        program.control<QAction>("BIN")->trigger();
        termios binary = attributes(com1);
        QVERIFY(!(binary.c_iflag & ISTRIP));
        QVERIFY(!(binary.c_iflag & INPCK));
        QVERIFY(binary.c_cflag & CRTSCTS);
        QCOMPARE(received(program, driver, com1, punched, 5, program.path("bin.bin")), punched);
        QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('|')));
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

    // Whatever the line was set to before, another program finds it so
    // again once this one is done with it.
    void closingLeavesTheLineAsItWasFound() {
        Pty com1;
        termios odd = attributes(com1);
        odd.c_lflag &= ~(ECHO | ICANON);
        odd.c_iflag |= IXOFF | ICRNL;
        odd.c_oflag |= OPOST | ONLCR;
        odd.c_cflag |= CSTOPB;
        odd.c_cc[VMIN] = 7;
        odd.c_cc[VTIME] = 3;
        QCOMPARE(::cfsetspeed(&odd, B2400), 0);
        QCOMPARE(::tcsetattr(com1.master(), TCSANOW, &odd), 0);
        const termios before = attributes(com1);

        auto device = PosixSerialDevice::open(com1.slavePath());
        QVERIFY(device);
        platform::LineState line;
        line.baud = 76800;
        QVERIFY(device->setState(line));
        const termios raw = attributes(com1);
        QVERIFY(std::memcmp(&raw, &before, sizeof before) != 0);
        device->close();

        const termios after = attributes(com1);
        QCOMPARE(after.c_iflag, before.c_iflag);
        QCOMPARE(after.c_oflag, before.c_oflag);
        QCOMPARE(after.c_cflag, before.c_cflag);
        QCOMPARE(after.c_lflag, before.c_lflag);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(after.c_cc), NCCS),
                 QByteArray(reinterpret_cast<const char*>(before.c_cc), NCCS));
        QCOMPARE(platform::readBaud(com1.master()), 2400);
    }

    // A program set exclusive mode and ended without clearing it (a kill -9):
    // nobody holds the line, and it is not said to be busy in some program.
    void aLineLeftExclusiveWithNoHolderSaysSo() {
        Pty com1;
        const int fd = ::open(com1.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        QCOMPARE(::ioctl(fd, TIOCEXCL), 0);
        ::close(fd);
        errno = 0;
        QVERIFY(!PosixSerialDevice::open(com1.slavePath()));
        QCOMPARE(errno, platform::LeftExclusiveError);
    }

    void aMissingDeviceFailsToOpen() {
        QVERIFY(!PosixSerialDevice::open("/dev/nonexistent-tarvelon-port"));
        QVERIFY(!PosixSerialDevice::open("/dev/null")); // not a serial line
    }
};

TARVELON_TEST_MAIN(SerialPortTest)
#include "test_serial_port.moc"
