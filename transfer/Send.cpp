#include "transfer/Link.h"

#include "transfer/Thread_Cn.h"

#include <cstring>

TDebutEnvoi TLink::Envoi(const QString& path, int fd) {
    NomFichierC = path;
    // A file that cannot be opened is said so, naming the file and the
    // reason; an empty one sends nothing and says nothing.
    if (!hFichier.openRead(fd >= 0 ? platform::OpenFilePath(fd) : NomFichierC)) {
        Reste = 0;
        return {TDebutEnvoi::Issue::Erreur,
                Texte("Impossible d'ouvrir le fichier %1\n%2", "Cannot open the file %1\n%2")
                    .arg(NomFichierC, QString::fromLocal8Bit(std::strerror(hFichier.lastError())))};
    }
    EchecEnvoi.clear();
    Reste = hFichier.size();
    if (Reste <= 0) {
        hFichier.close();
        Reste = 0;
        return {TDebutEnvoi::Issue::Vide, {}};
    }
    TailleFichier = Reste;
    Empreinte.commencer(DossierEnvois);
    DebutTransfert = QDateTime::currentDateTimeUtc();
    emit statusText(QString::number(Reste) + Texte(" Octets ", " Bytes "));
    Transfert = Etat::Envoi;
    PosTampon = 0;
    TailleTampon = 0;
    Total = 0;
    Sortis = 0;
    // The control asks for the program with DC1 when its operator presses Read.
    Pause = AttenteDebut = Config.AttenteXon;
    Rythme.clear();
    ComRtsControle(2);
    Pump = std::make_unique<TThread_Cn>(*this);
    SetProgressPosition(0);
    SetProgressMaximum(Reste);
    // The output queue needs no purge here: a cancelled send emptied it, and
    // a finished one was announced only once it had emptied. What the
    // controller said before the send is not an answer to it.
    if (hCom && (Config.Flux == platform::FlowControl::Software || Pause))
        hCom->purgeInput();
    NbLus = 0;
    NbEcrits = 0;
    return {TDebutEnvoi::Issue::Envoi, {}};
}
