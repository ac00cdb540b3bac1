#include "transfer/Link.h"

#include "transfer/Thread_Cn.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint8_t DC3 = 0x13;
constexpr uint8_t DC4 = 0x14;
// 4096 or more bytes waiting at a receiving tick is an overflow; a read
// therefore never takes more than 4095.
constexpr int64_t kReceiveBound = 4096;
constexpr int64_t kSendLoad = 4096;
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
    // A port that is gone or cannot say what waits counts as silent.
    const int64_t waiting = hCom ? std::max<int64_t>(hCom->bytesWaiting(), 0) : 0;
    if (waiting == 0) {
        // An end of program in the last read followed by a silent tick ends
        // the reception.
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
    if (PosTampon >= TailleTampon) {
        if (Reste != 0) {
            ChargeBloc();
        } else {
            // The pump is what reads the controller's DC1: while its XOFF
            // holds the closing DC3 it keeps reading, or the send would wait
            // for good.
            if (Pump && !Pause)
                Pump->Stop();
            // The first byte of the buffer holds the last byte sent: a DC3
            // that ended the data gets no second one. A closing DC3 that CTS
            // holds back is not tried again; one that a line merely still busy
            // with the data refused (a virtual port whose reader is behind),
            // or that the controller's XOFF holds, is tried again at the next
            // tick rather than lost. Once taken or given up it is recorded
            // there like any byte tried. A send cut short gets none: as
            // after a cancel, the controller must not take what it has for
            // a whole program.
            const bool endMark = Config.iso() && EchecEnvoi.isEmpty();
            if (endMark && Tampon[0] != DC3 && !Pause) {
                const char dc3 = DC3;
                NbEcrits = hCom ? hCom->write(&dc3, 1) : 0;
                Rythme.add(std::max<int64_t>(NbEcrits, 0));
                uint32_t modem = 0;
                const bool busy = NbEcrits != 1 && hCom &&
                                  (Config.Flux != platform::FlowControl::Hardware ||
                                   (hCom->modemStatus(modem) && (modem & platform::ModemCtsOn)));
                if (!busy)
                    Tampon[0] = DC3;
            }
            // The end is announced when the last byte has left the port,
            // not while it still waits in the device's output queue.
            const bool dc3Pending = endMark && Tampon[0] != DC3;
            // A line that failed under the last bytes has not sent them.
            if (LigneTombee()) {
                PerteLigne();
                return;
            }
            const bool paced = Config.Flux != platform::FlowControl::Hardware;
            if (!dc3Pending && (!hCom || hCom->outputQueued() <= 0) &&
                (!paced || Rythme.pending() == 0)) {
                FinEnvoi = EchecEnvoi.isEmpty() ? 1 : 0;
                Compteur = Reste + TailleTampon - PosTampon;
                SetProgressPosition(Compteur);
                emit statusText(QString::number(Compteur) + Texte(" Octets", " Bytes"));
                Fin(EchecEnvoi.isEmpty() ? TIssue::Resultat::Fait : TIssue::Resultat::FichierEchoue,
                    EchecEnvoi);
                return;
            }
        }
    }
    Compteur = Reste + TailleTampon - PosTampon;
    SetProgressPosition(Compteur);
    if (Pause)
        emit statusText(
            AttenteDebut
                ? Texte("En attente du XON de la commande…", "Waiting for the control's XON…")
                : Texte("XOFF reçu : en attente de XON…", "XOFF received: waiting for XON…"));
    else
        emit statusText(QString::number(Compteur) + Texte(" Octets", " Bytes"));
}

bool TLink::ChargeBloc() {
    // Under hardware flow control loads are made only while the controller
    // asks for characters; a three-wire line has no CTS to ask with.
    if (hCom)
        hCom->modemStatus(EtatModem);
    const bool cts = EtatModem & platform::ModemCtsOn;
    emit ctsSeen(cts);
    if (!cts && Config.Flux == platform::FlowControl::Hardware)
        return false;
    // Never past the size announced at the start, should the file grow.
    NbLus = hFichier.read(reinterpret_cast<char*>(Tampon.data()), std::min(kSendLoad, Reste));
    if (NbLus <= 0) {
        // The file shrank, or cannot be read any more: the send ends here,
        // as if this were its end, and says how far it got.
        EchecEnvoi =
            Texte("Envoi de %1 interrompu : %2 octets envoyés sur %3 annoncés, sans marque de "
                  "fin\n%4",
                  "Sending %1 stopped: %2 bytes sent of %3 announced, with no end mark\n%4")
                .arg(NomFichierC)
                .arg(TailleFichier - Reste)
                .arg(TailleFichier)
                .arg(NbLus < 0 ? QString::fromLocal8Bit(std::strerror(hFichier.lastError()))
                               : Texte("le fichier a raccourci", "the file became shorter"));
        NbLus = 0;
        Reste = 0;
    }
    Empreinte.ajouter(reinterpret_cast<const char*>(Tampon.data()), NbLus);
    Reste -= NbLus;
    PosTampon = 0;
    TailleTampon = static_cast<int32_t>(NbLus);
    if (Pump)
        Pump->Wake();
    return true;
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
        if (Pump)
            Pump->Stop();
        // What waits in the output queue is file the operator has just
        // stopped: it is dropped, so nothing but the UART's own FIFO leaves,
        // and it does not count as sent. A device that cannot tell its queue
        // counts what it was handed.
        if (hCom) {
            const int64_t queued = Config.Flux == platform::FlowControl::Hardware
                                       ? std::max<int64_t>(hCom->outputQueued(), 0)
                                       : Rythme.pending();
            Sortis -= std::min(queued, Sortis);
            hCom->purgeOutput();
        }
        Fin(TIssue::Resultat::Annule,
            Texte("envoi arrêté après %1 octets sur %2", "send stopped after %1 of %2 bytes")
                .arg(Envoyes())
                .arg(TailleFichier));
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

QString TLink::EmpreinteEnvoi(TIssue::Resultat resultat) {
    // A send stopped short still names the program it was sending: the rest
    // of its file is read on from where the send stopped, up to a bound, so
    // that a stop never waits long for a large file.
    if (Reste > kRestePourEmpreinte) {
        Empreinte.terminer(false);
        return QString();
    }
    std::array<char, 8192> piece;
    while (Reste > 0) {
        const int64_t read = hFichier.read(piece.data(), std::min<int64_t>(Reste, piece.size()));
        if (read <= 0) {
            Empreinte.terminer(false);
            return QString();
        }
        Empreinte.ajouter(piece.data(), read);
        Reste -= read;
    }
    // Only a program the machine got whole is one it may punch back.
    return Empreinte.terminer(resultat == TIssue::Resultat::Fait);
}

void TLink::Fin(TIssue::Resultat resultat, const QString& raison) {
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
        issue.annonces = TailleFichier;
        issue.faits = Envoyes();
        issue.sha256 = EmpreinteEnvoi(resultat);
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
    Pump.reset();
    Pause = false;
    AttenteDebut = false;
    hFichier.close();
    ComRtsControle(0);
    if (hCom)
        hCom->setRts(false);
    emit transferEnded(issue);
}
