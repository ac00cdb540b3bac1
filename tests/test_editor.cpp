/*
 * Drives the text editor window through its actions, key strokes and dialogs, then checks the text
 * shown, the bytes on disk, the messages and the printed pages. A modal dialog blocks the command
 * that raised it, so a test first queues an answer in the driver and then gives the command;
 * answers are used up in the order they were queued. init() builds a new program, simulated port
 * and driver before each test and each data row, and cleanup() fails the test if a window came up
 * that nobody expected. Functions ending in _data supply the rows for the test of the same name.
 */
#include "editor/Editeur.h"
#include "richedit/RichEdit.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SaveObstacles.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"
#include "widgets/FindDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <cerrno>
#include <optional>

namespace {

// A file that is missing or cannot be opened gives an empty array, the same result as an empty
// file. A comparison with non-empty bytes therefore also proves that the file exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly cuts an existing file to nothing first, and without the Text flag the bytes go out
// untranslated, so "\r\n" stays two bytes. A failed QVERIFY leaves just this helper: the failure
// is recorded, but the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Leaves a window open: the editor itself is a modal window for the driver.
ModalDriver::Action leaveOpen() {
    return [](QWidget*) {};
}

// Notes "caption|text" of a box, or the title of a dialog, then acts.
ModalDriver::Action note(QStringList& log, ModalDriver::Action then) {
    // The log is held by reference and must outlive the action, which runs later, when the window
    // comes up. The inner action is copied.
    return [&log, then](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            log << box->windowTitle() + '|' + box->text();
        else
            log << modal->windowTitle();
        // Runs last because it may close the window; caption and text have to be read before that.
        then(modal);
    };
}

// What a file dialog proposes when it opens: "folder|name".
ModalDriver::Action proposal(QString& into) {
    // Each run overwrites the string, so one variable can serve several dialogs in turn, provided
    // it is compared before the next one opens. It must still exist when the dialog appears.
    return [&into](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // "fileNameEdit" is the object name of the name field inside Qt's own file dialog; a
        // native system dialog has no such child widget.
        into = QDir(dialog->directory()).absolutePath() + '|' +
               dialog->findChild<QLineEdit*>("fileNameEdit")->text();
        // Cancels, so that looking at the proposal chooses no file.
        dialog->reject();
    };
}

// Prints to a PDF file from the print dialog, as an operator choosing the
// PDF printer would.
ModalDriver::Action printTo(const QString& pdf) {
    // The path is copied because the action runs after this function has returned.
    return [pdf](QWidget* modal) {
        auto* dialog = qobject_cast<QPrintDialog*>(modal);
        if (!dialog) {
            qWarning("\"%s\" is not the print dialog", qPrintable(modal->windowTitle()));
            // An error box, for example, may come up in place of the print dialog. It has to be
            // closed all the same, or the command that waits on it would never return and the test
            // would hang.
            ModalDriver::cancel()(modal);
            return;
        }
        // No printer here but the PDF file one, whose name the dialog asks for.
        dialog->findChild<QLineEdit*>("filename")->setText(pdf);
        dialog->accept();
    };
}

} // namespace

// Fixture run by Qt Test: the private slots are the tests, except init(), cleanup() and the _data
// functions. The helpers above them return bool where a caller has to stop on failure, since a
// QVERIFY inside a helper would not end the test itself.
class EditorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Program> program;
    // The program is created with an opener taken from this port, so cleanup() destroys the
    // program before the port.
    std::unique_ptr<SimulatedPort> port;
    std::unique_ptr<ModalDriver> driver;
    // Not owned here: init() copies it from the global MainForm, and it must not be used once
    // cleanup() has destroyed the program.
    TMainForm* editor = nullptr;

    platform::TRichEdit* text() const {
        return editor->findChild<platform::TRichEdit*>("RichEdit1");
    }
    // Finds a command by its object name. A misspelt name gives a null pointer, and triggering
    // that would crash, not fail neatly.
    QAction* action(const char* name) const { return editor->findChild<QAction*>(name); }
    QString path(const QString& name) const { return program->path(name); }
    bool modified() const { return text()->IsModified(); }
    QString plain() const { return text()->Text(); }

    // Shows the editor without its modal loop, so the test can drive it.
    bool show() {
        // The editor counts as a modal window for the driver, so it has to be announced before it
        // is shown or cleanup() would report it as unexpected. The wait ends when the driver has
        // used that expectation, and gives false if it runs out of time.
        driver->expect(leaveOpen());
        editor->show();
        return QTest::qWaitFor([&] { return driver->pending() == 0; });
    }

    // Opens a file through the Open command and the open dialog.
    bool open(const QString& file) {
        // The answer must be queued first, because trigger() returns after the dialog has closed.
        // The result is true when the editor has taken the new name and no queued answer is left
        // over.
        driver->expect(ModalDriver::chooseFile(file));
        action("FileOpen")->trigger();
        return editor->CurrentFileName == file && driver->pending() == 0;
    }

    // Gives a command as a click does, from the event loop, so its error box
    // comes up as it does for the operator.
    static void post(QAction* command) {
        // Returns before the command has run. The caller must let the event loop turn, as the
        // tests do with QTRY_COMPARE on the pending count, before it checks a result.
        QMetaObject::invokeMethod(command, "trigger", Qt::QueuedConnection);
    }

    // Puts the caret behind the last character and sends real key events, so the text becomes
    // modified as it does under an operator's hands. SetText() replaces the whole content instead.
    void typeAtEnd(const QString& typed) {
        text()->SetSelStart(text()->Buffer().CharacterCount());
        QTest::keyClicks(text(), typed);
    }

    // The start goes first so that the length counts from the new place: select(4, 3) in "G01 X10"
    // selects "X10".
    void select(int start, int length) {
        text()->SetSelStart(start);
        text()->SetSelLength(length);
    }

private slots:
    void init() {
        // Written before the program is created, so that it starts in French. Tests for another
        // language call setLangue() later.
        Program::writeSettings("[Com]\nLangue=1\n");
        program = std::make_unique<Program>();
        port = std::make_unique<SimulatedPort>();
        driver = std::make_unique<ModalDriver>();
        program->create(port->opener());
        editor = MainForm;
    }

    // Runs after failed tests too, so the editor may still be open with changed text. Clearing the
    // modified flag first and hiding the window, not closing it, keeps the save question from
    // coming up here.
    void cleanup() {
        if (editor->isVisible()) {
            text()->SetModified(false);
            editor->hide();
        }
        // Has to be asked while the driver still exists. It makes any window without a queued
        // answer a failure, even in tests that never look at the list of windows seen.
        QCOMPARE(driver->unexpected(), QStringList());
        driver.reset();
        program.reset();
        port.reset();
    }

    // Shows the editor twice through the main window's button. Text typed and thrown away in the
    // first session must not be there in the second, and the modified flag must be clear again.
    void everyShowingStartsEmptyAndUntitled() {
        QStringList log;
        // The main window's button shows the editor and waits until it is
        // closed; what the operator does meanwhile runs inside that wait.
        const auto session = [&](const std::function<void()>& operatorDoes) {
            driver->expect(note(log, leaveOpen()));
            // Queued before the button is pressed, because BtnEditerClick() does not return until
            // the editor is closed. The function is copied into the timer's lambda; the rest is
            // held by reference and stays valid as long as that call waits.
            QTimer::singleShot(0, editor, [&, operatorDoes] {
                // However the checks end, the session ends with them.
                const auto endSession = qScopeGuard([&] {
                    // A failed check returns from the lambda early. Without this guard the editor
                    // would then stay open and BtnEditerClick() would wait for ever.
                    text()->SetModified(false);
                    editor->hide();
                });
                QTRY_COMPARE(driver->pending(), 0);
                operatorDoes();
            });
            Form1->BtnEditerClick();
        };

        session([&] {
            QCOMPARE(editor->CurrentFileName, QString("Sans Titre"));
            QCOMPARE(plain(), QString());
            typeAtEnd("G01 X10");
            QVERIFY(modified());
            // "No" drops the typed text and lets Exit go on, so the window is gone when trigger()
            // returns.
            driver->expect(note(log, ModalDriver::press("No")));
            action("FileExit")->trigger();
            QVERIFY(!editor->isVisible());
        });
        session([&] {
            QCOMPARE(editor->CurrentFileName, QString("Sans Titre"));
            QCOMPARE(plain(), QString());
            QVERIFY(!modified());
            editor->close(); // unchanged: closes without a question
            QVERIFY(!editor->isVisible());
        });
        // Three entries: the title of the first showing, its one question, and the title of the
        // second showing, which closed without asking.
        QCOMPARE(log, QStringList({"TARVEL Edition de Texte",
                                   "Confimation|Enregistrer les modifications ?",
                                   "TARVEL Edition de Texte"}));
    }

    // New, Open and close are given in turn with no pending change. The line ends of the files are
    // CR LF, yet the text shows a bare "\n" for them.
    void unchangedTextAsksNothing() {
        writeFile(path("a.iso"), "G00 X0\r\n");
        writeFile(path("b.iso"), "G01 X1\r\n");
        QVERIFY(show());
        QVERIFY(open(path("a.iso")));
        action("FileNew")->trigger();
        QCOMPARE(plain(), QString());
        QVERIFY(open(path("b.iso")));
        QCOMPARE(plain(), QString("G01 X1\n"));
        editor->close();
        QVERIFY(!editor->isVisible());
        QVERIFY(!driver->seen().contains("Enregistrer les modifications ?"));
    }

    // The values are object names of actions, except "close", which the test turns into a call of
    // the window's close().
    void yesSavesAndStopsTheCommand_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("New from the menu") << "FileNew";
        QTest::newRow("Open from the toolbar") << "ToolBtnOpen";
        QTest::newRow("close box") << "close";
    }

    // Answering Yes saves the file but does not carry out the command that raised the question:
    // text, name and window stay as they are. The operator has to give the command a second time.
    void yesSavesAndStopsTheCommand() {
        QFETCH(QString, command);
        const auto give = [&] {
            if (command == "close")
                editor->close();
            else
                action(command.toLatin1())->trigger();
        };
        writeFile(path("a.iso"), "G00 X0\r\n");
        writeFile(path("b.iso"), "G01 X1\r\n");
        QVERIFY(show());
        QVERIFY(open(path("a.iso")));
        typeAtEnd("M30");

        driver->expect(ModalDriver::press("Yes"));
        give();
        QCOMPARE(driver->pending(), 0);
        // The typed "M30" follows the file's last CR LF, and saving adds no line end after it.
        QCOMPARE(readFile(path("a.iso")), QByteArray("G00 X0\r\nM30"));
        QCOMPARE(plain(), QString("G00 X0\nM30"));
        QCOMPARE(editor->CurrentFileName, path("a.iso"));
        QVERIFY(!modified());
        QVERIFY(editor->isVisible());

        // Given again, the command runs without a question.
        driver->clearSeen();
        // On the second round Open reaches its file dialog, which needs an answer. New and close
        // raise no window, so an expectation queued for them would stay pending.
        if (command == "ToolBtnOpen")
            driver->expect(ModalDriver::chooseFile(path("b.iso")));
        give();
        QCOMPARE(driver->pending(), 0);
        QVERIFY(!driver->seen().contains("Enregistrer les modifications ?"));
        if (command == "FileNew")
            QCOMPARE(editor->CurrentFileName, QString("Sans Titre"));
        else if (command == "ToolBtnOpen")
            QCOMPARE(editor->CurrentFileName, path("b.iso"));
        else
            QVERIFY(!editor->isVisible());
    }

    // An untitled text has no file to save to, so Yes leads to the Save As dialog. Cancelling that
    // must also stop New: the text, its modified flag and the name all stay.
    void yesForAnUntitledTextThenCancelledSaveAsSavesNothing() {
        QVERIFY(show());
        typeAtEnd("G01 X10");
        QStringList log;
        driver->expect(ModalDriver::press("Yes"));
        driver->expect(note(log, ModalDriver::cancel()));
        action("FileNew")->trigger();
        QCOMPARE(log, QStringList({"Enregistrer sous "}));
        QCOMPARE(plain(), QString("G01 X10"));
        QVERIFY(modified());
        QCOMPARE(editor->CurrentFileName, QString("Sans Titre"));
        // The folder has no file in it before the save, so an empty list proves that none was
        // created.
        QCOMPARE(QDir(program->folder()).entryList(QDir::Files), QStringList());
    }

    // The first Save of an untitled text asks for a name; from then on Save writes to that name
    // without a dialog. The Return typed in between is stored as CR LF, the line end of a new
    // text.
    void newTextGoesThroughSaveAsOnceThenSaveWritesDirectly() {
        QVERIFY(show());
        typeAtEnd("G01 X10");
        QStringList log;
        driver->expect(note(log, ModalDriver::chooseFile(path("new.iso"))));
        action("ToolBtnSave")->trigger();
        QCOMPARE(log, QStringList({"Enregistrer sous "}));
        QCOMPARE(readFile(path("new.iso")), QByteArray("G01 X10"));
        QCOMPARE(editor->CurrentFileName, path("new.iso"));
        QVERIFY(!modified());

        QTest::keyClick(text(), Qt::Key_Return);
        QTest::keyClicks(text(), "M30");
        action("FileSave")->trigger();
        QCOMPARE(readFile(path("new.iso")), QByteArray("G01 X10\r\nM30"));
        QCOMPARE(driver->seen().size(), 2); // the editor and one Save As dialog
        QVERIFY(!modified());
    }

    // Opening or saving a file in the editor also sets the folder and name that the main window's
    // transfer dialogs propose next. Both dialogs are checked after Open with "in" and "a.iso",
    // and after Save As with "out" and "b.iso".
    void openAndSaveAsPrepareTheNextTransfer() {
        QDir(program->folder()).mkdir("in");
        QDir(program->folder()).mkdir("out");
        writeFile(path("in/a.iso"), "G00\r\n");
        QVERIFY(show());
        QVERIFY(open(path("in/a.iso")));
        // Sending runs the open dialog, a reception the save dialog.
        QString send, receive;
        // Answers are taken in order, so the first proposal belongs to OpenDialog and the second
        // to SaveDialog. Swapping the two Execute() calls below would swap the results.
        driver->expect(proposal(send));
        driver->expect(proposal(receive));
        Form1->OpenDialog.Execute(Form1);
        Form1->SaveDialog.Execute(Form1);
        QCOMPARE(send, path("in") + "|a.iso");
        QCOMPARE(receive, path("in") + "|a.iso");

        driver->expect(ModalDriver::chooseFile(path("out/b.iso")));
        action("FileSaveAs")->trigger();
        QCOMPARE(readFile(path("out/b.iso")), QByteArray("G00\r\n"));
        driver->expect(proposal(send));
        driver->expect(proposal(receive));
        Form1->OpenDialog.Execute(Form1);
        Form1->SaveDialog.Execute(Form1);
        QCOMPARE(send, path("out") + "|b.iso");
        QCOMPARE(receive, path("out") + "|b.iso");
    }

    // The editor's titles and messages follow the language rule; the confirmation's caption is
    // the same in both.
    void textsFollowTheLanguage_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<QStringList>("texts");
        // The order matters, because the test picks the texts by index: save question, open title,
        // Save As title, end of search, search error.
        const QStringList french = {"Confimation|Enregistrer les modifications ?",
                                    "Selection du fichier à editer", "Enregistrer sous ",
                                    "Recherche| Fin de fichier!", "Recherche| Erreur !!! "};
        const QStringList english = {"Confimation|Save Changes?", "Select the file to edit",
                                     "Save as ", "Find| End of file!", "Find| Error !!! "};
        // 0 and 1 both give French, 2 and 3 both give English, so a value outside the two
        // languages still gets a full set of texts.
        QTest::newRow("none") << 0 << french;
        QTest::newRow("French") << 1 << french;
        QTest::newRow("English") << 2 << english;
        QTest::newRow("beyond English") << 3 << english;
    }

    void textsFollowTheLanguage() {
        QFETCH(int, langue);
        QFETCH(QStringList, texts);
        QVERIFY(show());
        // Set after the editor is already shown, so the texts must be chosen when they are needed
        // and not once at the start.
        Form1->Link.setLangue(langue);
        typeAtEnd("G01");
        QStringList log;
        // Cancel at the question stops Open before its file dialog, so this first trigger adds one
        // entry to the log. With No, the second adds two: the question again and the title of the
        // open dialog.
        driver->expect(note(log, ModalDriver::press("Cancel")));
        action("FileOpen")->trigger();
        driver->expect(note(log, ModalDriver::press("No")));
        driver->expect(note(log, ModalDriver::cancel()));
        action("FileOpen")->trigger();
        driver->expect(note(log, ModalDriver::cancel()));
        action("FileSaveAs")->trigger();
        editor->FindDialog->SetFindText("absent");
        driver->expect(note(log, ModalDriver::press("OK")));
        editor->FindDialog->findChild<QPushButton*>("FindNext")->click();
        driver->expect(note(log, ModalDriver::press("OK")));
        // The editor itself is not a sender that Find() accepts, which brings up the error box.
        editor->Find(editor);
        // Six windows came up but there are five texts, because the save question was asked twice.
        QCOMPARE(log, QStringList({texts[0], texts[0], texts[1], texts[2], texts[3], texts[4]}));
    }

    void findWalksForwardThroughTheMatches_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QString>("search");   // empty: the selection, by the Find command
        QTest::addColumn<QList<int>>("found"); // -1: " Fin de fichier!"
        // The search goes on one character after the start of the last match, not after its end,
        // so "aa" in "aaaa" is found at 0, 1 and 2. After the end box it starts from the top and
        // finds 0 again.
        QTest::newRow("overlapping matches, then the top again")
            << "aaaa" << 0 << 0 << "aa" << QList<int>{0, 1, 2, -1, 0};
        // The selected word at 0 is not reported as a match. Each line "G01 X1\n" has 7
        // characters, which puts the next ones at 7 and 14.
        QTest::newRow("a selected word finds its next occurrence")
            << "G01 X1\nG01 X2\nG01" << 0 << 3 << "" << QList<int>{7, 14, -1};
        QTest::newRow("case ignored") << "x1 X1" << 0 << 0 << "X1" << QList<int>{0, 3, -1};
        // "ab" stands at 0, 3 and 6. From a caret at 4 the first match ahead is 6; the earlier
        // ones are reached after the end box has sent the caret back to the top.
        QTest::newRow("from the caret") << "ab ab ab" << 4 << 0 << "ab" << QList<int>{6, -1, 0};
        // Selects "1\nX", which comes again at 6. A line end in the search text counts as one
        // character.
        QTest::newRow("a selection over two lines")
            << "A1\nX A1\nX" << 1 << 3 << "" << QList<int>{6, -1};
        QTest::newRow("nothing to find") << "G01" << 1 << 0 << "G02" << QList<int>{-1, -1};
    }

    // Presses Find Next once for each expected position and checks the selection after it, or the
    // end box where the position is -1.
    void findWalksForwardThroughTheMatches() {
        QFETCH(QString, content);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QString, search);
        QFETCH(QList<int>, found);
        QVERIFY(show());
        text()->SetText(content);
        select(selStart, selLength);
        // With a selection, the command copies it into the search dialog. Rows with an empty
        // search text rely on that.
        action("Recherche")->trigger();
        platform::TFindDialog* dialog = editor->FindDialog;
        QVERIFY(dialog->isVisible());
        // The dialog does not block, so it needs no expectation in the driver and the text can
        // change while it is open.
        QVERIFY(!dialog->isModal());
        if (!search.isEmpty())
            dialog->SetFindText(search);
        const QString what = dialog->FindText();
        for (int expected : found) {
            driver->clearSeen();
            if (expected < 0)
                driver->expect(ModalDriver::press("OK"));
            dialog->findChild<QPushButton*>("FindNext")->click();
            if (expected < 0) {
                QCOMPARE(driver->seen(), QStringList({" Fin de fichier!"}));
                // The end box leaves the caret at 0 with nothing selected, and that is why the
                // next click starts again from the top.
                QCOMPARE(text()->SelStart(), 0);
                QCOMPARE(text()->SelLength(), 0);
            } else {
                QCOMPARE(driver->seen(), QStringList());
                QCOMPARE(text()->SelStart(), expected);
                QCOMPARE(text()->SelText(), plain().mid(expected, what.size()));
                QCOMPARE(text()->SelText().compare(what, Qt::CaseInsensitive), 0);
            }
        }
    }

    // The search text is cut to 255 characters. The next match is then found with the cut text,
    // not with the full 300 characters selected.
    void longSelectionSearchesItsFirst255Characters() {
        QVERIFY(show());
        const QString line = QString("N%1 G01 X1.5\n");
        QString content;
        // Makes 40 lines of 15 characters, 600 in all. The line number makes each line different,
        // so a long piece of this block cannot match elsewhere inside it.
        for (int i = 0; i < 40; ++i)
            content += line.arg(i, 4, 10, QChar('0'));
        // With the block there twice, the first 255 characters come again exactly 600 further on,
        // which is content.size().
        text()->SetText(content + content);
        select(0, 300);
        action("ToolBtnFind")->trigger();
        QCOMPARE(editor->FindDialog->FindText(), text()->SelText().left(255));
        editor->FindDialog->findChild<QPushButton*>("FindNext")->click();
        QCOMPARE(text()->SelStart(), content.size());
    }

    // "G01" is also at position 4, so a search that ran would move the selection. Staying at 0
    // shows that a wrong sender gives the error box and nothing more.
    void findFromAnotherSenderDoesNothingElse() {
        QVERIFY(show());
        text()->SetText("G01 G01");
        select(0, 3);
        editor->FindDialog->SetFindText("G01");
        driver->expect(ModalDriver::press("OK"));
        editor->Find(action("Recherche"));
        QCOMPARE(driver->seen().last(), QString(" Erreur !!! "));
        QCOMPARE(text()->SelStart(), 0);
        QCOMPARE(text()->SelText(), QString("G01"));
    }

    void editCommandsWorkOnTheSelection() {
        QVERIFY(show());
        typeAtEnd("G01 X10");
        select(4, 3);
        action("EditCut")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QString("X10"));
        QCOMPARE(plain(), QString("G01 "));
        action("EditPast")->trigger();
        action("EditPast")->trigger();
        QCOMPARE(plain(), QString("G01 X10X10"));
        // One Undo takes back one paste: "G01 X10X10" becomes "G01 X10", not "G01 ".
        action("EditUndo")->trigger();
        QCOMPARE(plain(), QString("G01 X10"));
        select(0, 3);
        action("EditCopy")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QString("G01"));
    }

    // The rows mix line ends, control bytes and accented characters. Where the shown text is
    // given, it also fixes how the bytes appear on screen.
    void openingAndSavingUnchangedKeepsEveryByte_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown"); // null: not compared
        QByteArray every;
        // Runs from 0 to 255, so LF (10) comes before CR (13) and the two are never side by side:
        // both are stray control characters here, not a CR LF pair.
        for (int b = 0; b < 256; ++b)
            every += char(b);
        QByteArray high;
        for (int b = 0x80; b < 0x100; ++b)
            high += char(b);
        QTest::newRow("CR LF line ends") << QByteArray("%\r\nG00 X0\r\nG01 X1 F1500\r\nM30\r\n")
                                         << "%\nG00 X0\nG01 X1 F1500\nM30\n";
        QTest::newRow("LF line ends") << QByteArray("%\nG00 X0\nM30\n") << "%\nG00 X0\nM30\n";
        QTest::newRow("no final line end") << QByteArray("G00 X0\r\nM30") << "G00 X0\nM30";
        QTest::newRow("no line end at all") << QByteArray("M30") << "M30";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("accented comment")
            << QByteArray("(\xC9PAISSEUR 5 mm \xE9 \xE0 \xE7 \x80)\r\n")
            << QString::fromUtf8("(ÉPAISSEUR 5 mm é à ç €)\n");
        // Windows-1252 gives no character to some of these bytes, 0x81 for one, yet they too must
        // come back unchanged after a save.
        QTest::newRow("bytes 0x80 to 0xFF")
            << QByteArray("N1\r\n" + high + "\r\nM30\r\n") << QString();
        QTest::newRow("every byte, LF file") << every + "\nM30\n" << QString();
        QTest::newRow("every byte, CR LF file")
            << QByteArray("N1\r\n" + every + "\r\nM30\r\n") << QString();
        // In a file with CR LF line ends, a single LF does not break the line. It is shown as a
        // visible sign and written back as the one byte it was.
        QTest::newRow("a lone LF in a CR LF file")
            << QByteArray("A\r\nB\nC\r\n") << QString::fromUtf8("A\nB␊C\n");
        // Just the CR next to the LF belongs to the line end. The extra one before it is shown as
        // a sign and kept.
        QTest::newRow("a CR before the CR LF")
            << QByteArray("A\r\r\nB\r\n") << QString::fromUtf8("A␍\nB\n");
    }

    void openingAndSavingUnchangedKeepsEveryByte() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        writeFile(path("part.iso"), bytes);
        QVERIFY(show());
        QVERIFY(open(path("part.iso")));
        // The "empty" row passes "", which is empty but not null, so its text is still compared.
        if (!shown.isNull())
            QCOMPARE(plain(), shown);
        // Removed so that the bytes read below can come from nowhere but this save. It also shows
        // that Save writes a text that has not been changed.
        QFile::remove(path("part.iso"));
        action("FileSave")->trigger();
        QCOMPARE(readFile(path("part.iso")), bytes);
    }

    // The line end of a typed Return is taken from the opened file; a new text gets CR LF.
    void typedLinesEndLikeTheFileLines_data() {
        QTest::addColumn<QByteArray>("before"); // null: a new text
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("CR LF file") << QByteArray("A\r\nB\r\n") << QByteArray("A\r\nB\r\nC\r\nD");
        QTest::newRow("LF file") << QByteArray("A\nB\n") << QByteArray("A\nB\nC\nD");
        QTest::newRow("new text") << QByteArray() << QByteArray("C\r\nD");
    }

    void typedLinesEndLikeTheFileLines() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QVERIFY(show());
        // Null, not merely empty, marks the new text. That text has no name yet, so the Save As
        // dialog is expected here and stays pending until FileSave further down.
        if (!before.isNull()) {
            writeFile(path("part.iso"), before);
            QVERIFY(open(path("part.iso")));
        } else {
            driver->expect(ModalDriver::chooseFile(path("part.iso")));
        }
        typeAtEnd("C");
        QTest::keyClick(text(), Qt::Key_Return);
        QTest::keyClicks(text(), "D");
        action("FileSave")->trigger();
        QCOMPARE(readFile(path("part.iso")), after);
    }

    // The message names the file, the line and the column of the first character that cannot be
    // written, and nothing is saved.
    void aCharacterOutsideTheCodePageIsRefusedWithItsPlace_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("message"); // %1: the file
        QTest::newRow("French") << 1
                                << QString::fromUtf8(
                                       "Impossible de créer le fichier %1\nLigne 2, colonne 6 : le "
                                       "caractère « → » n'existe pas en Windows-1252 ; rien n'a "
                                       "été écrit.");
        QTest::newRow("English") << 2
                                 << QString::fromUtf8(
                                        "Cannot create the file %1\nLine 2, column 6: the "
                                        "character “→” does not exist in Windows-1252; nothing "
                                        "was written.");
    }

    void aCharacterOutsideTheCodePageIsRefusedWithItsPlace() {
        QFETCH(int, langue);
        QFETCH(QString, message);
        writeFile(path("part.iso"), "G00\r\n");
        QVERIFY(show());
        Form1->Link.setLangue(langue);
        QVERIFY(open(path("part.iso")));
        text()->SetSelStart(text()->Buffer().CharacterCount());
        QApplication::clipboard()->setText(QString::fromUtf8("(Ø 6 → 8)"));
        action("EditPast")->trigger();
        driver->expect(ModalDriver::press("OK"));
        post(action("FileSave"));
        QTRY_COMPARE(driver->pending(), 0);
        QCOMPARE(driver->seen().last(), message.arg(path("part.iso")));
        // The old content must still be there: the text is checked before the file is touched.
        QCOMPARE(readFile(path("part.iso")), QByteArray("G00\r\n"));
        QVERIFY(modified());
    }

    void aFileThatCannotBeReadChangesNothing_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("message"); // %1: the file
        QTest::newRow("French") << 1 << "Impossible d'ouvrir le fichier %1";
        QTest::newRow("English") << 2 << "Cannot open the file %1";
    }

    void aFileThatCannotBeReadChangesNothing() {
        QFETCH(int, langue);
        QFETCH(QString, message);
        writeFile(path("a.iso"), "G00\r\n");
        QVERIFY(show());
        Form1->Link.setLangue(langue);
        QVERIFY(open(path("a.iso")));
        typeAtEnd("M30");
        // The text now differs from a.iso but counts as unchanged. Open therefore asks nothing,
        // and the "M30" still shown afterwards proves that the text was neither cleared nor loaded
        // again.
        text()->SetModified(false);
        // Opens for reading but gives no byte back, whoever asks.
        const QString unreadable = "/proc/self/mem";
        // Two windows follow from one command: the file dialog, then the error box.
        driver->expect(ModalDriver::chooseFile(unreadable));
        driver->expect(ModalDriver::press("OK"));
        post(action("FileOpen"));
        QTRY_COMPARE(driver->pending(), 0);
        QCOMPARE(driver->seen().last(), message.arg(unreadable));
        QCOMPARE(plain(), QString("G00\nM30"));
        QCOMPARE(editor->CurrentFileName, path("a.iso"));
        QVERIFY(!modified());
        // The transfer dialogs must go on proposing a.iso, since a failed Open may not change what
        // is sent next.
        for (const platform::TFileDialog* dialog : {(platform::TFileDialog*)&Form1->OpenDialog,
                                                    (platform::TFileDialog*)&Form1->SaveDialog}) {
            QCOMPARE(dialog->InitialDir, program->folder() + '/');
            QCOMPARE(dialog->FileName, path("a.iso"));
        }
    }

    void aFileThatCannotBeWrittenStaysModified_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("message"); // %1: the file
        QTest::addColumn<QString>("saveQuestion");
        QTest::newRow("French") << 1 << QString::fromUtf8("Impossible de créer le fichier %1")
                                << "Enregistrer les modifications ?";
        QTest::newRow("English") << 2 << "Cannot create the file %1"
                                 << "Save Changes?";
    }

    // A save fails first from the Save command and then from the question asked on closing. Both
    // times the text stays modified and keeps its name.
    void aFileThatCannotBeWrittenStaysModified() {
        QFETCH(int, langue);
        QFETCH(QString, message);
        QFETCH(QString, saveQuestion);
        QDir(program->folder()).mkdir("in");
        writeFile(path("in/a.iso"), "G00\r\n");
        QVERIFY(show());
        Form1->Link.setLangue(langue);
        QVERIFY(open(path("in/a.iso")));
        typeAtEnd("M30");
        // Its folder gone, a file in its place: not even root can write it.
        QDir(path("in")).removeRecursively();
        writeFile(path("in"), "");

        driver->expect(ModalDriver::press("OK"));
        post(action("FileSave"));
        QTRY_COMPARE(driver->pending(), 0);
        // The reason, from the system, on a second line.
        const QStringList box = driver->seen().last().split('\n');
        QCOMPARE(box.size(), 2);
        QCOMPARE(box.first(), message.arg(path("in/a.iso")));
        // The wording of the reason is left to the system, so the test asks no more than that
        // there is one.
        QVERIFY(!box.last().isEmpty());
        QVERIFY(modified());

        // Closing: Yes, the save fails, the window stays open without a word.
        driver->clearSeen();
        driver->expect(ModalDriver::press("Yes"));
        editor->close();
        // The question is the one window seen: the error box that the Save command shows does not
        // come up when the save was started by closing.
        QCOMPARE(driver->seen(), QStringList({saveQuestion}));
        QVERIFY(editor->isVisible());
        QVERIFY(modified());
        QCOMPARE(editor->CurrentFileName, path("in/a.iso"));
        QCOMPARE(Form1->OpenDialog.FileName, path("in/a.iso"));
    }

    void aSaveThatCannotFinishLeavesTheFileWhole_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("message"); // %1: the file
        const QString french = QString::fromUtf8("Impossible de créer le fichier %1");
        const QString english = "Cannot create the file %1";
        QTest::newRow("read-only folder") << "read-only folder" << EACCES << 1 << french;
        // The full disk is imitated by a limit on file size, so the system reports EFBIG, "file
        // too large", and not the error of a disk that is really full.
        QTest::newRow("full disk") << "full disk" << EFBIG << 1 << french;
        QTest::newRow("read-only folder, English") << "read-only folder" << EACCES << 2 << english;
        QTest::newRow("full disk, English") << "full disk" << EFBIG << 2 << english;
    }

    // Saves a changed text while the folder is read-only or the disk takes too little. The old
    // file must survive byte for byte, with the system's reason in the message.
    void aSaveThatCannotFinishLeavesTheFileWhole() {
        QFETCH(QString, obstacle);
        QFETCH(int, error);
        QFETCH(int, langue);
        QFETCH(QString, message);
        // The test user must be able to reach the folder.
        QVERIFY(QFile::setPermissions(program->folder(), QFile::permissions(program->folder()) |
                                                             QFile::ExeGroup | QFile::ExeOther));
        QVERIFY(QDir(program->folder()).mkdir("in"));
        const QString name = path("in/part.iso");
        QByteArray before;
        // The 200,000 bytes are well above the 64 * 1024 = 65,536 bytes allowed later, so the save
        // is bound to break off part of the way through.
        for (int n = 10; before.size() < 200'000; n += 10) // more than the disk takes
            before += QString("N%1 G01 X%2\r\n").arg(n).arg(n / 10).toLatin1();
        // Lives until the end of the test, because the Acting object below works on it. It stays
        // empty for the full disk, and the later code uses that to tell the two cases apart.
        std::optional<ReadOnlyFolder> readOnly;
        if (obstacle == "read-only folder") {
            readOnly.emplace(path("in"), name, before);
            if (!readOnly->unavailable().isEmpty())
                QSKIP(qPrintable(readOnly->unavailable()));
        } else {
            writeFile(name, before);
        }
        QVERIFY(show());
        Form1->Link.setLangue(langue);
        QVERIFY(open(name));
        typeAtEnd("M30");

        driver->expect(ModalDriver::press("OK"));
        {
            // The obstacle lasts just as long as this block, so the checks after it run under
            // normal conditions. It is also lifted when a failed check or a skip leaves the block
            // early.
            std::optional<ReadOnlyFolder::Acting> acting;
            std::optional<FullDisk> disk;
            if (readOnly) {
                acting.emplace(*readOnly);
                QVERIFY2(acting->failed().isEmpty(), qPrintable(acting->failed()));
                // The file itself could be written in place.
                QVERIFY(QFile(name).open(QIODevice::WriteOnly | QIODevice::Append));
            } else {
                disk.emplace(64 * 1024);
                if (!disk->unavailable().isEmpty())
                    QSKIP(qPrintable("no file size limit: " + disk->unavailable()));
            }
            action("FileSave")->trigger();
        }
        QCOMPARE(driver->pending(), 0);
        // The whole message is fixed here: the sentence with the file name, a line break, and Qt's
        // text for the expected error code.
        QCOMPARE(driver->seen().last(), message.arg(name) + '\n' + qt_error_string(error));
        QVERIFY(readFile(name) == before); // not QCOMPARE: no 200 kB in the log
        // Hidden files are listed as well, so a temporary file left behind by the broken save
        // would show up.
        QCOMPARE(QDir(path("in")).entryList(QDir::Files | QDir::Hidden), QStringList{"part.iso"});
        QVERIFY(modified());
    }

    void aPrintThatCannotStartSaysSo() {
        QVERIFY(show());
        text()->SetText("G00");
        const QString pdf = "/proc/print.pdf"; // not even root creates a file there
        driver->expect(printTo(pdf));
        // The print dialog accepts the path; the failure comes after that, as a second window.
        driver->expect(ModalDriver::press("OK"));
        post(action("FilePrint"));
        QTRY_COMPARE(driver->pending(), 0);
        QCOMPARE(driver->seen().last(), "Impossible d'imprimer sur " + pdf);
    }

    void printsTheWholeTextAsOneJobTitledWithTheFileName_data() {
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("untitled") << false;
        QTest::newRow("opened file") << true;
    }

    // Prints to a PDF file and reads it back with pdftotext and pdfinfo, which must be installed.
    // Both rows print the same lines, so they differ in the document title alone.
    void printsTheWholeTextAsOneJobTitledWithTheFileName() {
        QFETCH(bool, fromFile);
        QByteArray content;
        // 150 lines, N10 to N1500. "%2" stands twice in the pattern and one arg() fills both: n =
        // 750 gives "N750 G01 X75 Y-75".
        for (int n = 10; n <= 1500; n += 10) // several pages
            content += QString("N%1 G01 X%2 Y-%2\r\n").arg(n).arg(n / 10).toLatin1();
        content += "N1510 M30";
        writeFile(path("part.iso"), content);
        QVERIFY(show());
        if (fromFile)
            QVERIFY(open(path("part.iso")));
        else
            text()->SetText(QString::fromLatin1(content).remove('\r'));

        const QString pdf = path("print.pdf");
        driver->expect(printTo(pdf));
        action("FilePrint")->trigger();
        QVERIFY(QFile::exists(pdf));

        QProcess pdftotext;
        pdftotext.start("pdftotext", {"-layout", pdf, "-"});
        QVERIFY2(pdftotext.waitForFinished(), "pdftotext (poppler-utils) did not run");
        const QString printed = QString::fromUtf8(pdftotext.readAllStandardOutput());
        // Samples from the start, the middle and the end, so that a missing page or a lost last
        // line without a line end is noticed.
        for (const char* line :
             {"N10 G01 X1 Y-1", "N750 G01 X75 Y-75", "N1500 G01 X150 Y-150", "N1510 M30"})
            QVERIFY2(printed.contains(line), line);
        // pdftotext ends each page with a form feed, so more than one means at least two pages.
        QVERIFY(printed.count('\f') > 1);

        QProcess pdfinfo;
        pdfinfo.start("pdfinfo", {pdf});
        QVERIFY2(pdfinfo.waitForFinished(), "pdfinfo (poppler-utils) did not run");
        const QString info = QString::fromUtf8(pdfinfo.readAllStandardOutput());
        // pdfinfo pads its labels with spaces, hence " +". The name is escaped because the dots in
        // a path would otherwise match any character, and the "\n" makes sure that nothing follows
        // it.
        QVERIFY2(info.contains(QRegularExpression(
                     "Title: +" + QRegularExpression::escape(editor->CurrentFileName) + "\n")),
                 qPrintable(info));
    }
};

// The class is declared in a .cpp file, so the code that moc generates for Q_OBJECT has to be
// included below, after the class is complete.
TARVELON_TEST_MAIN(EditorTest)
#include "test_editor.moc"
