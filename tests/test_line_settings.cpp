/*
 * Runs the whole program on a simulated serial port and checks that a line setting chosen from a
 * menu or button reaches four places together: the link's configuration, the device, the checked
 * items and the status labels. Before each test a fresh program is started on a fresh port,
 * through an opener that also keeps a pointer to the device opened last. The tests use that
 * pointer to put the line out of step before a click, so that a right value afterwards proves the
 * click applied it. Dialogs are answered by a driver that is told what to press before the click
 * that opens them. One test swaps the simulation for a pseudo-terminal and reads the result back
 * as termios flags.
 */
#include "platform/PosixSerialDevice.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <termios.h>

using platform::FlowControl;
using platform::LineState;
using platform::RtsControl;

namespace {

// Object names of the speed actions: the letter N followed by the speed that the link's
// configuration then holds.
const QStringList kSpeedItems = {"N115200", "N76800", "N57600", "N38400", "N19200",
                                 "N9600",   "N4800",  "N2400",  "N1200",  "N600"};

// Returns a list rather than one name so that two checked speeds, or none, fail the comparison
// with a one-item list. Each name must be that of an action of the form, since findChild returns
// null for an unknown one.
QStringList checkedSpeeds(const Program& program) {
    QStringList result;
    for (const QString& name : kSpeedItems)
        if (program.form()->findChild<QAction*>(name)->isChecked())
            result << name;
    return result;
}

// The result follows the order of names, not that of the clicks, so an expected list has to be
// written in the order the caller asks in.
QStringList checkedOf(const Program& program, const QStringList& names) {
    QStringList result;
    for (const QString& name : names)
        if (program.form()->findChild<QAction*>(name)->isChecked())
            result << name;
    return result;
}

// The opener, keeping the device it opened last: the test changes the line
// behind the program's back with it, as another program on the same port would.
platform::DeviceOpener keeping(platform::DeviceOpener open, platform::SerialDevice** last) {
    // Ownership goes on to the caller and *last only borrows the device, so the pointer is good
    // just as long as the program holds that device. A failed open leaves *last as it was.
    return [open = std::move(open), last](const QString& path) {
        auto device = open(path);
        if (device)
            *last = device.get();
        return device;
    };
}

// A line that someone else reconfigured: every setting off from the program's.
LineState drifted() {
    // The program starts at 9600 baud, 7 data bits, even parity, 1 stop bit and hardware flow
    // control; each value here differs from that.
    LineState state;
    state.baud = 1200;
    state.dataBits = 8;
    state.evenParity = false;
    state.stopBits = 2;
    state.flow = FlowControl::Software;
    return state;
}

} // namespace

// Each test gets its own program and port, so neither the checked items nor the open count carry
// over from one test to the next.
class LineSettingsTest : public QObject {
    Q_OBJECT

    SimulatedPort port_;
    platform::SerialDevice* device_ = nullptr; // the device the program holds
    // Declared after the port and reset in cleanup, so the program and the device it holds go
    // before the port they work on.
    std::unique_ptr<Program> program_;

    QToolButton* button(const char* name) { return program_->control<QToolButton>(name); }
    QAction* item(const char* name) { return program_->control<QAction>(name); }
    TForm1* form() { return program_->form(); }

private slots:
    void init() {
        // Written before the program is created, so every test starts from the same settings and
        // not from choices made in an earlier one.
        Program::writeSettings("[Com]\nLangue=1\n");
        port_ = SimulatedPort();
        // Cleared before the start, whose successful open fills it again; a test that finds it
        // null knows that no device was opened.
        device_ = nullptr;
        program_ = std::make_unique<Program>();
        program_->start(keeping(port_.opener(), &device_));
    }
    void cleanup() { program_.reset(); }

    void activationRaisesDtrAndHoldsRtsLow() {
        QVERIFY(port_.dtr());
        QVERIFY(!port_.rts());
        QCOMPARE(port_.state().rts, RtsControl::Disabled);
        const platform::Timeouts t = port_.timeouts();
        // Only the sum is checked, so the 3 may be split in any way among the three read timeouts;
        // the write timeouts below are checked likewise.
        QCOMPARE(t.readInterval + t.readPerByte + t.readConstant, 3);
        QCOMPARE(t.writePerByte + t.writeConstant, 2);

        // A reception hands RTS to the handshake; its end takes it back.
        ModalDriver driver;
        // The answer is registered first because a modal dialog opened by the click keeps click()
        // from returning until it is closed. The state can then be checked right after the click.
        driver.expect(ModalDriver::press("Yes"));
        program_->control<QPushButton>("Recevoir")->click();
        QCOMPARE(form()->Link.etat(), TLink::Etat::Reception);
        QCOMPARE(port_.state().rts, RtsControl::Handshake);
        QVERIFY(port_.rts());
        driver.expect(ModalDriver::press("OK")); // nothing came: the file is empty
        program_->control<QPushButton>("BtnAnnuler")->click();
        // The return to idle may need turns of the event loop, hence a check that retries; RTS is
        // looked at only once the link is idle.
        QTRY_COMPARE(form()->Link.etat(), TLink::Etat::Repos);
        QCOMPARE(port_.state().rts, RtsControl::Disabled);
        QVERIFY(!port_.rts());
        QVERIFY(port_.dtr());
        QCOMPARE(port_.state().baud, 9600); // the rest of the record untouched
        QCOMPARE(port_.state().dataBits, 7);
        QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('|')));
    }

    // A line setting chosen while a reception is armed waits for its end:
    // the reception keeps its speed and RTS, the status bar says so, and the
    // line takes the setting once the reception is over.
    void aSettingDuringAReceptionWaitsForItsEnd() {
        ModalDriver driver;
        driver.expect(ModalDriver::press("Yes"));
        program_->control<QPushButton>("Recevoir")->click();
        QVERIFY(port_.rts());
        auto* pending = program_->control<QLabel>("PendingLine");
        QVERIFY(pending->isHidden());

        item("N4800")->trigger();
        // The menu shows the wanted speed at once, while the device and Label2 stay at the 9600 in
        // use: the two differ until the reception ends.
        QVERIFY(item("N4800")->isChecked());
        QCOMPARE(port_.state().baud, 9600);
        QCOMPARE(port_.state().rts, RtsControl::Handshake);
        QVERIFY(port_.rts());
        QVERIFY(!pending->isHidden());
        QCOMPARE(program_->control<QLabel>("Label2")->text(), QString("9600 bds"));

        driver.expect(ModalDriver::press("OK")); // nothing came: the file is empty
        program_->control<QPushButton>("BtnAnnuler")->click();
        // Waits for the speed itself, as the pending 4800 is applied at the end of the reception.
        // By then RTS is low again and the pending notice hidden.
        QTRY_COMPARE(port_.state().baud, 4800);
        QVERIFY(!port_.rts());
        QVERIFY(pending->isHidden());
        QCOMPARE(program_->control<QLabel>("Label2")->text(), QString("4800 bds"));
        QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('|')));
    }

    // Goes to binary by the button and back to ISO by the menu item, so each control is seen to
    // move the other. The format changes three line settings at once: 8 bits, no parity and NULs
    // kept for binary; 7 bits, even parity and NULs discarded for ISO.
    void formatButtonsAndItemsMoveTogether() {
        button("SpeedButtonBin")->click();
        QCOMPARE(form()->Link.config().format, TConfigLigne::Format::Binaire);
        QVERIFY(item("BIN")->isChecked() && !item("ISO")->isChecked());
        QVERIFY(button("SpeedButtonBin")->isChecked() && !button("SpeedButtonIso")->isChecked());
        QCOMPARE(port_.state().dataBits, 8);
        QVERIFY(!port_.state().evenParity);
        QVERIFY(!port_.state().discardNul);
        QCOMPARE(program_->control<QLabel>("Label3")->text(), QString("Code Binaire"));

        item("ISO")->trigger();
        QCOMPARE(form()->Link.config().format, TConfigLigne::Format::Iso);
        QVERIFY(item("ISO")->isChecked() && !item("BIN")->isChecked());
        QVERIFY(button("SpeedButtonIso")->isChecked() && !button("SpeedButtonBin")->isChecked());
        QCOMPARE(port_.state().dataBits, 7);
        QVERIFY(port_.state().evenParity);
        QVERIFY(port_.state().discardNul);
        QCOMPARE(program_->control<QLabel>("Label3")->text(), QString("Code ISO"));
    }

    void speedChoices_data() {
        // Object names, played in order: those starting with SpeedButton are clicked as tool
        // buttons, the others triggered as menu actions.
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<int>("vitesse");
        QTest::addColumn<QString>("checkedItem");
        QTest::addColumn<bool>("down9600");
        QTest::addColumn<bool>("down19200");

        QTest::newRow("38400 from the menu lifts both buttons")
            << QStringList{"N38400"} << 38400 << "N38400" << false << false;
        QTest::newRow("9600 from the menu puts its button down")
            << QStringList{"SpeedButton19200", "N9600"} << 9600 << "N9600" << true << false;
        QTest::newRow("19200 button after a menu speed")
            << QStringList{"N115200", "SpeedButton19200"} << 19200 << "N19200" << false << true;
        QTest::newRow("9600 button after 19200")
            << QStringList{"SpeedButton19200", "SpeedButton9600"} << 9600 << "N9600" << true
            << false;
        // A click on a checkable button that is down would normally lift it; here it has to stay
        // down, since 9600 is still the speed.
        QTest::newRow("9600 button clicked while down stays down")
            << QStringList{"SpeedButton9600"} << 9600 << "N9600" << true << false;
        QTest::newRow("76800 reaches the line")
            << QStringList{"N76800"} << 76800 << "N76800" << false << false;
    }

    void speedChoices() {
        QFETCH(QStringList, clicks);
        QFETCH(int, vitesse);
        QFETCH(QString, checkedItem);
        QFETCH(bool, down9600);
        QFETCH(bool, down19200);

        for (const QString& name : clicks) {
            // The line drifts in between, so every click must apply it again.
            QVERIFY(device_ && device_->setState(drifted()));
            if (name.startsWith("SpeedButton"))
                button(qPrintable(name))->click();
            else
                item(qPrintable(name))->trigger();
        }
        QCOMPARE(form()->Link.config().Vitesse, vitesse);
        QCOMPARE(port_.state().baud, vitesse);
        // The drift left 8 data bits, 2 stop bits and software flow control, so 7, 1 and hardware
        // show that a speed click applies the whole line and not the speed alone.
        QCOMPARE(port_.state().dataBits, 7);
        QCOMPARE(port_.state().stopBits, 1);
        QCOMPARE(port_.state().flow, FlowControl::Hardware);
        QCOMPARE(checkedSpeeds(*program_), QStringList{checkedItem});
        QCOMPARE(button("SpeedButton9600")->isChecked(), down9600);
        QCOMPARE(button("SpeedButton19200")->isChecked(), down19200);
        QCOMPARE(program_->control<QLabel>("Label2")->text(), QString("%1 bds").arg(vitesse));
    }

    void choosingThePortInUseReopensIt() {
        QCOMPARE(port_.openCount(), 1);
        item("COM1")->trigger();
        // The first open came from the program's start. The item is already checked, yet choosing
        // it has to open the port again, and the new device must get the full settings.
        QCOMPARE(port_.openCount(), 2);
        QVERIFY(port_.isOpen());
        QVERIFY(item("COM1")->isChecked());
        QCOMPARE(port_.state().baud, 9600);
        QCOMPARE(port_.state().dataBits, 7);
    }

    void aPortThatDoesNotExistStaysChosen() {
        // Set after the start, so COM1 opened normally and only the open made for COM3 fails.
        port_.missing = true; // every port of this test is the simulated one
        ModalDriver driver;
        driver.expect(ModalDriver::press("OK"));
        item("COM3")->trigger();
        // Chosen from the menu: the operator is told which device and why.
        QCOMPARE(driver.seen(),
                 QStringList{"/dev/ttyS2 : périphérique absent. N'est-il pas branché ?"});
        QVERIFY(item("COM3")->isChecked());
        QVERIFY(!item("COM1")->isChecked());
        // The failed open does not bring the choice back to COM1: configuration, menu and label
        // all keep COM3, with no port open.
        QCOMPARE(form()->Link.config().NumCom, 3);
        QCOMPARE(program_->control<QLabel>("Label1")->text(), QString("COM3"));
        QVERIFY(!form()->Link.portOuvert());
        // The poll goes on and puts the idle text back at its next tick.
        QVERIFY(form()->findChild<QTimer*>("Timer1")->isActive());
        QTRY_COMPARE(form()->StatusText(), QString(" "));

        // Changing speed or format without a port still shows the new values.
        item("N19200")->trigger();
        // The label follows the configuration, which takes a new speed even with no device to
        // apply it to.
        QCOMPARE(program_->control<QLabel>("Label2")->text(), QString("19200 bds"));
    }

    void flowAndStopBitsMenus_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<int>("flow");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QStringList>("checkedItems");
        // The label is the speed followed by what departs from hardware flow control and 1 stop
        // bit: XON or sans, then 2s. With neither, it ends in bds. The tooltip spells out the same
        // departures, joined by commas, and is empty when there are none.
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("toolTip");

        QTest::newRow("as it starts: hardware, 1 stop bit")
            << QStringList{} << int(FlowControl::Hardware) << 1
            << QStringList{"FluxMateriel", "Stop1"} << "9600 bds"
            << "";
        QTest::newRow("software") << QStringList{"FluxLogiciel"} << int(FlowControl::Software) << 1
                                  << QStringList{"FluxLogiciel", "Stop1"} << "9600 XON"
                                  << "XON/XOFF";
        QTest::newRow("none") << QStringList{"FluxAucun"} << int(FlowControl::None) << 1
                              << QStringList{"FluxAucun", "Stop1"} << "9600 sans"
                              << "sans contrôle de flux";
        QTest::newRow("2 stop bits") << QStringList{"Stop2"} << int(FlowControl::Hardware) << 2
                                     << QStringList{"FluxMateriel", "Stop2"} << "9600 2s"
                                     << "2 bits de stop";
        // A second click on a flow or stop bit item must leave it checked, as these are choices
        // within a group and not switches.
        QTest::newRow("software and 2 stop bits, each clicked twice")
            << QStringList{"FluxLogiciel", "FluxLogiciel", "Stop2", "Stop2"}
            << int(FlowControl::Software) << 2 << QStringList{"FluxLogiciel", "Stop2"}
            << "9600 XON 2s"
            << "XON/XOFF, 2 bits de stop";
        QTest::newRow("back to hardware and 1 stop bit")
            << QStringList{"FluxAucun", "Stop2", "FluxMateriel", "Stop1"}
            << int(FlowControl::Hardware) << 1 << QStringList{"FluxMateriel", "Stop1"} << "9600 bds"
            << "";
        QTest::newRow("waiting for XON is said in the tooltip only")
            << QStringList{"AttenteXon"} << int(FlowControl::Hardware) << 1
            << QStringList{"FluxMateriel", "AttenteXon", "Stop1"} << "9600 bds"
            << "attente du XON avant d'envoyer";
        // Unlike the flow and stop bit items, AttenteXon is a switch: its second click turns the
        // wait off, while the software flow control chosen in between stays.
        QTest::newRow("waiting for XON unchecked again")
            << QStringList{"AttenteXon", "FluxLogiciel", "AttenteXon"} << int(FlowControl::Software)
            << 1 << QStringList{"FluxLogiciel", "Stop1"} << "9600 XON"
            << "XON/XOFF";
    }

    void flowAndStopBitsMenus() {
        QFETCH(QStringList, clicks);
        QFETCH(int, flow);
        QFETCH(int, stopBits);
        QFETCH(QStringList, checkedItems);
        QFETCH(QString, label);
        QFETCH(QString, toolTip);

        for (const QString& name : clicks) {
            // The wait for XON is the link's alone: the line is not applied for it.
            if (name != "AttenteXon")
                QVERIFY(device_ && device_->setState(drifted()));
            item(qPrintable(name))->trigger();
        }
        QCOMPARE(checkedOf(*program_, {"FluxMateriel", "FluxLogiciel", "FluxAucun", "AttenteXon",
                                       "Stop1", "Stop2"}),
                 checkedItems);
        QCOMPARE(form()->Link.config().Flux, FlowControl(flow));
        QCOMPARE(form()->Link.config().BitsStop, stopBits);
        QCOMPARE(form()->Link.config().AttenteXon, checkedItems.contains("AttenteXon"));
        // The choice reached the device, with the rest of the line.
        QCOMPARE(port_.state().flow, FlowControl(flow));
        QCOMPARE(port_.state().stopBits, stopBits);
        // The drift set 1200 baud and 8 data bits, so 9600 and 7 prove that the line was applied
        // even in rows whose flow control and stop bits equal the drifted ones. A drift before
        // AttenteXon alone would stay in place and fail here.
        QCOMPARE(port_.state().baud, 9600);
        QCOMPARE(port_.state().dataBits, 7);
        QCOMPARE(program_->control<QLabel>("Label2")->text(), label);
        QCOMPARE(program_->control<QLabel>("Label2")->toolTip(), toolTip);
    }

    // Checked, a send holds its first byte until the controller's DC1.
    void aSendWaitsForXonOnceAsked() {
        item("AttenteXon")->trigger();
        ModalDriver driver;
        const QByteArray program = "%\nO1\nM30\n";
        send(*program_, driver, writeFile(*program_, "p.iso", program));
        QCOMPARE(form()->Link.etat(), TLink::Etat::Envoi);
        // The wait has to run out with nothing taken by the port: a send that ignored the setting
        // would have put bytes on the line by then.
        QVERIFY(!untilTick(
            *program_, [&] { return port_.taken() > 0; }, 1000));
        port_.feed("\x11");
        QVERIFY(untilTick(*program_, [&] { return form()->Link.finEnvoi(); }));
        // DC1 only releases the send. The program goes out whole from its first byte, and the link
        // adds a DC3 after it.
        QCOMPARE(port_.sentBytes(), program + '\x13');
        QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('|')));
    }

    // The device's own settings on a pseudo-terminal: 2 stop bits, and
    // the RTS/CTS handshake on under hardware flow control only. The kernel
    // never handles XON/XOFF itself: the link reads DC3 and DC1.
    void flowAndStopBitsReachThePseudoTerminal() {
        // Ends the program that init started on the simulated port, so that the one on the
        // pseudo-terminal runs alone.
        program_.reset();
        Pty pty;
        // Declared after the pseudo-terminal and therefore destroyed before it: the program lets
        // go of the line while its master is still open.
        Program program;
        startOnPty(program, pty, 7);
        QVERIFY(program.form()->Link.portOuvert());
        // Reads the settings afresh at each call. On Linux, tcgetattr on the master side returns
        // the termios of the slave, which is the side the program configures.
        const auto flags = [&] {
            termios tio{};
            ::tcgetattr(pty.master(), &tio);
            return tio;
        };
        QVERIFY(!(flags().c_cflag & CSTOPB));
        QVERIFY(flags().c_cflag & CRTSCTS);

        // The steps add up, each row giving the flags after its click with the earlier choices
        // kept. Stop2 leaves RTS/CTS on, FluxLogiciel then turns it off and keeps 2 stop bits, and
        // Stop1 goes back to 1 while flow control is still none.
        const struct {
            const char* item;
            bool stop2, rtscts;
        } steps[] = {{"Stop2", true, true},
                     {"FluxLogiciel", true, false},
                     {"FluxAucun", true, false},
                     {"Stop1", false, false},
                     {"FluxMateriel", false, true}};
        for (const auto& step : steps) {
            program.control<QAction>(step.item)->trigger();
            const termios tio = flags();
            QVERIFY2(bool(tio.c_cflag & CSTOPB) == step.stop2, step.item);
            QVERIFY2(bool(tio.c_cflag & CRTSCTS) == step.rtscts, step.item);
            QVERIFY2(!(tio.c_iflag & (IXON | IXOFF)), step.item);
            // ISTRIP cuts input bytes to seven bits, so finding it set after each step shows that
            // the 7-bit format outlived the change.
            QVERIFY2(tio.c_iflag & ISTRIP, step.item); // the format stays
            QCOMPARE(platform::readBaud(pty.master()), 9600);
        }
    }

    void eachPortItemShowsItsDevice() {
        // COM numbers start at 1 and the ttyS devices at 0, so COM5 is ttyS4.
        QCOMPARE(item("COM1")->toolTip(), QString("/dev/ttyS0"));
        QCOMPARE(item("COM5")->toolTip(), QString("/dev/ttyS4"));
    }
};

// The class carries Q_OBJECT and is defined in a .cpp, so the code moc generates for it has to be
// included here, after the definition.
TARVELON_TEST_MAIN(LineSettingsTest)
#include "test_line_settings.moc"
