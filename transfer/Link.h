#pragma once

#include "platform/File.h"
#include "platform/LinePace.h"
#include "platform/SerialDevice.h"
#include "transfer/Empreinte.h"
#include "transfer/Envoi.h"
#include "transfer/LineConfig.h"
#include "transfer/Outcome.h"
#include "transfer/Source.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

class QIODevice;
struct TComparaison;

// How a send began: a send runs, the file was empty (nothing to do, nothing
// to say), or the file could not be opened or does not hold the offset a
// restart starts at (Message says which and why).
struct TDebutEnvoi {
    enum class Issue { Envoi, Vide, Erreur } Resultat = Issue::Vide;
    QString Message;
};

// Where a running transfer stands, as the link reports it.
// A send counts in its file: a restart starts at the offset it takes the
// file up from, and its preamble moves nothing.
struct TAvancement {
    int64_t annonces = -1; // bytes a send announced: its file's; -1 for a reception
    int64_t faits = 0;     // bytes the port took (a send) or stored (a reception)
};

// One line: its port, its configuration and the one transfer that runs on
// it. It runs the poll, the send and the reception on the thread that owns
// it, and never shows or asks anything: it reports through signals, and a
// transfer's end carries its outcome. Several links live side by side in one
// process, each with its own port, pump and files.
class TLink : public QObject {
    Q_OBJECT
public:
    enum class Etat : int32_t { Repos = 0, Reception = 1, Envoi = 2 };
    Q_ENUM(Etat)

    TLink();
    ~TLink() override;
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    // --- Configuration ----------------------------------------------------
    const TConfigLigne& config() const { return Config; }
    // Takes a new configuration; the open port gets its line settings at
    // the next ModifyCom.
    void setConfig(const TConfigLigne& config) { Config = config; }
    // 0: not chosen yet, 1: French, 2 and more: English.
    int32_t langue() const { return Langue; }
    void setLangue(int32_t langue) { Langue = langue; }
    // The language rule: the English text when the language is 2 or more.
    QString Texte(const QString& french, const QString& english) const;
    // Opens a port's device; replaceable so a simulated line can stand in.
    void setOpener(platform::DeviceOpener opener) { OpenDevice = std::move(opener); }
    // Where receptions go first: Tarvel.tmp in the starting folder.
    QString cheminTemp() const { return CheminTemp; }
    void setCheminTemp(const QString& path) { CheminTemp = path; }
    // The store of programs sent: a send that runs to its end leaves there a
    // copy of what it read, named by its SHA-256; "" (the default) keeps none.
    QString dossierEnvois() const { return DossierEnvois; }
    void setDossierEnvois(const QString& folder) { DossierEnvois = folder; }
    // Its user stores an ISO reception without the line's framing codes at
    // its ends (see TEmpreinte::sansCodesDeLigne): its SHA-256 is then that
    // of what is stored. Off by default: the bytes as they came.
    void setRecuSansCodes(bool on) { RecuSansCodes = on; }

    // --- Port ---------------------------------------------------------------
    // Device path of a port number, "" for a number outside 1 to 5.
    QString PortDevice(int n) const;
    // The device of the chosen port: the network line, else the detected
    // device, else port NumCom's.
    QString PortChoisi() const;
    // Opens port n, or the network line when one is chosen; false when its
    // device is missing or held elsewhere.
    bool OpenCom(int n);
    // Opens the device at a path as the port; false when it does not open,
    // and comError() then says why: the device, the cause and the remedy, in
    // the current language.
    bool OpenPort(const QString& device);
    QString comError() const { return ComError; }
    // The failed open found no device there: unplugged, it may come back.
    bool PortAbsent() const;
    bool portOuvert() const { return hCom != nullptr; }
    // The port lost last, with the line's cause when it gave one: "DEVICE (cause)"; "" once a
    // port opens.
    QString portPerdu() const { return PortPerdu; }
    // The open port's device, "" while none is open.
    QString nomPort() const { return NomPort; }
    void CloseCom();
    // Applies the line configuration; when the device does not keep it,
    // erreurFormat() says what it carries instead ("" when it keeps it).
    void ModifyCom();
    QString erreurFormat() const { return ErreurFormat; }
    void ComTimeOut();
    // A port that opens: its line settings and time-outs, DTR raised for
    // the whole run and RTS low until a transfer.
    void StartLine();
    // Bytes the line may hold queued at the current speed: about 0.3 s of
    // line time, so a pause of the thread that feeds it never idles the line,
    // and little enough that a cancel leaves nothing to speak of behind.
    int64_t FileSortie() const { return Config.FileSortie(); }
    // CTS as last seen, and whether the line only assumes it (no modem lines).
    bool ctsVu() const { return EtatModem & platform::ModemCtsOn; }
    bool ctsSuppose() const { return EtatModem & platform::ModemCtsAssumed; }

    // --- Transfers ----------------------------------------------------------
    Etat etat() const { return Transfert; }
    TAvancement avancement() const;
    // The last send ran to its end: the idle status says so until the next
    // transfer is asked for.
    bool finEnvoi() const { return FinEnvoi == 1; }
    void oublieFinEnvoi() { FinEnvoi = 0; }
    // The running send's phase; Fini while none runs.
    TEnvoi::Phase phaseEnvoi() const { return EnCours ? EnCours->phase() : TEnvoi::Phase::Fini; }
    // True while a send under XON/XOFF waits for the controller's DC1.
    bool enPause() const { return EnCours && EnCours->enPause(); }
    // True while that DC1 is the first, which asks for the program.
    bool attenteDebut() const { return phaseEnvoi() == TEnvoi::Phase::AttenteDc1; }
    // What the control punched into a send it held (its DC3, or before its
    // first DC1), which ended that send: the next reception armed to keep
    // what the line brought reads it first, as if it had just come; one
    // armed to drop that drops it too.
    int64_t poinconEnAttente() const { return Poincon.size(); }
    // Drops it, as a user that arms no reception after a send must; returns
    // how many bytes were dropped, for it to say so.
    int64_t OubliePoincon();

    // One poll: the branch of the running transfer, then the idle branch.
    void Tick();
    // Opens the file at path (the extension has already chosen the format)
    // and starts sending it; given fd, a file already open, it sends that
    // file instead, path only naming it.
    TDebutEnvoi Envoi(const QString& path, int fd = -1);
    // Opens the source and starts sending it: a restart's preamble, then its
    // file from the offset.
    TDebutEnvoi Envoi(TSource source);
    // Creates the temporary file and arms the line, dropping what the line
    // brought before unless told to keep it (it is the start of the next
    // program); false when the file cannot be created (nothing else has
    // happened then; erreurTemp() says why).
    bool Reception(bool garderEntree = false);
    QString erreurTemp() const;
    // Stops the running transfer at once, as the cancel button does.
    void Annuler();
    // Ends a reception as its normal end (a binary program has no end mark:
    // the operator or a silence ends it).
    void Terminer();
    // While no send runs: entreeEnAttente() once the line has bytes to read
    // or has failed, so a user that waits for the controller sleeps on the
    // line instead of polling it. Once per call; a send takes the line over.
    void EcouteEntree(bool on);

    // --- The last reception -------------------------------------------------
    // The file it is in, and whether it is still there only.
    QString fichierTemp() const { return FichierTemp; }
    bool nonEnregistre() const { return NonEnregistre; }
    // It could not store all it received.
    bool incomplet() const { return Incomplet; }
    // Copies it to path (replacing the file there when write is given; a file
    // that is not replaced is only checked) and lets the temporary file go;
    // the message to show when the saved file is not the program, else "".
    QString Enregistrer(const QString& path, bool write);
    // Keeps it in the temporary file only, and lets that file go.
    void Conserver();
    // Up to longueur of its bytes (-1: all) from depuis on, read from the
    // file it holds, not by name; empty once that file is let go.
    QByteArray Recu(int64_t depuis = 0, int64_t longueur = -1);
    // Compares it, streaming from the file it holds, with envoye (a version
    // sent); not read (lu false) once that file is let go.
    TComparaison ComparerRecu(QIODevice& envoye);

signals:
    void statusText(const QString& text);
    void progress(int64_t position, int64_t maximum);
    void ctsSeen(bool on);
    // The transfer has returned to idle, the line with RTS low. A reception
    // waits in its temporary file for Enregistrer or Conserver.
    void transferEnded(const TIssue& issue);
    // The line of device hung up or failed: a transfer that ran has ended
    // (message, then transferEnded) and the port is closed.
    void portLost(const QString& device);
    // The line has something to read, or has failed (see EcouteEntree).
    void entreeEnAttente();

private:
    void ReceiveTick();
    void SendTick();
    void IdleTick();
    // Returns to idle, RTS low, and reports the outcome; approche: a send's
    // count is the port's, not what the device says it sent.
    void Fin(TIssue::Resultat resultat, const QString& raison, bool approche = false);
    void ComRtsControle(int mode);
    // The line the configuration asks for, with the given RTS control.
    platform::LineState LigneVoulue(platform::RtsControl rts) const;
    // The open port's line hung up or failed.
    bool LigneTombee();
    // Ends the transfer as a cancel does, saying how far it got, and closes the port.
    void PerteLigne();
    QString MessageOuverture(const QString& device, int error) const;
    QString MessageFormat(const platform::LineState& voulu, const platform::LineState& lu) const;
    void SetProgressMaximum(int64_t maximum);
    void SetProgressPosition(int64_t position);
    // Why the running send ends short of its file; "" while all is well.
    QString EchecEnvoi() const;
    // The control punched into the running send while it held it: the send
    // ends, and what it punched waits for the next reception.
    void FinPoincon();

    TConfigLigne Config;
    int32_t Langue = 0;
    platform::DeviceOpener OpenDevice;
    QString ComError;
    int ComErrno = 0;
    QString NomPort;
    QString PortPerdu;
    QString ErreurFormat;

    QString NomFichierC; // full path of the file sent or saved
    QString CheminTemp;
    QString DossierEnvois;
    bool RecuSansCodes = false;
    // The SHA-256 of the running transfer's bytes, as they are read from the
    // file sent or written to the reception's file.
    TEmpreinte Empreinte;
    QString FichierTemp; // the file of the last reception: CheminTemp, or one in the cache folder
    bool NonEnregistre = false;
    bool Incomplet = false;
    QDateTime DebutTransfert; // UTC: see TIssue::debut
    platform::TFileHandle hTemp;
    std::unique_ptr<platform::SerialDevice> hCom; // null: no port open
    uint32_t EtatModem = 0;
    Etat Transfert = Etat::Repos;
    int32_t FinEnvoi = 0;
    // A reception's last read.
    std::array<uint8_t, 8192> Tampon{};
    int64_t Total = 0;
    int64_t NbLus = 0;
    int64_t NbEcrits = 0;
    // What the line has still to send of what a send gave it, by its pace.
    platform::LinePace Rythme;

    int64_t BarreMax = 100;
    int64_t BarrePos = 0;
    // See poinconEnAttente().
    QByteArray Poincon;
    // The running send, with its pump; ended when it ends or is cancelled.
    std::unique_ptr<TEnvoi> EnCours;
};
