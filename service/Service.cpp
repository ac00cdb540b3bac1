#include "service/Service.h"

#include "platform/IniFile.h"
#include "platform/NetworkSerialDevice.h"
#include "program/Check.h"
#include "program/Compare.h"
#include "program/Profile.h"
#include "program/Restart.h"
#include "service/Requests.h"
#include "service/Storage.h"
#include "transfer/Envois.h"
#include "transfer/LinkSettings.h"
#include "transfer/ProgramName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <sys/file.h>
#include <utility>

namespace {

constexpr int kRearm = 2000;
constexpr qint64 kElagageSecondes = 3600;

// The beat, kBattementMs unless TARVELON_HEARTBEAT_MS says otherwise. That
// variable is for tests only: a test that a quiet service is still heard
// cannot wait a minute for each beat.
int IntervalleBattement() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TARVELON_HEARTBEAT_MS", &ok);
    return ok && ms > 0 ? ms : kBattementMs;
}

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

// A file this process holds no lock on and no other holds either: not a
// reception running here or in another service.
bool NobodyHolds(QFile& file) {
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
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
    Xoff.setSingleShot(true);
    connect(&Rearmement, &QTimer::timeout, this, [this] { Armer(); });
    connect(&Xoff, &QTimer::timeout, this, [this] {
        if (Link.etat() != TLink::Etat::Envoi || !Link.enPause() || Link.attenteDebut())
            return;
        XoffDepasse = true;
        Ligne.Annuler();
    });
    // A reception is stored without its framing codes, and recorded with the
    // SHA-256 of what is stored.
    Link.setRecuSansCodes(true);
    connect(&Ligne, &TLigne::fini, this, &TService::Fini);
    connect(&Ligne, &TLigne::perdue, this, &TService::Perdue);
    connect(&Ligne, &TLigne::etatChange, this, &TService::Pause);
    connect(&Ligne, &TLigne::etatChange, this, &TService::etatDirect);
    // The state written again one beat after it was last written, while
    // nothing changes: one timer, started again at each change. A stopping
    // service beats no more: its last word is that it stopped.
    Battement.setInterval(IntervalleBattement());
    connect(&Ligne, &TLigne::etatChange, this, [this] {
        if (Etape != Phase::Arret)
            Battement.start();
    });
    connect(&Battement, &QTimer::timeout, this, [this] {
        if (Etape != Phase::Arret)
            emit etatDirect(Ligne.etatDirect());
    });
    connect(&Ligne, &TLigne::echecOuverture, this, [this](const QString& why) {
        Dire(QString("%1; trying again every 2 s").arg(why), TGravite::Avertissement);
    });
    connect(&Ligne, &TLigne::rouverte, this, [this] { Armer(true); });
    connect(&Ligne, &TLigne::tenue, this,
            [this](const QString& device) { Dire(QString("reopened %1").arg(device)); });
}

TService::~TService() = default;

QString TService::Demarrer() {
    if (const QString error = Lire(); !error.isEmpty())
        return error;
    Elaguer();
    Ouvrir();
    Battement.start();
    // Once the service's user listens to its records too.
    QMetaObject::invokeMethod(this, &TService::Reprendre, Qt::QueuedConnection);
    return {};
}

void TService::imposeCommande(const QString& nom) {
    CommandeImposee = nom;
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
    Ligne.setFinSansCode(Reglages.FinSansCode);
    for (const QString& warning : lecture.Avertissements)
        Dire(warning, TGravite::Avertissement);
    Reglages.Commande = CommandeImposee ? *CommandeImposee : CommandeNumerique(ini);
    QStringList avertissements;
    ReadLinkSettings(ini, Link, &avertissements);
    for (const QString& warning : avertissements)
        Dire(warning, TGravite::Avertissement);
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
        Dire(QString("%1; trying again every 2 s").arg(Link.comError()), TGravite::Avertissement);
        return;
    }
    if (!Link.erreurFormat().isEmpty())
        Dire(Link.erreurFormat(), TGravite::Avertissement);
    // Said once the reception is armed and the line purged: what the control
    // punches from then on is taken whole. A line just opened starts clean,
    // whatever its last transfer was.
    Ecoute = QString("listening on %1 (%2)").arg(device, LigneEnMots());
    Armer(true);
}

// Armed for a reception, the line is watched, not polled: the first byte
// (or the line's failure) wakes it. What the line holds when it is armed
// again is the control's next program, or its request: kept.
void TService::Armer(bool purger) {
    if (Etape == Phase::Arret || !Link.portOuvert() || Link.etat() != TLink::Etat::Repos)
        return;
    // The reception is held in the service's own folder, out of the office's
    // sight, until it is stored. A file kept there (a store that failed, a
    // reception a stopped run left) is never taken for the next one.
    QDir().mkpath(Reglages.Etat);
    while ((QFileInfo::exists(CheminReception(NumeroTemp)) &&
            CheminReception(NumeroTemp) != Link.fichierTemp()) ||
           QFileInfo::exists(CheminGarde(NumeroTemp)))
        ++NumeroTemp;
    Link.setCheminTemp(CheminReception(NumeroTemp));
    if (!Ligne.Recevoir(!purger)) {
        Dire(QString("cannot make the reception's file %1: %2; trying again in 2 s")
                 .arg(Link.cheminTemp(), Link.erreurTemp()),
             TGravite::Erreur);
        Rearmement.start();
        return;
    }
    if (!Ecoute.isEmpty())
        Dire(std::exchange(Ecoute, QString()));
}

// One service's receptions: its machine and its settings file, so two
// services never take each other's.
QString TService::CheminReception(int numero) const {
    const QByteArray settings =
        QCryptographicHash::hash(FichierReglages.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(Reglages.Etat)
        .filePath(QString("%1-%2-%3.reception")
                      .arg(FileNamePart(Reglages.Machine))
                      .arg(QString::fromLatin1(settings.left(8)))
                      .arg(numero));
}

// A whole program kept because it could not be stored, renamed so that it
// is never taken for one cut short.
QString TService::CheminGarde(int numero) const {
    QString path = CheminReception(numero);
    return path.replace(path.lastIndexOf(".reception"), 10, ".program");
}

void TService::Reprendre() {
    const QString receptions = QFileInfo(CheminReception(0)).fileName().replace("-0.", "-*.");
    const QString programs = QFileInfo(CheminGarde(0)).fileName().replace("-0.", "-*.");
    const QDir state(Reglages.Etat);
    for (const QString& name : state.entryList({receptions, programs}, QDir::Files, QDir::Name)) {
        const bool whole = name.endsWith(".program");
        QFile file(state.filePath(name));
        if (!file.open(QIODevice::ReadOnly) || !NobodyHolds(file))
            continue;
        const QByteArray received = file.readAll();
        const QDateTime when = QFileInfo(file).lastModified().toUTC();
        file.close();
        if (received.isEmpty()) {
            QFile::remove(file.fileName());
            continue;
        }
        const bool iso = Link.config().iso();
        const QByteArray text = iso ? SansCodesDeLigne(received) : received;
        const QString number = NumeroProgramme(text);
        TIssue issue;
        issue.sens = TIssue::Sens::Reception;
        issue.peripherique = Link.PortChoisi();
        issue.ligne = Link.config();
        issue.debut = issue.fin = when;
        issue.faits = text.size();
        if (!whole) {
            issue.resultat = TIssue::Resultat::FichierEchoue;
            issue.raison = "the service stopped before the reception ended";
        }
        const TRangement stored =
            Stocker(NomRecu(text, !iso, when) + (whole ? "" : ".incomplete"), text);
        const QString program = number.isEmpty() ? QString("a program with no number") : number;
        const QString left = whole ? QString("the last run could not store %1").arg(program)
                                   : QString("the last run left %1 unfinished").arg(program);
        if (!stored.Erreur.isEmpty()) {
            Dire(QString("%1 (%2 bytes) and it cannot be stored as %3: %4; it stays in %5")
                     .arg(left)
                     .arg(text.size())
                     .arg(stored.Fichier, stored.Erreur, file.fileName()),
                 TGravite::Erreur);
            issue.resultat = TIssue::Resultat::FichierEchoue;
            issue.raison = stored.Erreur;
            Enregistre(issue, TIssue::Sens::Reception, file.fileName(), number);
            continue;
        }
        QFile::remove(file.fileName());
        Dire(QString("%1: %2 bytes stored as %3").arg(left).arg(text.size()).arg(stored.Fichier));
        Enregistre(issue, TIssue::Sens::Reception, stored.Fichier, number);
    }
}

TRangement TService::Stocker(const QString& name, const QByteArray& text) {
    if (!QFileInfo(Reglages.Recus).isDir()) {
        if (!QDir().mkpath(Reglages.Recus)) {
            TRangement failed;
            failed.Fichier = QDir(Reglages.Recus).filePath(name);
            failed.Erreur =
                QString("the folder %1 is missing and cannot be made").arg(Reglages.Recus);
            return failed;
        }
        Dire(QString("the folder %1 was missing: made again").arg(Reglages.Recus),
             TGravite::Avertissement);
    }
    return Ranger(Reglages.Recus, name, Reglages.Versions,
                  [&text](const QString& path) { return EcrireFichier(path, text); });
}

// Called from inside the link: the end is handled once the link is back to
// idle, from the event loop. An armed reception let go on purpose (a stop, a
// reload, an answer that is due) has nothing to keep.
void TService::Fini(const TIssue& issue) {
    if (issue.sens == TIssue::Sens::Reception && issue.faits == 0 &&
        issue.resultat == TIssue::Resultat::Annule &&
        (Etape == Phase::Arret || Depart || (RelectureDemandee && Attente.empty()))) {
        Link.Conserver();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (Etape == Phase::Arret)
                    emit arrete();
                else if (Depart)
                    Repondre();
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
    if (issue.sens == TIssue::Sens::Reception)
        FinReception(issue);
    else
        FinEnvoi(issue);
    Suite();
}

void TService::FinReception(const TIssue& issue) {
    const QString reception = issue.fichier;
    const bool ours = reception == Link.cheminTemp();
    if (issue.faits <= 0) {
        Link.Conserver();
        // An armed line let go, or a line lost (said as such), held nothing;
        // any other end before a byte was stored is the control's program
        // that could not be taken.
        if (issue.resultat != TIssue::Resultat::Fait &&
            issue.resultat != TIssue::Resultat::Annule &&
            issue.resultat != TIssue::Resultat::LignePerdue) {
            Dire(QString("a reception ended before a byte was stored (%1: %2): the program "
                         "punched is not received")
                     .arg(NomResultat(issue.resultat), OneLine(issue.raison)),
                 TGravite::Erreur);
            Enregistre(issue, TIssue::Sens::Reception, reception, QString());
        }
        return;
    }
    const QByteArray received = Link.Recu();
    Link.Conserver();
    const bool iso = issue.ligne.iso();
    const QByteArray text = iso ? SansCodesDeLigne(received) : received;
    // Flow codes the control sent after an answer had ended: no program.
    if (text.isEmpty() && issue.fait()) {
        if (ours)
            QFile::remove(reception);
        return;
    }
    const QString number = NumeroProgramme(text);
    if (issue.fait() && !number.isEmpty() &&
        number.compare(Reglages.Demande, Qt::CaseInsensitive) == 0) {
        Demande(issue, text);
        if (ours)
            QFile::remove(reception);
        return;
    }
    // A reception that ended short never takes a whole program's name.
    QString name = NomRecu(text, !iso, QDateTime::currentDateTime());
    if (!issue.fait())
        name += ".incomplete";
    const TRangement stored = Stocker(name, text);
    const QString program = number.isEmpty() ? QString("a program with no number") : number;
    if (!stored.Erreur.isEmpty()) {
        // Its reception file is kept for the operator (and the next start),
        // and the next reception goes to another.
        QString kept = reception;
        if (ours) {
            if (issue.fait() && QFile::rename(reception, CheminGarde(NumeroTemp)))
                kept = CheminGarde(NumeroTemp);
            ++NumeroTemp;
        }
        Dire(QString("received %1 (%2 bytes) but cannot store it as %3: %4; it stays in %5")
                 .arg(program)
                 .arg(text.size())
                 .arg(stored.Fichier, stored.Erreur, kept),
             TGravite::Erreur);
        TIssue failed = issue;
        // Nothing stored is there to compare with the version sent.
        failed.comparaison.clear();
        failed.envoye.clear();
        failed.resultat = TIssue::Resultat::FichierEchoue;
        failed.raison = issue.fait() ? stored.Erreur : OneLine(issue.raison) + "; " + stored.Erreur;
        Enregistre(failed, TIssue::Sens::Reception, kept, number);
        return;
    }
    if (ours)
        QFile::remove(reception);
    TIssue compared = issue;
    // What the record says was received is what was stored: without the line's framing codes,
    // which the link's SHA-256 leaves out too (setRecuSansCodes). The line runner has compared it
    // with the version sent.
    compared.faits = text.size();
    QString said = issue.fait()
                       ? QString("received %1 (%2 bytes), stored as %3")
                             .arg(program)
                             .arg(text.size())
                             .arg(stored.Fichier)
                       : QString("received %1 cut short (%2: %3), %4 bytes stored as %5")
                             .arg(program, NomResultat(issue.resultat), OneLine(issue.raison))
                             .arg(text.size())
                             .arg(stored.Fichier);
    if (!stored.Sauvegarde.isEmpty())
        said += QString("; the file it replaces kept as %1")
                    .arg(QFileInfo(stored.Sauvegarde).fileName());
    if (compared.comparaison == "new")
        said += QString("; never sent to this machine from here");
    else if (!compared.comparaison.isEmpty())
        said += QString("; %1 from the version sent").arg(compared.comparaison);
    Dire(said, issue.fait() ? TGravite::Evenement : TGravite::Avertissement);
    Enregistre(compared, TIssue::Sens::Reception, stored.Fichier, number);
}

void TService::Demande(const TIssue& issue, const QByteArray& text) {
    const TDemande demande = LireDemande(text);
    const QString nom = NomEnEcho(demande.nom);
    TReponse reponse;
    QByteArray made;
    switch (demande.genre) {
    case TDemande::Genre::Liste:
        reponse.programme = "LIST";
        reponse.texte = "the list of programs";
        made = ListeProgrammes(Reglages.Programmes, Reglages.Demande);
        break;
    case TDemande::Genre::Envoi: {
        reponse.programme = nom;
        const TTrouve trouve = TrouveProgramme(Reglages.Programmes, demande.nom, Reglages.Recus);
        if (const QString refus = Refuse(trouve, nom, reponse.verification); !refus.isEmpty()) {
            reponse.texte = '(' + refus + ')';
            reponse.resultat = TIssue::Resultat::Refuse;
            reponse.raison = refus;
            made = ProgrammeMessage(Reglages.Demande, refus);
        } else if (!trouve.fichier.isEmpty() && !demande.reprise.isEmpty()) {
            Reprise(trouve, demande, nom, reponse, made);
        } else if (!trouve.fichier.isEmpty()) {
            reponse.sens = TIssue::Sens::Envoi;
            reponse.fichier = trouve.fichier;
            reponse.tenu = trouve.tenu;
            reponse.texte = trouve.note.isEmpty()
                                ? trouve.fichier
                                : QString("%1 (%2)").arg(trouve.fichier, trouve.note);
        } else {
            reponse.texte = '(' + trouve.refus + ')';
            reponse.resultat =
                trouve.introuvable ? TIssue::Resultat::Introuvable : TIssue::Resultat::Refuse;
            reponse.raison = trouve.refus;
            made = ProgrammeMessage(Reglages.Demande, trouve.refus);
        }
        break;
    }
    case TDemande::Genre::Inconnue:
        reponse.texte = "(UNKNOWN REQUEST: SEND NAME OR LIST)";
        reponse.resultat = TIssue::Resultat::Refuse;
        reponse.raison = "UNKNOWN REQUEST: SEND NAME OR LIST";
        made = ProgrammeMessage(Reglages.Demande, reponse.raison);
        break;
    }
    const QString envoi = demande.reprise.isEmpty() ? nom : nom + ' ' + demande.reprise;
    const QString asked = demande.genre == TDemande::Genre::Liste   ? QString("(LIST)")
                          : demande.genre == TDemande::Genre::Envoi ? "(SEND " + envoi + ')'
                                                                    : QString("with no (SEND NAME) "
                                                                              "or (LIST)");
    // The request's record says what was asked and what it gets: the file
    // to be sent, or the refusal; never the reception's file it came in.
    TIssue asking = issue;
    asking.verification = reponse.verification;
    // A request is no program of the machine's.
    asking.comparaison.clear();
    asking.envoye.clear();
    asking.resultat = reponse.resultat;
    asking.raison = reponse.raison;
    Enregistre(asking, TIssue::Sens::Demande,
               reponse.sens == TIssue::Sens::Envoi && !reponse.fait ? reponse.fichier : QString(),
               reponse.programme);
    if (reponse.fichier.isEmpty()) {
        // Written where only this process reads it, and sent like any file.
        reponse.fait = std::make_shared<QTemporaryFile>(QDir::temp().filePath("tarvelon-XXXXXX"));
        if (!reponse.fait->open() || reponse.fait->write(made) != made.size() ||
            !reponse.fait->flush()) {
            Dire(QString("request %1: cannot write its answer in %2: %3")
                     .arg(asked, QDir::tempPath(), reponse.fait->errorString()),
                 TGravite::Erreur);
            return;
        }
        reponse.fichier = reponse.fait->fileName();
    }
    Dire(QString("request %1: %2 %3 in %4 s")
             .arg(asked, reponse.sens == TIssue::Sens::Envoi ? "sending" : "answering",
                  reponse.texte)
             .arg(Reglages.DelaiDemande));
    // Counted from the request's end, whatever the answer's making took.
    reponse.due = issue.fin.addMSecs(qint64(Reglages.DelaiDemande * 1000));
    Attente.push_back(std::move(reponse));
}

// The first answer waiting goes at its time, once no program is coming in.
void TService::Programmer() {
    if (Attente.empty() || Reponse.isActive() || Depart)
        return;
    const qint64 due = QDateTime::currentDateTimeUtc().msecsTo(Attente.front().due);
    Reponse.start(int(std::clamp<qint64>(due, 0, 86400000)));
}

QString TService::Refuse(const TTrouve& trouve, const QString& nom, QString& verification) const {
    const TProfil* profil = ProfilNomme(Reglages.Commande);
    if (!profil || trouve.fichier.isEmpty())
        return {};
    QFile programme(QString("/proc/self/fd/%1").arg(trouve.tenu->fd()));
    if (!programme.open(QIODevice::ReadOnly))
        return {};
    std::optional<TConstat> erreur;
    verification = Verdict(Verifier(programme, *profil, [&](const TConstat& constat) {
        if (constat.gravite == TConstat::Gravite::Erreur)
            erreur = constat;
        return !erreur;
    }));
    if (!erreur)
        return {};
    // The operator at the control reads the alarm's name the control itself would give:
    // "TH alarm: ..." says TH, "Haas: ..." says HAAS.
    QString alarme = erreur->texte.section(':', 0, 0).remove(" alarm").toUpper();
    alarme.remove(QRegularExpression("[^A-Z0-9 ]"));
    return QString("CHECK FAILED %1 LINE %2 COL %3 %4")
        .arg(nom)
        .arg(erreur->ligne)
        .arg(erreur->colonne)
        .arg(alarme.left(16).trimmed());
}

void TService::Reprise(const TTrouve& trouve, const TDemande& demande, const QString& nom,
                       TReponse& reponse, QByteArray& made) {
    // The held file read again from its start, as often as the restart needs, by its open
    // descriptor: the file checked at the request, whatever its name has become.
    const QString tenu = QString("/proc/self/fd/%1").arg(trouve.tenu->fd());
    auto ouvrir = [&]() -> std::unique_ptr<QIODevice> {
        auto source = std::make_unique<QFile>(tenu);
        return source->open(QIODevice::ReadOnly) ? std::move(source) : nullptr;
    };
    const std::optional<TPointReprise> point = demande.reprise.startsWith('T')
                                                   ? TPointReprise::Outil(demande.reprise)
                                                   : TPointReprise::Numero(demande.reprise);
    TReprise reprise;
    // The state a restart rebuilds is a Fanuc-style control's.
    const TProfil* profil = ProfilNomme(Reglages.Commande);
    if (profil && !profil->reprise)
        reprise.refus = QString("NOT FOR A %1 CONTROL").arg(profil->nom.toUpper());
    else if (point)
        reprise = ::Reprendre(ouvrir, *point);
    else
        reprise.refus = "NOT A BLOCK OR A TOOL";
    QString erreur;
    if (reprise.refus.isEmpty()) {
        reponse.fait = std::make_shared<QTemporaryFile>(QDir::temp().filePath("tarvelon-XXXXXX"));
        QFile programme(tenu);
        if (!reponse.fait->open() || !programme.open(QIODevice::ReadOnly) ||
            !EcrireReprise(reprise, programme, *reponse.fait, erreur) || !reponse.fait->flush())
            reprise.refus = "CANNOT WRITE THE RESTART";
    }
    if (!reprise.refus.isEmpty()) {
        if (!erreur.isEmpty())
            Dire(QString("restart of %1: %2").arg(trouve.fichier, erreur), TGravite::Erreur);
        reponse.fait.reset();
        reponse.raison =
            QString("RESTART REFUSED %1 %2 %3").arg(nom, demande.reprise, reprise.refus);
        reponse.texte = '(' + reponse.raison + ')';
        reponse.resultat = TIssue::Resultat::Refuse;
        made = ProgrammeMessage(Reglages.Demande, reponse.raison);
        return;
    }
    reponse.sens = TIssue::Sens::Envoi;
    reponse.fichier = reponse.fait->fileName();
    reponse.texte = QString("%1 from %2").arg(trouve.fichier, demande.reprise);
    reponse.reprise = QString::fromLatin1(point->texte);
}

void TService::Repondre() {
    if (Attente.empty())
        return;
    if (Etape == Phase::Arret || !Link.portOuvert()) {
        Attente.clear();
        Depart = false;
        return;
    }
    if (Link.etat() == TLink::Etat::Reception) {
        // A program coming in goes first, one the control punched into the
        // last answer too; its end brings the answer.
        if (Link.avancement().faits > 0 || Link.poinconEnAttente() > 0)
            return;
        // The armed line is let go, and Repondre comes again once it is.
        Depart = true;
        Link.EcouteEntree(false);
        Ligne.Annuler();
        return;
    }
    Depart = false;
    if (Link.etat() != TLink::Etat::Repos)
        return;
    EnCours = std::move(Attente.front());
    Attente.pop_front();
    Link.oublieFinEnvoi();
    const TDebutEnvoi debut =
        Ligne.Envoyer(EnCours.fichier, EnCours.tenu ? EnCours.tenu->fd() : -1);
    if (debut.Resultat != TDebutEnvoi::Issue::Envoi) {
        Dire(debut.Resultat == TDebutEnvoi::Issue::Vide
                 ? QString("%1 is empty: nothing was sent").arg(EnCours.fichier)
                 : OneLine(debut.Message),
             debut.Resultat == TDebutEnvoi::Issue::Vide ? TGravite::Avertissement
                                                        : TGravite::Erreur);
        EnCours = {};
        Suite();
        return;
    }
    // The first load goes out now, not a tick later.
    Ligne.Tick();
}

void TService::FinEnvoi(const TIssue& issue) {
    Xoff.stop();
    const bool made = EnCours.fait != nullptr;
    TIssue ended = issue;
    if (std::exchange(XoffDepasse, false)) {
        ended.raison = QString("paused by the control's DC3 for more than %1 s; %2")
                           .arg(Reglages.AttenteXoff)
                           .arg(OneLine(issue.raison));
    }
    if (ended.fait())
        Dire(made ? QString("answer %1 sent").arg(EnCours.texte)
                  : QString("sent %1 (%2 bytes)").arg(EnCours.fichier).arg(ended.faits));
    else
        Dire(QString("%1 %2 cut short (%3): %4")
                 .arg(made ? "answer" : "send of", EnCours.texte, NomResultat(ended.resultat),
                      OneLine(ended.raison)),
             TGravite::Avertissement);
    // A made answer's file is gone with it; what it said is the request's
    // result, once the control has it whole.
    if (made && ended.fait()) {
        ended.resultat = EnCours.resultat;
        ended.raison = EnCours.raison;
    }
    // A message program saying why is not what was checked.
    if (EnCours.sens == TIssue::Sens::Envoi)
        ended.verification = EnCours.verification;
    ended.reprise = EnCours.reprise;
    Enregistre(ended, EnCours.sens, made ? QString() : EnCours.fichier, EnCours.programme);
    EnCours = {};
    Elaguer();
}

// An answer held by the control's DC3 ends past XoffTimeout: nobody is
// there to cancel it, and the line would be taken for good.
void TService::Pause(const TEtatDirect& etat) {
    if (etat.etat != TEtatLigne::PauseXoff || Reglages.AttenteXoff <= 0) {
        Xoff.stop();
        return;
    }
    if (!Xoff.isActive())
        Xoff.start(int(Reglages.AttenteXoff * 1000));
}

// After a transfer: stop, take the new settings, arm again, and let the
// answers waiting go at their time.
void TService::Suite() {
    if (Etape == Phase::Arret) {
        emit arrete();
        return;
    }
    if (!Link.portOuvert())
        return;
    if (RelectureDemandee && Attente.empty()) {
        Appliquer();
        return;
    }
    Armer();
    if (!Attente.empty() && !Reponse.isActive())
        Programmer();
}

void TService::Perdue(const QString& device, bool nouvelle) {
    Xoff.stop();
    Reponse.stop();
    Depart = false;
    for (const TReponse& reponse : Attente)
        Dire(QString("the answer %1 is not sent").arg(reponse.texte), TGravite::Avertissement);
    Attente.clear();
    // A line that came back only for a moment was never said to be back.
    if (nouvelle)
        Dire(QString("line lost on %1; opening it again every 2 s").arg(device),
             TGravite::Avertissement);
}

// New settings between transfers: the line is opened again with them. A
// line that is away takes them at once and opens with them.
void TService::Appliquer() {
    RelectureDemandee = false;
    if (const QString error = Lire(); !error.isEmpty())
        Dire(QString("settings not read again: %1; the previous ones stay").arg(error),
             TGravite::Erreur);
    else {
        Dire(QString("settings read again from %1").arg(FichierReglages));
        emit relu();
    }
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
    Xoff.stop();
    Battement.stop();
    Ligne.setReouverture(false);
    Attente.clear();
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
    // a line being opened again. Otherwise, once the transfer has ended and
    // the answers waiting have gone.
    if (!Link.portOuvert()) {
        Appliquer();
        return;
    }
    if (Link.etat() == TLink::Etat::Reception && Link.avancement().faits == 0 && Attente.empty()) {
        Link.EcouteEntree(false);
        Ligne.Annuler();
    }
}

void TService::Enregistre(TIssue issue, TIssue::Sens sens, const QString& fichier,
                          const QString& programme) {
    issue.sens = sens;
    issue.machine = Reglages.Machine;
    issue.fichier = fichier;
    issue.programme = programme;
    emit transfertFini(issue);
}

void TService::Dire(const QString& text, TGravite gravite) {
    emit evenement(Reglages.Machine + ": " + text, gravite);
}
