#pragma once

#include "editor/Reprise.h"
#include "lang/LanguageRule.h"
#include "platform/Result.h"
#include "platform/TextFile.h"

#include <QMainWindow>
#include <QPrinter>
#include <functional>
#include <memory>

class QEventLoop;
class TVerification;
struct TProfil;

namespace platform {
class TFindDialog;
class TOpenDialog;
class TSaveDialog;
} // namespace platform

namespace Ui {
class TMainForm;
}

// The program editor. It has no file dialogs of its own: it is handed the
// ones sending and receiving use, and leaves in them the folder and name of
// the last file it opened or saved, where the next send or reception starts.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    TMainForm(TLangue langue, platform::TOpenDialog& openDialog, platform::TSaveDialog& saveDialog,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    // Shows the window and returns once it has been closed.
    int ShowModal();
    // The same with a file's text, as File > Open gives it (a file that
    // cannot be read is said, and the window shows an empty text).
    int ShowModal(const QString& path);
    // The same with the file checked and the caret on a place of it (1-based line and column).
    int ShowModal(const QString& path, qint64 line, int column);
    // The control the text is checked and restarted for, read at each check (the line's).
    void SetProfil(std::function<const TProfil*()> profil);
    // How a restart goes out over the window's line. Once it has started the editor closes,
    // leaving the send's progress and its Cancel button in sight.
    void SetEnvoiReprise(TEnvoiReprise envoi);

    // Full path of the file the text belongs to, or UntitledName.
    QString CurrentFileName;
    static const QString UntitledName;
    // Line break the text is written with: the one of the file it came from.
    platform::LineBreak LineEnd = platform::LineBreak::CrLf;

    void FormCreate();
    void FormActivate();
    void FormCloseQuery(bool& CanClose);
    // The file commands say how they went; the command's connection shows a failure in the
    // standard error box. A command the operator cancels is done.
    platform::TResult FileNewClick();
    platform::TResult FileOpenClick();
    platform::TResult FileSaveClick();
    platform::TResult FileSaveAsClick();
    platform::TResult FilePrintClick();
    void FileExitClick();
    void EditUndoClick();
    void EditCutClick();
    void EditCopyClick();
    void EditPastClick();
    void EditRedoClick();
    void FindClick();
    void Find(QObject* Sender);
    // F3: the next match of the search text; the find dialog when there is none yet.
    void FindNextClick();
    platform::TResult ToolBtnNewClick();
    platform::TResult ToolBtnOpenClick();
    platform::TResult ToolBtnSaveClick();
    void ToolBtnFindClick();
    platform::TResult ToolBtnPrintClick();

    // The menu captions, written when a language is chosen: until then they keep the form's.
    void WriteMenuCaptions(bool english);
    // The title and the texts beyond the menu captions, in one language.
    void Retranslate(bool english);

    // Asks whether to save a modified text. CanGoOn: true when the command may go on; false when
    // it is cancelled, or when the text was saved (the operator then gives the command again).
    // The result is the save's.
    platform::TResult AskSaveChanges(bool& CanGoOn);

    // Opens a file as File > Open does once it is chosen: its text, its name, the dialogs'
    // folder and name.
    platform::TResult OpenFile(const QString& path);
    // Replaces the whole text by a file's content; a file that cannot be read changes nothing.
    platform::TResult LoadFromFile(const QString& path);
    // Writes the whole text to a file.
    platform::TResult SaveToFile(const QString& path) const;

    // Index of the first occurrence of what in the text that lies inside
    // [start, start + length), or -1.
    qsizetype FindText(const QString& what, qsizetype start, qsizetype length, bool wholeWord,
                       bool matchCase);

    platform::TFindDialog* FindDialog = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::TMainForm> ui;
    TLangue Langue;
    platform::TOpenDialog& OpenDialog;
    platform::TSaveDialog& SaveDialog;

    void ConnectHandlers();
    qsizetype SelStart() const;
    qsizetype SelLength() const;
    void SetSelStart(qsizetype start);
    void SetSelLength(qsizetype length);

    QPrinter Printer;
    QEventLoop* ModalLoop = nullptr;
    // Check and Fix, and the findings' pane under the text.
    TVerification* Verification = nullptr;
    // Send from here and From tool…, in the Program menu and on a right click.
    TRepriseEditeur* Reprise = nullptr;
    // The file a restart is read from: the text's, saved first when the operator agrees; "" when
    // the text is not in a file as shown.
    QString FichierEnregistre();
    // Shows the window, opens path unless empty, then does what follows and waits for the close.
    int RunModal(const QString& path, const std::function<void()>& opened);
};
