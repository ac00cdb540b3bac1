#include "app/MainTarvel.h"

#include "transfer/Source.h"
#include "widgets/Messages.h"

#include <QFileInfo>
#include <QShortcut>
#include <climits>
#include <utility>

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
    connect(&Ligne, &TLigne::fini, this, &TForm1::TransferEnded);
    connect(&Link, &TLink::portLost, this, &TForm1::PortLost);
}

void TForm1::Timer1Timer() {
    ShowTransferRate();
}

void TForm1::EnvoyerClick() {
    // From here the idle status is " ", even if the dialog is cancelled.
    Link.oublieFinEnvoi();

    OpenDialog.Title = Texte("Selection du fichier à envoyer", "Select the file to send");
    if (!OpenDialog.Execute(this))
        return;
    const QString chosen = OpenDialog.FileName;
    platform::RecordChosenFile(OpenDialog, SaveDialog, chosen, platform::Proposal::Unchanged);
    const QString ExtFichier = platform::ExtractFileExt(chosen);
    ui->Label4->setText(chosen);

    // Exact, case-sensitive comparisons: ".ISO" leaves the format alone.
    if (ExtFichier == ".iso" || ExtFichier == ".%%")
        ISOClick(ui->Envoyer);
    if (ExtFichier == ".bin")
        BINClick(ui->Envoyer);
    QString verification;
    if (!SendChecked(chosen, &verification))
        return;
    if (!LineStillThere(Texte("rien n'a été envoyé", "nothing was sent")))
        return;

    // Opened by its full path: the dialog does not change the current folder.
    VerificationEnvoi = verification;
    if (!SendStarted(Ligne.Envoyer(chosen)))
        VerificationEnvoi.clear();
}

bool TForm1::EnvoyerReprise(const QString& file, const QByteArray& preambule, int64_t debut,
                            const QString& point) {
    Link.oublieFinEnvoi();
    // The line is another transfer's (a reception armed) until it ends.
    if (!ui->Envoyer->isEnabled()) {
        platform::ShowMessage(Texte("Un transfert est en cours : rien n'a été envoyé.",
                                    "A transfer is running: nothing was sent."));
        return false;
    }
    ui->Label4->setText(file);
    QString verification;
    if (!SendChecked(file, &verification, true) ||
        !LineStillThere(Texte("rien n'a été envoyé", "nothing was sent")))
        return false;
    RepriseEnCours = point;
    VerificationEnvoi = verification;
    if (SendStarted(Ligne.Envoyer(TSource::Reprise(file, preambule, debut))))
        return true;
    RepriseEnCours.clear();
    VerificationEnvoi.clear();
    return false;
}

bool TForm1::SendStarted(const TDebutEnvoi& debut) {
    if (debut.Resultat == TDebutEnvoi::Issue::Erreur)
        platform::ShowMessage(debut.Message);
    if (debut.Resultat != TDebutEnvoi::Issue::Envoi)
        return false;
    ui->BtnAnnuler->setEnabled(true);
    ui->Envoyer->setEnabled(false);
    ui->Recevoir->setEnabled(false);
    return true;
}

void TForm1::RecevoirClick() {
    ui->Label4->setText(Link.cheminTemp());
    Link.oublieFinEnvoi();
    // The last program received is nowhere else: it is not thrown away unasked.
    if (Link.nonEnregistre() &&
        platform::MessageBox(this,
                             Texte("Le dernier programme reçu n'a pas été enregistré ; il est "
                                   "dans %1.\nLe remplacer par une nouvelle réception ?",
                                   "The last program received has not been saved; it is in "
                                   "%1.\nReplace it with a new reception?")
                                 .arg(Link.fichierTemp()),
                             "QUESTION", platform::Buttons::YesNo) != platform::Answer::Yes)
        return;
    const QString question = Link.config().iso()
                                 ? Texte("Fichier au Format I.S.O ", "I.S.O format file")
                                 : Texte("Fichier au format Binaire", "Binary format file");
    if (platform::MessageBox(this, question, "QUESTION", platform::Buttons::YesNo) !=
        platform::Answer::Yes)
        return;
    if (!LineStillThere(Texte("la réception n'a pas été armée", "the reception was not armed")))
        return;
    if (!Ligne.Recevoir()) {
        platform::ShowMessage(
            Texte("Erreur ouverture fichier temporaire!", "Error opening the temporary file!"));
        return;
    }
    ui->Label4->setText(Link.fichierTemp());
    ui->BtnAnnuler->setEnabled(true);
    ui->Envoyer->setEnabled(false);
    ui->Recevoir->setEnabled(false);
    if (!Link.config().iso())
        ui->BtnAnnuler->setText(Texte("&Arrêter", "&Stop"));
}

// A binary program has no end mark: "Stop" is the normal end of its
// reception. Anything else is a cancel.
void TForm1::BtnAnnulerClick() {
    if (Link.etat() == TLink::Etat::Reception && !Link.config().iso())
        Link.Terminer();
    else
        Link.Annuler();
}

void TForm1::TransferEnded(const TIssue& issue) {
    // A reception is recorded once its program is where it stays.
    if (issue.sens == TIssue::Sens::Envoi) {
        TIssue sent = issue;
        sent.verification = std::exchange(VerificationEnvoi, QString());
        sent.reprise = std::exchange(RepriseEnCours, QString());
        RecordTransfer(sent, issue.fichier);
    }
    LineSettled();
    // Its Alt letter stays, as the language setters give it.
    ui->BtnAnnuler->setText(Texte("&Annuler", "&Cancel"));
    ui->BtnAnnuler->setEnabled(false);
    ui->Envoyer->setEnabled(true);
    ui->Recevoir->setEnabled(true);
    // The link is idle with RTS low before anything is shown or asked.
    QMetaObject::invokeMethod(
        this, [this, issue] { ReportIssue(issue); }, Qt::QueuedConnection);
}

void TForm1::ReportIssue(const TIssue& issue) {
    // The operator who cancelled knows it; any other failure is said, and so
    // is a punch that ended a send: no reception is armed here to take it.
    if (const int64_t punched = issue.sens == TIssue::Sens::Envoi ? Link.OubliePoincon() : 0)
        platform::ShowMessage(issue.raison + '\n' +
                              Texte("Les %1 octets perforés sont perdus : aucune réception "
                                    "n'était armée",
                                    "The %1 bytes punched are dropped: no reception was armed")
                                  .arg(punched));
    else if (!issue.fait() && issue.resultat != TIssue::Resultat::Annule)
        platform::ShowMessage(issue.raison);
    if (issue.sens != TIssue::Sens::Reception)
        return;
    // A lost line has said how much came: "empty" would be no news after it.
    if (!(issue.resultat == TIssue::Resultat::LignePerdue && issue.faits <= 0))
        FinReception(issue);
    // Saved, it is in the file chosen; otherwise it stays in the temporary file.
    RecordTransfer(issue,
                   issue.faits > 0 && !Link.nonEnregistre() ? SaveDialog.FileName : issue.fichier);
}

void TForm1::FinReception(const TIssue& issue) {
    if (issue.faits <= 0) {
        platform::ShowMessage(Texte(" Fichier vide !", " File empty !"));
        return;
    }
    SaveDialog.Title = Texte(" Selection du fichier à enregistrer", " Select the file to record");
    if (Link.incomplet())
        SaveDialog.Title += Texte(" (programme incomplet)", " (incomplete program)");
    SaveDialog.FileName.clear();
    if (Link.config().iso()) {
        SaveDialog.FilterIndex = 1;
        SaveDialog.DefaultExt = Filtres.SaveFiltre1.right(3);
    } else {
        SaveDialog.FilterIndex = 2;
        SaveDialog.DefaultExt = Filtres.SaveFiltre2.right(3);
    }
    // Not chosen: the program stays in the temporary file until the next reception.
    if (!SaveDialog.Execute(this)) {
        Link.Conserver();
        return;
    }
    const QString chosen = SaveDialog.FileName;
    // The next send starts in this folder with the received program proposed.
    platform::RecordChosenFile(SaveDialog, OpenDialog, chosen, platform::Proposal::FileName);
    const bool write =
        !QFileInfo::exists(chosen) ||
        platform::MessageBox(this, Texte("Ecraser fichier!", "Overwrite the file!"), "QUESTION",
                             platform::Buttons::YesNo) == platform::Answer::Yes;
    const QString error = Link.Enregistrer(chosen, write);
    if (!error.isEmpty())
        platform::ShowMessage(error);
}

void TForm1::ShowCts(bool on) {
    // A line that cannot see CTS counts it as on, and says it does not know.
    const bool assumed = Link.ctsSuppose();
    ui->Label6->setText(!on ? "CTS=0" : assumed ? "CTS=?" : "CTS=1");
}

// QProgressBar counts in int; files and receptions may pass 2 GiB, so both
// ends are divided by the same factor to keep the proportion.
void TForm1::ShowProgress(int64_t position, int64_t maximum) {
    const int64_t scale = maximum / INT_MAX + 1;
    ui->ProgressBar->setMaximum(static_cast<int>(maximum / scale));
    ui->ProgressBar->setValue(static_cast<int>(position / scale));
}
