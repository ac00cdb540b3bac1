/*
 * Connects the line menus and their shortcut buttons to handlers that edit the line configuration
 * and then set the check marks and labels to match. Code, speed, flow control and stop bits go
 * through ChangeLigne, which may leave the change waiting for a transfer to end; a COM port goes
 * through ChangePort, which writes to the link directly. CheckedMenu works the other way, from the
 * configuration to the marks. The form must be set up before the connections are made.
 */
#include "app/MainTarvel.h"

#include "transfer/LinkSettings.h"
#include "widgets/Messages.h"

#include "ui_MainTarvel.h"

// The Speed menu's items in the order of kVitesses.
std::array<QAction*, kVitesses.size()> TForm1::SpeedItems() const {
    // ChooseSpeed, VitesseClick and CheckedMenu pair item i with kVitesses[i] by index alone, so
    // an item moved here without its speed would select another speed.
    return {ui->N115200, ui->N76800, ui->N57600, ui->N38400, ui->N19200,
            ui->N9600,   ui->N4800,  ui->N2400,  ui->N1200,  ui->N600};
}

void TForm1::ConnectLineSettings() {
    // The handlers call setChecked on these same widgets. Qt emits neither triggered nor clicked
    // for that, so no handler sets off another.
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
    // The item is captured by value because the loop variable is gone by the time the menu is
    // used.
    for (QAction* item : SpeedItems())
        connect(item, &QAction::triggered, this, [this, item] { VitesseClick(item); });
    for (QAction* item : {ui->COM1, ui->COM2, ui->COM3, ui->COM4, ui->COM5})
        connect(item, &QAction::triggered, this, [this, item] { COMClick(item); });
    connect(ui->LigneReseau, &QAction::triggered, this, &TForm1::LigneReseauClick);
    for (QAction* item : {ui->FluxMateriel, ui->FluxLogiciel, ui->FluxAucun})
        connect(item, &QAction::triggered, this, [this, item] { FluxClick(item); });
    connect(ui->AttenteXon, &QAction::triggered, this, &TForm1::AttenteXonClick);
    for (QAction* item : {ui->Stop1, ui->Stop2})
        connect(item, &QAction::triggered, this, [this, item] { BitsStopClick(item); });
}

// A change made while a transfer runs waits for its end: the transfer keeps
// the line it started with, and a reception its RTS.
void TForm1::ChangeLigne(const std::function<void(TConfigLigne&)>& change) {
    // Starting from the wanted configuration, not the one in use, keeps a change that still waits:
    // 9600 and then 2 stop bits, both chosen during a transfer, end up together.
    TConfigLigne ligne = Ligne.configVoulue();
    change(ligne);
    if (!Ligne.Configurer(ligne))
        ShowPendingLine();
}

void TForm1::ChangePort(const std::function<void(TConfigLigne&)>& change) {
    TConfigLigne ligne = Link.config();
    change(ligne);
    Link.setConfig(ligne);
    // The waiting configuration still names the old port and would bring it back when applied. The
    // change therefore runs a second time on it, so a function passed here must give the same
    // result when run twice.
    if (Ligne.configEnAttente()) {
        TConfigLigne attente = Ligne.configVoulue();
        change(attente);
        Ligne.Configurer(attente);
    }
}

void TForm1::ShowPendingLine() {
    PendingLine->setText(Texte("Nouveau réglage de ligne : à la fin du transfert",
                               "New line setting: once the transfer ends"));
    PendingLine->show();
}

void TForm1::LineSettled() {
    // Without a waiting setting there is nothing to refresh. isHidden asks about the label itself,
    // so the answer holds even while the window is not on screen.
    if (PendingLine->isHidden())
        return;
    PendingLine->hide();
    ModifyCom();
}

void TForm1::ISOClick(QObject* /*Sender*/) {
    ChangeLigne([](TConfigLigne& ligne) { ligne.format = TConfigLigne::Format::Iso; });
    ModifyCom();
    // Both marks of the pair are set outright, in the menu and on the buttons, because the click
    // reached only one of the four widgets.
    ui->ISO->setChecked(true);
    ui->BIN->setChecked(false);
    ui->SpeedButtonIso->setChecked(true);
    ui->SpeedButtonBin->setChecked(false);
}

void TForm1::BINClick(QObject* /*Sender*/) {
    ChangeLigne([](TConfigLigne& ligne) { ligne.format = TConfigLigne::Format::Binaire; });
    ModifyCom();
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
    ChangeLigne([vitesse](TConfigLigne& ligne) { ligne.Vitesse = vitesse; });
    const auto items = SpeedItems();
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setChecked(kVitesses[i] == vitesse);
    ui->SpeedButton9600->setChecked(vitesse == 9600);
    ui->SpeedButton19200->setChecked(vitesse == 19200);
    ModifyCom();
}

void TForm1::VitesseClick(QObject* Sender) {
    const auto items = SpeedItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == Sender) {
            // N9600 is item 5, so kVitesses[5], 9600, is chosen. The return keeps the clearing
            // below from undoing the marks.
            ChooseSpeed(kVitesses[i]);
            return;
        }
    // Not one of the items: nothing is chosen, and the line keeps its speed.
    for (QAction* item : items)
        item->setChecked(false);
    ui->SpeedButton9600->setChecked(false);
    ui->SpeedButton19200->setChecked(false);
    ModifyCom();
}

void TForm1::SpeedButton9600Click(QObject* /*Sender*/) {
    ChooseSpeed(9600);
}

void TForm1::SpeedButton19200Click(QObject* /*Sender*/) {
    ChooseSpeed(19200);
}

void TForm1::COMClick(QObject* Sender) {
    // The old port is closed while the configuration still describes it; the new one is opened
    // only after ChangePort has stored it.
    CloseCom();
    ui->LigneReseau->setChecked(false);
    const std::array<QAction*, 5> items = {ui->COM1, ui->COM2, ui->COM3, ui->COM4, ui->COM5};
    ChangePort([&](TConfigLigne& ligne) {
        // OpenCom prefers a network address to a port number, so one left here would be opened
        // instead of the COM port.
        ligne.Reseau.clear();
        for (size_t i = 0; i < items.size(); ++i) {
            // COM3 is item 2 and gives NumCom 3. A sender outside the five clears the marks and
            // leaves the number as it was.
            items[i]->setChecked(items[i] == Sender);
            if (items[i] == Sender)
                ligne.NumCom = static_cast<int32_t>(i) + 1;
        }
        // WriteLineLabels names a chosen device before a COM number, so a leftover one would hide
        // the new port's name.
        ligne.Peripherique.clear();
    });
    UncheckDetectedPorts();
    OpenCom(Link.config().NumCom);
    ModifyCom();
    // A port that did not open has already been reported by OpenPort; this message is for one that
    // opened but has a format error to tell.
    if (Link.portOuvert() && !Link.erreurFormat().isEmpty())
        platform::ShowMessage(Link.erreurFormat());
}

// The flow control is one of three, each a checked item; the wait for XON
// and the stop bits are the line's like its speed, so a change applies at once.
void TForm1::FluxClick(QObject* Sender) {
    const std::array<std::pair<QAction*, platform::FlowControl>, 3> items = {{
        {ui->FluxMateriel, platform::FlowControl::Hardware},
        {ui->FluxLogiciel, platform::FlowControl::Software},
        {ui->FluxAucun, platform::FlowControl::None},
    }};
    for (const auto& [item, flux] : items) {
        // An unknown sender unchecks all three items and leaves the flow control unchanged.
        item->setChecked(item == Sender);
        if (item == Sender)
            ChangeLigne([flux](TConfigLigne& ligne) { ligne.Flux = flux; });
    }
    ModifyCom();
}

void TForm1::AttenteXonClick() {
    // Qt toggles a checkable item before it emits triggered, so the item's state is already the
    // new value.
    ChangeLigne([this](TConfigLigne& ligne) { ligne.AttenteXon = ui->AttenteXon->isChecked(); });
    WriteLineLabels();
}

void TForm1::BitsStopClick(QObject* Sender) {
    // The marks come first because the change below reads Stop2 to decide between 2 and 1.
    ui->Stop1->setChecked(Sender == ui->Stop1);
    ui->Stop2->setChecked(Sender == ui->Stop2);
    ChangeLigne([this](TConfigLigne& ligne) { ligne.BitsStop = ui->Stop2->isChecked() ? 2 : 1; });
    ModifyCom();
}

void TForm1::CheckedMenu() {
    // FormCreate calls this after ReadSettings. For speed, code and port it only adds marks, so
    // calling it again after a change would leave the old ones checked.
    const TConfigLigne& ligne = Link.config();
    const auto items = SpeedItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (kVitesses[i] == ligne.Vitesse)
            items[i]->setChecked(true);
    if (ligne.Vitesse == 9600)
        ui->SpeedButton9600->setChecked(true);
    if (ligne.Vitesse == 19200)
        ui->SpeedButton19200->setChecked(true);

    if (ligne.iso()) {
        ui->ISO->setChecked(true);
        ui->SpeedButtonIso->setChecked(true);
    } else {
        ui->BIN->setChecked(true);
        ui->SpeedButtonBin->setChecked(true);
    }

    // A detected device chosen stands in for the COM ports.
    const std::array<QAction*, 5> ports = {ui->COM1, ui->COM2, ui->COM3, ui->COM4, ui->COM5};
    // A network line comes first, as in OpenCom. The range test guards the index: NumCom 5 checks
    // ports[4], while 0 or 6 checks nothing.
    if (!ligne.Reseau.isEmpty())
        ui->LigneReseau->setChecked(true);
    else if (ligne.Peripherique.isEmpty() && ligne.NumCom >= 1 && ligne.NumCom <= 5)
        ports[ligne.NumCom - 1]->setChecked(true);

    ui->FluxMateriel->setChecked(ligne.Flux == platform::FlowControl::Hardware);
    ui->FluxLogiciel->setChecked(ligne.Flux == platform::FlowControl::Software);
    ui->FluxAucun->setChecked(ligne.Flux == platform::FlowControl::None);
    ui->AttenteXon->setChecked(ligne.AttenteXon);
    ui->Stop1->setChecked(ligne.BitsStop == 1);
    ui->Stop2->setChecked(ligne.BitsStop == 2);
}
