#pragma once

#include <QDialog>

class TApropos : public QDialog {
    Q_OBJECT
public:
    explicit TApropos(QWidget* parent = nullptr);
    int ShowModal();
};
