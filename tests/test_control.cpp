/*
 * Drives the whole window to check how the control chosen for the line governs its menu, its line
 * settings and its sends. A test writes the settings, starts the program on a simulated port or a
 * pseudo-terminal, queues answers to the dialogs it expects, then triggers a menu item or the send
 * button. The dialogs run inside that trigger or click, so the answers must be queued first and
 * results can be read straight after. What follows is checked in the menus, in the link's
 * configuration, in the bytes on the line, in the settings file and in the journal.
 */
#include "editor/Editeur.h"
#include "journal/Journal.h"
#include "platform/PosixSerialDevice.h"
#include "program/Profile.h"
#include "richedit/RichEdit.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

using platform::FlowControl;

namespace {

// Settings of a line on the pseudo-terminal, in ISO, with a control or none.
QByteArray settingsWith(const QString& commande, const Pty* pty = nullptr, int langue = 1) {
    // A null name leaves the key out, while an empty one writes "Commande=" with no value, so both
    // ways of having no control can be tested. The key has to come before the [Ports] heading to
    // stay in [Com].
    QByteArray text = QString("[Com]\nLangue=%1\nBits=7\nParite=2\n").arg(langue).toUtf8();
    if (!commande.isNull())
        text += "Commande=" + commande.toUtf8() + "\n";
    if (pty)
        text += "[Ports]\nCOM1=" + pty->slavePath().toUtf8() + "\n";
    return text;
}

// Notes the text of a box, then acts.
ModalDriver::Action note(QStringList& log, ModalDriver::Action then) {
    // The log is held by reference and must outlive the dialog; the action is copied. The text is
    // noted before the action runs, since that action may close the box. A window that is not a
    // message box leaves its title instead.
    return [&log, then](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        log << (box ? box->text() + '\n' + box->informativeText() : modal->windowTitle());
        then(modal);
    };
}

// Returns every checked item rather than the first, so comparing with a one-name list also proves
// that no second control is checked.
QStringList checkedControls(const Program& program) {
    QStringList checked;
    for (QAction* item : program.control<QMenu>("Commande")->actions())
        if (item->isChecked())
            checked << item->objectName();
    return checked;
}

// A Fanuc program with a '"' in a comment, which its ISO table lacks: the control stops there.
const QByteArray kFaulty = "%\nO1234\n(1/2\" DRILL)\nG01 X1.\nM30\n%\n";
// Differs from the faulty program only in its comment, so a different outcome can come from
// nothing else.
const QByteArray kClean = "%\nO1234\n(DRILL 12)\nG01 X1.\nM30\n%\n";
// Above O9999 only with the 8-digit option: a warning, and no question.
const QByteArray kWarned = "%\nO12345\n(DRILL 12)\nG01 X1.\nM30\n%\n";

} // namespace

class ControlTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each data row as well as each plain test, even a failed one, so no
    // row starts with the settings of the one before.
    void cleanup() { Program::writeSettings(QByteArray()); }

    void theMenuShowsTheLineControl_data() {
        QTest::addColumn<QString>("commande");
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("title");
        QTest::newRow("none by default") << QString() << 1 << "CommandeAucune"
                                         << "Commande &numérique";
        QTest::newRow("empty is none") << "" << 2 << "CommandeAucune"
                                       << "&Control";
        QTest::newRow("a profile") << "haas" << 1 << "Commande_haas"
                                   << "Commande &numérique";
        // The name is matched without regard to case, but the menu item carries the profile's own
        // spelling, here lower case.
        QTest::newRow("case is the operator's") << "FANUC-TV" << 2 << "Commande_fanuc-tv"
                                                << "&Control";
        QTest::newRow("an unknown name is none") << "nowhere" << 1 << "CommandeAucune"
                                                 << "Commande &numérique";
    }
    void theMenuShowsTheLineControl() {
        QFETCH(QString, commande);
        QFETCH(int, langue);
        QFETCH(QString, checked);
        QFETCH(QString, title);
        Program::writeSettings(settingsWith(commande, nullptr, langue));
        SimulatedPort port;
        Program program;
        program.start(port.opener());
        QCOMPARE(checkedControls(program), QStringList{checked});
        QCOMPARE(program.control<QMenu>("Commande")->title(), title);
        // Each profile is offered under its title.
        QStringList titles;
        // The underscore in the prefix matters: it leaves out "CommandeAucune", which is no
        // profile.
        for (QAction* item : program.control<QMenu>("Commande")->actions())
            if (item->objectName().startsWith("Commande_"))
                titles << item->text();
        QStringList expected;
        for (const TProfil& profil : Profils())
            expected << profil.titre;
        // Comparing whole lists checks the order as well: the menu must follow the order of
        // Profils().
        QCOMPARE(titles, expected);
    }

    // The profile is the line's whatever the answer; its line settings only on Yes, as their
    // own menus set them, and the file keeps the choice.
    void choosingAControlOffersItsLineSettings_data() {
        QTest::addColumn<QString>("profil");
        QTest::addColumn<QString>("answer");
        // Rows come from the profile table itself, so a profile added there is tested with both
        // answers without a change here.
        for (const TProfil& profil : Profils()) {
            QTest::addRow("%s, yes", qPrintable(profil.nom)) << profil.nom << "Yes";
            QTest::addRow("%s, no", qPrintable(profil.nom)) << profil.nom << "No";
        }
    }
    void choosingAControlOffersItsLineSettings() {
        QFETCH(QString, profil);
        QFETCH(QString, answer);
        // Dereferenced unchecked because the name was taken from Profils() when the rows were
        // built.
        const TProfil& wanted = *ProfilNomme(profil);
        Program::writeSettings(settingsWith(QString()));
        SimulatedPort port;
        ModalDriver driver;
        QStringList log;
        {
            Program program;
            program.start(port.opener());
            // A line unlike any profile's, so that every setting a Yes makes shows.
            for (const char* item : {"BIN", "N600", "Stop2", "FluxAucun"})
                program.control<QAction>(item)->trigger();
            // FluxAucun, just triggered, would already match a profile without flow control, and a
            // Yes would then show no change. Such a profile starts from software flow control
            // instead.
            if (wanted.flux == "none")
                program.control<QAction>("FluxLogiciel")->trigger();
            // A copy taken after the settings above and before the choice, to compare with when
            // the answer is No.
            const TConfigLigne before = program.form()->Link.config();

            driver.expect(note(log, ModalDriver::press(answer)));
            program.control<QAction>(qPrintable("Commande_" + profil))->trigger();
            QCOMPARE(driver.pending(), 0);
            QCOMPARE(checkedControls(program), QStringList{"Commande_" + profil});
            // value(0) gives an empty string when no box was noted, so the check fails with a
            // message instead of reading past the list.
            QVERIFY2(log.value(0).contains(wanted.titre) &&
                         log.value(0).contains(QString::number(wanted.vitesse)),
                     qPrintable(log.value(0)));

            const TConfigLigne& after = program.form()->Link.config();
            if (answer == "Yes") {
                QCOMPARE(after.Vitesse, wanted.vitesse);
                QCOMPARE(after.iso(), wanted.iso);
                QCOMPARE(after.BitsStop, wanted.bitsStop);
                // The profile holds its flow control as a name and the link as an enumerated
                // value, so they are compared by name.
                QCOMPARE(NomFlux(after.Flux), wanted.flux);
                // The line itself and the menus follow.
                QCOMPARE(port.state().baud, wanted.vitesse);
                QCOMPARE(port.state().stopBits, wanted.bitsStop);
                QCOMPARE(program.control<QAction>("ISO")->isChecked(), wanted.iso);
                QCOMPARE(program.control<QAction>("Stop2")->isChecked(), wanted.bitsStop == 2);
            } else {
                QCOMPARE(after.Vitesse, before.Vitesse);
                QCOMPARE(after.iso(), before.iso());
                QCOMPARE(after.BitsStop, before.BitsStop);
                QCOMPARE(after.Flux, before.Flux);
            }
            program.close();
            // The line end is part of the match: without it "Commande=fanuc" would also be found
            // in "Commande=fanuc-tv".
            QVERIFY(Program::readSettings().contains("Commande=" + profil.toUtf8() + "\n"));
        }
        QCOMPARE(driver.unexpected(), QStringList());
    }

    // Starts from a profile so that choosing none is a real change. No answer is queued, and the
    // empty list of dialogs seen at the end proves that nothing was asked.
    void noneAsksNothingAndIsKept() {
        Program::writeSettings(settingsWith("haas"));
        SimulatedPort port;
        ModalDriver driver;
        {
            Program program;
            program.start(port.opener());
            const TConfigLigne before = program.form()->Link.config();
            program.control<QAction>("CommandeAucune")->trigger();
            QCOMPARE(checkedControls(program), QStringList{"CommandeAucune"});
            QCOMPARE(program.form()->ProfilLigne(), nullptr);
            QCOMPARE(program.form()->Link.config().Vitesse, before.Vitesse);
            program.close();
            // The key stays with an empty value, which the "empty is none" row shows being read
            // back as no control.
            QVERIFY(Program::readSettings().contains("Commande=\n"));
        }
        QCOMPARE(driver.seen(), QStringList());
    }

    // What goes on the line after the check: the program and its DC3, or nothing at all; and
    // the journal's record of a send, saying how it was checked.
    void aSendIsCheckedFirst_data() {
        QTest::addColumn<QString>("commande");
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("answer"); // "" : no question
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("checked"); // the record's
        QTest::newRow("faulty, sent anyway")
            << "fanuc" << kFaulty << "Envoyer quand même" << true << "errors";
        QTest::newRow("faulty, cancelled") << "fanuc" << kFaulty << "Annuler" << false << "";
        QTest::newRow("faulty, opened in the editor")
            << "fanuc" << kFaulty << "Ouvrir dans l'éditeur" << false << "";
        QTest::newRow("clean, no question") << "fanuc" << kClean << "" << true << "clean";
        QTest::newRow("warned, no question") << "fanuc" << kWarned << "" << true << "warnings";
        QTest::newRow("no control, no question") << "" << kFaulty << "" << true << "";
    }
    void aSendIsCheckedFirst() {
        QFETCH(QString, commande);
        QFETCH(QByteArray, program);
        QFETCH(QString, answer);
        QFETCH(bool, sent);
        QFETCH(QString, checked);
        Pty pty;
        ModalDriver driver;
        Program window;
        QTemporaryDir journal;
        Program::writeSettings(settingsWith(commande, &pty) + "[Journal]\nJournal=" +
                               journal.filePath("journal.sqlite").toUtf8() + "\n");
        window.start(&platform::PosixSerialDevice::open);
        const QString path = writeFile(window, "p.iso", program);

        QStringList log;
        QString editorFile;
        qsizetype caret = -1;
        QStringList pane;
        // Queued in the order the dialogs appear: the file chooser, the question if the row has
        // one, then the editor if that is the answer. Rows without an answer queue no question, so
        // one that appeared would be caught by the unexpected() check at the end.
        driver.expect(ModalDriver::chooseFile(path));
        if (!answer.isEmpty())
            driver.expect(note(log, ModalDriver::press(answer)));
        if (answer == "Ouvrir dans l'éditeur")
            driver.expect([&](QWidget* editor) {
                // The findings may arrive after the editor opens, so the list is polled until it
                // has some. File name and caret are read here because the editor is closed before
                // the click returns.
                auto* list = editor->findChild<QListWidget*>("Constats");
                QTRY_VERIFY(list->count() > 0);
                for (int i = 0; i < list->count(); ++i)
                    pane << list->item(i)->text();
                editorFile = MainForm->CurrentFileName;
                caret = editor->findChild<platform::TRichEdit*>("RichEdit1")->SelStart();
                editor->close();
            });
        window.control<QPushButton>("Envoyer")->click();
        QCOMPARE(driver.pending(), 0);

        if (!answer.isEmpty()) {
            // The first error, with its line and column.
            QVERIFY2(log.value(0).contains("Ligne 3, colonne 5"), qPrintable(log.value(0)));
            QVERIFY2(log.value(0).contains("Fanuc"), qPrintable(log.value(0)));
        }
        if (answer == "Ouvrir dans l'éditeur") {
            QCOMPARE(editorFile, path);
            QVERIFY2(pane.value(0).startsWith("Ligne 3, colonne 5"), qPrintable(pane.join('|')));
            QCOMPARE(caret, qsizetype(QByteArray("%\nO1234\n(1/2").size()));
        }
        if (sent) {
            QVERIFY(untilTick(window, [&] { return window.form()->Link.finEnvoi(); }));
            // One byte more than the program, for the closing DC3. The faulty program sent anyway
            // must arrive unchanged, its '"' included.
            QCOMPARE(pty.readExactly(program.size() + 1, 3000), program + '\x13');
            // Recorded as the window takes the end of the send.
            QVERIFY(untilTick(window,
                              [&] { return window.control<QPushButton>("Envoyer")->isEnabled(); }));
        } else {
            // A send starts within the click or not at all.
            QCOMPARE(window.form()->Link.etat(), TLink::Etat::Repos);
            QVERIFY(window.control<QPushButton>("Envoyer")->isEnabled());
        }
        TJournal& recorded = window.form()->Journal();
        // Flushed before reading, so that a record still waiting to be written is counted.
        recorded.flush(10000);
        QString error;
        const QList<TRecord> records = recorded.history({}, &error);
        // Checked before the count, since a failed read could otherwise pass for the empty history
        // that unsent rows expect.
        QCOMPARE(error, QString());
        QCOMPARE(records.size(), sent ? 1 : 0);
        if (sent)
            QCOMPARE(records[0].checked, checked);
        QCOMPARE(driver.unexpected(), QStringList());
    }

    // Same faulty program with Langue=2: the button to press and the position in the text must
    // both be English, and cancelling must leave the link at rest.
    void theQuestionSpeaksEnglish() {
        Pty pty;
        ModalDriver driver;
        Program window;
        Program::writeSettings(settingsWith("fanuc", &pty, 2));
        window.start(&platform::PosixSerialDevice::open);
        QStringList log;
        driver.expect(ModalDriver::chooseFile(writeFile(window, "p.iso", kFaulty)));
        driver.expect(note(log, ModalDriver::press("Cancel")));
        window.control<QPushButton>("Envoyer")->click();
        QCOMPARE(driver.pending(), 0);
        QVERIFY2(log.value(0).contains("Line 3, column 5"), qPrintable(log.value(0)));
        QCOMPARE(window.form()->Link.etat(), TLink::Etat::Repos);
        QCOMPARE(driver.unexpected(), QStringList());
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
TARVELON_TEST_MAIN(ControlTest)
#include "test_control.moc"
