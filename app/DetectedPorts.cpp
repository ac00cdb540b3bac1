#include "app/MainTarvel.h"

#include "platform/NetworkSerialDevice.h"
#include "widgets/Messages.h"

#include <QTimer>
#include <unistd.h>

#include "ui_MainTarvel.h"

// The detected devices follow COM1 to COM5 in the Port menu, after a
// separator; whatever the menu holds after them stays after them.
void TForm1::ShowDetectedPorts() {
    if (!DetectedSeparator) {
        DetectedSeparator = new QAction(ui->Port);
        DetectedSeparator->setSeparator(true);
        const QList<QAction*> actions = ui->Port->actions();
        const qsizetype com5 = actions.indexOf(ui->COM5);
        ui->Port->insertAction(com5 + 1 < actions.size() ? actions[com5 + 1] : nullptr,
                               DetectedSeparator);
        connect(&Detection, &platform::PortDiscovery::changed, this, &TForm1::DetectedPortsChanged);
    }
    // Items go later, not at once: one may be the sender of the handler
    // that is running (a message box of its own lets a change in).
    for (QAction* item : DetectedItems) {
        ui->Port->removeAction(item);
        item->deleteLater();
    }
    DetectedItems.clear();
    const QList<QAction*> actions = ui->Port->actions();
    const qsizetype after = actions.indexOf(DetectedSeparator) + 1;
    QAction* before = after < actions.size() ? actions[after] : nullptr;
    for (const platform::DetectedPort& port : Detection.ports()) {
        auto* item = new QAction(port.label, ui->Port);
        item->setCheckable(true);
        item->setChecked(port.device == Link.config().Peripherique);
        item->setData(port.device);
        // The full name, as the label may be cut short.
        item->setToolTip(platform::ShownPath(port.device));
        connect(item, &QAction::triggered, this, [this, item] { PortDetecteClick(item); });
        ui->Port->insertAction(before, item);
        DetectedItems.append(item);
    }
    DetectedSeparator->setVisible(!DetectedItems.isEmpty());
}

void TForm1::DetectedPortsChanged() {
    ShowDetectedPorts();
    // A port that is not open (unplugged at start, or its line lost) opens
    // by itself once its device is there, as at start.
    const QString device = Link.PortChoisi();
    if (LineStarted && !Link.portOuvert() && Link.etat() == TLink::Etat::Repos &&
        ::access(platform::PathBytes(device).constData(), F_OK) == 0 && OpenPort(device, false))
        StartLine();
}

void TForm1::UncheckDetectedPorts() {
    for (QAction* item : DetectedItems)
        item->setChecked(false);
}

// As COMClick, for a device chosen by its stable name, which is remembered.
void TForm1::PortDetecteClick(QAction* item) {
    CloseCom();
    for (QAction* com : {ui->COM1, ui->COM2, ui->COM3, ui->COM4, ui->COM5})
        com->setChecked(false);
    for (QAction* other : DetectedItems)
        other->setChecked(other == item);
    ChangePort([item](TConfigLigne& ligne) {
        ligne.Peripherique = item->data().toString();
        ligne.Reseau.clear();
    });
    ui->LigneReseau->setChecked(false);
    OpenPort(Link.config().Peripherique, true);
    ModifyCom();
    if (Link.portOuvert() && !Link.erreurFormat().isEmpty())
        platform::ShowMessage(Link.erreurFormat());
}

// The transfer that ran has ended and said how far it got; without a port
// nothing polls, as when the port did not open at start.
void TForm1::PortLost(const QString& device) {
    Timer1->stop();
    ui->Envoyer->setEnabled(false);
    ui->Recevoir->setEnabled(false);
    // A device comes back by itself when it is plugged in again; a network line does not.
    SetStatusText(
        platform::IsNetworkPath(device)
            ? Texte("Ligne perdue sur %1 : choisissez à nouveau la ligne réseau dans le menu Port.",
                    "Line lost on %1: choose the network line again in the Port menu.")
                  .arg(Link.portPerdu())
            : Texte("Ligne perdue sur %1 : le port se rouvrira dès que le périphérique "
                    "reviendra.",
                    "Line lost on %1: the port will open again as soon as the device is back.")
                  .arg(Link.portPerdu()));
}

bool TForm1::LineStillThere(const QString& notDone) {
    if (Link.portOuvert())
        return true;
    const QString lost = Link.portPerdu().isEmpty() ? Link.PortChoisi() : Link.portPerdu();
    platform::ShowMessage(
        Texte("Ligne perdue sur %1 : %2.", "Line lost on %1: %2.").arg(lost, notDone));
    return false;
}
