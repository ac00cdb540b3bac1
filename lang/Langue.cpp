#include "lang/Langue.h"

#include "app/MainTarvel.h"
#include "widgets/DialogFrame.h"

TLG::TLG(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    platform::SetDialogFrame(*this);
    connect(SpeedButton1, &QToolButton::clicked, this, &TLG::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TLG::SpeedButton2Click);
}

int TLG::ShowModal() {
    return platform::ShowCentred(*this);
}

void TLG::SpeedButton1Click() {
    Form1->Link.Langue = 1;
    accept();
}

void TLG::SpeedButton2Click() {
    Form1->Link.Langue = 2;
    accept();
}
