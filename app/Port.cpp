#include "app/MainTarvel.h"

#include "platform/NetworkSerialDevice.h"
#include "widgets/Messages.h"

#include <QFileInfo>
#include <QTimer>

#include "ui_MainTarvel.h"

namespace {

// The ports found on a machine where the default COM1, /dev/ttyS0 with no
// [Ports] line for it, does not open and has no UART behind it (the kernel
// makes the node all the same): a new user's first start, with an adapter
// plugged in. Empty when that is not the case.
QStringList FoundInsteadOfCom1(const TForm1& form) {
    const TConfigLigne& ligne = form.Link.config();
    const QString com1 = form.Link.PortDevice(1);
    if (ligne.NumCom != 1 || !ligne.Peripherique.isEmpty() || !ligne.Reseau.isEmpty() ||
        com1 != "/dev/ttyS0")
        return {};
    QStringList found;
    for (const platform::DetectedPort& port : form.Detection.ports()) {
        if (port.node == QFileInfo(com1).fileName())
            return {}; // a real port that failed: its reason is what to read
        found << port.label;
    }
    return found;
}

} // namespace

bool TForm1::OpenCom(int n) {
    return OpenPort(Link.config().Reseau.isEmpty() ? Link.PortDevice(n) : Link.config().Reseau,
                    true);
}

bool TForm1::OpenPort(const QString& device, bool chosen) {
    if (!Ligne.Ouvrir(device)) {
        QString text =
            Texte(" Erreur ouverture COM !", " Error opening com port !") + ' ' + Link.comError();
        if (Link.PortAbsent())
            text += Texte(" Il s'ouvrira dès qu'il sera branché.",
                          " It will open as soon as it is plugged in.");
        // Not an error to greet a new user with: where the port is chosen.
        if (const QStringList found = FoundInsteadOfCom1(*this); !chosen && !found.isEmpty())
            text = Texte("COM1 (%1) n'est pas utilisable sur cette machine. Ports détectés : %2. "
                         "Choisissez-en un dans le menu Configuration → Port.",
                         "COM1 (%1) is not usable on this machine. Ports found: %2. Choose one "
                         "in the menu Parameters → Port.")
                       .arg(device, found.join(", "));
        SetStatusText(text);
        if (chosen)
            platform::ShowMessage(Link.comError());
        return false;
    }
    SetStatusText(" ");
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

// The line runner has applied the configuration (or keeps it for the end of
// the running transfer): what the device did with it is said here.
void TForm1::ModifyCom() {
    if (!Link.erreurFormat().isEmpty())
        SetStatusText(Link.erreurFormat());
    WriteLineLabels();
}

// The port has opened with its line settings, DTR raised and RTS low.
void TForm1::StartLine() {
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
