#include "app/MainTarvel.h"

#include "platform/NetworkSerialDevice.h"
#include "widgets/Messages.h"

#include <QFileInfo>
#include <QTimer>

#include "ui_MainTarvel.h"

bool TForm1::OpenCom(int n) {
    return OpenPort(Link.PortDevice(n), true);
}

bool TForm1::OpenPort(const QString& device, bool chosen) {
    if (!Link.OpenPort(device)) {
        QString text =
            Texte(" Erreur ouverture COM !", " Error opening com port !") + ' ' + Link.ComError;
        if (Link.PortAbsent())
            text += Texte(" Il s'ouvrira dès qu'il sera branché.",
                          " It will open as soon as it is plugged in.");
        SetStatusText(text);
        if (chosen)
            platform::ShowMessage(Link.ComError);
        return false;
    }
    SetStatusText(" ");
    Timer1->start();
    // A port reopened from the menu in the middle of a transfer must not offer
    // a second transfer on top of the running one.
    if (Link.Transfert == TLink::Etat::Repos) {
        ui->Envoyer->setEnabled(true);
        ui->Recevoir->setEnabled(true);
    }
    return true;
}

void TForm1::CloseCom() {
    Link.CloseCom();
}

void TForm1::ModifyCom(int32_t vitesse, uint8_t bits, uint8_t parite) {
    Link.ModifyCom(vitesse, bits, parite);
    if (!Link.ErreurFormat.isEmpty())
        SetStatusText(Link.ErreurFormat);
    WriteLineLabels();
}

void TForm1::StartLine() {
    ModifyCom(Link.Vitesse, Link.Bits, Link.Parite);
    Link.ComTimeOut();
    Link.hCom->setDtr(true);
    Link.hCom->setRts(false);
}

void TForm1::WriteLineLabels() {
    // A network line is named by its server, which is what the operator typed;
    // a detected device by its node, which is short: "ttyUSB0".
    const auto network = platform::ParseNetworkAddress(Link.Reseau);
    const QString node = QFileInfo(Link.Peripherique).canonicalFilePath();
    if (network)
        ui->Label1->setText(network->name());
    else if (!Link.Peripherique.isEmpty())
        ui->Label1->setText(node.isEmpty() ? QFileInfo(Link.Peripherique).fileName()
                                           : node.mid(node.startsWith("/dev/") ? 5 : 0));
    else
        ui->Label1->setText(QString("COM%1").arg(Link.NumCom));
    ui->Label2->setText(QString("%1 bds").arg(Link.Vitesse));
    if (Link.Bits == 7)
        ui->Label3->setText(Texte("Code ISO", "I.S.O Code"));
    else if (Link.Bits == 8)
        ui->Label3->setText(Texte("Code Binaire", "Binary Code"));
}
