#pragma once

#include "service/ServiceSettings.h"
#include "transfer/Link.h"
#include "transfer/Outcome.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

class QTemporaryFile;

// One transfer of a service, as its journal keeps it.
struct TTransfertService {
    // A program punched out by the control (stored), a request punched out
    // (not stored), a program the service made to answer one (the list, or
    // why nothing is sent), or a program of Programs sent for one.
    enum class Sens { Reception, Demande, Reponse, Envoi };

    QString machine;
    Sens sens = Sens::Reception;
    TIssue issue;
    QString fichier;    // where a reception was stored, the file sent; "" for neither
    QString programme;  // the program number received, or the program asked for
    QDateTime debut;    // UTC: the first byte received, or the start of the send
    QDateTime fin;      // UTC
    TConfigLigne ligne; // the line it ran on: speed, format, flow control
};

// The direction's name in messages and the journal: receive, request,
// answer, send.
QString NomSens(TTransfertService::Sens sens);

// One machine tool served unattended, from its settings file: the line
// always armed for a reception, received programs stored under their own
// names with numbered backups, requests answered from the Programs folder.
// It runs on the link's engine on the thread that owns it and waits on the
// line: while nothing comes, nothing runs. Each transfer's end and each
// change of state goes through transfertFini and etatChange.
class TService : public QObject {
    Q_OBJECT
public:
    // idle, receiving, sending, paused by XOFF, line lost.
    enum class Etat { Repos, Reception, Envoi, Pause, LignePerdue };
    Q_ENUM(Etat)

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

    const TReglagesService& reglages() const { return Reglages; }
    Etat etat() const { return EtatCourant; }

signals:
    void transfertFini(const TTransfertService& transfert);
    void etatChange(const QString& machine, TService::Etat etat, const QDateTime& depuis);
    // One line per event, the machine's name first.
    void evenement(const QString& ligne);
    void arrete();

private:
    // An answer waiting for its time, then running: a file of Programs, or
    // one made for the answer.
    struct TReponse {
        TTransfertService::Sens sens = TTransfertService::Sens::Reponse;
        QString fichier;
        QString programme;
        QString texte; // what the answer says, for the log
        std::shared_ptr<QTemporaryFile> fait;
    };

    QString Lire();
    void Ouvrir();
    void Armer();
    void Reveil();
    void Tick();
    void Fini(const TIssue& issue);
    void FinTransfert(const TIssue& issue);
    void FinReception(const TIssue& issue, const QDateTime& fin);
    void Demande(const TIssue& issue, const QByteArray& text, const QDateTime& fin);
    void FinEnvoi(const TIssue& issue, const QDateTime& fin);
    void Suite();
    void Repondre();
    void Perdue(const QString& device);
    void Rouvrir();
    void Appliquer();
    void Enregistre(TTransfertService::Sens sens, const TIssue& issue, const QString& fichier,
                    const QString& programme, const QDateTime& fin);
    void ChangeEtat(Etat etat);
    void Dire(const QString& text);
    QString Ligne() const;

    const QString FichierReglages;
    const double Silence;
    TReglagesService Reglages;
    TLink Link;
    // The tick of a transfer with data flowing; the answer's time; the
    // line's reopening; arming again after a failure.
    QTimer Poll, Reponse, Reouverture, Rearmement, Confirmation;
    QElapsedTimer Horloge;
    qint64 DerniereDonnee = 0; // Horloge's ms at the last bytes received
    qint64 DernierReveil = 0;
    int64_t DernierTotal = 0;
    QDateTime Debut;
    QString Ecoute;            // "listening on ...", said once armed
    bool GarderEntree = false; // the next arming keeps what the line brought
    TReponse Attente, EnCours;
    Etat EtatCourant = Etat::LignePerdue;
    bool EtatConnu = false; // no state said yet
    QString DernierePanne;  // the open failure already said, said once
    int NumeroTemp = 0;
    bool Arret = false;
    bool RelecturePendante = false;
    bool Ignorer = false;
};

// The state's name in messages and the journal.
QString NomEtat(TService::Etat etat);

Q_DECLARE_METATYPE(TTransfertService)
