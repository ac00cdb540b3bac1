#pragma once

#include <QMainWindow>

#include "ui_Editeur.h"

class TMainForm : public QMainWindow, private Ui::TMainForm {
    Q_OBJECT
    friend class TForm1;

public:
    explicit TMainForm(QWidget* parent = nullptr);
    int ShowModal();
};
