/*
 * Starts the program on a simulated port, triggers the AP action and examines the box from a
 * callback queued on ModalDriver beforehand. The callback copies what it sees into locals and
 * closes the box; the comparisons come after openAbout() returns. That order matters: a failed
 * QCOMPARE returns from the function it stands in, so inside the callback it would leave the box
 * open and let the test go on.
 */
#include "app/A_propos.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

const QString kCaption = "   A propos.....";

// The product line, the two cables' wiring and the controller's setting,
// blanks and dashes as they must be.
const QStringList kLines = {
    "      Tarvelon du 07/01/2006",
    "   -------------------------------------------",
    "Cable PC(9broches) CN(25 broches) ",
    "",
    "PC (3)----TD>----------------RD-----(3) CN",
    "      (2)----RD---------------<TD------(2)",
    "      (8)----CTS-------------<RTS----(4)",
    "      (7)----RTS>-------------CTS----(5)",
    "      (5)---------------GND--------------(7)",
    "",
    "Cable PC(9broches) CN( 9 broches) ",
    "",
    "PC (3)-------------------------------(2) CN",
    "      (2)-------------------------------(3)",
    "      (8)-------------------------------(7)",
    "      (7)-------------------------------(8)",
    "      (5)-------------------------------(5)",
    "",
    "Réglage CN - 1 Start - 8 Bits - 1 Stop",
};

QPlainTextEdit* memoOf(QWidget* box) {
    return box->findChild<QPlainTextEdit*>("Memo1");
}

// Needs a started program, since Form1 is looked up at the call. Returns after the box has been
// closed, so the callback's results are ready then.
void openAbout() {
    Form1->findChild<QAction*>("AP")->trigger();
}

} // namespace

class AboutTest : public QObject {
    Q_OBJECT

private slots:
    // Same box whatever the language, at every showing, however it is closed;
    // closing it is no new activation of the main window.
    void showsFixedContent_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<ModalDriver::Action>("closeBox");
        QTest::newRow("French, OK button") << 1 << ModalDriver::Action([](QWidget* box) {
            QTest::mouseClick(box->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
        });
        // The key is sent to the memo, not to the button, and must still close the box.
        QTest::newRow("English, Enter in the memo") << 2 << ModalDriver::Action([](QWidget* box) {
            QTest::keyClick(memoOf(box), Qt::Key_Return);
        });
        QTest::newRow("English, close box")
            << 2 << ModalDriver::Action([](QWidget* box) { box->close(); });
    }

    void showsFixedContent() {
        QFETCH(int, langue);
        QFETCH(ModalDriver::Action, closeBox);
        Program::writeSettings("[Com]\nLangue=" + QByteArray::number(langue) + "\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());

        // A second showing tells whether closing the box the first time spoilt its contents or its
        // widgets.
        for (int showing = 1; showing <= 2; ++showing) {
            QStringList lines;
            bool readOnly = false, okIsDefault = false, hasIcon = false, closed = false;
            bool fixedPitch = false, wholeLines = false;
            driver.expect([&](QWidget* box) {
                lines = memoOf(box)->toPlainText().split('\n');
                readOnly = memoOf(box)->isReadOnly();
                // The wirings line up, and their longest line shows whole.
                fixedPitch = QFontInfo(memoOf(box)->font()).fixedPitch();
                // A range of zero means that no line is wider than the view.
                wholeLines = memoOf(box)->horizontalScrollBar()->maximum() == 0;
                okIsDefault = box->findChild<QPushButton*>("BitBtn1")->isDefault();
                hasIcon = !box->findChild<QLabel*>("Image1")->pixmap().isNull();
                closeBox(box);
                // Noted before the fallback below: a box that the row's action leaves open is
                // closed there, so the test fails at QVERIFY(closed) instead of hanging.
                closed = !box->isVisible();
                if (!closed)
                    box->close();
            });
            openAbout();
            // Zero pending shows that the callback ran; otherwise the locals would still hold
            // their initial values.
            QCOMPARE(driver.pending(), 0);
            QVERIFY(closed);
            QVERIFY(!Apropos->isVisible());
            QCOMPARE(lines, kLines);
            QVERIFY(readOnly);
            QVERIFY(fixedPitch);
            QVERIFY(wholeLines);
            QVERIFY(okIsDefault);
            QVERIFY(hasIcon);
        }
        QCOMPARE(driver.seen(), QStringList({kCaption, kCaption}));
        QCOMPARE(driver.unexpected(), QStringList());
        // The port was opened at the start and not again after the two closings.
        QCOMPARE(port.openCount(), 1);
    }

    void typingChangesNothingButTheTextCanBeSelectedAndScrolled() {
        Program::writeSettings("[Com]\nLangue=1\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        // A known text on the clipboard makes a paste visible in the memo, and a cut visible on
        // the clipboard.
        QApplication::clipboard()->setText("G01 X10");

        QString typedOver;
        bool selectable = false, scrollable = false;
        driver.expect([&](QWidget* box) {
            QPlainTextEdit* memo = memoOf(box);
            QTest::keyClicks(memo, "abc");
            for (const auto key : {Qt::Key_Delete, Qt::Key_Backspace})
                QTest::keyClick(memo, key);
            for (const auto key : {Qt::Key_V, Qt::Key_X})
                QTest::keyClick(memo, key, Qt::ControlModifier);
            typedOver = memo->toPlainText();
            selectable = memo->textInteractionFlags() & Qt::TextSelectableByMouse;
            scrollable =
                memo->verticalScrollBar()->isVisible() && memo->verticalScrollBar()->maximum() > 0;
            box->close();
        });
        openAbout();
        QCOMPARE(typedOver, kLines.join('\n'));
        QVERIFY(selectable);
        QVERIFY(scrollable);
        QCOMPARE(QApplication::clipboard()->text(), QString("G01 X10"));
    }
};

// Supplies main(); the include after it brings in the meta-object code that Q_OBJECT needs for a
// class defined in a .cpp file.
TARVELON_TEST_MAIN(AboutTest)
#include "test_about.moc"
