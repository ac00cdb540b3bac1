#pragma once

#include <QMainWindow>

class TMainForm : public QMainWindow {
    Q_OBJECT
    friend class TForm1;

public:
    explicit TMainForm(QWidget* parent = nullptr);
    int ShowModal();
};
