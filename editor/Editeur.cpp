/*
 * Runs a modal text editor window: it loads a text file into the edit control, lets the operator
 * change, search, check and print it, and writes it back. Menu and toolbar actions reach handlers
 * that return a TResult, whose failure is shown in one place. CurrentFileName, LineEnd and the
 * control's modified flag together describe the open document, and loading, saving and starting
 * anew must keep them in step. A modal run shows the window, which empties the text, then opens
 * the file, then waits in its own event loop until the window is hidden.
 */
#include "editor/Editeur.h"

#include "editor/Verification.h"

#include "lang/Captions.h"
#include "widgets/FileDialog.h"
#include "widgets/FindDialog.h"
#include "widgets/Messages.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMenu>
#include <QPrintDialog>
#include <QScreen>
#include <array>
#include <utility>

#include "ui_Editeur.h"

// CurrentFileName is compared with this value to tell that the text has no file yet, so it stays
// the same in both languages.
const QString TMainForm::UntitledName = QStringLiteral("Sans Titre");

namespace {

// The platform's keys for a command, and the ones every desktop knows for it when the
// platform gives fewer.
QList<QKeySequence> WithBoth(QList<QKeySequence> platform, const QList<QKeySequence>& common) {
    // The platform's keys stay in front, because Qt shows the first key of the list in the menu.
    // With Ctrl+Shift+Z from the platform and Ctrl+Y, Ctrl+Shift+Z as the common ones, the result
    // is Ctrl+Shift+Z, Ctrl+Y: a key already there is not added again.
    for (const QKeySequence& key : common)
        if (!platform.contains(key))
            platform.append(key);
    return platform;
}

// What the operator reads when a text file could not be read or written, in the chosen language.
platform::TResult Worded(const platform::TTextFileError& error, const TLangue& langue) {
    using Reason = platform::TTextFileError::Reason;
    // The reasons are taken one by one: a file that cannot be opened, then one that cannot be
    // created, which adds the detail. Whatever is left is worded as a character that Windows-1252
    // lacks, so a new Reason needs its own test before that last return.
    if (error.Why == Reason::CannotOpen)
        return platform::TResult::Failed(
            langue.Texte("Impossible d'ouvrir le fichier %1", "Cannot open the file %1")
                .arg(error.Path));
    const QString cannotCreate =
        langue.Texte("Impossible de créer le fichier %1", "Cannot create the file %1")
            .arg(error.Path);
    if (error.Why == Reason::CannotCreate)
        return platform::TResult::Failed(cannotCreate + '\n' + error.Detail);
    const QString where = langue.Texte("\nLigne %1, colonne %2 : le caractère « %3 » n'existe pas "
                                       "en Windows-1252 ; rien n'a été écrit.",
                                       "\nLine %1, column %2: the character “%3” does not exist "
                                       "in Windows-1252; nothing was written.");
    // The place is filled in before it is joined to cannotCreate, so a path that itself contains
    // "%1" is not taken for a place to fill.
    return platform::TResult::Failed(cannotCreate +
                                     where.arg(error.Line).arg(error.Column).arg(error.Character));
}

} // namespace

TMainForm::TMainForm(TLangue langue, platform::TOpenDialog& openDialog,
                     platform::TSaveDialog& saveDialog, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TMainForm>()), Langue(std::move(langue)),
      OpenDialog(openDialog), SaveDialog(saveDialog) {
    // Creates the widgets and actions that the rest of the constructor uses through ui, so it
    // comes before them.
    ui->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    // Sizeable, with a maximise box and no minimise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);

    FindDialog = new platform::TFindDialog(this);
    FindDialog->SetOptions(platform::TFindDialog::frDown | platform::TFindDialog::frHideMatchCase |
                           platform::TFindDialog::frHideWholeWord);

    // The desktop's standard keys, beside the underlined letters; the menus show them.
    ui->FileNew->setShortcuts(QKeySequence::New);
    ui->FileOpen->setShortcuts(QKeySequence::Open);
    ui->FileSave->setShortcuts(QKeySequence::Save);
    ui->FileSaveAs->setShortcuts(WithBoth(QKeySequence::keyBindings(QKeySequence::SaveAs),
                                          {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}));
    ui->FilePrint->setShortcuts(QKeySequence::Print);
    ui->EditUndo->setShortcuts(QKeySequence::Undo);
    ui->EditRedo->setShortcuts(WithBoth(
        QKeySequence::keyBindings(QKeySequence::Redo),
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}));
    ui->EditCut->setShortcuts(QKeySequence::Cut);
    ui->EditCopy->setShortcuts(QKeySequence::Copy);
    ui->EditPast->setShortcuts(QKeySequence::Paste);
    ui->EditFind->setShortcuts(QKeySequence::Find);
    ui->EditFindNext->setShortcuts(QKeySequence::FindNext);

    Verification = new TVerification(Langue, *ui->RichEdit1, *ui->MainMenu, *ui->layout, this);
    // ProgrammeMenu is looked up by its object name and dereferenced at once, so it must already
    // exist under MainMenu when this line runs. The callback lets the restart ask for the saved
    // file only when it needs it; an empty answer means there is none to send.
    Reprise = new TRepriseEditeur(Langue, *ui->RichEdit1,
                                  *ui->MainMenu->findChild<QMenu*>("ProgrammeMenu"), this,
                                  [this] { return FichierEnregistre(); });
    // Closing goes through closeEvent, so a text modified since the last save still brings up the
    // question.
    connect(Reprise, &TRepriseEditeur::envoye, this, &TMainForm::close);
    ConnectHandlers();
    // Needs FindDialog, which it translates too, so it cannot move above the creation of that
    // dialog.
    Retranslate(Langue.Anglais());
    FormCreate();
}

// Defined here because the unique_ptr needs the complete Ui::TMainForm to delete it, and
// ui_Editeur.h is included in this source.
TMainForm::~TMainForm() = default;

void TMainForm::ConnectHandlers() {
    // A command that fails ends where it failed; its message is shown here, out of the handler.
    const auto reported = [this](platform::TResult (TMainForm::*handler)()) {
        // Works for handlers that take nothing and return a TResult; the others are connected
        // directly. A command the operator cancels returns Done, so a cancellation is not reported
        // as a failure.
        return [this, handler] { platform::ShowFailure((this->*handler)()); };
    };
    connect(ui->FileNew, &QAction::triggered, this, reported(&TMainForm::FileNewClick));
    connect(ui->FileOpen, &QAction::triggered, this, reported(&TMainForm::FileOpenClick));
    connect(ui->FileSave, &QAction::triggered, this, reported(&TMainForm::FileSaveClick));
    connect(ui->FileSaveAs, &QAction::triggered, this, reported(&TMainForm::FileSaveAsClick));
    connect(ui->FilePrint, &QAction::triggered, this, reported(&TMainForm::FilePrintClick));
    connect(ui->FileExit, &QAction::triggered, this, &TMainForm::FileExitClick);
    connect(ui->EditUndo, &QAction::triggered, this, &TMainForm::EditUndoClick);
    connect(ui->EditCut, &QAction::triggered, this, &TMainForm::EditCutClick);
    connect(ui->EditCopy, &QAction::triggered, this, &TMainForm::EditCopyClick);
    connect(ui->EditPast, &QAction::triggered, this, &TMainForm::EditPastClick);
    connect(ui->EditRedo, &QAction::triggered, this, &TMainForm::EditRedoClick);
    connect(ui->EditFind, &QAction::triggered, this, &TMainForm::FindClick);
    connect(ui->EditFindNext, &QAction::triggered, this, &TMainForm::FindNextClick);
    connect(ui->Recherche, &QAction::triggered, this, &TMainForm::FindClick);
    connect(ui->ToolBtnNew, &QAction::triggered, this, reported(&TMainForm::ToolBtnNewClick));
    connect(ui->ToolBtnOpen, &QAction::triggered, this, reported(&TMainForm::ToolBtnOpenClick));
    connect(ui->ToolBtnSave, &QAction::triggered, this, reported(&TMainForm::ToolBtnSaveClick));
    connect(ui->ToolBtnFind, &QAction::triggered, this, &TMainForm::ToolBtnFindClick);
    connect(ui->ToolBtnPrint, &QAction::triggered, this, reported(&TMainForm::ToolBtnPrintClick));
    // The dialog is handed over as the sender because Find refuses any other one.
    connect(FindDialog, &platform::TFindDialog::OnFind, this, [this] { Find(FindDialog); });
    // The Edit menu's commands, in their current language, on a right click.
    ui->RichEdit1->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->RichEdit1->addActions(
        {ui->EditUndo, ui->EditRedo, ui->EditCut, ui->EditCopy, ui->EditPast});
}

// Each row gives an object, the property to write, then the French and the English text. The
// array's size is fixed, so a row added or removed means changing the 13 too. The window title,
// Redo and the two Find commands of the Edit menu are not here but in Retranslate.
void TMainForm::WriteMenuCaptions(bool english) {
    const std::array<TCaption, 13> captions = {{
        {ui->FileMenu, "title", "&Fichiers", "&File"},
        {ui->FileNew, "text", "&Nouveau", "&New"},
        {ui->FileOpen, "text", "&Ouvrir", "&Open"},
        {ui->FileSave, "text", "&Enregistrer", "&Save"},
        {ui->FileSaveAs, "text", "Enregistrer &Sur", "Save &As"},
        {ui->FilePrint, "text", "&Imprimer", "&Print"},
        {ui->FileExit, "text", "&Quitter", "&Exit"},
        {ui->EditMenu, "title", "&Edition", "&Editer"},
        {ui->EditUndo, "text", "&Annuler", "&Cancel"},
        {ui->EditCut, "text", "&Couper", "&Cut"},
        {ui->EditCopy, "text", "&Copier", "&Copy"},
        {ui->EditPast, "text", "C&oller", "&Past"},
        {ui->Recherche, "text", "&Recherche", "&Find"},
    }};
    WriteCaptions(captions, english);
    Verification->Traduire(english);
    Reprise->Traduire(english);
}

void TMainForm::Retranslate(bool english) {
    const auto text = [english](const char* french, const char* inEnglish) {
        // The literals hold accented letters as UTF-8, such as the one in "Ré&tablir", so they are
        // decoded as such.
        return english ? QString::fromUtf8(inEnglish) : QString::fromUtf8(french);
    };
    setWindowTitle(text("TARVEL Edition de Texte", "TARVEL Text Editor"));
    ui->EditRedo->setText(text("Ré&tablir", "&Redo"));
    ui->EditFind->setText(text("&Rechercher...", "&Find..."));
    ui->EditFindNext->setText(text("Rechercher le &suivant", "Find &Next"));
    FindDialog->Translate(english);
}

// --- Lifecycle ---------------------------------------------------------

int TMainForm::ShowModal() {
    // An empty path makes RunModal skip the opening and leave the window on an empty, untitled
    // text.
    return ShowModal(QString());
}

int TMainForm::ShowModal(const QString& path) {
    return RunModal(path, [] {});
}

// Opens the file, checks it, then goes to the given place. The jump is handed to RunModal as a
// callback because the text exists only once the window is shown and the file loaded.
int TMainForm::ShowModal(const QString& path, qint64 line, int column) {
    return RunModal(path, [this, path, line, column] {
        // When the file could not be read, CurrentFileName is still the untitled name set on
        // showing; checking and jumping would then act on an empty text.
        if (CurrentFileName != path)
            return;
        Verification->Verifier();
        Verification->AllerA(line, column);
    });
}

void TMainForm::SetProfil(std::function<const TProfil*()> profil) {
    // The copy comes before the move: the other way round, Verification would receive an emptied
    // function.
    Verification->SetProfil(profil);
    Reprise->SetProfil(std::move(profil));
}

void TMainForm::SetEnvoiReprise(TEnvoiReprise envoi) {
    Reprise->SetEnvoi(std::move(envoi));
}

// Blocks the caller until the window is hidden, while events go on being handled. The result is 0
// however the window was closed, so it tells the caller nothing about saving. The opened callback
// runs even when OpenFile failed, and has to find that out itself.
int TMainForm::RunModal(const QString& path, const std::function<void()>& opened) {
    show();
    raise();
    activateWindow();
    // Shown, the window starts from an empty text: the file comes after.
    if (!path.isEmpty()) {
        platform::ShowFailure(OpenFile(path));
        opened();
    }
    QEventLoop loop;
    ModalLoop = &loop;
    // The window may already have been hidden while a failure message was on screen, before
    // ModalLoop was set. Nothing would then be left to quit the loop, so it is not started.
    if (isVisible())
        loop.exec();
    // The loop is a local object: hideEvent must not reach it through this pointer once the
    // function has returned.
    ModalLoop = nullptr;
    return 0;
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A showing by the program, not the window system giving the window back.
    if (event->spontaneous())
        return;
    // Moves the window by the distance between the two centres. With the screen's centre at (960,
    // 540), the frame's at (500, 400) and the window at (100, 100), it goes to (560, 240). The
    // frame is measured, not the client area, so the title bar counts.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
    // Each showing by the program starts a new document, so a text left in the window when it was
    // hidden is not found again.
    FormActivate();
}

void TMainForm::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // Hiding by the window system, as when the window is minimised, must not end the modal run.
    if (event->spontaneous())
        return;
    FindDialog->hide();
    // This is what lets RunModal return: an accepted close hides the window, which arrives here.
    // It also covers a plain hide() by the program.
    if (ModalLoop)
        ModalLoop->quit();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    // A refused close leaves the window visible, and so the modal loop running.
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void TMainForm::FormCreate() {
    SetSelStart(0);
}

void TMainForm::FormActivate() {
    ui->RichEdit1->Clear();
    Verification->Effacer();
    // A text without a file is saved with CR LF. LoadFromFile replaces this by the line break
    // found in the file, and SaveToFile writes that one back.
    LineEnd = platform::LineBreak::CrLf;
    SetSelStart(0);
    CurrentFileName = UntitledName;
}

void TMainForm::FormCloseQuery(bool& CanClose) {
    // A save that fails here keeps the window open with the text as it was, without a box: the
    // operator answered Yes and sees the text still modified.
    const platform::TResult saved = AskSaveChanges(CanClose);
    Q_UNUSED(saved);
}

// --- File commands -----------------------------------------------------

platform::TResult TMainForm::AskSaveChanges(bool& CanGoOn) {
    // The flag and the result answer different questions: CanGoOn says whether the command may
    // continue, the result only whether a save failed. It becomes true for an unmodified text or
    // the answer No; after Yes it stays false even when the save worked, so callers must test the
    // flag and not the result.
    CanGoOn = false;
    if (!ui->RichEdit1->IsModified()) {
        CanGoOn = true;
        return platform::TResult::Done();
    }
    switch (platform::MessageBox(this,
                                 Langue.Texte("Enregistrer les modifications ?", "Save Changes?"),
                                 "Confimation", platform::Buttons::YesNoCancel)) {
    case platform::Answer::No:
        CanGoOn = true;
        return platform::TResult::Done();
    case platform::Answer::Yes:
        // Save and stop: the operator gives the command again.
        return FileSaveClick();
    default:
        // Cancelling drops the command without being a failure, so there is nothing to report.
        return platform::TResult::Done();
    }
}

// A restart is built from the file and sent from it: the text must be what the file holds.
QString TMainForm::FichierEnregistre() {
    // Returns the path of a file that holds the text as it stands, or an empty string when there
    // is none. A file with no pending change is given back without a question.
    if (CurrentFileName != UntitledName && !ui->RichEdit1->IsModified())
        return CurrentFileName;
    if (platform::MessageBox(this,
                             Langue.Texte("La reprise est envoyée depuis le fichier du programme : "
                                          "l'enregistrer d'abord ?",
                                          "The restart is sent from the program's file: save it "
                                          "first?"),
                             "QUESTION", platform::Buttons::YesNo) != platform::Answer::Yes)
        return {};
    const platform::TResult saved = FileSaveClick();
    platform::ShowFailure(saved);
    // A successful result does not prove that anything was written: cancelling the Save As box
    // also returns Done. The name and the modified flag tell the two apart.
    if (!saved.ok || CurrentFileName == UntitledName || ui->RichEdit1->IsModified())
        return {};
    return CurrentFileName;
}

platform::TResult TMainForm::FileNewClick() {
    bool goOn = false;
    // With goOn false the command ends here, carrying the save's failure if there was one, and the
    // present text stays.
    if (platform::TResult saved = AskSaveChanges(goOn); !goOn)
        return saved;
    CurrentFileName = UntitledName;
    ui->RichEdit1->Clear();
    Verification->Effacer();
    LineEnd = platform::LineBreak::CrLf;
    return platform::TResult::Done();
}

platform::TResult TMainForm::FileOpenClick() {
    bool goOn = false;
    if (platform::TResult saved = AskSaveChanges(goOn); !goOn)
        return saved;
    OpenDialog.Title = Langue.Texte("Selection du fichier à editer", "Select the file to edit");
    // Execute puts the operator's choice in FileName, so the old name has to be kept beforehand to
    // be put back if the file cannot be read.
    const QString previousName = OpenDialog.FileName;
    if (!OpenDialog.Execute(this))
        return platform::TResult::Done();
    if (platform::TResult opened = OpenFile(OpenDialog.FileName); !opened.ok) {
        // A file that could not be read leaves the dialogs as they were.
        OpenDialog.FileName = previousName;
        return opened;
    }
    // Comes after OpenFile, which makes the text writable again and would undo the operator's
    // read-only choice.
    ui->RichEdit1->SetReadOnly(OpenDialog.ReadOnlyChosen);
    return platform::TResult::Done();
}

platform::TResult TMainForm::OpenFile(const QString& path) {
    // Loading comes first and can fail; the dialogs, the current name and the flags change only
    // after it, so a failure leaves the previous document whole.
    if (platform::TResult loaded = LoadFromFile(path); !loaded.ok)
        return loaded;
    OpenDialog.FileName = path;
    platform::RecordChosenFile(OpenDialog, SaveDialog, path, platform::Proposal::FullPath);
    CurrentFileName = path;
    ui->RichEdit1->setFocus();
    // The text now equals the file, so closing straight away asks nothing.
    ui->RichEdit1->SetModified(false);
    ui->RichEdit1->SetReadOnly(false);
    return platform::TResult::Done();
}

platform::TResult TMainForm::FileSaveClick() {
    // An untitled text has no path to write to, so Save becomes Save As, which may end in Done
    // with nothing saved if the operator cancels.
    if (CurrentFileName == UntitledName)
        return FileSaveAsClick();
    // On failure the modified flag stays set, so the next close or open asks about the changes
    // again.
    if (platform::TResult saved = SaveToFile(CurrentFileName); !saved.ok)
        return saved;
    OpenDialog.FileName = SaveDialog.FileName;
    ui->RichEdit1->SetModified(false);
    return platform::TResult::Done();
}

platform::TResult TMainForm::FileSaveAsClick() {
    SaveDialog.Title = Langue.Texte("Enregistrer sous ", "Save as ");
    const QString previousName = SaveDialog.FileName;
    if (!SaveDialog.Execute(this))
        return platform::TResult::Done();
    const QString fileName = SaveDialog.FileName;
    if (platform::TResult saved = SaveToFile(fileName); !saved.ok) {
        // Nothing was written: the dialogs keep what they had.
        SaveDialog.FileName = previousName;
        return saved;
    }
    platform::RecordChosenFile(SaveDialog, OpenDialog, fileName, platform::Proposal::FullPath);
    // The document takes its new name only once the file is written: after a failure, Save still
    // goes to the former file.
    CurrentFileName = fileName;
    ui->RichEdit1->SetModified(false);
    return platform::TResult::Done();
}

platform::TResult TMainForm::FilePrintClick() {
    // Printer belongs to the window, not to this call, so the settings chosen here are there for
    // the next print.
    QPrintDialog dialog(&Printer, this);
    dialog.setObjectName("PrintDialog");
    // The whole text is printed: no page range to choose.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted)
        return platform::TResult::Done();
    Printer.setDocName(CurrentFileName);
    // The message names the output file when printing to one, and the printer otherwise.
    if (!ui->RichEdit1->Print(&Printer))
        return platform::TResult::Failed(
            Langue.Texte("Impossible d'imprimer sur %1", "Cannot print on %1")
                .arg(Printer.outputFileName().isEmpty() ? Printer.printerName()
                                                        : Printer.outputFileName()));
    return platform::TResult::Done();
}

void TMainForm::FileExitClick() {
    close();
}

platform::TResult TMainForm::LoadFromFile(const QString& path) {
    // Read into a local first, so the text on screen is replaced only when the whole file has been
    // read.
    platform::TPlainText file;
    // The test is the reverse of TResult's ok: a TTextFileResult that is true holds an error.
    if (const platform::TTextFileResult failed = platform::LoadPlainText(path, file))
        return Worded(*failed, Langue);
    ui->RichEdit1->SetLines(std::move(file.Lines));
    // Done wherever the whole text is replaced, since the results of a check belong to the text
    // that was checked.
    Verification->Effacer();
    LineEnd = file.Break;
    return platform::TResult::Done();
}

platform::TResult TMainForm::SaveToFile(const QString& path) const {
    // Writes with the document's own line break and leaves the modified flag alone; the callers
    // clear it after a success.
    if (const platform::TTextFileResult failed =
            platform::SavePlainText(path, ui->RichEdit1->Buffer().Lines(), LineEnd))
        return Worded(*failed, Langue);
    return platform::TResult::Done();
}

// --- Edit commands -----------------------------------------------------

void TMainForm::EditUndoClick() {
    ui->RichEdit1->Undo();
}

void TMainForm::EditRedoClick() {
    ui->RichEdit1->Redo();
}

void TMainForm::EditCutClick() {
    ui->RichEdit1->CutToClipboard();
}

void TMainForm::EditCopyClick() {
    ui->RichEdit1->CopyToClipboard();
}

void TMainForm::EditPastClick() {
    ui->RichEdit1->PasteFromClipboard();
}

// --- Find --------------------------------------------------------------

void TMainForm::FindClick() {
    // The selected text is proposed as the text to find, replacing the previous one.
    FindDialog->SetFindText(ui->RichEdit1->SelText());
    FindDialog->Execute();
}

void TMainForm::Find(QObject* Sender) {
    if (Sender != FindDialog) {
        platform::MessageBox(nullptr, Langue.Texte(" Erreur !!! ", " Error !!! "),
                             Langue.Texte("Recherche", "Find"), platform::Buttons::Ok);
        return;
    }
    const platform::TFindDialog::Options options = FindDialog->GetOptions();
    const bool matchCase = options.testFlag(platform::TFindDialog::frMatchCase);
    const bool wholeWord = options.testFlag(platform::TFindDialog::frWholeWord);
    // One past the start of the selection, so the match selected last time
    // is not found again.
    if (SelLength() != 0)
        SetSelStart(SelStart() + 1);
    // In "aaa", a search for "aa" selects position 0; the next one starts at 1 and finds the match
    // there, overlapping the first. Without a selection the search starts at the caret itself.
    const qsizetype start = SelStart();
    const QString what = FindDialog->FindText();
    // The length passed is that of the whole text, not of what remains after start, so the
    // buffer's Find has to accept a range that runs past the end.
    const qsizetype found =
        FindText(what, start, ui->RichEdit1->Buffer().CharacterCount(), wholeWord, matchCase);
    if (found < 0) {
        platform::MessageBox(nullptr, Langue.Texte(" Fin de fichier!", " End of file!"),
                             Langue.Texte("Recherche", "Find"), platform::Buttons::Ok);
        // Back to the top, so the next search starts over from the first character instead of
        // reporting the end again.
        SetSelStart(0);
    } else {
        SetSelStart(found);
        // A match is as long as the text searched for, also when case is ignored, so its size
        // gives the selection.
        SetSelLength(what.size());
    }
    ui->RichEdit1->ScrollCaret();
    ui->RichEdit1->setFocus();
}

void TMainForm::FindNextClick() {
    // With nothing searched for yet, the dialog opens to ask; otherwise the search repeats with
    // the dialog's text and options, without showing it.
    if (FindDialog->FindText().isEmpty())
        FindClick();
    else
        Find(FindDialog);
}

qsizetype TMainForm::FindText(const QString& what, qsizetype start, qsizetype length,
                              bool wholeWord, bool matchCase) {
    return ui->RichEdit1->Buffer().Find(what, start, length, wholeWord, matchCase);
}

qsizetype TMainForm::SelStart() const {
    return ui->RichEdit1->SelStart();
}

qsizetype TMainForm::SelLength() const {
    return ui->RichEdit1->SelLength();
}

void TMainForm::SetSelStart(qsizetype start) {
    ui->RichEdit1->SetSelStart(start);
}

void TMainForm::SetSelLength(qsizetype length) {
    ui->RichEdit1->SetSelLength(length);
}

// --- Toolbar -----------------------------------------------------------

platform::TResult TMainForm::ToolBtnNewClick() {
    // The toolbar goes through the menu's handlers, so its buttons ask the same question about
    // unsaved changes and report failures the same way.
    return FileNewClick();
}

platform::TResult TMainForm::ToolBtnOpenClick() {
    return FileOpenClick();
}

platform::TResult TMainForm::ToolBtnSaveClick() {
    return FileSaveClick();
}

void TMainForm::ToolBtnFindClick() {
    FindClick();
}

platform::TResult TMainForm::ToolBtnPrintClick() {
    return FilePrintClick();
}
