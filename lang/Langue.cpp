/*
 * Asks for the language in a dialog: each button's slot stores its number before accept() closes
 * the dialog, and ShowModal returns it.
 */
#include "lang/Langue.h"

#include "widgets/DialogFrame.h"

#include "ui_Langue.h"

TLG::TLG(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TLG>()) {
    ui->setupUi(this);
    platform::SetDialogFrame(*this);
    connect(ui->SpeedButton1, &QToolButton::clicked, this, &TLG::SpeedButton1Click);
    connect(ui->SpeedButton2, &QToolButton::clicked, this, &TLG::SpeedButton2Click);
}

TLG::~TLG() = default;

int TLG::ShowModal() {
    // Cleared so that a second showing, if dismissed, does not return the earlier choice.
    Choix = 0;
    platform::ShowCentred(*this);
    return Choix;
}

void TLG::SpeedButton1Click() {
    Choix = 1;
    accept();
}

void TLG::SpeedButton2Click() {
    Choix = 2;
    accept();
}
