#include "service/Service.h"

#include "platform/IniFile.h"
#include "platform/NetworkSerialDevice.h"
#include "program/Compare.h"
#include "service/Requests.h"
#include "service/Storage.h"
#include "transfer/Envois.h"
#include "transfer/LinkSettings.h"
#include "transfer/ProgramName.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <utility>

namespace {

constexpr int kRearm = 2000;
constexpr qint64 kElagageSecondes = 3600;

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

TService::TService(const QString& settingsFile, double idleSeconds)
    : FichierReglages(settingsFile) {
    // A reception with data flowing is read as the window reads it: at
    // 115200 baud the line brings 1152 bytes in a tick, well under the 4096
    // that are an overflow. Between transfers the line is slept on.
    Ligne.setVeille(TLigne::Veille::SurLaLigne);
    Ligne.setSilence(idleSeconds);
    Ligne.setReouverture(true);
    Reponse.setSingleShot(true);
    Reponse.setTimerType(Qt::PreciseTimer);
    Rearmement.setSingleShot(true);
    Rearmement.setInterval(kRearm);
    connect(&Reponse, &QTimer::timeout, this, &TService::Repondre);
    connect(&Rearmement, &QTimer::timeout, this, [this] { Armer(); });
    connect(&Ligne, &TLigne::fini, this, &TService::Fini);
    connect(&Ligne, &TLigne::perdue, this, &TService::Perdue);
    connect(&Ligne, &TLigne::etatChange, this, &TService::etatDirect);
    connect(&Ligne, &TLigne::echecOuverture, this,
            [this](const QString& why) { Dire(QString("%1; trying again every 2 s").arg(why)); });
    connect(&Ligne, &TLigne::rouverte, this, [this] { Armer(); });
    connect(&Ligne, &TLigne::tenue, this,
            [this](const QString& device) { Dire(QString("reopened %1").arg(device)); });
}

TService::~TService() = default;

QString TService::Demarrer() {
    if (const QString error = Lire(); !error.isEmpty())
        return error;
    Elaguer();
    Ouvrir();
    return {};
}

void TService::setDossierEnvois(const QString& folder) {
    Link.setDossierEnvois(folder);
}

void TService::Elaguer() {
    const QString folder = Link.dossierEnvois();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (folder.isEmpty() ||
        (DernierElagage.isValid() && DernierElagage.secsTo(now) < kElagageSecondes))
        return;
    DernierElagage = now;
    if (const int dropped = TEnvois(folder).elaguer(Reglages.JoursEnvois))
        Dire(QString("%1 copies of programs sent more than %2 days ago dropped from %3")
                 .arg(dropped)
                 .arg(Reglages.JoursEnvois)
                 .arg(folder));
}

void TService::Comparer(TIssue& issue, const QByteArray& text, const QString& number) const {
    const TEnvois store(Link.dossierEnvois());
    if (store.dossier().isEmpty() || number.isEmpty() || !issue.fait())
        return;
    issue.envoye = store.dernier(Reglages.Machine, number);
    if (issue.envoye.isEmpty()) {
        issue.comparaison = "new";
        return;
    }
    QFile sent(store.copie(issue.envoye));
    QBuffer received;
    received.setData(text);
    if (!sent.open(QIODevice::ReadOnly) || !received.open(QIODevice::ReadOnly)) {
        issue.envoye.clear();
        return;
    }
    const TComparaison comparaison = ::Comparer(sent, received);
    if (comparaison.lu)
        issue.comparaison = comparaison.texte();
    else
        issue.envoye.clear();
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
    Ligne.setMachine(Reglages.Machine);
    for (const QString& warning : lecture.Avertissements)
        Dire(warning);
    ReadLinkSettings(ini, Link);
    // Messages go to a log, in one language.
    Link.setLangue(2);
    return {};
}

QString TService::LigneEnMots() const {
    const TConfigLigne& config = Link.config();
    return QString("%1 baud, %2, %3")
        .arg(config.Vitesse)
        .arg(config.iso() ? "iso" : "bin")
        .arg(NomFlux(config.Flux));
}

void TService::Ouvrir() {
    const QString device = Link.PortChoisi();
    if (!Ligne.Ouvrir(device)) {
        Dire(QString("%1; trying again every 2 s").arg(Link.comError()));
        return;
    }
    if (!Link.erreurFormat().isEmpty())
        Dire(Link.erreurFormat());
    // Said once the reception is armed and the line purged: what the control
    // punches from then on is taken whole. A line just opened starts clean,
    // whatever its last transfer was.
    Ecoute = QString("listening on %1 (%2)").arg(device, LigneEnMots());
    Armer();
}

// Armed for a reception, the line is watched, not polled: the first byte
// (or the line's failure) wakes it.
void TService::Armer(bool garderEntree) {
    if (Etape == Phase::Arret || !Link.portOuvert() || Link.etat() != TLink::Etat::Repos)
        return;
    Link.setCheminTemp(QDir(Reglages.Recus)
                           .filePath(QString(".tarvelon-%1-%2.tmp")
                                         .arg(FileNamePart(Reglages.Machine))
                                         .arg(NumeroTemp)));
    if (!Ligne.Recevoir(garderEntree)) {
        Dire(QString("cannot make the reception's file %1: %2; trying again in 2 s")
                 .arg(Link.cheminTemp(), Link.erreurTemp()));
        Rearmement.start();
        return;
    }
    if (!Ecoute.isEmpty())
        Dire(std::exchange(Ecoute, QString()));
}

// Called from inside the link: the end is handled once the link is back to
// idle, from the event loop. An armed reception let go on purpose (a stop, a
// reload) has nothing to keep.
void TService::Fini(const TIssue& issue) {
    if (Etape != Phase::Reponse && issue.sens == TIssue::Sens::Reception && issue.faits == 0 &&
        (Etape == Phase::Arret || RelectureDemandee)) {
        Link.Conserver();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (Etape == Phase::Arret)
                    emit arrete();
                else
                    Appliquer();
            },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, issue] { FinTransfert(issue); }, Qt::QueuedConnection);
}

void TService::FinTransfert(const TIssue& issue) {
    // What came after a program is the control's next one, kept; what came
    // during a send is the reader's flow codes, dropped.
    if (issue.sens == TIssue::Sens::Reception)
        FinReception(issue);
    else
        FinEnvoi(issue);
    Suite(issue.sens == TIssue::Sens::Reception);
}

void TService::FinReception(const TIssue& issue) {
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
        Demande(issue, text);
        return;
    }
    // A reception that ended short never takes a whole program's name.
    QString name = NomRecu(text, !issue.ligne.iso(), QDateTime::currentDateTime());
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
        Enregistre(failed, TIssue::Sens::Reception, issue.fichier, number);
        return;
    }
    TIssue compared = issue;
    Comparer(compared, text, number);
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
    if (compared.comparaison == "new")
        said += QString("; never sent to this machine from here");
    else if (!compared.comparaison.isEmpty())
        said += QString("; %1 from the version sent").arg(compared.comparaison);
    Dire(said);
    Enregistre(compared, TIssue::Sens::Reception, stored.Fichier, number);
}

void TService::Demande(const TIssue& issue, const QByteArray& text) {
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
            Attente.sens = TIssue::Sens::Envoi;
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
    Enregistre(issue, TIssue::Sens::Demande, QString(), Attente.programme);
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
             .arg(asked, Attente.sens == TIssue::Sens::Envoi ? "sending" : "answering",
                  Attente.texte)
             .arg(Reglages.DelaiDemande));
    // Counted from the request's end, whatever the answer's making took.
    const qint64 due =
        qint64(Reglages.DelaiDemande * 1000) - issue.fin.msecsTo(QDateTime::currentDateTimeUtc());
    Etape = Phase::Reponse;
    Reponse.start(int(std::max<qint64>(0, due)));
}

void TService::Repondre() {
    if (Etape == Phase::Reponse)
        Etape = Phase::Service;
    if (Etape == Phase::Arret || !Link.portOuvert() || Link.etat() != TLink::Etat::Repos) {
        Attente = {};
        return;
    }
    EnCours = std::move(Attente);
    Attente = {};
    Link.oublieFinEnvoi();
    const TDebutEnvoi debut = Ligne.Envoyer(EnCours.fichier);
    if (debut.Resultat != TDebutEnvoi::Issue::Envoi) {
        Dire(debut.Resultat == TDebutEnvoi::Issue::Vide
                 ? QString("%1 is empty: nothing was sent").arg(EnCours.fichier)
                 : OneLine(debut.Message));
        EnCours = {};
        Suite(false);
        return;
    }
    // The first load goes out now, not a tick later.
    Ligne.Tick();
}

void TService::FinEnvoi(const TIssue& issue) {
    const bool made = EnCours.fait != nullptr;
    if (issue.fait())
        Dire(made ? QString("answer %1 sent").arg(EnCours.texte)
                  : QString("sent %1 (%2 bytes)").arg(EnCours.fichier).arg(issue.faits));
    else
        Dire(QString("%1 %2 cut short (%3): %4")
                 .arg(made ? "answer" : "send of", EnCours.texte, NomResultat(issue.resultat),
                      OneLine(issue.raison)));
    Enregistre(issue, EnCours.sens, made ? QString() : EnCours.fichier, EnCours.programme);
    EnCours = {};
    Elaguer();
}

// After a transfer: stop, wait for the answer's time, take the new
// settings, or arm again.
void TService::Suite(bool garderEntree) {
    if (Etape == Phase::Arret) {
        emit arrete();
        return;
    }
    if (!Link.portOuvert() || Etape == Phase::Reponse)
        return;
    if (RelectureDemandee)
        Appliquer();
    else
        Armer(garderEntree);
}

void TService::Perdue(const QString& device, bool nouvelle) {
    if (Reponse.isActive()) {
        Reponse.stop();
        Etape = Phase::Service;
        Dire(QString("the answer %1 is not sent").arg(Attente.texte));
        Attente = {};
    }
    // A line that came back only for a moment was never said to be back.
    if (nouvelle)
        Dire(QString("line lost on %1; opening it again every 2 s").arg(device));
}

// New settings between transfers: the line is opened again with them. A
// line that is away takes them at once and opens with them.
void TService::Appliquer() {
    RelectureDemandee = false;
    if (const QString error = Lire(); !error.isEmpty())
        Dire(QString("settings not read again: %1; the previous ones stay").arg(error));
    else
        Dire(QString("settings read again from %1").arg(FichierReglages));
    if (!Link.portOuvert())
        return;
    Link.CloseCom();
    Ouvrir();
}

void TService::Arreter() {
    if (Etape == Phase::Arret)
        return;
    Etape = Phase::Arret;
    Reponse.stop();
    Rearmement.stop();
    Ligne.setReouverture(false);
    Attente = {};
    // A reception that has received nothing is let go; anything else ends
    // as a cancel, and its end then stops the service.
    if (Link.etat() == TLink::Etat::Repos) {
        QMetaObject::invokeMethod(this, &TService::arrete, Qt::QueuedConnection);
        return;
    }
    Ligne.Annuler();
}

void TService::Relire() {
    if (Etape == Phase::Arret)
        return;
    RelectureDemandee = true;
    // Between transfers: an armed reception that has received nothing, or
    // a line being opened again. Otherwise, once the transfer has ended.
    if (!Link.portOuvert()) {
        Appliquer();
        return;
    }
    if (Link.etat() == TLink::Etat::Reception && Link.avancement().faits == 0 &&
        Etape != Phase::Reponse) {
        Link.EcouteEntree(false);
        Ligne.Annuler();
    }
}

void TService::Enregistre(TIssue issue, TIssue::Sens sens, const QString& fichier,
                          const QString& programme) {
    issue.sens = sens;
    issue.machine = Reglages.Machine;
    if (!fichier.isEmpty())
        issue.fichier = fichier;
    issue.programme = programme;
    emit transfertFini(issue);
}

void TService::Dire(const QString& text) {
    emit evenement(Reglages.Machine + ": " + text);
}
