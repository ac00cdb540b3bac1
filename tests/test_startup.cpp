/*
 * Runs the program against a simulated serial port and scripted answers to its modal windows, and
 * checks what start-up, closing and the menus leave in the port, the status line and the settings.
 * Each test first writes the settings, then makes the port, the driver and the program, and starts
 * the program with the port's opener. An answer is queued with expect before the action that
 * brings up its window, and seen then records the window. The port and driver are declared before
 * the program, so they are destroyed after it.
 */
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void firstStartOpensCom1InIsoAt9600() {
        // Empty settings hold no language, so the start asks for one; the other tests write Langue
        // and expect no such window.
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
        // Seven bits and even parity are the values saved below as Bits=7 and Parite=2.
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

        // The settings are read back only after closing, so the check covers what a complete run
        // leaves on disk.
        program.close();
        const QByteArray settings = Program::readSettings();
        QVERIFY(settings.endsWith("SaveFiltre5=\n"));
        // One contiguous match checks the order of the keys as well as their values; Langue=0 is
        // what the cancelled question leaves.
        QVERIFY(settings.contains("[Com]\nBits=7\nParite=2\nNumCom=1\nLangue=0\nVitesse=9600\n"));
    }

    void closingIsRefusedWhileATransferRuns_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("message");
        QTest::newRow("French") << 1 << " Transfert en cours !";
        QTest::newRow("English") << 2 << "Transmission in Progress !";
    }

    void closingIsRefusedWhileATransferRuns() {
        QFETCH(int, langue);
        QFETCH(QString, message);
        Program::writeSettings("[Com]\nLangue=" + QByteArray::number(langue) + "\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());

        driver.expect(ModalDriver::press("Yes")); // arm a reception
        program.control<QPushButton>("Recevoir")->click();
        QTRY_COMPARE(program.form()->Link.etat(), TLink::Etat::Reception);

        driver.expect(ModalDriver::press("OK"));
        program.close();
        // Two windows by now: the question that armed the reception, then the refusal, whose text
        // must be in the language of the settings.
        QTRY_COMPARE(driver.seen().size(), 2);
        QCOMPARE(driver.seen().last(), message);
        QVERIFY(program.form()->isVisible());
        QCOMPARE(program.form()->Link.etat(), TLink::Etat::Reception);
        QVERIFY(port.isOpen());

        // Five bytes: the percent sign, O, 1 and two line feeds, which is the count awaited below.
        port.feed("%\nO1\n");
        QTRY_COMPARE(program.form()->Link.avancement().faits,
                     int64_t(5)); // the reception carries on
    }

    void modalWindowsBringNoNewActivation() {
        Program::writeSettings("[Com]\nLangue=1\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        QCOMPARE(port.openCount(), 1);

        program.form()->SetStatusText("something");
        driver.expect(ModalDriver::cancel());
        program.control<QPushButton>("BtnEditer")->click();
        QCOMPARE(driver.seen().size(), 1); // the editor came and went
        for (const char* item : {"AP", "Preferences"}) {
            driver.expect(ModalDriver::cancel());
            program.control<QAction>(item)->trigger();
        }
        // The editor plus the two menu dialogs make three.
        QCOMPARE(driver.seen().size(), 3);
        QTest::qWait(50); // a queued activation would run now
        QCOMPARE(port.openCount(), 1);
        QVERIFY(driver.unexpected().isEmpty());
    }

    // A port that did not open is said in the status line, and nothing else writes it while the
    // poll is stopped: going through the menus must leave it there, as menus with or without a
    // tip of their own do.
    void theStatusTextOutlivesHoveredMenus() {
        Program::writeSettings("[Com]\nLangue=2\n");
        SimulatedPort port;
        // Set before start, which is when the opening is tried and the error text written.
        port.missing = true;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        const QString error = program.form()->StatusText();
        QVERIFY2(error.startsWith(" Error opening com port !"), qPrintable(error));

        QMenuBar* bar = program.form()->menuBar();
        QList<QMenu*> menus;
        for (QAction* title : bar->actions())
            if (title->menu())
                menus << title->menu();
        int hovered = 0;
        // Submenus are appended to the list while it is walked, so the loop goes by index and
        // reads the size again each time; iterators would not survive the growth.
        for (qsizetype i = 0; i < menus.size(); ++i) {
            QMenu* menu = menus[i];
            menu->menuAction()->showStatusText(bar);
            menu->popup(program.form()->geometry().center());
            QVERIFY(menu->isVisible());
            for (QAction* item : menu->actions()) {
                if (item->isSeparator() || !item->isVisible())
                    continue;
                // What the menu does when the pointer goes over an item.
                menu->setActiveAction(item);
                item->showStatusText(bar);
                ++hovered;
                if (item->menu())
                    menus << item->menu();
            }
            menu->hide();
        }
        // Without a minimum count the test would pass even if the walk had found no items.
        QVERIFY(hovered > 30);
        // A tip that a menu item might carry one day.
        QStatusTipEvent tip("Some tip");
        QApplication::sendEvent(bar, &tip);
        // The braces matter: with round brackets this line would declare a function instead of an
        // event.
        QStatusTipEvent none(QString{});
        QApplication::sendEvent(bar, &none);
        QCoreApplication::processEvents();
        QCOMPARE(program.form()->StatusText(), error);
        QVERIFY(program.form()->findChild<QLabel*>("StatusLine")->isVisible());
    }

    void theEditorButtonEmptiesTheStatusLine() {
        Program::writeSettings("[Com]\nLangue=1\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        program.form()->SetStatusText("Fin de Transfert !");
        QString statusWhileEditing;
        // Runs while the click below is still inside the modal editor; closing the editor lets
        // that click return. The text is captured by reference, so it must be declared before
        // this.
        driver.expect([&](QWidget* editor) {
            statusWhileEditing = Form1->StatusText();
            editor->close();
        });
        program.control<QPushButton>("BtnEditer")->click();
        // Emptied at once; an idle tick may already have put its blank back.
        QVERIFY(statusWhileEditing.trimmed().isEmpty());
    }
};

TARVELON_TEST_MAIN(StartupTest)
#include "test_startup.moc"
