#include "transfer/Link.h"

#include <cstring>

TDebutEnvoi TLink::Envoi(const QString& path, int fd) {
    return Envoi(TSource::Fichier(path, fd));
}

TDebutEnvoi TLink::Envoi(TSource source) {
    NomFichierC = source.chemin();
    // A file that cannot be opened is said so, naming the file and the
    // reason; an empty one sends nothing and says nothing.
    switch (source.Ouvrir()) {
    case TSource::Ouverture::Erreur:
        return {TDebutEnvoi::Issue::Erreur,
                Texte("Impossible d'ouvrir le fichier %1\n%2", "Cannot open the file %1\n%2")
                    .arg(NomFichierC, QString::fromLocal8Bit(std::strerror(source.lastError())))};
    case TSource::Ouverture::HorsFichier:
        return {TDebutEnvoi::Issue::Erreur,
                Texte("Impossible de reprendre le fichier %1 à l'octet %2 : il en a %3",
                      "Cannot restart the file %1 at byte %2: it has %3")
                    .arg(NomFichierC)
                    .arg(source.depuis())
                    .arg(source.tailleFichier())};
    case TSource::Ouverture::Ouverte:
        break;
    }
    if (source.taille() <= 0)
        return {TDebutEnvoi::Issue::Vide, {}};
    DebutTransfert = QDateTime::currentDateTimeUtc();
    emit statusText(QString::number(source.tailleFichier() - source.depuis()) +
                    Texte(" Octets ", " Bytes "));
    Transfert = Etat::Envoi;
    Rythme.clear();
    ComRtsControle(2);
    // The file's bytes are hashed, and copied for the store of programs sent, as they pass.
    Empreinte.commencer(DossierEnvois);
    source.setEmpreinte(&Empreinte);
    EnCours =
        std::make_unique<TEnvoi>(TLigneEnvoi{hCom, Config, Rythme, EtatModem}, std::move(source));
    connect(EnCours.get(), &TEnvoi::ctsVu, this, &TLink::ctsSeen);
    // Queued: the pump that saw the punch is inside its step, and ending the send ends the pump.
    connect(EnCours.get(), &TEnvoi::poinconne, this, &TLink::FinPoincon, Qt::QueuedConnection);
    SetProgressPosition(0);
    SetProgressMaximum(EnCours->annonces());
    // The output queue needs no purge here: a cancelled send emptied it, and
    // a finished one was announced only once it had emptied. What the
    // controller said before the send is not an answer to it.
    if (hCom && (Config.Flux == platform::FlowControl::Software || EnCours->enPause()))
        hCom->purgeInput();
    NbLus = 0;
    NbEcrits = 0;
    return {TDebutEnvoi::Issue::Envoi, {}};
}
