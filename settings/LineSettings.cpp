#include "app/MainTarvel.h"

#include <array>

namespace {

constexpr std::array<int32_t, 10> kSpeeds = {115200, 76800, 57600, 38400, 19200,
                                             9600,   4800,  2400,  1200,  600};

} // namespace

void TForm1::ConnectLineSettings() {
    connect(ISO, &QAction::triggered, this, [this] { ISOClick(ISO); });
    connect(BIN, &QAction::triggered, this, [this] { BINClick(BIN); });
    connect(SpeedButtonIso, &QToolButton::clicked, this,
            [this] { SpeedButtonIsoClick(SpeedButtonIso); });
    connect(SpeedButtonBin, &QToolButton::clicked, this,
            [this] { SpeedButtonBinClick(SpeedButtonBin); });
    connect(SpeedButton9600, &QToolButton::clicked, this,
            [this] { SpeedButton9600Click(SpeedButton9600); });
    connect(SpeedButton19200, &QToolButton::clicked, this,
            [this] { SpeedButton19200Click(SpeedButton19200); });
    for (QAction* item :
         {N115200, N76800, N57600, N38400, N19200, N9600, N4800, N2400, N1200, N600})
        connect(item, &QAction::triggered, this, [this, item] { VitesseClick(item); });
    for (QAction* item : {COM1, COM2, COM3, COM4, COM5})
        connect(item, &QAction::triggered, this, [this, item] { COMClick(item); });
}

void TForm1::ISOClick(QObject* /*Sender*/) {
    Parite = 2;
    Bits = 7;
    ModifyCom(Vitesse, 7, 2);
    ISO->setChecked(true);
    BIN->setChecked(false);
    SpeedButtonIso->setChecked(true);
    SpeedButtonBin->setChecked(false);
}

void TForm1::BINClick(QObject* /*Sender*/) {
    Parite = 0;
    Bits = 8;
    ModifyCom(Vitesse, 8, 0);
    BIN->setChecked(true);
    ISO->setChecked(false);
    SpeedButtonIso->setChecked(false);
    SpeedButtonBin->setChecked(true);
}

void TForm1::SpeedButtonIsoClick(QObject* Sender) {
    ISOClick(Sender);
}

void TForm1::SpeedButtonBinClick(QObject* Sender) {
    BINClick(Sender);
}

void TForm1::VitesseClick(QObject* Sender) {
    const std::array<QAction*, 10> items = {N115200, N76800, N57600, N38400, N19200,
                                            N9600,   N4800,  N2400,  N1200,  N600};
    for (QAction* item : items)
        item->setChecked(false);
    SpeedButton9600->setChecked(false);
    SpeedButton19200->setChecked(false);
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] != Sender)
            continue;
        Vitesse = kSpeeds[i];
        items[i]->setChecked(true);
        if (items[i] == N19200)
            SpeedButton19200->setChecked(true);
        if (items[i] == N9600)
            SpeedButton9600->setChecked(true);
    }
    ModifyCom(Vitesse, Bits, Parite);
}

void TForm1::SpeedButton9600Click(QObject* /*Sender*/) {
    for (QAction* item : {N115200, N76800, N57600, N38400, N19200, N4800, N2400, N1200, N600})
        item->setChecked(false);
    SpeedButton19200->setChecked(false);
    Vitesse = 9600;
    N9600->setChecked(true);
    SpeedButton9600->setChecked(true);
    ModifyCom(Vitesse, Bits, Parite);
}

void TForm1::SpeedButton19200Click(QObject* /*Sender*/) {
    for (QAction* item : {N115200, N76800, N57600, N38400, N9600, N4800, N2400, N1200, N600})
        item->setChecked(false);
    SpeedButton9600->setChecked(false);
    Vitesse = 19200;
    N19200->setChecked(true);
    SpeedButton19200->setChecked(true);
    ModifyCom(Vitesse, Bits, Parite);
}

void TForm1::COMClick(QObject* Sender) {
    CloseCom();
    const std::array<QAction*, 5> items = {COM1, COM2, COM3, COM4, COM5};
    for (QAction* item : items)
        item->setChecked(false);
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == Sender) {
            NumCom = static_cast<int32_t>(i) + 1;
            items[i]->setChecked(true);
        }
    }
    OpenCom(NumCom);
    ModifyCom(Vitesse, Bits, Parite);
}

void TForm1::CheckedMenu() {
    const std::array<QAction*, 10> items = {N115200, N76800, N57600, N38400, N19200,
                                            N9600,   N4800,  N2400,  N1200,  N600};
    for (size_t i = 0; i < items.size(); ++i)
        if (kSpeeds[i] == Vitesse)
            items[i]->setChecked(true);
    if (Vitesse == 9600)
        SpeedButton9600->setChecked(true);
    if (Vitesse == 19200)
        SpeedButton19200->setChecked(true);

    if (Parite == 0) {
        BIN->setChecked(true);
        SpeedButtonBin->setChecked(true);
    } else if (Parite == 2) {
        ISO->setChecked(true);
        SpeedButtonIso->setChecked(true);
    }

    const std::array<QAction*, 5> ports = {COM1, COM2, COM3, COM4, COM5};
    if (NumCom >= 1 && NumCom <= 5)
        ports[NumCom - 1]->setChecked(true);
}
