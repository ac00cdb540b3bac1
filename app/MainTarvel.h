#pragma once

#include "platform/File.h"
#include "platform/PortDiscovery.h"
#include "settings/Filtres.h"
#include "transfer/Debit.h"
#include "transfer/Ligne.h"
#include "widgets/FileDialog.h"
#include "widgets/FormScale.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QTimer;
class TStatusField;
class QAction;
class TJournal;
class QMenu;
struct TProfil;

namespace Ui {
class TForm1;
}

// The main window. It owns the link and shows what it does, and hands the
// panels (settings/, lang/, editor/) what they need of it.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The line runner: the link with its poll, the machine's name, the live state.
    TLigne Ligne;
    // Its link: port, line configuration, transfer state.
    TLink& Link = Ligne.link();
    // The serial devices present, offered in the Port menu below COM1 to COM5.
    platform::PortDiscovery Detection;
    // The filters of the two file dialogs, as the settings file and the
    // preferences keep them.
    TFiltres Filtres;

    // The two file dialogs that sending, receiving and the editor share.
    platform::TOpenDialog OpenDialog;
    platform::TSaveDialog SaveDialog;

    // --- Application shell -------------------------------------------
    void FormCreate();
    void FormActivate();
    void FormCloseQuery(bool& CanClose);
    void FormClose();
    void QuitterClick();
    void PreferencesClick();
    void BtnEditerClick();
    void APClick();

    // The settings file of this run: beside the program, the user's own, or
    // the one --settings names.
    static QString SettingsFileName();
    void ReadSettings();
    void WriteSettings();

    // The single text of the status line. It stays until the program writes another: a menu
    // that is hovered does not take it away.
    void SetStatusText(const QString& text);
    QString StatusText() const;
    // The field beside it: how far the running transfer is, at what rate, and for how long
    // still; empty while no transfer runs.
    QString TransferText() const;
    // The language: 0 not chosen yet, 1 French, 2 and more English.
    int Langue() const;
    void SetLangue(int langue);
    // The language rule: the English text when Langue is 2 or more.
    QString Texte(const QString& french, const QString& english) const;

    // --- Serial line ---------------------------------------------------
    // Opens port n, chosen from the menu, and says so in the status line;
    // the buttons follow.
    bool OpenCom(int n);
    // Opens a device and says so in the status line; the buttons follow. A
    // port the operator chose that does not open is also said in a message.
    bool OpenPort(const QString& device, bool chosen);
    void CloseCom();
    // Applies the link's line configuration, then shows it in the line labels.
    void ModifyCom();
    void WriteLineLabels();

    // --- Transfer engine -----------------------------------------------
    void Timer1Timer();
    void BtnAnnulerClick();
    void EnvoyerClick();
    void RecevoirClick();
    // The editor's restart: preambule, then file from byte debut, as any send of this window;
    // its record says where it restarts (point). True once it has started; otherwise said.
    bool EnvoyerReprise(const QString& file, const QByteArray& preambule, int64_t debut,
                        const QString& point);
    // Offers the reception that has ended for saving.
    void FinReception(const TIssue& issue);

    // --- Line settings -------------------------------------------------
    void ISOClick(QObject* Sender);
    void BINClick(QObject* Sender);
    void SpeedButtonIsoClick(QObject* Sender);
    void SpeedButtonBinClick(QObject* Sender);
    void VitesseClick(QObject* Sender);
    void SpeedButton9600Click(QObject* Sender);
    void SpeedButton19200Click(QObject* Sender);
    void COMClick(QObject* Sender);
    // A detected device chosen from the Port menu.
    void PortDetecteClick(QAction* item);
    // Port menu, "Ligne réseau…": asks for a network line and opens it.
    void LigneReseauClick();
    // Flow control menu: hardware, software or none; and the wait for XON.
    void FluxClick(QObject* Sender);
    void AttenteXonClick();
    // Stop bits menu: 1 or 2.
    void BitsStopClick(QObject* Sender);
    void CheckedMenu();
    // Control menu: the line's control, none or one of the profiles; a profile's usual line
    // settings are offered in a question.
    void CommandeClick(const QString& nom);
    // The profile of the line's control, or nullptr when it has none.
    const TProfil* ProfilLigne() const;

    // --- Journal -------------------------------------------------------
    // The journal every transfer of this window is recorded in: Journal= of
    // the settings file's [Journal], else the default SQLite file.
    TJournal& Journal() const { return *TransferJournal; }
    // Options menu, "Historique…": the transfers recorded, in their window.
    void HistoriqueClick();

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
    std::unique_ptr<Ui::TForm1> ui;

    // The window is placed by hand for the usual font: with larger fonts it grows as a whole, its
    // status line with it, so that no caption is cut, as far as its screen's free area goes. It
    // may be made larger; the form grows with it.
    void FitToFont();
    std::unique_ptr<platform::TFormScale> Scale;
    int DrawnStatusHeight = 0;

    void ConnectHandlers();
    // The status line's two fields, permanent ones of the status bar.
    void MakeStatusLine();
    QLabel* PendingLine = nullptr;
    TStatusField* StatusLine = nullptr;
    TStatusField* TransferField = nullptr;
    // At each tick while a transfer runs: its percent (a send), rate and time left.
    void ShowTransferRate();
    void ClearTransferRate();
    TDebit Debit;
    bool DebitEnCours = false;
    // The rate and the time left as last shown, and since when: figures that change at every
    // tick cannot be read, and each change redraws the status bar.
    QString SuiteDebit;
    QElapsedTimer DebitAffiche;
    void ConnectLineSettings();
    void ConnectTransfer();
    void ConnectLanguage();

    QTimer* Timer1 = nullptr;

    // The line signals and time-outs a port gets when it opens by itself.
    void StartLine();
    // Rebuilds the Port menu's detected devices; opens the chosen port if it
    // was missing and its device is there now.
    void ShowDetectedPorts();
    void DetectedPortsChanged();
    void UncheckDetectedPorts();
    void PortLost(const QString& device);
    // The line may be lost while a dialog is open before a transfer: then nothing starts, and
    // the operator reads the line's failure and what did not happen.
    bool LineStillThere(const QString& notDone);
    QAction* DetectedSeparator = nullptr;
    QList<QAction*> DetectedItems;
    // The first activation has opened the port or tried to.
    bool LineStarted = false;

    std::array<QAction*, 10> SpeedItems() const;
    // Changes the line configuration: the line takes it at once between
    // transfers, at the end of a running one.
    void ChangeLigne(const std::function<void(TConfigLigne&)>& change);
    // The port is changed at once, the running transfer's line with it; a
    // line setting still waiting for its end keeps the new port.
    void ChangePort(const std::function<void(TConfigLigne&)>& change);
    // Says, while it lasts, that a line setting waits for the transfer's end.
    void ShowPendingLine();
    // The transfer has ended: the settings that waited are the line's now.
    void LineSettled();
    // Checks the speed's item and shortcut button alone and applies it.
    void ChooseSpeed(int32_t vitesse);

    // --- The line's control (app/ControlMenu.cpp, app/SendCheck.cpp) ------
    void ConnectControlMenu();
    void WriteControlCaptions(bool english);
    void CheckedControl();
    // Checks the program about to be sent against the line's control: true when it may go (no
    // profile, no error, or the operator sends it anyway), with *verification what the check said
    // of it (TIssue::verification). inEditor: asked from the editor, which has the findings a key
    // away, so the question does not offer to open it.
    bool SendChecked(const QString& file, QString* verification = nullptr, bool inEditor = false);
    // What the check said of the program going out, for its record.
    QString VerificationEnvoi;
    QMenu* CommandeMenu = nullptr;
    QAction* CommandeAucune = nullptr;
    QString Commande; // [Com] Commande=: a profile's name, "" for none

    // --- What the link tells ---------------------------------------------
    void ShowProgress(int64_t position, int64_t maximum);
    void ShowCts(bool on);
    void TransferEnded(const TIssue& issue);
    // What the operator learns and is asked once a transfer has ended: its
    // failure, then for a reception where to save it.
    void ReportIssue(const TIssue& issue);

    bool Activated = false;
    // The send that runs is a restart from there (LINE 812, T5): its record says so.
    QString RepriseEnCours;
    // Shows a send that has started, or why it has not; true when it has.
    bool SendStarted(const TDebutEnvoi& debut);

    // --- Journal (app/TransferJournal.cpp) --------------------------------
    void ConnectJournal();
    // Records the transfer that ended; file: where its program is now.
    void RecordTransfer(const TIssue& issue, const QString& file);
    void WriteJournalCaptions(bool english);
    std::unique_ptr<TJournal> TransferJournal;
    QAction* Historique = nullptr;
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
