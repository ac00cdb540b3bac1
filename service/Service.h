#pragma once

#include "service/LogLine.h"
#include "service/Requests.h"
#include "service/ServiceSettings.h"
#include "transfer/Ligne.h"
#include "transfer/Outcome.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

class QTemporaryFile;
struct TRangement;

// One machine tool served unattended, from its settings file: the line
// always armed for a reception, received programs stored under their own
// names with numbered backups, requests answered from the Programs folder.
// It runs on a line runner on the thread that owns it and waits on the
// line: while nothing comes, nothing runs. Each transfer's end and each
// change of state goes through transfertFini and etatDirect.
class TService : public QObject {
    Q_OBJECT
public:
    // Where the service stands: serving (armed, a transfer running, answers
    // waiting for their time), or stopping once the running transfer has
    // ended.
    enum class Phase { Service, Arret };

    // idleSeconds: the silence after data that ends a binary reception.
    TService(const QString& settingsFile, double idleSeconds);
    ~TService() override;

    // Reads the settings and opens the line (or starts opening it again
    // every 2 s); "" when the service runs, else why it cannot.
    QString Demarrer();
    // Cancels a send (line purged, RTS low), stores a reception in progress
    // as incomplete; arrete() follows.
    void Arreter();
    // Reads the settings file again, between transfers.
    void Relire();
    // The store of programs sent (TEnvois): each send that runs to its end
    // leaves its copy there, and each program received is compared with the
    // last version of its number sent to the machine. "" (the default): none
    // kept, nothing compared.
    void setDossierEnvois(const QString& folder);
    // The line's control for this run, a profile's name or "" for none, over the settings'
    // Commande= whenever they are read; set before Demarrer().
    void imposeCommande(const QString& nom);

    const TReglagesService& reglages() const { return Reglages; }
    TEtatDirect etat() const { return Ligne.etatDirect(); }

signals:
    // A transfer has ended: a reception with the file it was stored as, a
    // request with the file of Programs it gets (none when refused or not
    // found, the result and reason saying which), a send of Programs, an
    // answer made for a request (no file); its program, or what was asked.
    void transfertFini(const TIssue& transfert);
    // Each change of state, and the same state again once a kBattementMs
    // while nothing changes.
    void etatDirect(const TEtatDirect& etat);
    // One line per event, the machine's name first, and what it weighs.
    void evenement(const QString& ligne, TGravite gravite = TGravite::Evenement);
    // The settings file was read again: its journal may have changed.
    void relu();
    void arrete();

private:
    // An answer waiting for its time, then running: a file of Programs, held
    // open since the request, or one made for the answer. A request refused
    // or not found is recorded so, with the refusal as its reason. The line
    // stays armed while it waits: what the control punches meanwhile is
    // received, and the answer goes once it is in.
    struct TReponse {
        TIssue::Sens sens = TIssue::Sens::Reponse;
        QString fichier;
        QString programme;
        QString texte; // what the answer says, for the log
        std::shared_ptr<QTemporaryFile> fait;
        std::shared_ptr<const TFichierTenu> tenu;
        TIssue::Resultat resultat = TIssue::Resultat::Fait;
        QString raison;
        QString verification; // of the program asked for, as the check found it
        QString reprise;      // a restart's point (N41200, T5); "" for a whole program
        QDateTime due;        // UTC
    };

    QString Lire();
    void Ouvrir();
    // Arms the line; only a line just opened drops what it holds.
    void Armer(bool purger = false);
    QString CheminReception(int numero) const;
    QString CheminGarde(int numero) const;
    // Stores the receptions a run that ended without storing them left in
    // the state folder.
    void Reprendre();
    // Stores a program's text as name in Received, making the folder again
    // if it went.
    TRangement Stocker(const QString& name, const QByteArray& text);
    void Fini(const TIssue& issue);
    void FinTransfert(const TIssue& issue);
    void FinReception(const TIssue& issue);
    void Demande(const TIssue& issue, const QByteArray& text);
    // Why the file found is not sent: the line's control would stop on it. "" when it would not,
    // or the line has no control. verification: what the check said (TIssue::verification).
    QString Refuse(const TTrouve& trouve, const QString& nom, QString& verification) const;
    // The answer to a request for a restart: the restart of the file found, or a message
    // program saying why there is none.
    void Reprise(const TTrouve& trouve, const TDemande& demande, const QString& nom,
                 TReponse& reponse, QByteArray& made);
    void FinEnvoi(const TIssue& issue);
    void Suite();
    // The first answer waiting, at its time.
    void Programmer();
    void Repondre();
    void Pause(const TEtatDirect& etat);
    void Perdue(const QString& device, bool nouvelle);
    void Appliquer();
    void Enregistre(TIssue issue, TIssue::Sens sens, const QString& fichier,
                    const QString& programme);
    void Dire(const QString& text, TGravite gravite = TGravite::Evenement);
    // Drops the copies sent too long ago, at most once an hour.
    void Elaguer();
    QString LigneEnMots() const;

    const QString FichierReglages;
    TReglagesService Reglages;
    std::optional<QString> CommandeImposee;
    TLigne Ligne;
    TLink& Link = Ligne.link();
    // The answer's time; arming again after a failure; the longest pause
    // the control's DC3 may hold an answer in; the line's state written
    // again while nothing changes (etatDirect), so readers can tell a quiet
    // service from a dead one.
    QTimer Reponse, Rearmement, Xoff, Battement;
    QString Ecoute; // "listening on ...", said once armed
    // Answers waiting for their time, in the order asked, and the one going out.
    std::deque<TReponse> Attente;
    TReponse EnCours;
    // The armed line is let go for the answer that is due.
    bool Depart = false;
    // The running answer was ended by XoffTimeout.
    bool XoffDepasse = false;
    Phase Etape = Phase::Service;
    // A SIGHUP came while a transfer or an answer ran: the settings are
    // read again once it is over.
    bool RelectureDemandee = false;
    int NumeroTemp = 0;
    QDateTime DernierElagage;
};
