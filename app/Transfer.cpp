#include "app/MainTarvel.h"

#include "widgets/Messages.h"

#include <QShortcut>
#include <climits>

#include "ui_MainTarvel.h"

void TForm1::ConnectTransfer() {
    connect(ui->Envoyer, &QPushButton::clicked, this, &TForm1::EnvoyerClick);
    connect(ui->Recevoir, &QPushButton::clicked, this, &TForm1::RecevoirClick);
    connect(ui->BtnAnnuler, &QPushButton::clicked, this, &TForm1::BtnAnnulerClick);
    // BtnAnnuler is the window's cancel button: Esc presses it while it is enabled.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (ui->BtnAnnuler->isEnabled())
            ui->BtnAnnuler->click();
    });

    connect(&Link, &TLink::statusText, this, &TForm1::SetStatusText);
    connect(&Link, &TLink::progress, this, &TForm1::ShowProgress);
    connect(&Link, &TLink::ctsSeen, this, &TForm1::ShowCts);
    connect(&Link, &TLink::transferEnded, this, &TForm1::TransferEnded);
    connect(&Link, &TLink::portLost, this, &TForm1::PortLost);
    // The link waits for these answers: they are given before emit returns.
    connect(&Link, &TLink::message, this, &platform::ShowMessage, Qt::DirectConnection);
    connect(&Link, &TLink::saveNameWanted, this, &TForm1::AskSaveName, Qt::DirectConnection);
    connect(&Link, &TLink::overwriteWanted, this, &TForm1::AskOverwrite, Qt::DirectConnection);
}

void TForm1::Timer1Timer() {
    Link.Tick();
}

void TForm1::EnvoyerClick() {
    Link.PosTampon = 0;
    Link.TailleTampon = 0;
    // From here the idle status is " ", even if the dialog is cancelled.
    Link.FinEnvoi = 0;

    OpenDialog.Title = Texte("Selection du fichier à envoyer", "Select the file to send");
    if (!OpenDialog.Execute(this))
        return;
    const QString chosen = OpenDialog.FileName;
    Link.NomFichier = platform::ExtractFileName(chosen);
    platform::RecordChosenFile(OpenDialog, SaveDialog, chosen, platform::Proposal::Unchanged);
    Link.ExtFichier = platform::ExtractFileExt(chosen);
    ui->Label4->setText(chosen);
    Link.Total = 0;

    // Exact, case-sensitive comparisons: ".ISO" leaves the format alone.
    if (Link.ExtFichier == ".iso" || Link.ExtFichier == ".%%")
        ISOClick(ui->Envoyer);
    if (Link.ExtFichier == ".bin")
        BINClick(ui->Envoyer);

    // Opened by its full path: the dialog does not change the current folder.
    const TDebutEnvoi debut = Link.Envoi(chosen);
    if (debut.Resultat == TDebutEnvoi::Issue::Erreur)
        platform::ShowMessage(debut.Message);
    if (debut.Resultat != TDebutEnvoi::Issue::Envoi)
        return;
    ui->BtnAnnuler->setEnabled(true);
    ui->Envoyer->setEnabled(false);
    ui->Recevoir->setEnabled(false);
}

void TForm1::RecevoirClick() {
    ui->Label4->setText(Link.CheminTemp);
    Link.FinEnvoi = 0;
    // The last program received is nowhere else: it is not thrown away unasked.
    if (Link.NonEnregistre &&
        platform::MessageBox(this,
                             Texte("Le dernier programme reçu n'a pas été enregistré ; il est "
                                   "dans %1.\nLe remplacer par une nouvelle réception ?",
                                   "The last program received has not been saved; it is in "
                                   "%1.\nReplace it with a new reception?")
                                 .arg(Link.FichierTemp),
                             "QUESTION", platform::Buttons::YesNo) != platform::Answer::Yes)
        return;
    const QString question = Link.Bits == 7
                                 ? Texte("Fichier au Format I.S.O ", "I.S.O format file")
                                 : Texte("Fichier au format Binaire", "Binary format file");
    if (platform::MessageBox(this, question, "QUESTION", platform::Buttons::YesNo) !=
        platform::Answer::Yes)
        return;
    if (!Link.Reception()) {
        platform::ShowMessage(
            Texte("Erreur ouverture fichier temporaire!", "Error opening the temporary file!"));
        return;
    }
    ui->Label4->setText(Link.FichierTemp);
    ui->BtnAnnuler->setEnabled(true);
    ui->Envoyer->setEnabled(false);
    ui->Recevoir->setEnabled(false);
    if (Link.Bits == 8)
        ui->BtnAnnuler->setText(Texte("&Arrêter", "&Stop"));
}

void TForm1::BtnAnnulerClick() {
    Link.Annuler();
}

void TForm1::FinReception() {
    Link.FinReception();
}

void TForm1::TransferEnded() {
    // Its Alt letter stays, as the language setters give it.
    ui->BtnAnnuler->setText(Texte("&Annuler", "&Cancel"));
    ui->BtnAnnuler->setEnabled(false);
    ui->Envoyer->setEnabled(true);
    ui->Recevoir->setEnabled(true);
}

void TForm1::AskSaveName(QString* fileName) {
    SaveDialog.Title = Texte(" Selection du fichier à enregistrer", " Select the file to record");
    if (Link.Incomplet)
        SaveDialog.Title += Texte(" (programme incomplet)", " (incomplete program)");
    SaveDialog.FileName.clear();
    if (Link.Bits == 7) {
        SaveDialog.FilterIndex = 1;
        SaveDialog.DefaultExt = Filtres.SaveFiltre1.right(3);
    } else if (Link.Bits == 8) {
        SaveDialog.FilterIndex = 2;
        SaveDialog.DefaultExt = Filtres.SaveFiltre2.right(3);
    }
    if (!SaveDialog.Execute(this))
        return;
    *fileName = SaveDialog.FileName;
    // The next send starts in this folder with the received program proposed.
    platform::RecordChosenFile(SaveDialog, OpenDialog, *fileName, platform::Proposal::FileName);
}

void TForm1::AskOverwrite(bool* yes) {
    *yes = platform::MessageBox(this, Texte("Ecraser fichier!", "Overwrite the file!"), "QUESTION",
                                platform::Buttons::YesNo) == platform::Answer::Yes;
}

void TForm1::ShowCts(bool on) {
    // A line that cannot see CTS counts it as on, and says it does not know.
    const bool assumed = Link.EtatModem & platform::ModemCtsAssumed;
    ui->Label6->setText(!on ? "CTS=0" : assumed ? "CTS=?" : "CTS=1");
}

// QProgressBar counts in int; files and receptions may pass 2 GiB, so both
// ends are divided by the same factor to keep the proportion.
void TForm1::ShowProgress(int64_t position, int64_t maximum) {
    const int64_t scale = maximum / INT_MAX + 1;
    ui->ProgressBar->setMaximum(static_cast<int>(maximum / scale));
    ui->ProgressBar->setValue(static_cast<int>(position / scale));
}
