#include "app/MainTarvel.h"

#include "app/History.h"
#include "editor/Editeur.h"
#include "journal/Journal.h"
#include "journal/LiveRow.h"
#include "lang/Captions.h"
#include "transfer/Envois.h"
#include "transfer/SettingsLocation.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <array>

#include "ui_MainTarvel.h"

// The journal is the settings file's Journal= in [Journal] (an SQLite file or
// a shop's PostgreSQL URL), else the user's own SQLite file. It is written off
// this thread: a record costs the transfer nothing.
void TForm1::ConnectJournal() {
    const QString where = ReadSettingsFile().ReadString("Journal", "Journal", QString()).trimmed();
    TransferJournal = std::make_unique<TJournal>(where, false);
    // What a send gives the machine is kept beside the journal that names it.
    Ligne.link().setDossierEnvois(TEnvois::DossierUtilisateur());
    connect(&Ligne, &TLigne::etatChange, TransferJournal.get(),
            [this](const TEtatDirect& etat) { TransferJournal->setState(EtatMachine(etat)); });

    // Said once in the status line, which the next tick may rewrite: the
    // status bar keeps a note while it lasts.
    auto* note = new QLabel(ui->StatusBar);
    note->setObjectName("JournalIndisponible");
    note->setStyleSheet("color: red;");
    note->hide();
    ui->StatusBar->addPermanentWidget(note);
    connect(TransferJournal.get(), &TJournal::unavailable, this, [this, note](const QString& why) {
        SetStatusText(
            Texte("Journal des transferts indisponible : %1", "Transfer journal unavailable: %1")
                .arg(why.simplified()));
        note->setText(Texte("Journal indisponible", "Journal unavailable"));
        note->setToolTip(Texte("%1\nLes transferts attendent dans %2 qu'il revienne.",
                               "%1\nThe transfers wait in %2 until it is back.")
                             .arg(why, TransferJournal->spoolPath()));
        note->show();
    });
    connect(TransferJournal.get(), &TJournal::available, this, [this, note] {
        SetStatusText(Texte("Journal des transferts de nouveau écrit",
                            "The transfer journal is written again"));
        note->hide();
    });

    // Beside the preferences, from here: the form is not this item's.
    Historique = new QAction(QString::fromUtf8("&Historique…"), this);
    Historique->setObjectName("Historique");
    ui->Options->addAction(Historique);
    connect(Historique, &QAction::triggered, this, &TForm1::HistoriqueClick);
}

void TForm1::WriteJournalCaptions(bool english) {
    const std::array<TCaption, 1> captions = {{
        {Historique, "text", "&Historique…", "&History…"},
    }};
    WriteCaptions(captions, english);
}

void TForm1::HistoriqueClick() {
    // A double click edits the file as the Edit button does, in the editor
    // window that is always there.
    THistory history(
        TLangue([this] { return Langue(); }), *TransferJournal,
        [](const QString& file) { MainForm->ShowModal(file); }, this);
    history.ShowModal();
}

void TForm1::RecordTransfer(const TIssue& issue, const QString& file) {
    TRecord record = RecordOf(issue);
    record.file = file;
    TransferJournal->record(record);
}
