#include "app/MainTarvel.h"

#include "platform/NetworkSerialDevice.h"

#include <QTimer>

bool TForm1::OpenCom(int n) {
    if (!Link.OpenCom(n)) {
        SetStatusText(Texte(" Erreur ouverture COM !", " Error opening com port !"));
        return false;
    }
    SetStatusText(" ");
    Timer1->start();
    // A port reopened from the menu in the middle of a transfer must not offer
    // a second transfer on top of the running one.
    if (Link.Transfert == TLink::Etat::Repos) {
        Envoyer->setEnabled(true);
        Recevoir->setEnabled(true);
    }
    return true;
}

void TForm1::CloseCom() {
    Link.CloseCom();
}

void TForm1::ModifyCom(int32_t vitesse, uint8_t bits, uint8_t parite) {
    Link.ModifyCom(vitesse, bits, parite);
    WriteLineLabels();
}

void TForm1::WriteLineLabels() {
    // A network line is named by its server, which is what the operator typed.
    const auto network = platform::ParseNetworkAddress(Link.Reseau);
    Label1->setText(network ? network->name() : QString("COM%1").arg(Link.NumCom));
    Label2->setText(QString("%1 bds").arg(Link.Vitesse));
    if (Link.Bits == 7)
        Label3->setText(Texte("Code ISO", "I.S.O Code"));
    else if (Link.Bits == 8)
        Label3->setText(Texte("Code Binaire", "Binary Code"));
}
