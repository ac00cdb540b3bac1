/*
 * Lists the journal's transfers, filtered by machine and direction, and lets the user open,
 * compare, accept, reject or lock what was received. A refresh reads the records first, then the
 * reviews and locks, both away from the window's thread, and Lu puts the result into the model.
 * The counter Lecture tells the latest refresh from those it overtook. The table shows Proxy,
 * which sorts and filters Model, so a table row must be mapped back before its record is taken.
 * Accepting, rejecting and locking give a TAcceptation, which Compte puts into words, and the list
 * is then read again.
 */
#include "app/History.h"

#include "app/CompareDialog.h"
#include "app/HistoryModel.h"
#include "journal/Journal.h"
#include "journal/Review.h"
#include "lang/Captions.h"
#include "platform/IniFile.h"
#include "review/Acceptation.h"
#include "service/ServiceSettings.h"
#include "widgets/FileDialog.h"
#include "widgets/Messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QThreadPool>
#include <array>
#include <utility>

#include "ui_History.h"

namespace {

// The directions the filter offers, after "all": the journal's words.
const std::array<const char*, 4> kDirections = {"send", "receive", "request", "answer"};

// Where an installed service reads its settings: /etc under /usr, else the
// prefix's etc.
QString InstalledSettingsFolder() {
    // A program in /usr/local/bin has the prefix /usr/local and reads under /usr/local/etc; one in
    // /usr/bin reads under /etc. cleanPath folds "/usr/bin/.." into "/usr", without which the
    // comparison below would not match.
    const QString prefix = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/..");
    return (prefix == "/usr" ? QString("/etc") : prefix + "/etc") + "/tarvelon";
}

// Reads the reviews waiting and the locks of the journal where on the pool's
// thread, as the journal reads its history there: a database that does not
// answer holds up neither the window nor the line. done is called on the
// caller's thread while context lives.
void RevuesAilleurs(const QString& where, QObject* context,
                    std::function<void(THistory::TRevues)> done) {
    // The relay is created on the caller's thread, so a call queued to it runs there. The context
    // cannot serve for this, as it may be destroyed while the pool's thread is still reading.
    auto* relay = new QObject;
    QPointer<QObject> alive(context);
    QThreadPool::globalInstance()->start([where, relay, alive, done = std::move(done)]() mutable {
        THistory::TRevues revues;
        {
            // Its connection is this thread's, closed when it goes.
            TRevue revue(where, TRevue::LoginName(), TRevue::HostName());
            // Only the ids are kept, in a set, which is enough to tell whether a record waits.
            for (const TWaiting& reception : revue.waiting(QString(), &revues.error))
                revues.waiting.insert(reception.id);
            // The locks are read only after the reviews came without error, so the first error is
            // the one reported.
            if (revues.error.isEmpty())
                revues.locks = revue.locks(&revues.error);
        }
        QMetaObject::invokeMethod(
            relay,
            [relay, alive, done = std::move(done), revues = std::move(revues)]() mutable {
                // The pointer is tested on the caller's thread, just before the call. If the
                // window has gone the result is dropped, and the relay deletes itself in both
                // cases.
                if (alive)
                    done(std::move(revues));
                relay->deleteLater();
            },
            Qt::QueuedConnection);
    });
}

// Written in the time zone of this desktop, whatever zone the value carries.
QString LocalTime(const QDateTime& time) {
    return time.toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
}

// The Programs folder the settings file names, "" when it names none.
QString ProgramsIn(const QString& settings) {
    if (settings.isEmpty())
        return QString();
    const platform::TIniFile ini(settings);
    // The key itself is looked at first, so the full reading of the settings is made only for a
    // file that names a folder.
    if (ini.ReadString("Service", "Programs", QString()).isEmpty())
        return QString();
    return LireReglagesService(ini, settings).Reglages.Programmes;
}

} // namespace

// Builds the window empty; the journal is not read before ShowModal or a refresh. The model, the
// proxy and the table are linked before the connections, because the selection model watched below
// comes with setModel.
THistory::THistory(TLangue langue, const TJournal& journal,
                   std::function<void(const QString&)> edit, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::THistory>()), Langue(std::move(langue)),
      Journal(journal), Edit(std::move(edit)), DossierReglages(InstalledSettingsFolder()) {
    ui->setupUi(this);
    // Sizeable, with a maximise box: a journal is read better wide.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    Model = new THistoryModel(Langue, this);
    Proxy = new THistoryProxy(this);
    Proxy->setSourceModel(Model);
    ui->Table->setModel(Proxy);
    ui->Table->sortByColumn(THistoryModel::Fin, Qt::DescendingOrder);
    ui->Erreur->hide();

    // The first entry of each box stands for no filter: its data is empty, and Retranslate writes
    // its text. The other directions carry the journal's own word as data, so a change of language
    // does not touch the filter.
    ui->Machine->addItem(QString(), QString());
    ui->Sens->addItem(QString(), QString());
    for (const char* direction : kDirections)
        ui->Sens->addItem(QString(), QString::fromLatin1(direction));

    // Connected after the first entries are in, because adding an item to an empty box already
    // changes its current index.
    connect(ui->Machine, &QComboBox::currentIndexChanged, this, &THistory::FiltreChange);
    connect(ui->Sens, &QComboBox::currentIndexChanged, this, &THistory::FiltreChange);
    connect(ui->BtnActualiser, &QPushButton::clicked, this, &THistory::BtnActualiserClick);
    connect(ui->BtnFermer, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->BtnComparer, &QPushButton::clicked, this, &THistory::BtnComparerClick);
    connect(ui->BtnAccepter, &QPushButton::clicked, this, &THistory::BtnAccepterClick);
    connect(ui->BtnRefuser, &QPushButton::clicked, this, &THistory::BtnRefuserClick);
    connect(ui->BtnVerrouiller, &QPushButton::clicked, this, &THistory::BtnVerrouillerClick);
    connect(ui->Table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &THistory::MajBoutons);
    // A reset clears the current row without emitting currentRowChanged, so the buttons have to
    // follow the model's signals as well.
    connect(Proxy, &QAbstractItemModel::modelReset, this, &THistory::MajBoutons);
    connect(Proxy, &QAbstractItemModel::layoutChanged, this, &THistory::MajBoutons);
    connect(ui->Table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { EditerLigne(index.row()); });
    // Enter on a row opens it too, rather than closing the window.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // The shortcut acts only while the table itself has the focus, so Enter on a button still
        // presses that button.
        auto* enter =
            new QShortcut(QKeySequence(key), ui->Table, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, [this] {
            if (ui->Table->currentIndex().isValid())
                EditerLigne(ui->Table->currentIndex().row());
        });
    }
    Retranslate();
}

THistory::~THistory() = default;

// The refresh only starts the reading; the rows arrive while exec runs. The window therefore gets
// a first size now and a second after the first reading. The connection serves once, so a later
// refresh does not undo a size the user has chosen.
int THistory::ShowModal() {
    Retranslate();
    BtnActualiserClick();
    FitScreen();
    // Fitted again to the rows once they are read.
    connect(this, &THistory::JournalLu, this, &THistory::FitScreen, Qt::SingleShotConnection);
    return exec();
}

void THistory::Retranslate() {
    const std::array<TCaption, 8> captions = {{
        {this, "windowTitle", "Historique des transferts", "Transfer history"},
        {ui->BtnComparer, "text", "&Comparer…", "C&ompare…"},
        {ui->BtnAccepter, "text", "Acc&epter dans Programs", "Acc&ept into Programs"},
        {ui->BtnRefuser, "text", "&Refuser", "Re&ject"},
        {ui->LabelMachine, "text", "&Machine :", "&Machine:"},
        {ui->LabelSens, "text", "&Sens :", "&Direction:"},
        {ui->BtnActualiser, "text", "&Actualiser", "&Refresh"},
        {ui->BtnFermer, "text", "&Fermer", "&Close"},
    }};
    WriteCaptions(captions, Langue.Anglais());
    // Only the text of entry 0 changes, not its data, so the chosen filter survives. Machine names
    // are the same in both languages.
    ui->Machine->setItemText(0, Langue.Texte("(toutes)", "(all)"));
    ui->Sens->setItemText(0, Langue.Texte("(tous)", "(all)"));
    for (int i = 1; i < ui->Sens->count(); ++i)
        ui->Sens->setItemText(i, Model->SensDe(ui->Sens->itemData(i).toString()));
    Model->Retranslate();
    ShowCount();
    MajBoutons();
}

void THistory::BtnActualiserClick() {
    THistoryFilter filter;
    filter.limit = kMostShown;
    // Each refresh takes the next number and its answers are compared with the latest. If refresh
    // 4 answers after refresh 5 was started, its records are dropped, whichever of the two ends
    // first.
    const int lecture = ++Lecture;
    ShowCount();
    Journal.historyElsewhere(
        filter, this, [this, lecture](QList<TRecord> records, const QString& error) {
            if (lecture != Lecture)
                return;
            // A journal that is not there yet has no reviews: opening it
            // to read them would make it.
            if (!error.isEmpty() || !Journal.exists()) {
                Lu(std::move(records), error, {});
                return;
            }
            // Second step, with the records carried along until the reviews arrive. The number is
            // tested again there, since another refresh may have begun in between.
            RevuesAilleurs(Journal.where(), this,
                           [this, lecture, records = std::move(records)](TRevues revues) mutable {
                               if (lecture == Lecture)
                                   Lu(std::move(records), QString(), revues);
                           });
        });
}

// Fills the window from one finished reading, on success and on failure alike. The records must be
// in the model before MontrerRevues and FillMachines, which both go through them. The filter comes
// next, and the signal last, so that whoever waits for it finds the rows in place.
void THistory::Lu(QList<TRecord> records, const QString& error, const TRevues& revues) {
    // Marks this reading as shown before ShowCount is reached through FiltreChange, so that it
    // gives the count again.
    Montree = Lecture;
    QString shown =
        error.isEmpty()
            ? QString()
            : Langue.Texte("Le journal ne peut être lu : %1", "The journal cannot be read: %1")
                  .arg(error);
    // This replaces no journal error: the reviews are read only when the history came without one.
    if (!revues.error.isEmpty())
        shown =
            Langue.Texte("Les revues ne peuvent être lues : %1", "The reviews cannot be read: %1")
                .arg(revues.error);
    // An empty text hides the line, so an error from an earlier refresh goes once a reading
    // succeeds.
    ui->Erreur->setText(shown);
    ui->Erreur->setVisible(!shown.isEmpty());
    Model->setRecords(std::move(records));
    MontrerRevues(revues);
    FillMachines();
    FiltreChange();
    emit JournalLu();
}

// The machines of the records read, in order; the one chosen stays chosen
// while it has records.
void THistory::FillMachines() {
    // Taken before the entries are removed, since removing them changes the current one.
    const QString chosen = ui->Machine->currentData().toString();
    QSet<QString> seen;
    QStringList machines;
    for (const TRecord& record : Model->records())
        if (!seen.contains(record.machine)) {
            seen.insert(record.machine);
            machines << record.machine;
        }
    machines.sort(Qt::CaseInsensitive);
    // Without the blocker, emptying and refilling the box could run FiltreChange at each step. Lu
    // calls it once afterwards.
    const QSignalBlocker blocker(ui->Machine);
    // Entry 0, for all machines, stays in place.
    while (ui->Machine->count() > 1)
        ui->Machine->removeItem(1);
    for (const QString& machine : machines)
        ui->Machine->addItem(machine, machine);
    // findData gives -1 when the chosen machine has no more records, and max turns that into entry
    // 0, all machines.
    ui->Machine->setCurrentIndex(std::max(0, ui->Machine->findData(chosen)));
}

void THistory::FiltreChange() {
    // The filters take the entries' data rather than their text, which depends on the language.
    Proxy->setMachine(ui->Machine->currentData().toString());
    Proxy->setDirection(ui->Sens->currentData().toString());
    ShowCount();
}

void THistory::ShowCount() {
    if (Lisant()) {
        ui->Nombre->setText(Langue.Texte("Lecture du journal…", "Reading the journal…"));
        return;
    }
    // Proxy counts the rows that pass the filter, Model those read from the journal. The count
    // shown is the first, while the note on the limit below depends on the second: 12 rows shown
    // may come from a reading that reached the limit.
    const int shown = Proxy->rowCount();
    QString count = shown == 1 ? Langue.Texte("1 transfert", "1 transfer")
                               : Langue.Texte("%1 transferts", "%1 transfers").arg(shown);
    if (Model->rowCount() >= kMostShown)
        count += Langue.Texte(" (parmi les %1 derniers)", " (of the latest %1)").arg(kMostShown);
    ui->Nombre->setText(count);
}

// The row is the table's, in its current order and filter, so it has to be mapped to the model
// first. The file is checked at the moment of opening, because it may have been moved or removed
// since the journal was read.
void THistory::EditerLigne(int row) {
    const QModelIndex source = Proxy->mapToSource(Proxy->index(row, 0));
    if (!source.isValid())
        return;
    const QString file = Model->record(source.row()).file;
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        platform::ShowMessage(
            Langue.Texte("Le fichier %1 n'existe plus.", "The file %1 is no longer there.")
                .arg(file));
        return;
    }
    Edit(file);
}

// Null when no row is current. The pointer leads into the model's own records, which a refresh
// replaces, so a caller that opens a dialog before using it again must copy the record first.
const TRecord* THistory::Selection() const {
    const QModelIndex source = Proxy->mapToSource(ui->Table->currentIndex());
    return source.isValid() ? &Model->record(source.row()) : nullptr;
}

void THistory::MajBoutons() {
    const TRecord* record = Selection();
    // This is false when no row is selected, so the tests below reach the record only when there
    // is one.
    const bool reception = record && record->direction == "receive";
    // Comparing needs a version sent to compare with, and accepting or rejecting a review still
    // open. Locking is offered for a reception whatever its review, and its caption says which way
    // the click will go.
    ui->BtnComparer->setEnabled(reception && !record->comparedWith.isEmpty());
    const bool waiting = reception && Model->waiting(*record);
    ui->BtnAccepter->setEnabled(waiting);
    ui->BtnRefuser->setEnabled(waiting);
    ui->BtnVerrouiller->setEnabled(reception);
    ui->BtnVerrouiller->setText(reception && Model->lockOf(*record)
                                    ? Langue.Texte("&Déverrouiller", "&Unlock")
                                    : Langue.Texte("&Verrouiller", "&Lock"));
}

// The model needs the Programs folders to find the master a lock stands on, so with no lock no
// settings are read. The folder is looked up once per machine, not once per record, and with ask
// false, so that filling the list opens no file dialog.
void THistory::MontrerRevues(const TRevues& revues) {
    QHash<QString, QString> programs;
    if (!revues.locks.isEmpty())
        for (const TRecord& record : Model->records())
            if (!programs.contains(record.machine))
                programs.insert(record.machine, ProgramsIn(ReglagesDe(record.machine, false)));
    // The function holds its own copy of the folders and so does not depend on this call's
    // variables. A machine without known settings gives an empty folder.
    Model->setRevues(revues.waiting, revues.locks, [programs](const TRecord& record) {
        return MasterDe(programs.value(record.machine), record);
    });
}

// Tries the installed service's file, then the one chosen earlier in this window, then asks if ask
// allows it. An empty answer means that none is known or that the user cancelled, and callers stop
// there.
QString THistory::ReglagesDe(const QString& machine, bool ask) {
    const QString installed = QDir(DossierReglages).filePath(machine + ".INI");
    if (QFileInfo(installed).isFile())
        return installed;
    // With ask false this returns even an empty choice, and so ends the search before the dialog.
    if (const QString chosen = Reglages.value(machine); !chosen.isEmpty() || !ask)
        return chosen;
    platform::TOpenDialog dialog;
    dialog.Title =
        Langue.Texte("Réglages du service de %1", "Settings of %1's service").arg(machine);
    dialog.Filter = Langue.Texte("Réglages (*.INI)|*.INI;*.ini|Tous les fichiers|*",
                                 "Settings (*.INI)|*.INI;*.ini|All files|*");
    dialog.FileName = machine + ".INI";
    if (!dialog.Execute(this))
        return QString();
    // Kept for the life of the window, so the same machine is not asked about again unless Oublier
    // removes it.
    Reglages.insert(machine, dialog.FileName);
    return dialog.FileName;
}

void THistory::Oublier(const QString& machine, const TAcceptation& result) {
    using Genre = TAcceptation::Genre;
    // Settings chosen by mistake are asked again next time.
    if (result.genre == Genre::PasDeService || result.genre == Genre::ReglagesFaux ||
        result.genre == Genre::AutreMachine)
        Reglages.remove(machine);
}

// Puts a result into words. What erreur holds depends on the kind: the journal for Absente, the
// settings file for PasDeService, the reason for Echec, and a whole sentence for ReglagesFaux. An
// empty string comes back for a lock made or removed, so that caller must word it itself.
QString THistory::Compte(const TAcceptation& result) const {
    using Genre = TAcceptation::Genre;
    const TRecord& record = result.reception;
    const auto byWhom = [&](const QString& user, const QString& host, const QDateTime& when) {
        return Langue.Texte("par %1 sur %2 le %3", "by %1 on %2 at %3")
            .arg(user, host, LocalTime(when));
    };
    switch (result.genre) {
    case Genre::Fait:
        if (result.revue.action == "reject")
            return Langue
                .Texte("Le transfert %1 est refusé : Programs reste tel quel.",
                       "Transfer %1 rejected: Programs left as it was.")
                .arg(record.id);
        // An empty backup means that nothing was replaced, hence the two wordings.
        if (result.revue.action == "accept")
            return result.revue.backup.isEmpty()
                       ? Langue
                             .Texte("%1 est accepté dans Programs sous %2 (il n'y avait pas "
                                    "de master).",
                                    "%1 accepted into Programs as %2 (there was no master).")
                             .arg(record.program, result.master)
                       : Langue
                             .Texte("%1 est accepté dans Programs sous %2 ; le master "
                                    "remplacé est gardé sous %3.",
                                    "%1 accepted into Programs as %2; the master it replaces "
                                    "kept as %3.")
                             .arg(record.program, result.master, result.revue.backup);
        // A lock made or removed, which its caller says.
        return QString();
    case Genre::Verrouille:
        return Langue
            .Texte("%1 est verrouillé %2 : il n'est pas remplacé.",
                   "%1 is locked %2: not replaced.")
            .arg(result.master,
                 byWhom(result.verrou.user, result.verrou.host, result.verrou.since));
    case Genre::NonVerrouille:
        return Langue.Texte("%1 n'est pas verrouillé.", "%1 is not locked.").arg(result.master);
    // Here revue is the review made earlier, so the name, host and time are those of whoever
    // decided first. The values go in through one arg call, so a percent sign in a name is not
    // taken for a marker.
    case Genre::DejaRevue:
        return (result.revue.action == "accept"
                    ? Langue
                          .Texte("Le transfert %1 a déjà été accepté sous %2 %3.",
                                 "Transfer %1 was already accepted as %2 %3.")
                          .arg(QString::number(record.id), result.revue.name,
                               byWhom(result.revue.user, result.revue.host, result.revue.at))
                    : Langue
                          .Texte("Le transfert %1 a déjà été refusé %2.",
                                 "Transfer %1 was already rejected %2.")
                          .arg(QString::number(record.id),
                               byWhom(result.revue.user, result.revue.host, result.revue.at)));
    case Genre::Absente:
        return Langue
            .Texte("Le journal %1 n'a pas de transfert %2.", "The journal %1 has no transfer %2.")
            .arg(result.erreur)
            .arg(record.id);
    case Genre::JournalIlisible:
    case Genre::Echec:
        return Langue
            .Texte("Le journal n'a pas pu être écrit : %1", "The journal could not be written: %1")
            .arg(result.erreur);
    case Genre::PasUneReception:
        return Langue.Texte("Seule une réception s'accepte ou se refuse.",
                            "Only a reception is accepted or rejected.");
    case Genre::PasDeService:
        return Langue
            .Texte("%1 ne nomme aucun dossier Programs ([Service] Programs=) : ce "
                   "n'est pas le fichier de réglages d'un service.",
                   "%1 names no Programs folder ([Service] Programs=): it is no "
                   "service's settings file.")
            .arg(result.erreur);
    case Genre::ReglagesFaux:
        return result.erreur;
    case Genre::AutreMachine:
        return Langue
            .Texte("Ce programme vient de %1, mais ces réglages sont ceux de %2.",
                   "This program came from %1, but these settings are %2's.")
            .arg(record.machine, result.machine);
    // The master's path may be empty here; the name that was asked for is then shown instead.
    case Genre::NomRefuse:
    case Genre::PasUnFichier:
        return Langue
            .Texte("%1 n'est pas un fichier ordinaire de Programs : refusé.",
                   "%1 is no plain file in Programs: refused.")
            .arg(result.master.isEmpty() ? result.nom : result.master);
    case Genre::RecuPerdu:
        return Langue
            .Texte("Le programme reçu n'est plus dans %1 ni ses sauvegardes.",
                   "The program received is no longer in %1 or its backups.")
            .arg(record.file);
    }
    return result.erreur;
}

// The order is: settings, confirmation, acceptance, message, refresh. Leaving at either of the
// first two steps changes nothing in the journal or in Programs.
void THistory::BtnAccepterClick() {
    const TRecord* selected = Selection();
    if (!selected || !Model->waiting(*selected))
        return;
    // A copy, because the dialogs below let events run: a refresh that ends meanwhile replaces the
    // model's records and would leave the pointer dangling.
    const TRecord record = *selected;
    const QString settings = ReglagesDe(record.machine, true);
    if (settings.isEmpty())
        return;
    // Used only in the question, which falls back on the received file's name when it is empty.
    // Accepter gets the settings and the record's id, not this path.
    const QString master = MasterDe(ProgramsIn(settings), record);
    QMessageBox confirm(QMessageBox::Question,
                        Langue.Texte("Accepter dans Programs", "Accept into Programs"),
                        Langue
                            .Texte("Remplacer le master %1 de %2 par le programme reçu le %3 ?",
                                   "Replace %2's master %1 with the program received at %3?")
                            .arg(master.isEmpty() ? QFileInfo(record.file).fileName() : master,
                                 record.machine, LocalTime(record.end)),
                        QMessageBox::Yes | QMessageBox::No, this);
    confirm.setObjectName("ConfirmerAccepter");
    // Enter alone therefore does not replace a master.
    confirm.setDefaultButton(QMessageBox::No);
    if (confirm.exec() != QMessageBox::Yes)
        return;
    const TAcceptation result = Accepter(Journal.where(), platform::TIniFile(settings), record.id,
                                         QString(), TRevue::LoginName(), TRevue::HostName());
    Oublier(record.machine, result);
    platform::ShowMessage(Compte(result));
    // Read again after a failure too, as the refusal may come from a review made elsewhere since
    // the list was read.
    BtnActualiserClick();
}

// Rejecting leaves Programs as it is, so no settings file is needed and none is asked for. The
// record is used before the message box lets events run, so no copy is taken.
void THistory::BtnRefuserClick() {
    const TRecord* selected = Selection();
    if (!selected || !Model->waiting(*selected))
        return;
    const TAcceptation result =
        Refuser(Journal.where(), selected->id, TRevue::LoginName(), TRevue::HostName());
    platform::ShowMessage(Compte(result));
    BtnActualiserClick();
}

void THistory::BtnVerrouillerClick() {
    const TRecord* selected = Selection();
    if (!selected || selected->direction != "receive")
        return;
    // Copied for the same reason as in BtnAccepterClick: the settings dialog lets events run.
    const TRecord record = *selected;
    // The direction comes from the locks as last read, the same source as the button's caption. If
    // someone else has changed the lock since, Compte has wordings for a master already locked and
    // for one not locked.
    const bool locking = !Model->lockOf(record);
    const QString settings = ReglagesDe(record.machine, true);
    if (settings.isEmpty())
        return;
    // A lock names no reception: the settings are checked to be this
    // machine's here, lest another machine's master be locked.
    const platform::TIniFile ini(settings);
    // The machine is compared only when the file names a Programs folder. A file without one goes
    // on to Verrouiller, and PasDeService is the kind that describes it.
    if (!ini.ReadString("Service", "Programs", QString()).isEmpty()) {
        // Filled by hand so that this refusal passes through the same Oublier and Compte as the
        // others. The kind, the machine and the reception are what Compte reads for AutreMachine.
        TAcceptation other;
        other.machine = LireReglagesService(ini, settings).Reglages.Machine;
        if (other.machine != record.machine) {
            other.genre = TAcceptation::Genre::AutreMachine;
            other.reception = record;
            Oublier(record.machine, other);
            platform::ShowMessage(Compte(other));
            return;
        }
    }
    const TAcceptation result = Verrouiller(Journal.where(), ini, QFileInfo(record.file).fileName(),
                                            locking, TRevue::LoginName(), TRevue::HostName());
    Oublier(record.machine, result);
    // Compte gives no text for a lock made or removed, so success is worded here according to the
    // direction.
    if (result.genre != TAcceptation::Genre::Fait)
        platform::ShowMessage(Compte(result));
    else if (locking)
        platform::ShowMessage(Langue
                                  .Texte("%1 est verrouillé : aucune acceptation ne le remplace "
                                         "avant qu'il soit déverrouillé.",
                                         "%1 locked: no accept replaces it until it is unlocked.")
                                  .arg(result.master));
    else
        platform::ShowMessage(
            Langue.Texte("%1 est déverrouillé.", "%1 unlocked.").arg(result.master));
    BtnActualiserClick();
}

// Comparing changes nothing in the journal, so no refresh follows. The dialog takes what it needs
// from the record while it is constructed, before exec lets events run.
void THistory::BtnComparerClick() {
    const TRecord* record = Selection();
    if (!record || record->comparedWith.isEmpty())
        return;
    TCompareDialog dialog(Langue, *record, this);
    dialog.exec();
}

// Sizes the window to its columns and centres it. It needs the rows in place to measure them,
// which is why ShowModal runs it again after the first reading.
void THistory::FitScreen() {
    const QScreen* screen = this->screen();
    // Without a screen, a plain 1024 by 768 area keeps the sums below meaningful.
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QHeaderView* header = ui->Table->horizontalHeader();
    // This sets the columns to their content first; the path column is cut back afterwards. On a
    // free width of 1920 it gets at most 640.
    ui->Table->resizeColumnsToContents();
    // A long path takes at most a third of the screen; its tooltip has it whole.
    header->resizeSection(THistoryModel::Fichier,
                          std::min(header->sectionSize(THistoryModel::Fichier), free.width() / 3));
    // The width adds up what surrounds the columns as well: the table's frame, its vertical scroll
    // bar and the layout's margins. Leaving one out would bring a horizontal scroll bar.
    const QMargins margins = layout()->contentsMargins();
    const int width = header->length() + 2 * ui->Table->frameWidth() +
                      ui->Table->verticalScrollBar()->sizeHint().width() + margins.left() +
                      margins.right();
    // About twenty rows.
    const int height = sizeHint().height() - ui->Table->sizeHint().height() +
                       ui->Table->horizontalHeader()->sizeHint().height() +
                       20 * ui->Table->verticalHeader()->defaultSectionSize();
    // The height is the window's own hint with the table's share replaced by a header and twenty
    // rows. The screen's limit is applied last and so wins over the minimum: on a free area of
    // 1920 by 1080 the window is at most 1728 by 972.
    const QSize wanted = QSize(width, height).expandedTo(minimumSizeHint());
    resize(wanted.boundedTo(free.size() * 0.9));
    move(free.center() - rect().center());
}
