#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <memory>

class QLineEdit;
class TForm1;

namespace Ui {
class TPrefer;
}

// Edits the file-type filters of the shared open and save dialogs: one row of
// two boxes (description, masks) per filter pair of the main window. Each
// showing refills the boxes from the pairs; only OK stores them back.
class TPrefer : public QDialog {
    Q_OBJECT
public:
    explicit TPrefer(QWidget* parent = nullptr);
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

    struct FilterRow {
        QString TForm1::*pair;
        QLineEdit* description;
        QLineEdit* mask;
    };
    // The six open pairs, then the five save pairs.
    std::array<FilterRow, 11> Rows;
};
