#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TApropos;
}

// The about box: the product line, the wiring of the two cables and the
// controller's serial setting. Its content is fixed and the same in both
// languages.
class TApropos : public QDialog {
    Q_OBJECT
public:
    explicit TApropos(QWidget* parent = nullptr);
    ~TApropos() override;
    int ShowModal();

private:
    std::unique_ptr<Ui::TApropos> ui;
};
