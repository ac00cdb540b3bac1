#include "widgets/FileDialog.h"

#include "platform/File.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace platform {

namespace {

struct QtFilter {
    int pairIndex; // 1-based index of the pair in the filter string
    QString text;  // "description (masks)" as QFileDialog reads it
};

// Turns "desc|masks|desc|masks" into Qt's name filters. A trailing
// description without masks, or a pair that is empty on both sides, offers
// nothing to choose and is left out.
QList<QtFilter> qtFilters(const QString& filter) {
    QList<QtFilter> result;
    const QStringList parts = filter.split('|');
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString masks = parts[i + 1];
        if (description.isEmpty() && masks.isEmpty())
            continue;
        masks.replace(';', ' ');
        result.append({i / 2 + 1, description + " (" + masks.trimmed() + ")"});
    }
    return result;
}

} // namespace

bool TFileDialog::Execute(QWidget* parent) {
    QFileDialog dialog(parent, Title);
    dialog.setObjectName(kind_ == Kind::Open ? "OpenDialog" : "SaveDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (kind_ == Kind::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Overwriting is the caller's question, not the dialog's.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (!DefaultExt.isEmpty())
        dialog.setDefaultSuffix(DefaultExt);

    const QList<QtFilter> filters = qtFilters(Filter);
    QStringList names;
    for (const QtFilter& f : filters)
        names << f.text;
    if (!names.isEmpty()) {
        dialog.setNameFilters(names);
        for (const QtFilter& f : filters)
            if (f.pairIndex == FilterIndex)
                dialog.selectNameFilter(f.text);
    }

    const QFileInfo proposed(FileName);
    QString folder = InitialDir;
    if (folder.isEmpty() && proposed.isAbsolute())
        folder = proposed.absolutePath();
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (!FileName.isEmpty())
        dialog.selectFile(proposed.fileName());

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    // With the masks hidden the dialog may hand back the description alone.
    const QString chosen = dialog.selectedNameFilter();
    for (const QtFilter& f : filters)
        if (f.text == chosen || f.text.left(f.text.lastIndexOf(" (")) == chosen)
            FilterIndex = f.pairIndex;
    ReadOnlyChosen = false;
    return true;
}

void RecordChosenFile(TFileDialog& chosenIn, TFileDialog& other, const QString& chosen,
                      Proposal proposal) {
    chosenIn.InitialDir = ExtractFilePath(chosen);
    other.InitialDir = chosenIn.InitialDir;
    if (proposal == Proposal::FileName)
        other.FileName = ExtractFileName(chosen);
    else if (proposal == Proposal::FullPath)
        other.FileName = chosen;
}

} // namespace platform
