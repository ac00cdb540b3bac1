#include "app/MainTarvel.h"

#include "transfer/LinkSettings.h"
#include "widgets/Messages.h"

#include "ui_MainTarvel.h"

// The Speed menu's items in the order of kVitesses.
std::array<QAction*, kVitesses.size()> TForm1::SpeedItems() const {
    return {ui->N115200, ui->N76800, ui->N57600, ui->N38400, ui->N19200,
            ui->N9600,   ui->N4800,  ui->N2400,  ui->N1200,  ui->N600};
}

void TForm1::ConnectLineSettings() {
    connect(ui->ISO, &QAction::triggered, this, [this] { ISOClick(ui->ISO); });
    connect(ui->BIN, &QAction::triggered, this, [this] { BINClick(ui->BIN); });
    connect(ui->SpeedButtonIso, &QToolButton::clicked, this,
            [this] { SpeedButtonIsoClick(ui->SpeedButtonIso); });
    connect(ui->SpeedButtonBin, &QToolButton::clicked, this,
            [this] { SpeedButtonBinClick(ui->SpeedButtonBin); });
    connect(ui->SpeedButton9600, &QToolButton::clicked, this,
            [this] { SpeedButton9600Click(ui->SpeedButton9600); });
    connect(ui->SpeedButton19200, &QToolButton::clicked, this,
            [this] { SpeedButton19200Click(ui->SpeedButton19200); });
    for (QAction* item : SpeedItems())
        connect(item, &QAction::triggered, this, [this, item] { VitesseClick(item); });
    for (QAction* item : {ui->COM1, ui->COM2, ui->COM3, ui->COM4, ui->COM5})
        connect(item, &QAction::triggered, this, [this, item] { COMClick(item); });
    connect(ui->LigneReseau, &QAction::triggered, this, &TForm1::LigneReseauClick);
}

void TForm1::ISOClick(QObject* /*Sender*/) {
    Link.Parite = 2;
    Link.Bits = 7;
    ModifyCom(Link.Vitesse, 7, 2);
    ui->ISO->setChecked(true);
    ui->BIN->setChecked(false);
    ui->SpeedButtonIso->setChecked(true);
    ui->SpeedButtonBin->setChecked(false);
}

void TForm1::BINClick(QObject* /*Sender*/) {
    Link.Parite = 0;
    Link.Bits = 8;
    ModifyCom(Link.Vitesse, 8, 0);
    ui->BIN->setChecked(true);
    ui->ISO->setChecked(false);
    ui->SpeedButtonIso->setChecked(false);
    ui->SpeedButtonBin->setChecked(true);
}

void TForm1::SpeedButtonIsoClick(QObject* Sender) {
    ISOClick(Sender);
}

void TForm1::SpeedButtonBinClick(QObject* Sender) {
    BINClick(Sender);
}

// The chosen speed is the one checked item, and the shortcut button of that
// speed, if it has one, is the one down.
void TForm1::ChooseSpeed(int32_t vitesse) {
    Link.Vitesse = vitesse;
    const auto items = SpeedItems();
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setChecked(kVitesses[i] == vitesse);
    ui->SpeedButton9600->setChecked(vitesse == 9600);
    ui->SpeedButton19200->setChecked(vitesse == 19200);
    ModifyCom(Link.Vitesse, Link.Bits, Link.Parite);
}

void TForm1::VitesseClick(QObject* Sender) {
    const auto items = SpeedItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == Sender) {
            ChooseSpeed(kVitesses[i]);
            return;
        }
    // Not one of the items: nothing is chosen, and the line keeps its speed.
    for (QAction* item : items)
        item->setChecked(false);
    ui->SpeedButton9600->setChecked(false);
    ui->SpeedButton19200->setChecked(false);
    ModifyCom(Link.Vitesse, Link.Bits, Link.Parite);
}

void TForm1::SpeedButton9600Click(QObject* /*Sender*/) {
    ChooseSpeed(9600);
}

void TForm1::SpeedButton19200Click(QObject* /*Sender*/) {
    ChooseSpeed(19200);
}

void TForm1::COMClick(QObject* Sender) {
    CloseCom();
    Link.Reseau.clear();
    ui->LigneReseau->setChecked(false);
    const std::array<QAction*, 5> items = {ui->COM1, ui->COM2, ui->COM3, ui->COM4, ui->COM5};
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]->setChecked(items[i] == Sender);
        if (items[i] == Sender)
            Link.NumCom = static_cast<int32_t>(i) + 1;
    }
    Link.Peripherique.clear();
    UncheckDetectedPorts();
    OpenCom(Link.NumCom);
    ModifyCom(Link.Vitesse, Link.Bits, Link.Parite);
    if (Link.hCom && !Link.ErreurFormat.isEmpty())
        platform::ShowMessage(Link.ErreurFormat);
}

void TForm1::CheckedMenu() {
    const auto items = SpeedItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (kVitesses[i] == Link.Vitesse)
            items[i]->setChecked(true);
    if (Link.Vitesse == 9600)
        ui->SpeedButton9600->setChecked(true);
    if (Link.Vitesse == 19200)
        ui->SpeedButton19200->setChecked(true);

    if (Link.Parite == 0) {
        ui->BIN->setChecked(true);
        ui->SpeedButtonBin->setChecked(true);
    } else if (Link.Parite == 2) {
        ui->ISO->setChecked(true);
        ui->SpeedButtonIso->setChecked(true);
    }

    // A detected device chosen stands in for the COM ports.
    const std::array<QAction*, 5> ports = {ui->COM1, ui->COM2, ui->COM3, ui->COM4, ui->COM5};
    if (!Link.Reseau.isEmpty())
        ui->LigneReseau->setChecked(true);
    else if (Link.Peripherique.isEmpty() && Link.NumCom >= 1 && Link.NumCom <= 5)
        ports[Link.NumCom - 1]->setChecked(true);
}
