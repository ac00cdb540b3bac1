#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QLabel>
#include <QToolButton>

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void firstStartOpensCom1InIsoAt9600() {
        Program::writeSettings(QByteArray());
        SimulatedPort port;
        ModalDriver driver;
        driver.expect(ModalDriver::cancel()); // the language question
        Program program;
        program.start(port.opener());

        QCOMPARE(driver.seen().size(), 1);
        QVERIFY(port.isOpen());
        const platform::LineState line = port.state();
        QCOMPARE(line.baud, 9600);
        QCOMPARE(line.dataBits, 7);
        QVERIFY(line.evenParity);
        QCOMPARE(program.control<QLabel>("Label1")->text(), QString("COM1"));
        QCOMPARE(program.control<QLabel>("Label2")->text(), QString("9600 bds"));
        QCOMPARE(program.control<QLabel>("Label3")->text(), QString("Code ISO"));
        for (const char* name : {"N9600", "ISO", "COM1"})
            QVERIFY2(program.control<QAction>(name)->isChecked(), name);
        QVERIFY(program.control<QToolButton>("SpeedButton9600")->isChecked());
        QVERIFY(program.control<QToolButton>("SpeedButtonIso")->isChecked());
        QVERIFY(port.dtr());
        QVERIFY(!port.rts());

        program.close();
        const QByteArray settings = Program::readSettings();
        QVERIFY(settings.endsWith("SaveFiltre5=\n"));
    }
};

TARVELON_TEST_MAIN(StartupTest)
#include "test_startup.moc"
