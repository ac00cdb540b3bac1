#pragma once

#include <QDialog>

#include "ui_Langue.h"

// The language question: two flag buttons, French and British. Each sets the
// main window's Langue and closes the dialog; whoever showed the dialog then
// applies the captions. Closing it otherwise leaves Langue as it was.
class TLG : public QDialog, private Ui::TLG {
    Q_OBJECT
public:
    explicit TLG(QWidget* parent = nullptr);
    int ShowModal();

    void SpeedButton1Click();
    void SpeedButton2Click();
};
