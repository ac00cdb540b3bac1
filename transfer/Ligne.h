#pragma once

#include "transfer/Debit.h"
#include "transfer/Link.h"
#include "transfer/LiveState.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <optional>

// One line run for whoever serves it: the window, the command line, the
// service. It owns the link, its poll and its reopening, ends a binary
// reception at the first silence after data, holds the configuration a
// transfer started with until it ends, and reports the line's state as it
// changes. Its user keeps only what is its own: widgets and questions,
// options and exit status, requests and storage.
class TLigne : public QObject {
    Q_OBJECT
public:
    // How the line is watched while nothing flows: polled without end (the
    // window, whose idle tick shows CTS), or slept on until it brings bytes
    // or fails (the command line and the service).
    enum class Veille { Continue, SurLaLigne };

    explicit TLigne(QObject* parent = nullptr);
    ~TLigne() override;

    TLink& link() { return Link; }
    const TLink& link() const { return Link; }
    // The poll, which a window names and hangs its own per-tick work on.
    QTimer& poll() { return Poll; }

    void setVeille(Veille veille) { Mode = veille; }
    // The poll's interval while a reception runs (and between transfers
    // under Continue), and while a send runs: the pump moves a send, its
    // tick only reports it.
    void setIntervalles(int receptionMs, int envoiMs);
    // The silence after data that ends a binary reception, in seconds; 0
    // for none (the window's operator ends it with Stop).
    void setSilence(double seconds) { Silence = seconds; }
    // In ISO, the silence after a line holding only % that follows a
    // program's content which ends the reception as its DC3 would: a control
    // that punches without DC codes says no more than that. 0 for none (the
    // window's operator ends it with Stop).
    void setFinSansCode(double seconds) { FinSansCode = seconds; }
    // A line that is lost or does not open is opened again every 2 s.
    void setReouverture(bool on);

    QString machine() const;
    // The name records and the floor know the machine by; "" for the
    // default, this host and the port: "atelier-pc:ttyUSB0".
    void setMachine(const QString& name) { Machine = name; }
    static QString MachineParDefaut(const QString& device);

    // Opens device (the chosen port when ""), gives it its line settings,
    // DTR raised and RTS low, and starts watching it; false when it does
    // not open (link().comError() says why).
    bool Ouvrir(const QString& device = QString());
    void Fermer();

    // Between transfers the configuration is taken at once; while one runs
    // it is kept for its end, which never touches the running line (its
    // speed, its RTS): false then.
    bool Configurer(const TConfigLigne& config);
    // The configuration the next transfer runs with.
    TConfigLigne configVoulue() const { return Attente.value_or(Link.config()); }
    bool configEnAttente() const { return Attente.has_value(); }

    // Sends the file at path, or the file fd has open (see TLink::Envoi).
    TDebutEnvoi Envoyer(const QString& path, int fd = -1);
    // Sends a source: a restart's preamble, then its file from the offset.
    // Its progress and blocks count in the file, from the offset on.
    TDebutEnvoi Envoyer(TSource source);
    // Arms a reception (see TLink::Reception); false when its file cannot be made.
    bool Recevoir(bool garderEntree = false);
    void Annuler() { Link.Annuler(); }
    void Terminer() { Link.Terminer(); }
    // One poll: the link's tick, the silence rule, the state.
    void Tick();

    TEtatDirect etatDirect() const { return Etat; }

signals:
    // At once on a change of state, and at most once a second while a
    // transfer moves.
    void etatChange(const TEtatDirect& etat);
    // A transfer has ended, the link back to idle: its outcome with the
    // machine and the program, and for a program received whole how it
    // compares with the version of its number last sent to the machine.
    void fini(const TIssue& issue);
    // The port was lost (a running transfer has ended first). nouvelle is
    // false for a line that came back only for a moment: its loss is no news.
    void perdue(const QString& device, bool nouvelle);
    // The reopening opened the port again: its user arms it at once.
    void rouverte(const QString& device);
    // A line opened again has held (a network line's server may drop it
    // just after it took the connection): now it is back.
    void tenue(const QString& device);
    // A reopening failed for a new reason (the same one is said once).
    void echecOuverture(const QString& why);

private:
    void Fin(TIssue issue);
    void Comparer(TIssue& issue);
    void Perte(const QString& device);
    void Reessayer();
    void Reveil();
    void Suivre();
    void Cadence(int ms);
    void Ouverte();
    void Evaluer(bool forcer = false);
    void LireProgramme(const QString& path);
    void CompterBlocs(int64_t jusqua);
    TEtatLigne EtatVu() const;
    QString Nom(const QString& device) const;

    TLink Link;
    QTimer Poll;
    QTimer Reouverture;
    QTimer Confirmation;
    Veille Mode = Veille::Continue;
    int IntervalleReception = 100;
    int IntervalleEnvoi = 100;
    double Silence = 0;
    double FinSansCode = 0;
    bool Reouvrir = false;
    QString Machine;
    std::optional<TConfigLigne> Attente;

    // The silence rule: Horloge's ms at the last bytes and at the last wake.
    QElapsedTimer Horloge;
    qint64 DerniereDonnee = 0;
    qint64 DernierReveil = 0;
    int64_t DernierTotal = 0;
    // What came last is a closing % line: its silence may end the reception.
    bool PourcentFinal = false;

    QString DernierEchec; // the reopening's last failure, said once
    TEtatDirect Etat;
    qint64 DernierEnvoiEtat = -1; // Horloge's ms at the last progress sent
    TDebit Debit;
    // The file of the running send, read again for its blocks.
    QFile Source;
    int64_t BlocsLus = 0; // bytes of the source counted
};
