#include "service/Service.h"

#include "platform/IniFile.h"
#include "platform/NetworkSerialDevice.h"
#include "service/Requests.h"
#include "service/Storage.h"
#include "transfer/LinkSettings.h"
#include "transfer/ProgramName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <utility>

namespace {

// A reception with data flowing is read as the window reads it: at 115200
// baud the line brings 1152 bytes in a tick, well under the 4096 that are an
// overflow.
constexpr int kPoll = 100;
constexpr int kReopen = 2000;
// A network line counts as back once it has held this long: its server may
// refuse or drop the connection only after it was opened.
constexpr int kNetworkHeld = 6000;

QString OneLine(const QString& text) {
    return text.trimmed().replace('\n', ' ');
}

// The part of a machine's name a file name may carry.
QString FileNamePart(const QString& machine) {
    QString part;
    for (const QChar c : machine)
        part += c.isLetterOrNumber() || c == '-' || c == '_' ? c : QChar('_');
    return part.left(64);
}

} // namespace

QString NomSens(TTransfertService::Sens sens) {
    switch (sens) {
    case TTransfertService::Sens::Reception:
        return "receive";
    case TTransfertService::Sens::Demande:
        return "request";
    case TTransfertService::Sens::Reponse:
        return "answer";
    case TTransfertService::Sens::Envoi:
        return "send";
    }
    return {};
}

QString NomEtat(TService::Etat etat) {
    switch (etat) {
    case TService::Etat::Repos:
        return "idle";
    case TService::Etat::Reception:
        return "receiving";
    case TService::Etat::Envoi:
        return "sending";
    case TService::Etat::Pause:
        return "paused by XOFF";
    case TService::Etat::LignePerdue:
        return "line lost";
    }
    return {};
}

TService::TService(const QString& settingsFile, double idleSeconds)
    : FichierReglages(settingsFile), Silence(idleSeconds) {
    qRegisterMetaType<TTransfertService>();
    Horloge.start();
    Poll.setInterval(kPoll);
    Reouverture.setInterval(kReopen);
    Reponse.setSingleShot(true);
    Reponse.setTimerType(Qt::PreciseTimer);
    Rearmement.setSingleShot(true);
    Rearmement.setInterval(kReopen);
    Confirmation.setSingleShot(true);
    connect(&Poll, &QTimer::timeout, this, &TService::Tick);
    connect(&Reponse, &QTimer::timeout, this, &TService::Repondre);
    connect(&Reouverture, &QTimer::timeout, this, &TService::Rouvrir);
    connect(&Rearmement, &QTimer::timeout, this, &TService::Armer);
    connect(&Confirmation, &QTimer::timeout, this,
            [this] { Dire(QString("reopened %1").arg(Link.nomPort())); });
    connect(&Link, &TLink::entreeEnAttente, this, &TService::Reveil);
    connect(&Link, &TLink::transferEnded, this, &TService::Fini);
    connect(&Link, &TLink::portLost, this, &TService::Perdue);
}

TService::~TService() = default;

QString TService::Demarrer() {
    if (const QString error = Lire(); !error.isEmpty())
        return error;
    Ouvrir();
    return {};
}

// The service section first: settings that cannot run leave the link as it was.
QString TService::Lire() {
    const platform::TIniFile ini(FichierReglages);
    if (ini.TooLarge())
        return QString("%1 is too large for a settings file").arg(FichierReglages);
    const TLectureService lecture = LireReglagesService(ini, FichierReglages);
    if (!lecture.Erreur.isEmpty())
        return lecture.Erreur;
    Reglages = lecture.Reglages;
    for (const QString& warning : lecture.Avertissements)
        Dire(warning);
    ReadLinkSettings(ini, Link);
    // Messages go to a log, in one language.
    Link.setLangue(2);
    return {};
}

QString TService::Ligne() const {
    const TConfigLigne& config = Link.config();
    return QString("%1 baud, %2, %3")
        .arg(config.Vitesse)
        .arg(config.iso() ? "iso" : "bin")
        .arg(NomFlux(config.Flux));
}

void TService::Ouvrir() {
    const QString device = Link.PortChoisi();
    if (!Link.OpenPort(device)) {
        DernierePanne = Link.comError();
        Dire(QString("%1; trying again every 2 s").arg(DernierePanne));
        ChangeEtat(Etat::LignePerdue);
        Reouverture.start();
        return;
    }
    Link.StartLine();
    // A line just opened starts clean, whatever its last transfer was.
    GarderEntree = false;
    if (!Link.erreurFormat().isEmpty())
        Dire(Link.erreurFormat());
    // Said once the reception is armed and the line purged: what the control
    // punches from then on is taken whole.
    Ecoute = QString("listening on %1 (%2)").arg(device, Ligne());
    Armer();
}

// Armed for a reception, the line is watched, not polled: the first byte
// (or the line's failure) wakes the service.
void TService::Armer() {
    if (Arret || !Link.portOuvert() || Link.etat() != TLink::Etat::Repos)
        return;
    Link.setCheminTemp(QDir(Reglages.Recus)
                           .filePath(QString(".tarvelon-%1-%2.tmp")
                                         .arg(FileNamePart(Reglages.Machine))
                                         .arg(NumeroTemp)));
    if (!Link.Reception(GarderEntree)) {
        Dire(QString("cannot make the reception's file %1: %2; trying again in 2 s")
                 .arg(Link.cheminTemp(), Link.erreurTemp()));
        Rearmement.start();
        return;
    }
    GarderEntree = false;
    DernierTotal = 0;
    Link.EcouteEntree(true);
    ChangeEtat(Etat::Repos);
    if (!Ecoute.isEmpty())
        Dire(std::exchange(Ecoute, QString()));
}

void TService::Reveil() {
    if (Link.etat() != TLink::Etat::Reception)
        return;
    DernierReveil = Horloge.elapsed();
    Tick();
    if (Link.etat() == TLink::Etat::Reception && !Poll.isActive())
        Poll.start();
}

void TService::Tick() {
    Link.Tick();
    if (Link.etat() == TLink::Etat::Envoi) {
        ChangeEtat(Link.enPause() ? Etat::Pause : Etat::Envoi);
        return;
    }
    if (Link.etat() != TLink::Etat::Reception)
        return;
    const int64_t total = Link.avancement().faits;
    if (total != DernierTotal) {
        if (DernierTotal == 0) {
            Debut = QDateTime::currentDateTimeUtc();
            ChangeEtat(Etat::Reception);
        }
        DernierTotal = total;
        DerniereDonnee = Horloge.elapsed();
        return;
    }
    if (Horloge.elapsed() - std::max(DerniereDonnee, DernierReveil) < Silence * 1000)
        return;
    // A binary program ends at the first silence after data. Anything else
    // that falls silent (an ISO program not ended yet, a wake with nothing
    // to read) waits on the line again.
    if (!Link.config().iso() && total > 0) {
        Link.Terminer();
        return;
    }
    Poll.stop();
    Link.EcouteEntree(true);
}

// Called from inside the link: the end is handled once the link is back to
// idle, from the event loop. An armed reception let go on purpose ends here.
void TService::Fini(const TIssue& issue) {
    if (Ignorer) {
        Ignorer = false;
        Link.Conserver();
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, issue] { FinTransfert(issue); }, Qt::QueuedConnection);
}

void TService::FinTransfert(const TIssue& issue) {
    Poll.stop();
    const QDateTime fin = QDateTime::currentDateTimeUtc();
    // What came after a program is the control's next one, kept; what came
    // during a send is the reader's flow codes, dropped.
    GarderEntree = issue.sens == TIssue::Sens::Reception;
    if (issue.sens == TIssue::Sens::Reception)
        FinReception(issue, fin);
    else
        FinEnvoi(issue, fin);
    Suite();
}

void TService::FinReception(const TIssue& issue, const QDateTime& fin) {
    if (issue.faits <= 0) {
        Link.Conserver();
        return;
    }
    QFile file(issue.fichier);
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const QString number = NumeroProgramme(text);
    if (issue.fait() && !number.isEmpty() &&
        number.compare(Reglages.Demande, Qt::CaseInsensitive) == 0) {
        Link.Conserver();
        Demande(issue, text, fin);
        return;
    }
    // A reception that ended short never takes a whole program's name.
    QString name = NomRecu(text, !Link.config().iso(), QDateTime::currentDateTime());
    if (!issue.fait())
        name += ".incomplete";
    const TRangement stored =
        Ranger(Reglages.Recus, name, Reglages.Versions,
               [this](const QString& path) { return OneLine(Link.Enregistrer(path, true)); });
    const QString program = number.isEmpty() ? QString("a program with no number") : number;
    if (!stored.Erreur.isEmpty()) {
        // Its reception file is kept for the operator, and the next
        // reception goes to another.
        ++NumeroTemp;
        Dire(QString("received %1 (%2 bytes) but cannot store it as %3: %4; it stays in %5")
                 .arg(program)
                 .arg(issue.faits)
                 .arg(stored.Fichier, stored.Erreur, issue.fichier));
        TIssue failed = issue;
        failed.resultat = TIssue::Resultat::FichierEchoue;
        failed.raison = stored.Erreur;
        Enregistre(TTransfertService::Sens::Reception, failed, issue.fichier, number, fin);
        return;
    }
    QString said = issue.fait()
                       ? QString("received %1 (%2 bytes), stored as %3")
                             .arg(program)
                             .arg(issue.faits)
                             .arg(stored.Fichier)
                       : QString("received %1 cut short (%2: %3), %4 bytes stored as %5")
                             .arg(program, NomResultat(issue.resultat), OneLine(issue.raison))
                             .arg(issue.faits)
                             .arg(stored.Fichier);
    if (!stored.Sauvegarde.isEmpty())
        said += QString("; the file it replaces kept as %1")
                    .arg(QFileInfo(stored.Sauvegarde).fileName());
    Dire(said);
    Enregistre(TTransfertService::Sens::Reception, issue, stored.Fichier, number, fin);
}

void TService::Demande(const TIssue& issue, const QByteArray& text, const QDateTime& fin) {
    const TDemande demande = LireDemande(text);
    Attente = {};
    QByteArray made;
    switch (demande.genre) {
    case TDemande::Genre::Liste:
        Attente.programme = "LIST";
        Attente.texte = "the list of programs";
        made = ListeProgrammes(Reglages.Programmes, Reglages.Demande);
        break;
    case TDemande::Genre::Envoi: {
        Attente.programme = demande.nom;
        const TTrouve trouve = TrouveProgramme(Reglages.Programmes, demande.nom);
        if (!trouve.fichier.isEmpty()) {
            Attente.sens = TTransfertService::Sens::Envoi;
            Attente.fichier = trouve.fichier;
            Attente.texte = trouve.fichier;
        } else {
            Attente.texte = '(' + trouve.refus + ')';
            made = ProgrammeMessage(Reglages.Demande, trouve.refus);
        }
        break;
    }
    case TDemande::Genre::Inconnue:
        Attente.texte = "(UNKNOWN REQUEST: SEND NAME OR LIST)";
        made = ProgrammeMessage(Reglages.Demande, "UNKNOWN REQUEST: SEND NAME OR LIST");
        break;
    }
    const QString asked = demande.genre == TDemande::Genre::Liste   ? QString("(LIST)")
                          : demande.genre == TDemande::Genre::Envoi ? "(SEND " + demande.nom + ')'
                                                                    : QString("with no (SEND NAME) "
                                                                              "or (LIST)");
    Enregistre(TTransfertService::Sens::Demande, issue, QString(), Attente.programme, fin);
    if (Attente.fichier.isEmpty()) {
        // Written where only this process reads it, and sent like any file.
        Attente.fait = std::make_shared<QTemporaryFile>(QDir::temp().filePath("tarvelon-XXXXXX"));
        if (!Attente.fait->open() || Attente.fait->write(made) != made.size() ||
            !Attente.fait->flush()) {
            Dire(QString("request %1: cannot write its answer in %2: %3")
                     .arg(asked, QDir::tempPath(), Attente.fait->errorString()));
            Attente = {};
            return;
        }
        Attente.fichier = Attente.fait->fileName();
    }
    Dire(QString("request %1: %2 %3 in %4 s")
             .arg(asked, Attente.sens == TTransfertService::Sens::Envoi ? "sending" : "answering",
                  Attente.texte)
             .arg(Reglages.DelaiDemande));
    // Counted from the request's last byte, whatever the silence that
    // ended it took.
    const qint64 due = DerniereDonnee + qint64(Reglages.DelaiDemande * 1000);
    Reponse.start(int(std::max<qint64>(0, due - Horloge.elapsed())));
}

void TService::Repondre() {
    if (Arret || !Link.portOuvert() || Link.etat() != TLink::Etat::Repos) {
        Attente = {};
        return;
    }
    EnCours = std::move(Attente);
    Attente = {};
    Debut = QDateTime::currentDateTimeUtc();
    Link.EcouteEntree(false);
    Link.oublieFinEnvoi();
    const TDebutEnvoi debut = Link.Envoi(EnCours.fichier);
    if (debut.Resultat != TDebutEnvoi::Issue::Envoi) {
        Dire(debut.Resultat == TDebutEnvoi::Issue::Vide
                 ? QString("%1 is empty: nothing was sent").arg(EnCours.fichier)
                 : OneLine(debut.Message));
        EnCours = {};
        Armer();
        return;
    }
    // The first load goes out now, not a tick later.
    Poll.start();
    Tick();
}

void TService::FinEnvoi(const TIssue& issue, const QDateTime& fin) {
    const bool made = EnCours.fait != nullptr;
    if (issue.fait())
        Dire(made ? QString("answer %1 sent").arg(EnCours.texte)
                  : QString("sent %1 (%2 bytes)").arg(EnCours.fichier).arg(issue.faits));
    else
        Dire(QString("%1 %2 cut short (%3): %4")
                 .arg(made ? "answer" : "send of", EnCours.texte, NomResultat(issue.resultat),
                      OneLine(issue.raison)));
    Enregistre(EnCours.sens, issue, made ? QString() : EnCours.fichier, EnCours.programme, fin);
    EnCours = {};
}

// After a transfer: stop, wait for the answer's time, take the new
// settings, or arm again.
void TService::Suite() {
    if (Arret) {
        emit arrete();
        return;
    }
    if (!Link.portOuvert())
        return;
    if (Reponse.isActive()) {
        ChangeEtat(Etat::Repos);
        return;
    }
    if (RelecturePendante)
        Appliquer();
    else
        Armer();
}

void TService::Perdue(const QString& device) {
    Poll.stop();
    if (Reponse.isActive()) {
        Reponse.stop();
        Dire(QString("the answer %1 is not sent").arg(Attente.texte));
        Attente = {};
    }
    // A line that came back only for a moment was never said to be back.
    if (Confirmation.isActive())
        Confirmation.stop();
    else if (EtatCourant != Etat::LignePerdue)
        Dire(QString("line lost on %1; opening it again every 2 s").arg(device));
    ChangeEtat(Etat::LignePerdue);
    if (!Arret)
        Reouverture.start();
}

void TService::Rouvrir() {
    if (RelecturePendante) {
        RelecturePendante = false;
        if (const QString error = Lire(); !error.isEmpty())
            Dire(QString("settings not read again: %1; the previous ones stay").arg(error));
        else
            Dire(QString("settings read again from %1").arg(FichierReglages));
    }
    const QString device = Link.PortChoisi();
    if (!Link.OpenPort(device)) {
        if (Link.comError() != DernierePanne) {
            DernierePanne = Link.comError();
            Dire(QString("%1; trying again every 2 s").arg(DernierePanne));
        }
        return;
    }
    Reouverture.stop();
    DernierePanne.clear();
    Link.StartLine();
    GarderEntree = false;
    Confirmation.start(platform::IsNetworkPath(device) ? kNetworkHeld : 0);
    Armer();
}

// New settings between transfers: the line is opened again with them.
void TService::Appliquer() {
    RelecturePendante = false;
    if (const QString error = Lire(); !error.isEmpty())
        Dire(QString("settings not read again: %1; the previous ones stay").arg(error));
    else
        Dire(QString("settings read again from %1").arg(FichierReglages));
    Link.CloseCom();
    Ouvrir();
}

void TService::Arreter() {
    if (Arret)
        return;
    Arret = true;
    Reponse.stop();
    Reouverture.stop();
    Rearmement.stop();
    Confirmation.stop();
    Attente = {};
    // A reception that has received nothing is let go; anything else ends
    // as a cancel, and its end then stops the service.
    const bool empty = Link.etat() == TLink::Etat::Reception && Link.avancement().faits == 0;
    if (Link.etat() == TLink::Etat::Repos || empty) {
        if (empty) {
            Ignorer = true;
            Link.Annuler();
        }
        QMetaObject::invokeMethod(this, &TService::arrete, Qt::QueuedConnection);
        return;
    }
    Link.Annuler();
}

void TService::Relire() {
    if (Arret)
        return;
    RelecturePendante = true;
    // Between transfers: an armed reception that has received nothing, or
    // a line being opened again. Otherwise, once the transfer has ended.
    if (Link.portOuvert() && Link.etat() == TLink::Etat::Reception &&
        Link.avancement().faits == 0 && !Reponse.isActive()) {
        Poll.stop();
        Ignorer = true;
        Link.EcouteEntree(false);
        Link.Annuler();
        Appliquer();
    }
}

void TService::Enregistre(TTransfertService::Sens sens, const TIssue& issue, const QString& fichier,
                          const QString& programme, const QDateTime& fin) {
    TTransfertService transfert;
    transfert.machine = Reglages.Machine;
    transfert.sens = sens;
    transfert.issue = issue;
    transfert.fichier = fichier;
    transfert.programme = programme;
    transfert.debut = Debut.isValid() ? Debut : fin;
    transfert.fin = fin;
    transfert.ligne = Link.config();
    Debut = {};
    emit transfertFini(transfert);
}

void TService::ChangeEtat(Etat etat) {
    if (EtatConnu && etat == EtatCourant)
        return;
    EtatConnu = true;
    EtatCourant = etat;
    emit etatChange(Reglages.Machine, etat, QDateTime::currentDateTimeUtc());
}

void TService::Dire(const QString& text) {
    emit evenement(Reglages.Machine + ": " + text);
}
