#pragma once

#include "lang/LanguageRule.h"
#include "settings/Filtres.h"

#include <QDialog>
#include <QString>
#include <array>
#include <memory>

class QLineEdit;

namespace platform {
class TOpenDialog;
class TSaveDialog;
} // namespace platform

namespace Ui {
class TPrefer;
}

// Edits the file-type filters of the shared open and save dialogs: one row of
// two boxes (description, masks) per filter pair it is handed. Each showing
// refills the boxes from the pairs; only OK stores them back, and into the
// two dialogs.
class TPrefer : public QDialog {
    Q_OBJECT
public:
    TPrefer(TLangue langue, TFiltres& filtres, platform::TOpenDialog& openDialog,
            platform::TSaveDialog& saveDialog, QWidget* parent = nullptr);
    ~TPrefer() override;
    int ShowModal();

    // Texts by language and the boxes from the stored pairs, at every showing.
    void FormActivate();
    // OK: both dialog filters and the eleven pairs, straight from the boxes.
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TPrefer> ui;
    TLangue Langue;
    TFiltres& Filtres;
    platform::TOpenDialog& OpenDialog;
    platform::TSaveDialog& SaveDialog;

    struct FilterRow {
        QString TFiltres::*pair;
        QLineEdit* description;
        QLineEdit* mask;
    };
    // The six open pairs, then the five save pairs.
    std::array<FilterRow, 11> Rows;
};
