#include "editor/Editeur.h"

#include "app/MainTarvel.h"
#include "platform/FindDialog.h"
#include "platform/Messages.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QPrintDialog>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>

const QString TMainForm::UntitledName = QStringLiteral("Sans Titre");

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    // Sizeable, with a maximise box and no minimise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);

    FindDialog = new platform::TFindDialog(this);
    FindDialog->SetOptions(platform::TFindDialog::frDown | platform::TFindDialog::frHideMatchCase |
                           platform::TFindDialog::frHideWholeWord);

    ConnectHandlers();
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::ConnectHandlers() {
    connect(FileNew, &QAction::triggered, this, &TMainForm::FileNewClick);
    connect(FileOpen, &QAction::triggered, this, &TMainForm::FileOpenClick);
    connect(FileSave, &QAction::triggered, this, &TMainForm::FileSaveClick);
    connect(FileSaveAs, &QAction::triggered, this, &TMainForm::FileSaveAsClick);
    connect(FilePrint, &QAction::triggered, this, &TMainForm::FilePrintClick);
    connect(FileExit, &QAction::triggered, this, &TMainForm::FileExitClick);
    connect(EditUndo, &QAction::triggered, this, &TMainForm::EditUndoClick);
    connect(EditCut, &QAction::triggered, this, &TMainForm::EditCutClick);
    connect(EditCopy, &QAction::triggered, this, &TMainForm::EditCopyClick);
    connect(EditPast, &QAction::triggered, this, &TMainForm::EditPastClick);
    connect(Recherche, &QAction::triggered, this, &TMainForm::FindClick);
    connect(ToolBtnNew, &QAction::triggered, this, &TMainForm::ToolBtnNewClick);
    connect(ToolBtnOpen, &QAction::triggered, this, &TMainForm::ToolBtnOpenClick);
    connect(ToolBtnSave, &QAction::triggered, this, &TMainForm::ToolBtnSaveClick);
    connect(ToolBtnFind, &QAction::triggered, this, &TMainForm::ToolBtnFindClick);
    connect(ToolBtnPrint, &QAction::triggered, this, &TMainForm::ToolBtnPrintClick);
    connect(FindDialog, &platform::TFindDialog::OnFind, this, [this] { Find(FindDialog); });
    connect(RichEdit1->document(), &QTextDocument::contentsChanged, this, [this] {
        SearchTextValid = false;
        SearchText.clear();
    });
}

// --- Lifecycle ---------------------------------------------------------

int TMainForm::ShowModal() {
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    ModalLoop = &loop;
    if (isVisible())
        loop.exec();
    ModalLoop = nullptr;
    return 0;
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A showing by the program, not the window system giving the window back.
    if (event->spontaneous())
        return;
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
    FormActivate();
}

void TMainForm::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (event->spontaneous())
        return;
    FindDialog->hide();
    if (ModalLoop)
        ModalLoop->quit();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool canClose = true;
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
    RichEdit1->clear();
    RichEdit1->document()->setModified(false);
    LineEnd = platform::LineBreak::CrLf;
    SetSelStart(0);
    CurrentFileName = UntitledName;
}

void TMainForm::FormCloseQuery(bool& CanClose) {
    // A save that fails here keeps the window open with the text as it was.
    try {
        CanClose = AskSaveChanges();
    } catch (const platform::Error&) {
        CanClose = false;
    }
}

// --- File commands -----------------------------------------------------

bool TMainForm::AskSaveChanges() {
    if (!RichEdit1->document()->isModified())
        return true;
    switch (platform::MessageBox(this, "Save Changes?", "Confimation",
                                 platform::Buttons::YesNoCancel)) {
    case platform::Answer::No:
        return true;
    case platform::Answer::Yes:
        // Save and stop: the operator gives the command again.
        FileSaveClick();
        return false;
    default:
        return false;
    }
}

void TMainForm::FileNewClick() {
    if (!AskSaveChanges())
        return;
    CurrentFileName = UntitledName;
    RichEdit1->clear();
    RichEdit1->document()->setModified(false);
    LineEnd = platform::LineBreak::CrLf;
}

void TMainForm::FileOpenClick() {
    if (!AskSaveChanges())
        return;
    platform::TOpenDialog& openDialog = Form1->OpenDialog;
    platform::TSaveDialog& saveDialog = Form1->SaveDialog;
    openDialog.Title = Form1->Texte("Selection du fichier à editer", "Select the file to edit");
    const QString previousName = openDialog.FileName;
    if (!openDialog.Execute(this))
        return;
    const QString fileName = openDialog.FileName;
    try {
        LoadFromFile(fileName);
    } catch (const platform::Error&) {
        // A file that could not be read leaves the dialogs as they were.
        openDialog.FileName = previousName;
        throw;
    }
    openDialog.InitialDir = platform::ExtractFilePath(fileName);
    saveDialog.InitialDir = openDialog.InitialDir;
    saveDialog.FileName = fileName;
    CurrentFileName = fileName;
    RichEdit1->setFocus();
    RichEdit1->document()->setModified(false);
    RichEdit1->setReadOnly(openDialog.ReadOnlyChosen);
}

void TMainForm::FileSaveClick() {
    if (CurrentFileName == UntitledName) {
        FileSaveAsClick();
        return;
    }
    SaveToFile(CurrentFileName);
    Form1->OpenDialog.FileName = Form1->SaveDialog.FileName;
    RichEdit1->document()->setModified(false);
}

void TMainForm::FileSaveAsClick() {
    platform::TOpenDialog& openDialog = Form1->OpenDialog;
    platform::TSaveDialog& saveDialog = Form1->SaveDialog;
    saveDialog.Title = "Enregistrer sous ";
    const QString previousName = saveDialog.FileName;
    if (!saveDialog.Execute(this))
        return;
    const QString fileName = saveDialog.FileName;
    try {
        SaveToFile(fileName);
    } catch (const platform::Error&) {
        // Nothing was written: the dialogs keep what they had.
        saveDialog.FileName = previousName;
        throw;
    }
    saveDialog.InitialDir = platform::ExtractFilePath(fileName);
    openDialog.InitialDir = saveDialog.InitialDir;
    openDialog.FileName = fileName;
    CurrentFileName = fileName;
    RichEdit1->document()->setModified(false);
}

void TMainForm::FilePrintClick() {
    QPrintDialog dialog(&Printer, this);
    dialog.setObjectName("PrintDialog");
    // The whole text is printed: no page range to choose.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    Printer.setDocName(CurrentFileName);
    RichEdit1->print(&Printer);
}

void TMainForm::FileExitClick() {
    close();
}

void TMainForm::LoadFromFile(const QString& path) {
    platform::TPlainText file = platform::LoadPlainText(path);
    RichEdit1->setPlainText(file.Text);
    LineEnd = file.Break;
}

void TMainForm::SaveToFile(const QString& path) const {
    platform::SavePlainText(path, RichEdit1->document()->toRawText(), LineEnd);
}

// --- Edit commands -----------------------------------------------------

void TMainForm::EditUndoClick() {
    RichEdit1->undo();
}

void TMainForm::EditCutClick() {
    RichEdit1->cut();
}

void TMainForm::EditCopyClick() {
    RichEdit1->copy();
}

void TMainForm::EditPastClick() {
    RichEdit1->paste();
}

// --- Find --------------------------------------------------------------

void TMainForm::FindClick() {
    FindDialog->SetFindText(RichEdit1->textCursor().selectedText());
    FindDialog->Execute();
}

void TMainForm::Find(QObject* Sender) {
    if (Sender != FindDialog) {
        platform::MessageBox(nullptr, " Erreur !!! ", "Recherche", platform::Buttons::Ok);
        return;
    }
    const platform::TFindDialog::Options options = FindDialog->GetOptions();
    const bool matchCase = options.testFlag(platform::TFindDialog::frMatchCase);
    const bool wholeWord = options.testFlag(platform::TFindDialog::frWholeWord);
    // One past the start of the selection, so the match selected last time
    // is not found again.
    if (SelLength() != 0)
        SetSelStart(SelStart() + 1);
    const qsizetype start = SelStart();
    const QString what = FindDialog->FindText();
    const qsizetype found =
        FindText(what, start, RichEdit1->document()->characterCount(), wholeWord, matchCase);
    if (found < 0) {
        platform::MessageBox(nullptr, " Fin de fichier!", "Recherche", platform::Buttons::Ok);
        SetSelStart(0);
    } else {
        SetSelStart(found);
        SetSelLength(what.size());
    }
    RichEdit1->ensureCursorVisible();
    RichEdit1->setFocus();
}

qsizetype TMainForm::FindText(const QString& what, qsizetype start, qsizetype length,
                              bool wholeWord, bool matchCase) {
    if (!SearchTextValid) {
        SearchText = RichEdit1->document()->toRawText();
        SearchTextValid = true;
    }
    if (what.isEmpty() || start < 0)
        return -1;
    const qsizetype end = qMin(SearchText.size(), start + length);
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == '_'; };
    for (qsizetype at = SearchText.indexOf(what, start, cs); at >= 0 && at + what.size() <= end;
         at = SearchText.indexOf(what, at + 1, cs)) {
        if (!wholeWord)
            return at;
        const bool wordBefore = at > 0 && isWordChar(SearchText.at(at - 1));
        const qsizetype after = at + what.size();
        const bool wordAfter = after < SearchText.size() && isWordChar(SearchText.at(after));
        if (!wordBefore && !wordAfter)
            return at;
    }
    return -1;
}

qsizetype TMainForm::SelStart() const {
    return RichEdit1->textCursor().selectionStart();
}

qsizetype TMainForm::SelLength() const {
    const QTextCursor cursor = RichEdit1->textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void TMainForm::SetSelStart(qsizetype start) {
    QTextCursor cursor = RichEdit1->textCursor();
    cursor.setPosition(static_cast<int>(
        qBound<qsizetype>(0, start, qsizetype(RichEdit1->document()->characterCount()) - 1)));
    RichEdit1->setTextCursor(cursor);
}

void TMainForm::SetSelLength(qsizetype length) {
    QTextCursor cursor = RichEdit1->textCursor();
    const int start = cursor.selectionStart();
    const int end = static_cast<int>(
        qMin<qsizetype>(start + length, RichEdit1->document()->characterCount() - 1));
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    RichEdit1->setTextCursor(cursor);
}

// --- Toolbar -----------------------------------------------------------

void TMainForm::ToolBtnNewClick() {
    FileNewClick();
}

void TMainForm::ToolBtnOpenClick() {
    FileOpenClick();
}

void TMainForm::ToolBtnSaveClick() {
    FileSaveClick();
}

void TMainForm::ToolBtnFindClick() {
    FindClick();
}

void TMainForm::ToolBtnPrintClick() {
    FilePrintClick();
}
