#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

using platform::RtsControl;

namespace {

const QStringList kSpeedItems = {"N115200", "N76800", "N57600", "N38400", "N19200",
                                 "N9600",   "N4800",  "N2400",  "N1200",  "N600"};

QStringList checkedSpeeds(const Program& program) {
    QStringList result;
    for (const QString& name : kSpeedItems)
        if (program.form()->findChild<QAction*>(name)->isChecked())
            result << name;
    return result;
}

} // namespace

class LineSettingsTest : public QObject {
    Q_OBJECT

    SimulatedPort port_;
    std::unique_ptr<Program> program_;

    QToolButton* button(const char* name) { return program_->control<QToolButton>(name); }
    QAction* item(const char* name) { return program_->control<QAction>(name); }
    TForm1* form() { return program_->form(); }

private slots:
    void init() {
        Program::writeSettings("[Com]\nLangue=1\n");
        port_ = SimulatedPort();
        program_ = std::make_unique<Program>();
        program_->start(port_.opener());
    }
    void cleanup() { program_.reset(); }

    void activationRaisesDtrAndHoldsRtsLow() {
        QVERIFY(port_.dtr());
        QVERIFY(!port_.rts());
        QCOMPARE(port_.state().rts, RtsControl::Disabled);
        const platform::Timeouts t = port_.timeouts();
        QCOMPARE(t.readInterval + t.readPerByte + t.readConstant, 3);
        QCOMPARE(t.writePerByte + t.writeConstant, 2);

        form()->Link.ComRtsControle(2);
        QCOMPARE(port_.state().rts, RtsControl::Handshake);
        QVERIFY(port_.rts());
        form()->Link.ComRtsControle(0);
        QCOMPARE(port_.state().rts, RtsControl::Disabled);
        QVERIFY(!port_.rts());
        QCOMPARE(port_.state().baud, 9600); // the rest of the record untouched
        QCOMPARE(port_.state().dataBits, 7);
    }

    void theFormatFollowsTheDataBits() {
        form()->ModifyCom(9600, 8, 2);
        QCOMPARE(port_.state().dataBits, 8);
        QVERIFY(!port_.state().evenParity);
        QVERIFY(!port_.state().discardNul);
        QCOMPARE(program_->control<QLabel>("Label3")->text(), QString("Code ISO")); // from Bits

        form()->Link.Bits = 6;
        form()->ModifyCom(9600, 6, 2);
        QCOMPARE(port_.state().dataBits, 6);
        QVERIFY(!port_.state().evenParity);
        QCOMPARE(program_->control<QLabel>("Label3")->text(), QString("Code ISO"));

        form()->ModifyCom(9600, 7, 0);
        QCOMPARE(port_.state().dataBits, 7);
        QVERIFY(port_.state().evenParity);
        QVERIFY(port_.state().discardNul);
    }

    void formatButtonsAndItemsMoveTogether() {
        button("SpeedButtonBin")->click();
        QCOMPARE(int(form()->Link.Bits), 8);
        QCOMPARE(int(form()->Link.Parite), 0);
        QVERIFY(item("BIN")->isChecked() && !item("ISO")->isChecked());
        QVERIFY(button("SpeedButtonBin")->isChecked() && !button("SpeedButtonIso")->isChecked());
        QCOMPARE(port_.state().dataBits, 8);
        QCOMPARE(program_->control<QLabel>("Label3")->text(), QString("Code Binaire"));

        item("ISO")->trigger();
        QCOMPARE(int(form()->Link.Bits), 7);
        QCOMPARE(int(form()->Link.Parite), 2);
        QVERIFY(item("ISO")->isChecked() && !item("BIN")->isChecked());
        QVERIFY(button("SpeedButtonIso")->isChecked() && !button("SpeedButtonBin")->isChecked());
        QCOMPARE(port_.state().dataBits, 7);
    }

    void speedChoices_data() {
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
            form()->Link.hCom->setState({1200, 7, true, true, RtsControl::Disabled});
            if (name.startsWith("SpeedButton"))
                button(qPrintable(name))->click();
            else
                item(qPrintable(name))->trigger();
        }
        QCOMPARE(form()->Link.Vitesse, vitesse);
        QCOMPARE(port_.state().baud, vitesse);
        QCOMPARE(checkedSpeeds(*program_), QStringList{checkedItem});
        QCOMPARE(button("SpeedButton9600")->isChecked(), down9600);
        QCOMPARE(button("SpeedButton19200")->isChecked(), down19200);
        QCOMPARE(program_->control<QLabel>("Label2")->text(), QString("%1 bds").arg(vitesse));
    }

    void choosingThePortInUseReopensIt() {
        QCOMPARE(port_.openCount(), 1);
        item("COM1")->trigger();
        QCOMPARE(port_.openCount(), 2);
        QVERIFY(port_.isOpen());
        QVERIFY(item("COM1")->isChecked());
        QCOMPARE(port_.state().baud, 9600);
        QCOMPARE(port_.state().dataBits, 7);
    }

    void aPortThatDoesNotExistStaysChosen() {
        port_.missing = true; // every port of this test is the simulated one
        ModalDriver driver;
        driver.expect(ModalDriver::press("OK"));
        item("COM3")->trigger();
        // Chosen from the menu: the operator is told which device and why.
        QCOMPARE(driver.seen(),
                 QStringList{"/dev/ttyS2 : périphérique absent. N'est-il pas branché ?"});
        QVERIFY(item("COM3")->isChecked());
        QVERIFY(!item("COM1")->isChecked());
        QCOMPARE(form()->Link.NumCom, 3);
        QCOMPARE(program_->control<QLabel>("Label1")->text(), QString("COM3"));
        QVERIFY(!form()->Link.hCom);
        // The poll goes on and puts the idle text back at its next tick.
        QVERIFY(form()->findChild<QTimer*>("Timer1")->isActive());
        QTRY_COMPARE(form()->StatusText(), QString(" "));

        // Changing speed or format without a port still shows the new values.
        item("N19200")->trigger();
        QCOMPARE(program_->control<QLabel>("Label2")->text(), QString("19200 bds"));
    }

    void eachPortItemShowsItsDevice() {
        QCOMPARE(item("COM1")->toolTip(), QString("/dev/ttyS0"));
        QCOMPARE(item("COM5")->toolTip(), QString("/dev/ttyS4"));
    }
};

TARVELON_TEST_MAIN(LineSettingsTest)
#include "test_line_settings.moc"
