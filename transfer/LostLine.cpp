#include "transfer/Link.h"

#include "transfer/Thread_Cn.h"

bool TLink::LigneTombee() {
    return hCom && (hCom->bytesWaiting() < 0 || !hCom->failure().isEmpty());
}

// A lost line is never waited on: the operator learns it at once, with how
// far the transfer got, and a reception keeps what it stored, as a cancel
// leaves it. The port is closed first, so nothing touches the dead line
// while the message is read.
void TLink::PerteLigne() {
    const QString device = NomPort;
    const QString raison = hCom->failure().isEmpty() ? QString() : " (" + hCom->failure() + ")";
    const Etat etat = Transfert;
    QString texte;
    if (etat == Etat::Envoi) {
        Pump.reset();
        const int64_t taille = hFichier.size();
        texte = Texte("Ligne perdue sur %1%2 : envoi arrêté après %3 octets sur %4.",
                      "Line lost on %1%2: send stopped after %3 of %4 bytes.")
                    .arg(device, raison)
                    .arg(taille - (Reste + TailleTampon - PosTampon))
                    .arg(taille);
    } else if (etat == Etat::Reception) {
        texte = Texte("Ligne perdue sur %1%2 : réception arrêtée après %3 octets reçus.",
                      "Line lost on %1%2: reception stopped after %3 bytes received.")
                    .arg(device, raison)
                    .arg(Total);
    }
    CloseCom();
    if (etat != Etat::Repos) {
        emit message(texte);
        Annuler();
    }
    emit portLost(device);
}
