/*
 * Drives the editor's program check and its corrections through the window, with a simulated port
 * for the control. A test calls start(), which writes the settings before the program is made,
 * then loads a text and either presses F7 through check() or triggers the Corriger action. The
 * ModalDriver answers the boxes that come up, so an answer has to be queued before the action that
 * raises its box. cleanup() verifies that no box came unexpected.
 */
#include "editor/Editeur.h"
#include "editor/Verification.h"
#include "richedit/RichEdit.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalSpy>

namespace {

// Leaves a window open: the editor itself is a modal window for the driver.
ModalDriver::Action leaveOpen() {
    return [](QWidget*) {};
}

// Notes the text of a box, then acts.
ModalDriver::Action note(QStringList& log, ModalDriver::Action then) {
    return [&log, then](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        log << (box ? box->text() : modal->windowTitle());
        then(modal);
    };
}

} // namespace

// start() makes a new program, port and driver, and cleanup() drops them, so no text or queued
// answer passes from one data row to the next.
class EditorCheckTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Program> program;
    std::unique_ptr<SimulatedPort> port;
    std::unique_ptr<ModalDriver> driver;
    TMainForm* editor = nullptr;

    platform::TRichEdit* text() const {
        return editor->findChild<platform::TRichEdit*>("RichEdit1");
    }
    QListWidget* pane() const { return editor->findChild<QListWidget*>("Constats"); }
    QAction* action(const char* name) const { return editor->findChild<QAction*>(name); }

    // The editor shown without its modal loop, for the test to drive, on a line with a control.
    void start(const QString& commande) {
        Program::writeSettings("[Com]\nLangue=1\nCommande=" + commande.toUtf8() + "\n");
        program = std::make_unique<Program>();
        port = std::make_unique<SimulatedPort>();
        driver = std::make_unique<ModalDriver>();
        program->create(port->opener());
        editor = MainForm;
        driver->expect(leaveOpen());
        editor->show();
        // pending() falls to 0 once the driver has met the shown window and run leaveOpen() on it.
        // Going on earlier would leave that answer in the queue, to be spent on the first real
        // box.
        QTRY_COMPARE(driver->pending(), 0);
    }

    // F7, and the findings once the check is done.
    QStringList check() {
        // wait() counts signals that arrive after it is called, so the check has to end from the
        // event loop, once the key press has returned. A check that takes over 10 s gives one row
        // of text, which no test here takes for a good result.
        QSignalSpy done(editor->findChild<TVerification*>(), &TVerification::verifie);
        QTest::keyClick(text(), Qt::Key_F7);
        if (!done.wait(10000))
            return {"the check did not end"};
        QStringList rows;
        for (int i = 0; i < pane()->count(); ++i)
            rows << pane()->item(i)->text();
        return rows;
    }

private slots:
    void cleanup() {
        if (editor && editor->isVisible()) {
            // Clears the modified mark before hiding, so that closing has no unsaved change to ask
            // about.
            text()->SetModified(false);
            editor->hide();
        }
        QCOMPARE(driver->unexpected(), QStringList());
        // The driver goes first, then the program, then the port: the program was given the port's
        // opener, so the port has to outlive it.
        driver.reset();
        program.reset();
        port.reset();
        editor = nullptr;
    }

    // A click and Enter on a finding each put the caret on its word.
    void thePaneLeadsToEachFinding() {
        start("fanuc");
        text()->SetText("%\nO1234\n(1/2\" DRILL)\nG01 X1.\nM30\n(BORE 3\" DEEP)\n%\n");
        QVERIFY(!editor->findChild<QWidget*>("VoletVerification")->isVisible());
        const QStringList rows = check();
        QVERIFY2(rows.size() >= 2, qPrintable(rows.join('|')));
        // Lines and columns count from 1: in (1/2" DRILL) the quote is the fifth character, and in
        // (BORE 3" DEEP) the eighth.
        QVERIFY2(rows[0].startsWith("Ligne 3, colonne 5 : "), qPrintable(rows[0]));
        QVERIFY2(rows.last().startsWith("Ligne 6, colonne 8 : "), qPrintable(rows.last()));
        QVERIFY(editor->findChild<QWidget*>("VoletVerification")->isVisible());

        const int last = pane()->count() - 1;
        QTest::mouseClick(pane()->viewport(), Qt::LeftButton, {},
                          pane()->visualItemRect(pane()->item(last)).center());
        // The caret stands just before the quote, at offset 40: 33 characters for the first five
        // lines, line ends included, then the 7 of (BORE 3.
        QCOMPARE(text()->SelStart(), qsizetype(QByteArray("%\nO1234\n(1/2\" DRILL)\nG01 "
                                                          "X1.\nM30\n(BORE 3")
                                                   .size()));
        QVERIFY(text()->hasFocus());

        // The click gave the focus to the text, so the pane needs it back before Return. The
        // offset expected below is 12: 8 for the first two lines and 4 for (1/2.
        pane()->setFocus();
        pane()->setCurrentRow(0);
        QTest::keyClick(pane(), Qt::Key_Return);
        QCOMPARE(text()->SelStart(), qsizetype(QByteArray("%\nO1234\n(1/2").size()));

        // Another text: the old findings go.
        action("FileNew")->trigger();
        QVERIFY(!editor->findChild<QWidget*>("VoletVerification")->isVisible());
        QCOMPARE(pane()->count(), 0);
    }

    void aCleanProgramHasNothingToSay() {
        start("haas");
        text()->SetText("%\nO01234 (PLATE)\nG54 G90 G00 X0. Y0.\nM30\n%\n");
        QCOMPARE(check(), QStringList());
        QVERIFY2(editor->findChild<QLabel*>("ResumeVerification")->text().contains("rien"),
                 qPrintable(editor->findChild<QLabel*>("ResumeVerification")->text()));
    }

    // Each fix is shown, made on Yes as one edit, and one Undo takes it back whole.
    void eachFixIsShownAndUndone_data() {
        QTest::addColumn<QString>("commande");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lower case outside comments")
            << "fanuc"
            << "%\no1234\ng01 x1. (Drill)\nm30\n%\n"
            << "%\nO1234\nG01 X1. (Drill)\nM30\n%\n"
            << "Ligne 3 : g01 x1. (Drill) → G01 X1. (Drill)";
        QTest::newRow("quotes in comments") << "fanuc"
                                            << "%\nO1234\n(1/2\" DRILL)\n(\"A\")\nM30\n%\n"
                                            << "%\nO1234\n(1/2 DRILL)\n(A)\nM30\n%\n"
                                            << "Ligne 3 : ";
        // The lines between the two % have odd lengths, and one space makes each even: 5 to 6, 7
        // to 8 and 3 to 4, the line end not counted.
        QTest::newRow("TV padding") << "fanuc-tv"
                                    << "%\nO1234\nG01 X1.\nM30\n%\n"
                                    << "%\nO1234 \nG01 X1. \nM30 \n%\n"
                                    << "Ligne 3 : G01 X1. → G01 X1. ";
        QTest::newRow("missing end %") << "haas"
                                       << "%\nO01234\nG00 X0.\nM30\n"
                                       << "%\nO01234\nG00 X0.\nM30\n%\n"
                                       << "Ajouter la ligne %";
        // The added % follows the text's own ending: M30 had no line end after it, so the % has
        // none either.
        QTest::newRow("missing end %, no last line end") << "haas"
                                                         << "%\nO01234\nG00 X0.\nM30"
                                                         << "%\nO01234\nG00 X0.\nM30\n%"
                                                         << "Ajouter la ligne %";
        QTest::newRow("missing start %") << "haas"
                                         << "O01234\nG00 X0.\nM30\n%\n"
                                         << "%\nO01234\nG00 X0.\nM30\n%\n"
                                         << "Ajouter la ligne %";
    }
    void eachFixIsShownAndUndone() {
        QFETCH(QString, commande);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, shown);
        start(commande);
        text()->SetText(before);

        QStringList log;
        driver->expect(note(log, ModalDriver::press("Yes")));
        action("Corriger")->trigger();
        QCOMPARE(driver->pending(), 0);
        QVERIFY2(log.value(0).contains(shown), qPrintable(log.join('|')));
        QCOMPARE(log.size(), 1);
        QCOMPARE(text()->Text(), after);
        QVERIFY(text()->IsModified());

        // Lines apart, changed by one edit: one Undo takes all of them back.
        action("EditUndo")->trigger();
        QCOMPARE(text()->Text(), before);
        // The text was unmodified after SetText(), so taking back the one edit returns it to that
        // state too.
        QVERIFY(!text()->IsModified());
    }

    void aFixDeclinedChangesNothing() {
        start("fanuc");
        // The small o gives the editor a correction to propose, so that No has something to
        // decline.
        const QString before = "%\no1\nM30\n%\n";
        text()->SetText(before);
        driver->expect(ModalDriver::press("No"));
        action("Corriger")->trigger();
        QCOMPARE(driver->pending(), 0);
        QCOMPARE(text()->Text(), before);
        QVERIFY(!text()->IsModified());
    }
};

TARVELON_TEST_MAIN(EditorCheckTest)
#include "test_editor_check.moc"
