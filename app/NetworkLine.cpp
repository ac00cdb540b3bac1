#include "app/MainTarvel.h"
#include "platform/NetworkSerialDevice.h"
#include "widgets/Messages.h"

#include <QInputDialog>

#include "ui_MainTarvel.h"

void TForm1::LigneReseauClick() {
    // The item's check mark follows the line in use, not the click.
    ui->LigneReseau->setChecked(!Link.config().Reseau.isEmpty());
    bool ok = false;
    const QString address =
        QInputDialog::getText(
            this, Texte("Ligne réseau", "Network line"),
            Texte("Serveur série (rfc2217://HOTE:PORT ou tcp://HOTE:PORT) :",
                  "Serial server (rfc2217://HOST:PORT or tcp://HOST:PORT):"),
            QLineEdit::Normal,
            Link.config().Reseau.isEmpty() ? QString("rfc2217://") : Link.config().Reseau, &ok)
            .trimmed();
    if (!ok)
        return;
    if (!platform::ParseNetworkAddress(address)) {
        platform::ShowMessage(Texte("Adresse invalide : ", "Invalid address: ") + address);
        return;
    }
    CloseCom();
    ChangePort([&address](TConfigLigne& ligne) {
        ligne.Reseau = address;
        ligne.Peripherique.clear();
    });
    UncheckDetectedPorts();
    for (QAction* item : {ui->COM1, ui->COM2, ui->COM3, ui->COM4, ui->COM5})
        item->setChecked(false);
    ui->LigneReseau->setChecked(true);
    // The connection is made in the background: the port counts as open at
    // once, and a server that cannot be reached ends the next transfer with
    // its reason.
    OpenPort(Link.config().Reseau, true);
    ModifyCom();
}
