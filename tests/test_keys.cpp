/*
 * Checks by simulated key presses that the underlined letters and standard shortcuts of the main
 * window and the editor do what they show. Each test writes the settings, starts a Program on a
 * simulated port with a ModalDriver for modal boxes, then works on the shared Form1 and MainForm.
 * The helpers collect letters from captions, press them, and watch the clicked and triggered
 * signals and the active popup. Their QVERIFY and QCOMPARE macros return from the helper alone, so
 * the loops over Alt letters ask QTest::currentTestFailed() before pressing the next one.
 */
#include "editor/Editeur.h"
#include "richedit/RichEdit.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"
#include "widgets/FindDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// "&Fichiers" gives Alt+F; a caption with no underlined letter gives an empty sequence, which
// callers use to skip it.
QKeySequence mnemonicOf(const QString& caption) {
    return QKeySequence::mnemonic(caption);
}

// Drops the Alt modifier, so Alt+F becomes Key_F: an open menu takes the bare letter, and pressAlt
// adds Alt back. The sequence must not be empty.
Qt::Key letterOf(const QKeySequence& mnemonic) {
    return mnemonic[0].key();
}

QMenuBar* menuBarOf(QWidget* window) {
    // menuWidget() returns the bar already installed, whereas menuBar() would create an empty one
    // if there were none. The window must be a QMainWindow.
    return qobject_cast<QMenuBar*>(qobject_cast<QMainWindow*>(window)->menuWidget());
}

// The buttons an operator can press on the window with this Alt letter.
QList<QAbstractButton*> buttonsWith(QWidget* window, const QKeySequence& key) {
    QList<QAbstractButton*> buttons;
    // findChildren also descends into dialogs owned by the window, such as the editor's find
    // dialog; comparing window() leaves their buttons out.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->window() == window && button->isVisible() && button->isEnabled() &&
            mnemonicOf(button->text()) == key)
            buttons << button;
    return buttons;
}

QList<QAction*> entriesWith(QMenuBar* bar, const QKeySequence& key) {
    QList<QAction*> entries;
    for (QAction* entry : bar->actions())
        if (entry->isVisible() && entry->isEnabled() && mnemonicOf(entry->text()) == key)
            entries << entry;
    return entries;
}

// Every Alt letter of the window: its menu bar's and its enabled buttons'.
QList<QKeySequence> altLettersOf(QWidget* window) {
    QList<QKeySequence> keys;
    // Letters are kept once each, so a letter shared by "&Aide" and "&Annuler" is tested in a
    // single verifyAltLetter call, which looks up all its carriers itself.
    const auto add = [&keys](const QString& caption) {
        if (const QKeySequence key = mnemonicOf(caption); !key.isEmpty() && !keys.contains(key))
            keys << key;
    };
    // Menu-bar entries are taken even when hidden or disabled, unlike buttons. A letter that only
    // a disabled entry carries therefore fails in verifyAltLetter as reaching nothing.
    for (QAction* entry : menuBarOf(window)->actions())
        add(entry->text());
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->window() == window && button->isVisible() && button->isEnabled())
            add(button->text());
    return keys;
}

// Closing a submenu can leave its parent menu as the active popup, hence the loop.
void closePopups() {
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

// Gives the window the focus back, as the window manager does when a box over it closes.
void activate(QWidget* window) {
    QApplication::setActiveWindow(window);
    // Activation may need events to be processed first, so this polls instead of comparing once.
    QTRY_COMPARE(QApplication::activeWindow(), window);
}

// Activates first because an earlier press may have left another window active, and shortcuts are
// matched against the active window.
void pressAlt(QWidget* window, const QKeySequence& key) {
    activate(window);
    QTest::keyClick(window, letterOf(key), Qt::AltModifier);
}

// One Alt letter pressed on the window: the enabled button that carries it acts at once;
// otherwise each press reaches the next menu-bar entry that carries it.
void verifyAltLetter(QWidget* window, const QKeySequence& key) {
    const QList<QAbstractButton*> buttons = buttonsWith(window, key);
    const QList<QAction*> entries = entriesWith(menuBarOf(window), key);
    const QString what = window->objectName() + ' ' + key.toString();
    if (buttons.size() == 1) {
        QSignalSpy clicked(buttons.first(), &QAbstractButton::clicked);
        pressAlt(window, key);
        QTRY_VERIFY2(clicked.count() == 1,
                     qPrintable(what + " does not press " + buttons.first()->objectName()));
        // The click alone is not enough: a menu-bar entry with the same letter must stay closed.
        QVERIFY2(!QApplication::activePopupWidget(), qPrintable(what + " also opened a menu"));
        return;
    }
    QVERIFY2(buttons.isEmpty(), qPrintable(what + " is on several buttons"));
    QVERIFY2(!entries.isEmpty(), qPrintable(what + " reaches nothing"));
    // The second round checks that the presses come round again to the entries already visited,
    // instead of stopping at the last one.
    for (int round = 0; round < 2; ++round) {
        QList<QAction*> reached;
        for (int press = 0; press < entries.size(); ++press) {
            // Fresh spies for each press, so a count of 1 belongs to this press alone. They are
            // held by pointer because a QSignalSpy cannot be copied, and freed before the next
            // press.
            QList<QSignalSpy*> spies;
            for (QAction* entry : entries)
                spies << new QSignalSpy(entry, &QAction::triggered);
            pressAlt(window, key);
            for (int i = 0; i < entries.size(); ++i) {
                QMenu* menu = entries[i]->menu();
                // An entry with a menu counts as reached when that menu is the active popup; a
                // plain entry, when its action fires.
                if (menu ? QApplication::activePopupWidget() == menu : spies[i]->count() == 1)
                    reached << entries[i];
            }
            qDeleteAll(spies);
            // An open menu would take the next key itself, so the menu bar would not see the next
            // Alt press.
            closePopups();
        }
        // The sets show that no entry was missed, the sizes that none came twice. With two entries
        // on one letter, two presses must reach A and B: A and A fails the first check, and A, B
        // and B the second.
        QCOMPARE(QSet<QAction*>(reached.cbegin(), reached.cend()),
                 QSet<QAction*>(entries.cbegin(), entries.cend()));
        QCOMPARE(reached.size(), entries.size());
    }
}

// Reopens a menu down a path of submenus, from its menu-bar entry, by the keyboard.
QMenu* reopen(QMenuBar* bar, QAction* entry, const QList<QKeySequence>& path) {
    closePopups();
    activate(bar->window());
    bar->setActiveAction(entry);
    // The active popup is read again for each key, since each letter opens the submenu that must
    // receive the next one. An empty path leaves the entry's own menu open.
    for (const QKeySequence& key : path)
        QTest::keyClick(QApplication::activePopupWidget(), letterOf(key));
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Every underlined letter of a menu, its submenus included, reaches its item: a letter of one
// item acts at once; letters that items share select them in turn, and Enter acts.
void verifyMenu(QMenuBar* bar, QAction* entry, const QList<QKeySequence>& path) {
    QMenu* menu = reopen(bar, entry, path);
    QVERIFY2(menu, qPrintable(entry->text() + " does not open"));
    const QList<QAction*> items = menu->actions();
    for (QAction* item : items) {
        const QKeySequence key = mnemonicOf(item->text());
        if (key.isEmpty() || !item->isVisible() || !item->isEnabled())
            continue;
        const QString what = menu->title() + " > " + item->text();
        QList<QAction*> sharing;
        for (QAction* other : items)
            if (other->isVisible() && other->isEnabled() && mnemonicOf(other->text()) == key)
                sharing << other;

        // A submenu is checked by recursion, with its letter added to the path. The letter must be
        // its own, because reopen presses it just once per level and would otherwise only select
        // an item.
        if (item->menu()) {
            QVERIFY2(sharing.size() == 1, qPrintable(what + " shares its letter"));
            verifyMenu(bar, entry, path + QList<QKeySequence>{key});
            continue;
        }
        // The previous item's action or the recursion has closed the menu, so each item starts
        // from a newly opened one.
        menu = reopen(bar, entry, path);
        QSignalSpy triggered(item, &QAction::triggered);
        if (sharing.size() == 1) {
            QTest::keyClick(menu, letterOf(key));
        } else {
            // Pressing stops as soon as the item is selected, and after one full turn at most:
            // with three sharers, three presses. Nothing may trigger until Enter.
            for (int press = 0; press < sharing.size() && menu->activeAction() != item; ++press) {
                QTest::keyClick(menu, letterOf(key));
                QVERIFY2(sharing.contains(menu->activeAction()),
                         qPrintable(what + ": the letter selects another item"));
                QCOMPARE(triggered.count(), 0);
            }
            QVERIFY2(menu->activeAction() == item, qPrintable(what + " is never selected"));
            QTest::keyClick(menu, Qt::Key_Return);
        }
        QTRY_VERIFY2(triggered.count() == 1, qPrintable(what + " does not act"));
    }
    closePopups();
}

// The window's menus, last first: the first holds the command that closes the window.
void verifyMenus(QWidget* window) {
    QMenuBar* bar = menuBarOf(window);
    QList<QAction*> entries = bar->actions();
    std::reverse(entries.begin(), entries.end());
    for (QAction* entry : entries)
        if (entry->menu())
            verifyMenu(bar, entry, {});
}

// The answer is queued before the click, since a modal box raised by the click holds click() up
// until it is answered.
void startReception(ModalDriver& driver, Program& program) {
    driver.expect(ModalDriver::press("Yes"));
    program.control<QPushButton>("Recevoir")->click();
    QCOMPARE(Form1->Link.etat(), TLink::Etat::Reception);
}

} // namespace

class KeysTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row, so settings saved by one row do not carry over to
    // the next.
    void init() { Program::writeSettings(QByteArray()); }

    void eachAltLetterOfTheMainWindowActs_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<bool>("transfer");
        QTest::newRow("French") << 1 << false;
        QTest::newRow("French, during a transfer") << 1 << true;
        QTest::newRow("English") << 2 << false;
        QTest::newRow("English, during a transfer") << 2 << true;
        QTest::newRow("no language chosen") << 0 << false;
    }

    void eachAltLetterOfTheMainWindowActs() {
        QFETCH(int, langue);
        QFETCH(bool, transfer);
        Program::writeSettings("[Com]\nLangue=" + QByteArray::number(langue) + "\n");
        // The port and the driver are declared before the program, so they are destroyed after it
        // and outlive its use of them.
        SimulatedPort port;
        ModalDriver driver;
        // With no language chosen, start() brings up a question; the action that closes it has to
        // be queued beforehand.
        if (langue == 0)
            driver.expect([](QWidget* dialog) { dialog->close(); });
        Program program;
        program.start(port.opener());
        if (transfer)
            startReception(driver, program);

        // The list of letters is fixed before the first press, but verifyAltLetter looks up the
        // enabled buttons anew, so each letter is judged against the window as earlier presses
        // left it.
        for (const QKeySequence& key : altLettersOf(Form1)) {
            verifyAltLetter(Form1, key);
            if (QTest::currentTestFailed())
                return;
        }
        verifyMenus(Form1);
    }

    // The two keys the menu bar used to swallow: the button they underline acts.
    void theButtonWinsOverTheMenuBar_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<int>("letter");
        QTest::newRow("English Alt+P sends") << 2 << false << int(Qt::Key_P);
        // This row needs a transfer under way, since its proof is the link going back to Repos.
        QTest::newRow("French Alt+A cancels") << 1 << true << int(Qt::Key_A);
    }

    void theButtonWinsOverTheMenuBar() {
        QFETCH(int, langue);
        QFETCH(bool, transfer);
        QFETCH(int, letter);
        Program::writeSettings("[Com]\nLangue=" + QByteArray::number(langue) + "\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        if (transfer)
            startReception(driver, program);
        // Forgets the boxes met so far, so that the count below covers only what the key brings
        // up.
        driver.clearSeen();

        activate(Form1);
        QTest::keyClick(Form1, Qt::Key(letter), Qt::AltModifier);
        if (transfer) {
            QTRY_COMPARE(Form1->Link.etat(), TLink::Etat::Repos);
        } else {
            QTRY_COMPARE(driver.seen().size(), 1);
            QCOMPARE(driver.seen(), QStringList("Select the file to send"));
        }
        QVERIFY(!QApplication::activePopupWidget());
    }

    // With the button winning its letter, the menu is still a key away.
    void theMenuBarStaysReachable() {
        Program::writeSettings("[Com]\nLangue=2\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        QMenuBar* bar = menuBarOf(Form1);

        QTest::keyClick(Form1, Qt::Key_F10);
        QCOMPARE(QApplication::activePopupWidget(), bar->actions().first()->menu());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::activePopupWidget(), bar->actions().at(1)->menu());
        closePopups();
        // Walking through the menus must not have run a command that opens a modal box.
        QCOMPARE(driver.seen(), QStringList());
    }

    void eachAltLetterOfTheEditorActs_data() {
        QTest::addColumn<int>("langue");
        QTest::newRow("French") << 1;
        QTest::newRow("English") << 2;
    }

    void eachAltLetterOfTheEditorActs() {
        QFETCH(int, langue);
        Program::writeSettings("[Com]\nLangue=" + QByteArray::number(langue) + "\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        // The buttons of a hidden window are not visible, so without this their letters would be
        // left out.
        MainForm->show();
        activate(MainForm);

        for (const QKeySequence& key : altLettersOf(MainForm)) {
            verifyAltLetter(MainForm, key);
            // A letter may have opened the find dialog, which would stay up during the next press.
            // It is hidden before the failure check, so this happens either way.
            MainForm->FindDialog->hide();
            if (QTest::currentTestFailed())
                return;
        }
        verifyMenus(MainForm);
    }

    // The desktop's standard keys reach the editor's commands, and its menus show them.
    void standardEditorKeys_data() {
        // The command is the action's object name, by which the test finds it in the editor.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("New") << "FileNew" << QKeySequence(Qt::CTRL | Qt::Key_N);
        QTest::newRow("Open") << "FileOpen" << QKeySequence(Qt::CTRL | Qt::Key_O);
        QTest::newRow("Save") << "FileSave" << QKeySequence(Qt::CTRL | Qt::Key_S);
        QTest::newRow("Save as") << "FileSaveAs" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
        QTest::newRow("Print") << "FilePrint" << QKeySequence(Qt::CTRL | Qt::Key_P);
        QTest::newRow("Find") << "EditFind" << QKeySequence(Qt::CTRL | Qt::Key_F);
        QTest::newRow("Find next") << "EditFindNext" << QKeySequence(Qt::Key_F3);
        QTest::newRow("Undo") << "EditUndo" << QKeySequence(Qt::CTRL | Qt::Key_Z);
        QTest::newRow("Redo") << "EditRedo" << QKeySequence(Qt::CTRL | Qt::Key_Y);
        QTest::newRow("Redo, the other way")
            << "EditRedo" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    }

    void standardEditorKeys() {
        QFETCH(QString, command);
        QFETCH(QKeySequence, key);
        Program::writeSettings("[Com]\nLangue=1\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        MainForm->show();
        activate(MainForm);
        auto* action = MainForm->findChild<QAction*>(command);
        // Looks for the key among several, since an action may have more than one: EditRedo
        // answers to both Ctrl+Y and Ctrl+Shift+Z.
        QVERIFY(action->shortcuts().contains(key));
        QVERIFY(!action->associatedObjects().isEmpty()); // in a menu, which shows the key

        QSignalSpy triggered(action, &QAction::triggered);
        // Focus on the window rather than the text, which takes the editing keys itself.
        MainForm->setFocus();
        QTest::keySequence(MainForm, key);
        // Also catches a key given to two enabled actions: Qt treats it as ambiguous and triggers
        // neither.
        QTRY_COMPARE(triggered.count(), 1);
    }

    // F3 with a search text finds its next match; without one it asks for it.
    void findNextFindsTheNextMatch() {
        Program::writeSettings("[Com]\nLangue=1\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        MainForm->show();
        activate(MainForm);
        auto* text = MainForm->findChild<platform::TRichEdit*>("RichEdit1");
        QTest::keyClicks(text, "G01 X1 G01 X2");
        // Typing leaves the cursor at the end of the text, past both matches.
        text->SetSelStart(0);

        // No search text is set yet, so this first F3 has to show the dialog.
        QTest::keyClick(MainForm, Qt::Key_F3);
        QVERIFY(MainForm->FindDialog->isVisible());
        MainForm->FindDialog->SetFindText("G01");
        MainForm->FindDialog->hide();
        // In "G01 X1 G01 X2" the matches start at 0 and 7. The first press must accept a match
        // right at the cursor, and the second must move past the one now selected.
        for (const qsizetype expected : {0, 7}) {
            QTest::keyClick(MainForm, Qt::Key_F3);
            QCOMPARE(text->SelStart(), expected);
            QCOMPARE(text->SelText(), QString("G01"));
        }
        QCOMPARE(driver.seen(), QStringList());
    }
};

TARVELON_TEST_MAIN(KeysTest)
#include "test_keys.moc"
