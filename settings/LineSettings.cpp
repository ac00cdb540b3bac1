/*
 * Turns clicks on the line menus and shortcut buttons into changes of the shared Link settings,
 * and keeps the checks in step. Mode and speed handlers store their values in Link, then hand
 * ModifyCom the complete speed, bits and parity, so changing one carries the others along.
 * Choosing a COM port closes the current line first, then opens the new one and applies the same
 * format to it. CheckedMenu goes the other way, from Link to the checks.
 */
#include "app/MainTarvel.h"

#include "transfer/LinkSettings.h"
#include "widgets/Messages.h"

// The Speed menu's items in the order of kVitesses.
std::array<QAction*, kVitesses.size()> TForm1::SpeedItems() const {
    // Callers pair item i with kVitesses[i], so reordering one side alone would select a wrong
    // speed.
    return {N115200, N76800, N57600, N38400, N19200, N9600, N4800, N2400, N1200, N600};
}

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
    // The lambda copies the item pointer, since the loop variable is gone by the time of a click.
    for (QAction* item : SpeedItems())
        connect(item, &QAction::triggered, this, [this, item] { VitesseClick(item); });
    for (QAction* item : {COM1, COM2, COM3, COM4, COM5})
        connect(item, &QAction::triggered, this, [this, item] { COMClick(item); });
    connect(LigneReseau, &QAction::triggered, this, &TForm1::LigneReseauClick);
}

void TForm1::ISOClick(QObject* /*Sender*/) {
    Link.Parite = 2;
    Link.Bits = 7;
    ModifyCom(Link.Vitesse, 7, 2);
    // A click flips a checkable action before this runs, so both marks are set outright.
    // setChecked emits neither triggered nor clicked, so the handlers are not entered again.
    ISO->setChecked(true);
    BIN->setChecked(false);
    SpeedButtonIso->setChecked(true);
    SpeedButtonBin->setChecked(false);
}

void TForm1::BINClick(QObject* /*Sender*/) {
    Link.Parite = 0;
    Link.Bits = 8;
    ModifyCom(Link.Vitesse, 8, 0);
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

// The chosen speed is the one checked item, and the shortcut button of that
// speed, if it has one, is the one down.
void TForm1::ChooseSpeed(int32_t vitesse) {
    Link.Vitesse = vitesse;
    const auto items = SpeedItems();
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setChecked(kVitesses[i] == vitesse);
    SpeedButton9600->setChecked(vitesse == 9600);
    SpeedButton19200->setChecked(vitesse == 19200);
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
    SpeedButton9600->setChecked(false);
    SpeedButton19200->setChecked(false);
    ModifyCom(Link.Vitesse, Link.Bits, Link.Parite);
}

void TForm1::SpeedButton9600Click(QObject* /*Sender*/) {
    ChooseSpeed(9600);
}

void TForm1::SpeedButton19200Click(QObject* /*Sender*/) {
    ChooseSpeed(19200);
}

void TForm1::COMClick(QObject* Sender) {
    // The old line is closed before the fields that describe it change.
    CloseCom();
    Link.Reseau.clear();
    LigneReseau->setChecked(false);
    const std::array<QAction*, 5> items = {COM1, COM2, COM3, COM4, COM5};
    for (size_t i = 0; i < items.size(); ++i) {
        // Index 2, COM3, gives NumCom 3. A sender outside the list leaves all five unchecked and
        // NumCom as it was.
        items[i]->setChecked(items[i] == Sender);
        if (items[i] == Sender)
            Link.NumCom = static_cast<int32_t>(i) + 1;
    }
    Link.Peripherique.clear();
    UncheckDetectedPorts();
    OpenCom(Link.NumCom);
    ModifyCom(Link.Vitesse, Link.Bits, Link.Parite);
    // Held back when no port handle is set, so a port that failed to open brings no format message
    // here.
    if (Link.hCom && !Link.ErreurFormat.isEmpty())
        platform::ShowMessage(Link.ErreurFormat);
}

// Only sets checks and clears none, so it expects items that start unchecked. A speed missing from
// kVitesses checks no item.
void TForm1::CheckedMenu() {
    const auto items = SpeedItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (kVitesses[i] == Link.Vitesse)
            items[i]->setChecked(true);
    if (Link.Vitesse == 9600)
        SpeedButton9600->setChecked(true);
    if (Link.Vitesse == 19200)
        SpeedButton19200->setChecked(true);

    // Parity alone tells the modes apart here: 0 marks BIN, 2 marks ISO, other values mark
    // neither.
    if (Link.Parite == 0) {
        BIN->setChecked(true);
        SpeedButtonBin->setChecked(true);
    } else if (Link.Parite == 2) {
        ISO->setChecked(true);
        SpeedButtonIso->setChecked(true);
    }

    // A detected device chosen stands in for the COM ports.
    const std::array<QAction*, 5> ports = {COM1, COM2, COM3, COM4, COM5};
    // A network line takes precedence over both; the range test keeps NumCom - 1 inside the five
    // entries.
    if (!Link.Reseau.isEmpty())
        LigneReseau->setChecked(true);
    else if (Link.Peripherique.isEmpty() && Link.NumCom >= 1 && Link.NumCom <= 5)
        ports[Link.NumCom - 1]->setChecked(true);
}
