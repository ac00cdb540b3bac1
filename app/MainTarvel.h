#pragma once

#include "platform/File.h"
#include "platform/FileDialog.h"
#include "platform/SerialDevice.h"

#include <QMainWindow>
#include <QMap>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "ui_MainTarvel.h"

class QTimer;
class TThread_Cn;

// Ends a send pump: stops it and waits for its thread while serving the step
// it may be waiting on (transfer/Thread_Cn.cpp).
struct TThread_CnRelease {
    void operator()(TThread_Cn* pump) const;
};

// Status record of the port: only the count of bytes waiting is used.
struct ComStat {
    int64_t cbInQue = 0;
};

// The main window. It owns every piece of state of the link as plain fields;
// its methods live in the directory of their subsystem (serial/, transfer/,
// settings/, lang/).
class TForm1 : public QMainWindow, private Ui::TForm1 {
    Q_OBJECT
    friend class TThread_Cn;

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // --- State of the link ---------------------------------------------
    QString ExtFichier;
    QString NomFichier;
    platform::TFileHandle hTemp;
    platform::TFileHandle hFichier;
    uint32_t ErreursCom = 0;
    ComStat EtatCom;
    int64_t NbLus = 0;
    int64_t Total = 0;
    int32_t Transfert = 0; // 0 idle, 1 receiving, 2 sending
    int32_t FinEnvoi = 0;
    int32_t NumCom = 0;
    int64_t Compteur = 0;
    int32_t Vitesse = 0;
    uint32_t EtatModem = 0;
    uint8_t Parite = 0;
    uint8_t Bits = 0;
    std::unique_ptr<platform::SerialDevice> hCom; // null: no port open
    std::array<uint8_t, 8192> Tampon{};
    int32_t PosTampon = 0;
    int32_t TailleTampon = 0;
    int32_t Langue = 0;
    int64_t Reste = 0;
    int64_t NbEcrits = 0;
    QString NomFichierC; // full path under which the file is opened
    QString CheminTemp;
    QString OpenFiltre1, OpenFiltre2, OpenFiltre3, OpenFiltre4, OpenFiltre5, OpenFiltre6;
    QString SaveFiltre1, SaveFiltre2, SaveFiltre3, SaveFiltre4, SaveFiltre5;

    // The two file dialogs that sending, receiving and the editor share.
    platform::TOpenDialog OpenDialog;
    platform::TSaveDialog SaveDialog;

    // Devices of the [Ports] section of the settings file, by port number.
    QMap<int, QString> PortDevices;
    // Opens a port's device; replaceable so a simulated line can stand in.
    platform::DeviceOpener OpenDevice;

    // --- Application shell -------------------------------------------
    void FormCreate();
    void FormActivate();
    void FormCloseQuery(bool& CanClose);
    void FormClose();
    void QuitterClick();
    void PreferencesClick();
    void BtnEditerClick();
    void APClick();

    // Settings file beside the executable, with the extension ".INI".
    static QString SettingsFileName();
    void ReadSettings();
    void WriteSettings();
    // Joins filter pairs with "|" into a dialog filter string.
    static QString JoinFilters(const QStringList& pairs);
    QString OpenFilterString() const;
    QString SaveFilterString() const;

    // The single text of the status line.
    void SetStatusText(const QString& text);
    QString StatusText() const;
    // The language rule: the English text when Langue is 2 or more.
    QString Texte(const QString& french, const QString& english) const;

    // --- Serial line ---------------------------------------------------
    // Device path of a port number, "" for a number outside 1 to 5.
    QString PortDevice(int n) const;
    bool OpenCom(int n);
    void CloseCom();
    void ModifyCom(int32_t vitesse, uint8_t bits, uint8_t parite);
    void ComTimeOut();
    void ComRtsControle(int mode);
    void WriteLineLabels();

    // --- Transfer engine -----------------------------------------------
    void Timer1Timer();
    void BtnAnnulerClick();
    void EnvoyerClick();
    void RecevoirClick();
    void FinReception();

    // --- Line settings -------------------------------------------------
    void ISOClick(QObject* Sender);
    void BINClick(QObject* Sender);
    void SpeedButtonIsoClick(QObject* Sender);
    void SpeedButtonBinClick(QObject* Sender);
    void VitesseClick(QObject* Sender);
    void SpeedButton9600Click(QObject* Sender);
    void SpeedButton19200Click(QObject* Sender);
    void COMClick(QObject* Sender);
    void CheckedMenu();

    // --- Language ------------------------------------------------------
    void Francais();
    void Anglais();
    void LG1Click();
    void LG2Click();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ConnectHandlers();
    void ConnectLineSettings();
    void ConnectTransfer();
    void ConnectLanguage();

    QTimer* Timer1 = nullptr;
    // The current send pump; ended when its send ends or is cancelled, and
    // at the latest with the window.
    std::unique_ptr<TThread_Cn, TThread_CnRelease> Pump;

    // --- Transfer engine -----------------------------------------------
    void ReceiveTick();
    void SendTick();
    // Loads the next piece of the file while CTS is on; false when CTS is off.
    bool ChargeBloc();
    void IdleTick();
    // Reports a failure of the receive branch once, then stops the reception.
    void StopReception(const QString& message);
    // The progress bar over 64-bit counts, scaled down to the bar's int range.
    void SetProgressMaximum(int64_t maximum);
    void SetProgressPosition(int64_t position);
    int64_t BarreMax = 100; // the range the form gives the bar
    int64_t BarrePos = 0;
    // A cancelled send may have left bytes in the port's output queue; the
    // next send drops them. After a send that ran to its end nothing is
    // dropped: a virtual port may still be carrying its last bytes.
    bool EnvoiAnnule = false;
    bool Activated = false;
};

// The five windows, created at start-up in this order and kept to the end.
class TPrefer;
class TMainForm;
class TLG;
class TApropos;
extern TForm1* Form1;
extern TPrefer* Prefer;
extern TMainForm* MainForm;
extern TLG* LG;
extern TApropos* Apropos;

void CreateWindows();
void DestroyWindows();
