#pragma once

#include "service/ServiceSettings.h"
#include "transfer/Ligne.h"
#include "transfer/Outcome.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <memory>

class QTemporaryFile;

// One machine tool served unattended, from its settings file: the line
// always armed for a reception, received programs stored under their own
// names with numbered backups, requests answered from the Programs folder.
// It runs on a line runner on the thread that owns it and waits on the
// line: while nothing comes, nothing runs. Each transfer's end and each
// change of state goes through transfertFini and etatDirect.
class TService : public QObject {
    Q_OBJECT
public:
    // Where the service stands: serving (armed, or a transfer running), an
    // answer waiting for its time, or stopping once the running transfer
    // has ended.
    enum class Phase { Service, Reponse, Arret };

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

    const TReglagesService& reglages() const { return Reglages; }
    TEtatDirect etat() const { return Ligne.etatDirect(); }

signals:
    // A transfer has ended: a reception with the file it was stored as (a
    // request's, not stored, keeps its reception file), a send of Programs,
    // an answer made for a request; its program, or what was asked.
    void transfertFini(const TIssue& transfert);
    void etatDirect(const TEtatDirect& etat);
    // One line per event, the machine's name first.
    void evenement(const QString& ligne);
    void arrete();

private:
    // An answer waiting for its time, then running: a file of Programs, or
    // one made for the answer.
    struct TReponse {
        TIssue::Sens sens = TIssue::Sens::Reponse;
        QString fichier;
        QString programme;
        QString texte; // what the answer says, for the log
        std::shared_ptr<QTemporaryFile> fait;
    };

    QString Lire();
    void Ouvrir();
    void Armer(bool garderEntree = false);
    void Fini(const TIssue& issue);
    void FinTransfert(const TIssue& issue);
    void FinReception(const TIssue& issue);
    void Demande(const TIssue& issue, const QByteArray& text);
    void FinEnvoi(const TIssue& issue);
    void Suite(bool garderEntree);
    void Repondre();
    void Perdue(const QString& device, bool nouvelle);
    void Appliquer();
    void Enregistre(TIssue issue, TIssue::Sens sens, const QString& fichier,
                    const QString& programme);
    void Dire(const QString& text);
    // What a reception is against the last version of its number sent.
    void Comparer(TIssue& issue, const QByteArray& text, const QString& number) const;
    // Drops the copies sent too long ago, at most once an hour.
    void Elaguer();
    QString LigneEnMots() const;

    const QString FichierReglages;
    TReglagesService Reglages;
    TLigne Ligne;
    TLink& Link = Ligne.link();
    // The answer's time; arming again after a failure.
    QTimer Reponse, Rearmement;
    QString Ecoute; // "listening on ...", said once armed
    TReponse Attente, EnCours;
    Phase Etape = Phase::Service;
    // A SIGHUP came while a transfer or an answer ran: the settings are
    // read again once it is over.
    bool RelectureDemandee = false;
    int NumeroTemp = 0;
    QDateTime DernierElagage;
};
