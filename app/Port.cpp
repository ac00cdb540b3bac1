#include "app/MainTarvel.h"

#include "platform/NetworkSerialDevice.h"
#include "widgets/Messages.h"

#include <QFileInfo>
#include <QTimer>

#include "ui_MainTarvel.h"

bool TForm1::OpenCom(int n) {
    return OpenPort(Link.config().Reseau.isEmpty() ? Link.PortDevice(n) : Link.config().Reseau,
                    true);
}

bool TForm1::OpenPort(const QString& device, bool chosen) {
    if (!Link.OpenPort(device)) {
        QString text =
            Texte(" Erreur ouverture COM !", " Error opening com port !") + ' ' + Link.comError();
        if (Link.PortAbsent())
            text += Texte(" Il s'ouvrira dès qu'il sera branché.",
                          " It will open as soon as it is plugged in.");
        SetStatusText(text);
        if (chosen)
            platform::ShowMessage(Link.comError());
        return false;
    }
    SetStatusText(" ");
    Timer1->start();
    // A port reopened from the menu in the middle of a transfer must not offer
    // a second transfer on top of the running one.
    if (Link.etat() == TLink::Etat::Repos) {
        ui->Envoyer->setEnabled(true);
        ui->Recevoir->setEnabled(true);
    }
    return true;
}

void TForm1::CloseCom() {
    Link.CloseCom();
}

void TForm1::ModifyCom() {
    Link.ModifyCom();
    if (!Link.erreurFormat().isEmpty())
        SetStatusText(Link.erreurFormat());
    WriteLineLabels();
}

void TForm1::StartLine() {
    Link.StartLine();
    if (!Link.erreurFormat().isEmpty())
        SetStatusText(Link.erreurFormat());
    WriteLineLabels();
}

void TForm1::WriteLineLabels() {
    // A network line is named by its server, which is what the operator typed;
    // a detected device by its node, which is short: "ttyUSB0".
    const TConfigLigne& ligne = Link.config();
    const auto network = platform::ParseNetworkAddress(ligne.Reseau);
    const QString node = QFileInfo(ligne.Peripherique).canonicalFilePath();
    if (network)
        ui->Label1->setText(network->name());
    else if (!ligne.Peripherique.isEmpty())
        ui->Label1->setText(node.isEmpty() ? QFileInfo(ligne.Peripherique).fileName()
                                           : node.mid(node.startsWith("/dev/") ? 5 : 0));
    else
        ui->Label1->setText(QString("COM%1").arg(ligne.NumCom));
    ui->Label2->setText(QString("%1 bds").arg(ligne.Vitesse));
    ui->Label3->setText(ligne.iso() ? Texte("Code ISO", "I.S.O Code")
                                    : Texte("Code Binaire", "Binary Code"));
    // A handshake or stop bits other than the usual take the place of
    // "bds", which the panel has no room beside: "4800 XON 2s"; the tooltip
    // says it in words.
    QStringList court, mots;
    if (ligne.Flux == platform::FlowControl::Software) {
        court << "XON";
        mots << Texte("XON/XOFF", "XON/XOFF");
    } else if (ligne.Flux == platform::FlowControl::None) {
        court << Texte("sans", "none");
        mots << Texte("sans contrôle de flux", "no flow control");
    }
    if (ligne.BitsStop == 2) {
        court << "2s";
        mots << Texte("2 bits de stop", "2 stop bits");
    }
    if (ligne.AttenteXon)
        mots << Texte("attente du XON avant d'envoyer", "waits for XON before sending");
    if (!court.isEmpty())
        ui->Label2->setText(QString("%1 %2").arg(ligne.Vitesse).arg(court.join(' ')));
    ui->Label2->setToolTip(mots.join(", "));
}
