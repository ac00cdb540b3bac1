#pragma once

#include <QDialog>

class TLG : public QDialog {
    Q_OBJECT
public:
    explicit TLG(QWidget* parent = nullptr);
    int ShowModal();
};
