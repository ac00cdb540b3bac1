#pragma once

#include <QDialog>

class TPrefer : public QDialog {
    Q_OBJECT
public:
    explicit TPrefer(QWidget* parent = nullptr);
    int ShowModal();
};
