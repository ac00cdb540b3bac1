#include "transfer/Link.h"

bool TLink::LigneTombee() {
    return hCom && (hCom->bytesWaiting() < 0 || !hCom->failure().isEmpty());
}

// A lost line is never waited on: the transfer ends at once with how far it
// got (what the port took: a dead line cannot say what of it left), and a reception keeps what it
// stored, as a cancel leaves it. The port is closed right after, so nothing touches the dead line
// while the operator reads about it.
void TLink::PerteLigne() {
    const QString device = NomPort;
    const QString raison = hCom->failure().isEmpty() ? QString() : " (" + hCom->failure() + ")";
    PortPerdu = device + raison;
    if (Transfert == Etat::Envoi) {
        Fin(TIssue::Resultat::LignePerdue,
            Texte("Ligne perdue sur %1%2 : envoi arrêté après %3 octets sur %4 remis au port.",
                  "Line lost on %1%2: send stopped after %3 of %4 bytes handed to the port.")
                .arg(device, raison)
                .arg(EnCours->faits())
                .arg(EnCours->annonces()));
    } else if (Transfert == Etat::Reception) {
        Fin(TIssue::Resultat::LignePerdue,
            Texte("Ligne perdue sur %1%2 : réception arrêtée après %3 octets reçus.",
                  "Line lost on %1%2: reception stopped after %3 bytes received.")
                .arg(device, raison)
                .arg(Total));
    }
    CloseCom();
    emit portLost(device);
}
