#pragma once

#include "lang/LanguageRule.h"

#include <QDialog>
#include <functional>
#include <memory>

class TJournal;
class THistoryModel;
class THistoryProxy;

namespace Ui {
class THistory;
}

// The History window: the transfers the journal holds, newest first, sorted
// by a click on a column's header, filtered by machine and by direction; a
// double click (or Enter) on a row opens its file in the program's editor.
// It reads the journal when it opens and at Refresh.
class THistory : public QDialog {
    Q_OBJECT

public:
    // At most this many records, the newest, are read at once.
    static constexpr int kMostShown = 10000;

    // edit opens a file in the editor and returns once it is closed.
    THistory(TLangue langue, const TJournal& journal, std::function<void(const QString&)> edit,
             QWidget* parent = nullptr);
    ~THistory() override;

    // Reads the journal, then shows the window sized to the screen; returns
    // once it has been closed.
    int ShowModal();

    // Reads the journal again, keeping the filters as they are when their
    // machine is still there.
    void BtnActualiserClick();
    void FiltreChange();
    // Opens the file of the row at a proxy row in the editor.
    void EditerLigne(int row);

private:
    void Retranslate();
    void FillMachines();
    void ShowCount();
    // The window as large as its columns want, within the screen's free area.
    void FitScreen();

    std::unique_ptr<Ui::THistory> ui;
    TLangue Langue;
    const TJournal& Journal;
    std::function<void(const QString&)> Edit;
    THistoryModel* Model = nullptr;
    THistoryProxy* Proxy = nullptr;
};
