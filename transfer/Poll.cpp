#include "transfer/Link.h"

#include "platform/NetworkSerialDevice.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint8_t DC3 = 0x13;
constexpr uint8_t DC4 = 0x14;
// 4096 or more bytes waiting at a receiving tick is an overflow; a read
// therefore never takes more than 4095.
constexpr int64_t kReceiveBound = 4096;
// What a send stopped short may still read of its file for its SHA-256: a
// few tens of milliseconds.
constexpr int64_t kRestePourEmpreinte = 16 * 1024 * 1024;

// In ISO a program ends with DC3, or DC4 from a control that punches with DC
// codes.
bool EndsProgram(const uint8_t* bytes, int64_t count) {
    const uint8_t* end = bytes + count;
    return std::find(bytes, end, DC3) != end || std::find(bytes, end, DC4) != end;
}

} // namespace

// Each branch tests the state when it is reached, so a branch that ends the
// transfer is followed by the idle branch in the same tick. A lost line ends
// the tick: the port is closed, and its user says so.
void TLink::Tick() {
    if (LigneTombee()) {
        // A line that closes right after the end of the program is as silent
        // as one that stays open: the reception ends as it would there, and
        // the loss shows at the next tick.
        if (Transfert == Etat::Reception && Config.iso() && EndsProgram(Tampon.data(), NbLus))
            Terminer();
        else
            PerteLigne();
        return;
    }
    if (Transfert == Etat::Reception)
        ReceiveTick();
    if (Transfert == Etat::Envoi)
        SendTick();
    if (Transfert == Etat::Repos)
        IdleTick();
}

void TLink::ReceiveTick() {
    // What the control punched into a send is read first, as if it had just
    // come; the line's input is behind it.
    if (!Poincon.isEmpty()) {
        NbLus = std::min<int64_t>(Poincon.size(), Tampon.size());
        std::copy_n(Poincon.constData(), NbLus, reinterpret_cast<char*>(Tampon.data()));
        Poincon.remove(0, NbLus);
    } else {
        // A port that is gone or cannot say what waits counts as silent.
        const int64_t waiting = hCom ? std::max<int64_t>(hCom->bytesWaiting(), 0) : 0;
        if (waiting == 0) {
            // An end of program in the last read followed by a silent tick
            // ends the reception.
            if (Config.iso() && EndsProgram(Tampon.data(), NbLus))
                Terminer();
            return;
        }
        if (waiting >= kReceiveBound) {
            // The reception stops at once, RTS low, and the failure goes with its outcome.
            Fin(TIssue::Resultat::Debordement, Texte("Erreur Buffer full!", "Error: buffer full!"));
            return;
        }
        NbLus = std::max<int64_t>(hCom->read(reinterpret_cast<char*>(Tampon.data()), waiting), 0);
    }
    NbEcrits = hTemp.write(reinterpret_cast<const char*>(Tampon.data()), NbLus);
    Empreinte.ajouter(reinterpret_cast<const char*>(Tampon.data()), NbEcrits);
    if (NbEcrits != NbLus) {
        // What could not be stored is lost: the program is incomplete, and
        // the operator is told so before anything is offered for saving.
        const int64_t received = Total + NbLus;
        Total += std::max<int64_t>(NbEcrits, 0);
        Incomplet = true;
        Fin(TIssue::Resultat::FichierEchoue,
            QString("Error %1 : %2\n")
                    .arg(hTemp.lastError())
                    .arg(QString::fromLocal8Bit(std::strerror(hTemp.lastError()))) +
                Texte("%1 octets reçus, %2 enregistrés dans %3",
                      "%1 bytes received, %2 stored in %3")
                    .arg(received)
                    .arg(Total)
                    .arg(FichierTemp));
        return;
    }
    if (Total == 0 && NbEcrits > 0)
        DebutTransfert = QDateTime::currentDateTimeUtc();
    Total += NbEcrits;
    emit statusText(QString::number(Total) + Texte(" Octets", " Bytes"));
    SetProgressPosition(Total);
    if (BarreMax < Total)
        SetProgressMaximum(2 * Total);
}

void TLink::SendTick() {
    if (EnCours->Tick()) {
        // A line that failed under the last bytes has not sent them.
        if (LigneTombee()) {
            PerteLigne();
            return;
        }
        if (EnCours->Vide()) {
            const QString echec = EchecEnvoi();
            FinEnvoi = echec.isEmpty() ? 1 : 0;
            SetProgressPosition(EnCours->reste());
            emit statusText(QString::number(EnCours->reste()) + Texte(" Octets", " Bytes"));
            Fin(echec.isEmpty() ? TIssue::Resultat::Fait : TIssue::Resultat::FichierEchoue, echec);
            return;
        }
    }
    SetProgressPosition(EnCours->reste());
    switch (EnCours->phase()) {
    case TEnvoi::Phase::AttenteDc1:
        emit statusText(
            Texte("En attente du XON de la commande…", "Waiting for the control's XON…"));
        break;
    case TEnvoi::Phase::Xoff:
        emit statusText(Texte("XOFF reçu : en attente de XON…", "XOFF received: waiting for XON…"));
        break;
    default:
        emit statusText(QString::number(EnCours->reste()) + Texte(" Octets", " Bytes"));
    }
}

QString TLink::EchecEnvoi() const {
    const auto& echec = EnCours->echec();
    if (!echec)
        return {};
    return Texte("Envoi de %1 interrompu : %2 octets envoyés sur %3 annoncés, sans marque de "
                 "fin\n%4",
                 "Sending %1 stopped: %2 bytes sent of %3 announced, with no end mark\n%4")
        .arg(NomFichierC)
        .arg(echec->position)
        .arg(EnCours->annonces())
        .arg(echec->erreur != 0 ? QString::fromLocal8Bit(std::strerror(echec->erreur))
                                : Texte("le fichier a raccourci", "the file became shorter"));
}

void TLink::IdleTick() {
    emit statusText(FinEnvoi == 1 ? Texte("Fin de Transfert !", "End of transmission !")
                                  : QString(" "));
    SetProgressPosition(0);
    // Without a port the label keeps what was last read.
    if (hCom)
        hCom->modemStatus(EtatModem);
    emit ctsSeen(EtatModem & platform::ModemCtsOn);
}

void TLink::Annuler() {
    if (Transfert == Etat::Envoi) {
        // A device that cannot say what it still held, and a network line
        // whose queue is its own reckoning of a far line, give a count that
        // may be a few bytes off: it is said to be one.
        const bool exact = EnCours->Annuler() && !platform::IsNetworkPath(NomPort);
        Fin(TIssue::Resultat::Annule,
            (exact
                 ? Texte("envoi arrêté après %1 octets sur %2", "send stopped after %1 of %2 bytes")
                 : Texte("envoi arrêté après environ %1 octets sur %2",
                         "send stopped after about %1 of %2 bytes"))
                .arg(EnCours->faits())
                .arg(EnCours->annonces()),
            !exact);
    } else if (Transfert == Etat::Reception) {
        Fin(TIssue::Resultat::Annule,
            Texte("réception arrêtée après %1 octets", "reception stopped after %1 bytes")
                .arg(Total));
    }
}

void TLink::Terminer() {
    if (Transfert == Etat::Reception)
        Fin(TIssue::Resultat::Fait, QString());
    else
        Annuler();
}

void TLink::Fin(TIssue::Resultat resultat, const QString& raison, bool approche) {
    TIssue issue;
    issue.peripherique = NomPort;
    issue.resultat = resultat;
    issue.raison = raison;
    issue.ligne = Config;
    issue.debut = DebutTransfert;
    issue.fin = QDateTime::currentDateTimeUtc();
    if (Transfert == Etat::Envoi) {
        issue.sens = TIssue::Sens::Envoi;
        issue.fichier = NomFichierC;
        issue.annonces = EnCours->annonces();
        issue.faits = EnCours->faits();
        issue.approche = approche;
        // A send stopped short still names the program it was sending: the
        // rest of its file is read on from where the send stopped, up to a
        // bound, so that a stop never waits long for a large file. Only a
        // program the machine got whole is kept as one it may punch back.
        issue.sha256 = EnCours->source().TerminerEmpreinte(resultat == TIssue::Resultat::Fait,
                                                           kRestePourEmpreinte);
    } else {
        issue.sens = TIssue::Sens::Reception;
        issue.fichier = FichierTemp;
        issue.faits = Total;
        issue.sha256 = Empreinte.terminer(false);
        // A program is kept in its file, locked, until it is saved or
        // kept; an empty one has nothing to keep.
        NonEnregistre = Total > 0;
        if (!NonEnregistre)
            hTemp.close();
    }
    Transfert = Etat::Repos;
    EnCours.reset();
    ComRtsControle(0);
    if (hCom)
        hCom->setRts(false);
    emit transferEnded(issue);
}
