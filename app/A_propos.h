#pragma once

#include <QDialog>

#include "ui_A_propos.h"

// The about box: the product line, the wiring of the two cables and the
// controller's serial setting. Its content is fixed and the same in both
// languages.
class TApropos : public QDialog, private Ui::TApropos {
    Q_OBJECT
public:
    explicit TApropos(QWidget* parent = nullptr);
    int ShowModal();
};
