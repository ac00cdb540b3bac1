#pragma once

#include <QString>

class QWidget;

namespace platform {

// A file dialog component that keeps its settings between runs, as the
// sending, receiving and editing commands share one open and one save dialog.
class TFileDialog {
public:
    enum class Kind { Open, Save };
    explicit TFileDialog(Kind kind) : kind_(kind) {}

    QString Title;
    // Pairs "description|masks" joined by "|"; masks are separated by ";".
    QString Filter;
    int FilterIndex = 1;         // 1-based pair of Filter shown first; updated by Execute
    QString DefaultExt;          // added, without its dot, to a name typed without extension
    QString InitialDir;          // folder the dialog starts in
    QString FileName;            // full path chosen by the last run, or the name proposed
    bool ReadOnlyChosen = false; // the user asked to open the file read-only

    // Runs the dialog modally over parent; true when a file was chosen, its
    // full path then in FileName.
    bool Execute(QWidget* parent = nullptr);

private:
    Kind kind_;
};

class TOpenDialog : public TFileDialog {
public:
    TOpenDialog() : TFileDialog(Kind::Open) {}
};

class TSaveDialog : public TFileDialog {
public:
    TSaveDialog() : TFileDialog(Kind::Save) {}
};

// What the other dialog proposes after a file was chosen in one of them.
enum class Proposal {
    Unchanged, // its own last name
    FileName,  // the chosen file's name, without its folder
    FullPath,  // the chosen file's full path
};

// Records a file chosen in one of the two shared dialogs: both start next time in its folder,
// and the other one proposes it as said.
void RecordChosenFile(TFileDialog& chosenIn, TFileDialog& other, const QString& chosen,
                      Proposal proposal);

} // namespace platform
