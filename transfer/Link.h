#pragma once

#include "platform/File.h"
#include "platform/SerialDevice.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

class TThread_Cn;

// Ends a send pump: stops it and waits for its thread while serving the step
// it may be waiting on (transfer/Thread_Cn.cpp).
struct TThread_CnRelease {
    void operator()(TThread_Cn* pump) const;
};

// How a send began: a send runs, the file was empty (nothing to do, nothing
// to say), or the file could not be opened (Message says which and why).
struct TDebutEnvoi {
    enum class Issue { Envoi, Vide, Erreur } Resultat = Issue::Vide;
    QString Message;
};

// The link: the port, the line settings, the files, the transfer buffer and
// the state of the one transfer that runs. It runs the poll, the send and the
// reception on the thread that owns it, and never shows anything: it tells
// its user what happened through signals, and asks through them too (those
// are connected directly, and the answer is written back through the pointer).
class TLink : public QObject {
    Q_OBJECT
public:
    enum class Etat : int32_t { Repos = 0, Reception = 1, Envoi = 2 };
    Q_ENUM(Etat)

    TLink();
    ~TLink() override;

    // --- Line settings --------------------------------------------------
    int32_t NumCom = 1;
    int32_t Vitesse = 9600;
    uint8_t Bits = 7;   // 7: ISO, 8: binary
    uint8_t Parite = 2; // 2 with ISO, 0 with binary
    int32_t Langue = 0; // 0: not chosen yet, 1: French, 2 and more: English
    // Devices of the [Ports] section of the settings file, by port number.
    QMap<int, QString> PortDevices;
    // A detected device chosen by its stable name; empty: port NumCom.
    QString Peripherique;
    // The network line chosen from the Port menu (rfc2217://HOST:PORT or
    // tcp://HOST:PORT): while set, the port opens it in place of COMn.
    QString Reseau;
    // Opens a port's device; replaceable so a simulated line can stand in.
    platform::DeviceOpener OpenDevice;

    // --- State of the transfer ------------------------------------------
    QString ExtFichier;
    QString NomFichier;
    QString NomFichierC; // full path under which the file is opened
    QString CheminTemp;  // Tarvel.tmp in the starting folder
    QString FichierTemp; // the file of the last reception: CheminTemp, or one in the cache folder
    // The last reception's program is in FichierTemp only: not saved.
    bool NonEnregistre = false;
    // The last reception could not store all it received.
    bool Incomplet = false;
    int64_t TailleFichier = 0; // the size a send announced at its start
    // Why the running send ends short of the size it announced; empty while all is well.
    QString EchecEnvoi;
    platform::TFileHandle hTemp;
    platform::TFileHandle hFichier;
    std::unique_ptr<platform::SerialDevice> hCom; // null: no port open
    uint32_t EtatModem = 0;
    Etat Transfert = Etat::Repos;
    int32_t FinEnvoi = 0;
    std::array<uint8_t, 8192> Tampon{};
    int32_t PosTampon = 0;
    int32_t TailleTampon = 0;
    int64_t Reste = 0;
    int64_t Total = 0;
    int64_t NbLus = 0;
    int64_t NbEcrits = 0;
    int64_t Compteur = 0;

    // The language rule: the English text when Langue is 2 or more.
    QString Texte(const QString& french, const QString& english) const;

    // --- Port -------------------------------------------------------------
    // Device path of a port number, "" for a number outside 1 to 5.
    QString PortDevice(int n) const;
    // The device of the chosen port: the network line, else Peripherique,
    // else port NumCom's.
    QString PortChoisi() const;
    // Opens port n, or the network line when one is chosen; false when its
    // device is missing or held elsewhere.
    bool OpenCom(int n);
    // Opens the device at a path as the port; false when it does not open,
    // and ComError then says why: the device, the cause and the remedy, in
    // the current language.
    bool OpenPort(const QString& device);
    QString ComError;
    int ComErrno = 0; // errno of the failed open
    // The open port's device, "" while none is open.
    QString NomPort;
    // The failed open found no device there: unplugged, it may come back.
    bool PortAbsent() const;
    void CloseCom();
    // Applies the line settings; when the device does not keep them,
    // ErreurFormat says what it carries instead ("" when it keeps them).
    void ModifyCom(int32_t vitesse, uint8_t bits, uint8_t parite);
    QString ErreurFormat;
    void ComTimeOut();
    void ComRtsControle(int mode);
    // Bytes the line may hold queued at the current speed: about 0.3 s of
    // line time, so a pause of the thread that feeds it never idles the line,
    // and little enough that a cancel leaves nothing to speak of behind.
    int64_t FileSortie() const;

    // --- Transfers --------------------------------------------------------
    // One poll: the branch of the running transfer, then the idle branch.
    void Tick();
    // Opens the file at path (the extension has already chosen the format)
    // and starts sending it.
    TDebutEnvoi Envoi(const QString& path);
    // Creates the temporary file and arms the line; false when the file
    // cannot be created (nothing else has happened then).
    bool Reception();
    // Stops the running transfer at once, as the cancel button does; a
    // reception then offers what it stored for saving.
    void Annuler();
    // Ends a reception: offers the temporary file for saving and copies it.
    void FinReception();
    // Loads the next piece of the file while CTS is on; false when CTS is off.
    bool ChargeBloc();

signals:
    void statusText(const QString& text);
    void progress(int64_t position, int64_t maximum);
    void ctsSeen(bool on);
    // The transfer has returned to idle, by its end or by cancel.
    void transferEnded();
    // A failure or a notice the user must acknowledge before the link goes on.
    void message(const QString& text);
    // Where to store the received program: set *fileName to the full path,
    // or leave it empty to keep the program in the temporary file only.
    void saveNameWanted(QString* fileName);
    // The copy to the chosen name failed: set *yes to overwrite the file.
    void overwriteWanted(bool* yes);
    // The line of device hung up or failed: a transfer that ran has ended
    // (message, then transferEnded) and the port is closed.
    void portLost(const QString& device);

private:
    void ReceiveTick();
    void SendTick();
    void IdleTick();
    // Reports a failure of the receive branch once, then stops the reception.
    void StopReception(const QString& text);
    // The open port's line hung up or failed.
    bool LigneTombee();
    // Ends the transfer as a cancel does, saying how far it got, and closes the port.
    void PerteLigne();
    QString MessageOuverture(const QString& device, int error) const;
    QString MessageFormat(const platform::LineState& voulu, const platform::LineState& lu) const;
    void SetProgressMaximum(int64_t maximum);
    void SetProgressPosition(int64_t position);

    int64_t BarreMax = 100;
    int64_t BarrePos = 0;
    // The current send pump; ended when its send ends or is cancelled, and at
    // the latest with the link.
    std::unique_ptr<TThread_Cn, TThread_CnRelease> Pump;
};
