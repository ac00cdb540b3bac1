/*
 * Drives the preferences dialog of a running program as an operator would, and holds its filter
 * boxes against the shared open and save dialogs and the settings file. Each test writes the
 * settings first, starts the program on a simulated port, and queues a callback with the modal
 * driver before the menu action opens the dialog. The callback reads or types and must close the
 * dialog, since the test goes on only after that. A filter is one text, description and mask
 * around a bar, and a dialog's pairs joined by bars make up its whole filter.
 */
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The open pairs the program starts with when the settings hold none. The place in the list is the
// last digit of the key less one: OpenFiltre1 is entry 0.
const QStringList kOpenPairs = {
    "Fichiers CN (*.iso *.bin *.%%)|*.iso;*.bin;*.%%",
    "Fichiers CN (*.iso)|*.iso",
    "Fichiers CN (*.bin)|*.bin",
    "Fichiers CN (*.%%)|*.%%",
    "Fichiers CN (*.obj)|*.obj",
    "Fichiers CN (*.*)|*.*",
};
// The fifth save pair is empty at the start, so the joined filter ends in a bare bar after "*.*".
const QStringList kSavePairs = {
    "Fichiers CN (*.iso)|*.iso",
    "Fichiers CN (*.bin)|*.bin",
    "Fichiers CN (*.%%)|*.%%",
    "Fichiers CN (*.*)|*.*",
    "",
};

// The name must be that of a line edit in the dialog: findChild gives null for anything else, and
// callers use the result at once.
QLineEdit* box(QWidget* dialog, const QString& name) {
    return dialog->findChild<QLineEdit*>(name);
}

// As an operator does: select what the box holds and type over it.
void typeInto(QLineEdit* edit, const QString& text) {
    // Control+A and Delete do the emptying, so typing an empty text, which sends no keys at all,
    // still leaves the box blank.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void pressOk(QWidget* dialog) {
    QTest::mouseClick(dialog->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
}

// Opens the dialog from the Options menu, runs inside() while it is shown
// (inside() must close it) and returns once it has closed.
void withPreferences(ModalDriver& driver, const std::function<void(QWidget*)>& inside) {
    // Queued before the trigger, because trigger() returns only when the dialog has closed. For
    // the same reason the callback may capture the caller's locals by reference.
    driver.expect(inside);
    Form1->findChild<QAction*>("Preferences")->trigger();
    // Nothing pending means the dialog did show and the callback ran; the next check catches a
    // second, unplanned dialog. A failure here leaves this helper only, and the calling test runs
    // on.
    QVERIFY(driver.pending() == 0);
    QVERIFY(driver.unexpected().isEmpty());
}

// The name filters the next run of a shared file dialog offers.
QStringList offeredFilters(ModalDriver& driver, platform::TFileDialog& dialog) {
    // Filled through the reference while the dialog is up, then the dialog is cancelled so that no
    // file is chosen. Qt's form comes back, not the stored one: "Programmes ISO|*.iso;*.ISO" reads
    // "Programmes ISO (*.iso *.ISO)".
    QStringList offered;
    driver.expect([&offered](QWidget* modal) {
        offered = qobject_cast<QFileDialog*>(modal)->nameFilters();
        ModalDriver::cancel()(modal);
    });
    dialog.Execute(Form1);
    return offered;
}

// French at the start and no [Filtre] section, so the pairs begin as kOpenPairs and kSavePairs.
const QByteArray kFrench = "[Com]\nLangue=1\n";

} // namespace

class PreferencesTest : public QObject {
    Q_OBJECT

private slots:
    // How a stored pair shows in its two boxes, and what OK makes of it.
    void storedPairSplitsAtFirstBar_data() {
        // QFETCH finds these columns by name and type, so a column renamed or retyped here must
        // change in the test below as well.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // null: not in the settings file
        QTest::addColumn<QString>("descriptionBox");
        QTest::addColumn<QString>("maskBox");
        QTest::addColumn<QString>("shownDescription");
        QTest::addColumn<QString>("shownMask");
        QTest::addColumn<QString>("storedBack");

        QTest::newRow("ordinary pair") << "OpenFiltre2"
                                       << "Programmes (*.nc)|*.nc;*.NC"
                                       << "Edit2"
                                       << "Edit12"
                                       << "Programmes (*.nc)"
                                       << "*.nc;*.NC"
                                       << "Programmes (*.nc)|*.nc;*.NC";
        // With no bar to cut at, the whole text shows in both boxes, and OK then joins the two
        // copies with a bar.
        QTest::newRow("no bar") << "OpenFiltre6"
                                << "Programmes"
                                << "Edit6"
                                << "Edit16"
                                << "Programmes"
                                << "Programmes"
                                << "Programmes|Programmes";
        // Only the first bar cuts. The others stay in the mask box, so joining the boxes again
        // gives back the stored text unchanged.
        QTest::newRow("several bars") << "SaveFiltre2"
                                      << "ISO|*.iso|Binaire|*.bin"
                                      << "Edit8"
                                      << "Edit18"
                                      << "ISO"
                                      << "*.iso|Binaire|*.bin"
                                      << "ISO|*.iso|Binaire|*.bin";
        QTest::newRow("bar first") << "SaveFiltre4"
                                   << "|*.txt"
                                   << "Edit10"
                                   << "Edit20"
                                   << ""
                                   << "*.txt"
                                   << "|*.txt";
        // An empty value and a missing key look alike in the boxes, and both come back as "|",
        // since OK puts the bar between two empty texts.
        QTest::newRow("empty value") << "OpenFiltre3"
                                     << ""
                                     << "Edit3"
                                     << "Edit13"
                                     << ""
                                     << ""
                                     << "|";
        // SaveFiltre5 is the key whose starting pair is empty, so leaving it out of the file shows
        // blank boxes; another key would show its own starting pair.
        QTest::newRow("missing key") << "SaveFiltre5" << QString() << "Edit_1"
                                     << "Edit_11"
                                     << ""
                                     << ""
                                     << "|";
    }

    void storedPairSplitsAtFirstBar() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, descriptionBox);
        QFETCH(QString, maskBox);
        QFETCH(QString, shownDescription);
        QFETCH(QString, shownMask);
        QFETCH(QString, storedBack);

        QByteArray settings = kFrench;
        // isNull() and not isEmpty(): the "empty value" row must still write "OpenFiltre3=", while
        // the "missing key" row writes no section at all.
        if (!stored.isNull())
            settings += "[Filtre]\n" + key.toUtf8() + "=" + stored.toUtf8() + "\n";
        Program::writeSettings(settings);
        // Locals go in reverse order, so the program is destroyed before the driver and the port
        // it was started with.
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());

        // Copied out while the boxes exist and compared once the dialog has closed. A QCOMPARE
        // failing inside the callback would return from it before pressOk, leaving the dialog
        // open.
        QString description, mask;
        withPreferences(driver, [&](QWidget* dialog) {
            description = box(dialog, descriptionBox)->text();
            mask = box(dialog, maskBox)->text();
            pressOk(dialog);
        });
        QCOMPARE(description, shownDescription);
        QCOMPARE(mask, shownMask);

        // The expected filters start from the full lists, so the comparison also proves that OK
        // left the other pairs as they were.
        QStringList open = kOpenPairs, save = kSavePairs;
        save[4] = "|"; // the empty fifth save pair comes back from OK as "|"
        // The last character is the pair's number: "OpenFiltre6" gives 6, hence index 5. This
        // holds for one-digit numbers only.
        const int index = key.right(1).toInt() - 1;
        (key.startsWith("Open") ? open : save)[index] = storedBack;
        QCOMPARE(Form1->OpenDialog.Filter, open.join('|'));
        QCOMPARE(Form1->SaveDialog.Filter, save.join('|'));

        program.close();
        // The line end is part of the text looked for, so a value with anything after it does not
        // match.
        QVERIFY(Program::readSettings().contains(key.toUtf8() + "=" + storedBack.toUtf8() + "\n"));
    }

    // Typed rows are taken as they are, empty ones included, and serve the
    // next open and save dialogs at once; the settings file gets them at close.
    void typedFiltersServeTheDialogsAndTheSettingsFile() {
        Program::writeSettings(kFrench);
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        // Set before the dialog opens, to show further down that OK replaces the filter text
        // without moving the selected entry.
        Form1->OpenDialog.FilterIndex = 3;

        withPreferences(driver, [](QWidget* dialog) {
            typeInto(box(dialog, "Edit1"), "Programmes ISO");
            typeInto(box(dialog, "Edit11"), "*.iso;*.ISO");
            for (const char* name : {"Edit2", "Edit12", "Edit3", "Edit13"})
                typeInto(box(dialog, name), "");
            // The blanks around the word show that nothing is trimmed between the box, the dialog
            // filter and the file.
            typeInto(box(dialog, "Edit_1"), " Tout ");
            typeInto(box(dialog, "Edit_11"), "*");
            pressOk(dialog);
        });

        // Five bars in a row: one after the first pair, then the second pair, which is itself a
        // bar, a separator, the third pair, and the separator before the last three.
        QCOMPARE(Form1->OpenDialog.Filter, QString("Programmes ISO|*.iso;*.ISO|||||") +
                                               QStringList(kOpenPairs.mid(3)).join('|'));
        QCOMPARE(Form1->Filtres.OpenFiltre2, QString("|"));
        QCOMPARE(Form1->Filtres.SaveFiltre5, QString(" Tout |*"));
        QCOMPARE(Form1->SaveDialog.Filter,
                 QStringList(kSavePairs.mid(0, 4)).join('|') + "| Tout |*");
        QCOMPARE(Form1->OpenDialog.FilterIndex, 3);

        const QStringList open = offeredFilters(driver, Form1->OpenDialog);
        // Six pairs are stored but the second and third are empty, and the file dialog offers no
        // entry for those: four remain.
        QCOMPARE(open.size(), 4);
        QCOMPARE(open.first(), QString("Programmes ISO (*.iso *.ISO)"));
        const QStringList save = offeredFilters(driver, Form1->SaveDialog);
        QCOMPARE(save.size(), 5);
        // All five save pairs now have a text, so five are offered. Only the description is looked
        // for in the last one, not the way its "*" mask is shown.
        QVERIFY2(save.last().contains("Tout"), qPrintable(save.last()));

        program.close();
        const QByteArray file = Program::readSettings();
        for (const char* line : {"OpenFiltre1=Programmes ISO|*.iso;*.ISO\n", "OpenFiltre2=|\n",
                                 "OpenFiltre3=|\n", "SaveFiltre5= Tout |*\n"})
            QVERIFY2(file.contains(line), line);
    }

    // Whatever closes the dialog but OK drops what was typed: the pairs and
    // the dialog filters stay, and the next showing shows the stored pairs.
    void dismissingDropsTheTyping_data() {
        // Each row carries the closing gesture itself, so one test body serves all three.
        QTest::addColumn<ModalDriver::Action>("dismiss");
        QTest::newRow("Annuler") << ModalDriver::Action([](QWidget* dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton*>("BitBtn2"), Qt::LeftButton);
        });
        // The key goes to a box, where an operator's typing would be, so it must get past the line
        // edit to close the dialog.
        QTest::newRow("Escape") << ModalDriver::Action(
            [](QWidget* dialog) { QTest::keyClick(box(dialog, "Edit1"), Qt::Key_Escape); });
        QTest::newRow("close box") << ModalDriver::Action([](QWidget* dialog) { dialog->close(); });
    }

    void dismissingDropsTheTyping() {
        QFETCH(ModalDriver::Action, dismiss);
        Program::writeSettings(kFrench);
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        // Kept from before the dialog opens: whatever the filters were, they must be the same
        // after it is dismissed.
        const QString openFilter = Form1->OpenDialog.Filter;
        const QString saveFilter = Form1->SaveDialog.Filter;

        // One box of the first open pair and one of the last save pair, so that a leak into either
        // shared dialog would show.
        withPreferences(driver, [&](QWidget* dialog) {
            typeInto(box(dialog, "Edit1"), "Typed");
            typeInto(box(dialog, "Edit_11"), "*.tmp");
            dismiss(dialog);
        });
        QCOMPARE(Form1->OpenDialog.Filter, openFilter);
        QCOMPARE(Form1->SaveDialog.Filter, saveFilter);
        QCOMPARE(Form1->Filtres.OpenFiltre1, kOpenPairs[0]);
        // Still empty and not "|": the lone bar comes from OK, which was not pressed.
        QCOMPARE(Form1->Filtres.SaveFiltre5, QString());

        QString description, mask;
        // A second showing must fill its boxes from the stored pairs again, and not keep "Typed"
        // or "*.tmp" from the first.
        withPreferences(driver, [&](QWidget* dialog) {
            description = box(dialog, "Edit1")->text();
            mask = box(dialog, "Edit_11")->text();
            dismiss(dialog);
        });
        QCOMPARE(description, QString("Fichiers CN (*.iso *.bin *.%%)"));
        QCOMPARE(mask, QString());

        program.close();
        // Closing writes the key even though it was absent at the start, with the empty value it
        // had all along.
        QVERIFY(Program::readSettings().contains("SaveFiltre5=\n"));
    }

    // Labels and caption follow the language at every showing; Cancel does not.
    void textsFollowTheLanguage_data() {
        QTest::addColumn<int>("startLanguage");
        QTest::addColumn<QString>("switchItem");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        // The order is that of the list read() builds: first label, second label, window title,
        // cancel button.
        const QStringList french = {"Filtre d'ouverture ( Edition ou Envoyer )",
                                    "Filtre d'enregistrement ( Edition ou Reception )",
                                    "Préférences Tarvel", "Annuler"};
        const QStringList english = {"Oen filter ( Edit or Send )",
                                     "Save filter ( Edit or Receive )", "Favorites Tarvel",
                                     "Annuler"};
        // Each language is once the starting one and once the one switched to; the numbers 1 and 2
        // in the settings go with the items LG1 and LG2.
        QTest::newRow("French, then English") << 1 << "LG2" << french << english;
        QTest::newRow("English, then French") << 2 << "LG1" << english << french;
    }

    void textsFollowTheLanguage() {
        QFETCH(int, startLanguage);
        QFETCH(QString, switchItem);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);

        Program::writeSettings("[Com]\nLangue=" + QByteArray::number(startLanguage) + "\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());

        QStringList shown;
        bool okHasFocus = false;
        const auto read = [&](QWidget* dialog) {
            shown = {dialog->findChild<QLabel*>("Label1")->text(),
                     dialog->findChild<QLabel*>("Label2")->text(), dialog->windowTitle(),
                     dialog->findChild<QPushButton*>("BitBtn2")->text()};
            // Focus comes with the activation, which the window system delivers
            // a moment after the dialog shows.
            auto* ok = dialog->findChild<QPushButton*>("BitBtn1");
            // The wait runs the event loop and gives false if it times out. It has to come before
            // the cancel, as a closed dialog can no longer take the focus.
            okHasFocus = QTest::qWaitFor([&] { return QApplication::focusWidget() == ok; });
            ModalDriver::cancel()(dialog);
        };
        withPreferences(driver, read);
        QCOMPARE(shown, first);
        QVERIFY(okHasFocus);

        // The switch is made in the running program, so the second showing proves that the texts
        // are set again and not just once at startup.
        program.control<QAction>(switchItem.toLatin1())->trigger();
        withPreferences(driver, read);
        QCOMPARE(shown, second);
    }
};

TARVELON_TEST_MAIN(PreferencesTest)
#include "test_preferences.moc"
