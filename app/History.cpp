#include "app/History.h"

#include "app/CompareDialog.h"
#include "app/HistoryModel.h"
#include "journal/Journal.h"
#include "lang/Captions.h"
#include "widgets/Messages.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <array>
#include <utility>

#include "ui_History.h"

namespace {

// The directions the filter offers, after "all": the journal's words.
const std::array<const char*, 4> kDirections = {"send", "receive", "request", "answer"};

} // namespace

THistory::THistory(TLangue langue, const TJournal& journal,
                   std::function<void(const QString&)> edit, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::THistory>()), Langue(std::move(langue)),
      Journal(journal), Edit(std::move(edit)) {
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

    ui->Machine->addItem(QString(), QString());
    ui->Sens->addItem(QString(), QString());
    for (const char* direction : kDirections)
        ui->Sens->addItem(QString(), QString::fromLatin1(direction));

    connect(ui->Machine, &QComboBox::currentIndexChanged, this, &THistory::FiltreChange);
    connect(ui->Sens, &QComboBox::currentIndexChanged, this, &THistory::FiltreChange);
    connect(ui->BtnActualiser, &QPushButton::clicked, this, &THistory::BtnActualiserClick);
    connect(ui->BtnFermer, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->BtnComparer, &QPushButton::clicked, this, &THistory::BtnComparerClick);
    connect(ui->Table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &THistory::MajComparer);
    connect(Proxy, &QAbstractItemModel::modelReset, this, &THistory::MajComparer);
    connect(Proxy, &QAbstractItemModel::layoutChanged, this, &THistory::MajComparer);
    connect(ui->Table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { EditerLigne(index.row()); });
    // Enter on a row opens it too, rather than closing the window.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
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

int THistory::ShowModal() {
    Retranslate();
    BtnActualiserClick();
    FitScreen();
    // Fitted again to the rows once they are read.
    connect(this, &THistory::JournalLu, this, &THistory::FitScreen, Qt::SingleShotConnection);
    return exec();
}

void THistory::Retranslate() {
    const std::array<TCaption, 6> captions = {{
        {this, "windowTitle", "Historique des transferts", "Transfer history"},
        {ui->BtnComparer, "text", "&Comparer…", "C&ompare…"},
        {ui->LabelMachine, "text", "&Machine :", "&Machine:"},
        {ui->LabelSens, "text", "&Sens :", "&Direction:"},
        {ui->BtnActualiser, "text", "&Actualiser", "&Refresh"},
        {ui->BtnFermer, "text", "&Fermer", "&Close"},
    }};
    WriteCaptions(captions, Langue.Anglais());
    ui->Machine->setItemText(0, Langue.Texte("(toutes)", "(all)"));
    ui->Sens->setItemText(0, Langue.Texte("(tous)", "(all)"));
    for (int i = 1; i < ui->Sens->count(); ++i)
        ui->Sens->setItemText(i, Model->SensDe(ui->Sens->itemData(i).toString()));
    Model->Retranslate();
    ShowCount();
}

void THistory::BtnActualiserClick() {
    THistoryFilter filter;
    filter.limit = kMostShown;
    const int lecture = ++Lecture;
    ShowCount();
    Journal.historyElsewhere(filter, this,
                             [this, lecture](QList<TRecord> records, const QString& error) {
                                 if (lecture == Lecture)
                                     Lu(std::move(records), error);
                             });
}

void THistory::Lu(QList<TRecord> records, const QString& error) {
    Montree = Lecture;
    ui->Erreur->setText(
        error.isEmpty()
            ? QString()
            : Langue.Texte("Le journal ne peut être lu : %1", "The journal cannot be read: %1")
                  .arg(error));
    ui->Erreur->setVisible(!error.isEmpty());
    Model->setRecords(std::move(records));
    FillMachines();
    FiltreChange();
    emit JournalLu();
}

// The machines of the records read, in order; the one chosen stays chosen
// while it has records.
void THistory::FillMachines() {
    const QString chosen = ui->Machine->currentData().toString();
    QSet<QString> seen;
    QStringList machines;
    for (const TRecord& record : Model->records())
        if (!seen.contains(record.machine)) {
            seen.insert(record.machine);
            machines << record.machine;
        }
    machines.sort(Qt::CaseInsensitive);
    const QSignalBlocker blocker(ui->Machine);
    while (ui->Machine->count() > 1)
        ui->Machine->removeItem(1);
    for (const QString& machine : machines)
        ui->Machine->addItem(machine, machine);
    ui->Machine->setCurrentIndex(std::max(0, ui->Machine->findData(chosen)));
}

void THistory::FiltreChange() {
    Proxy->setMachine(ui->Machine->currentData().toString());
    Proxy->setDirection(ui->Sens->currentData().toString());
    ShowCount();
}

void THistory::ShowCount() {
    if (Lisant()) {
        ui->Nombre->setText(Langue.Texte("Lecture du journal…", "Reading the journal…"));
        return;
    }
    const int shown = Proxy->rowCount();
    QString count = shown == 1 ? Langue.Texte("1 transfert", "1 transfer")
                               : Langue.Texte("%1 transferts", "%1 transfers").arg(shown);
    if (Model->rowCount() >= kMostShown)
        count += Langue.Texte(" (parmi les %1 derniers)", " (of the latest %1)").arg(kMostShown);
    ui->Nombre->setText(count);
}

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

const TRecord* THistory::Selection() const {
    const QModelIndex source = Proxy->mapToSource(ui->Table->currentIndex());
    return source.isValid() ? &Model->record(source.row()) : nullptr;
}

void THistory::MajComparer() {
    const TRecord* record = Selection();
    ui->BtnComparer->setEnabled(record && record->direction == "receive" &&
                                !record->comparedWith.isEmpty());
}

void THistory::BtnComparerClick() {
    const TRecord* record = Selection();
    if (!record || record->comparedWith.isEmpty())
        return;
    TCompareDialog dialog(Langue, *record, this);
    dialog.exec();
}

void THistory::FitScreen() {
    const QScreen* screen = this->screen();
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QHeaderView* header = ui->Table->horizontalHeader();
    ui->Table->resizeColumnsToContents();
    // A long path takes at most a third of the screen; its tooltip has it whole.
    header->resizeSection(THistoryModel::Fichier,
                          std::min(header->sectionSize(THistoryModel::Fichier), free.width() / 3));
    const QMargins margins = layout()->contentsMargins();
    const int width = header->length() + 2 * ui->Table->frameWidth() +
                      ui->Table->verticalScrollBar()->sizeHint().width() + margins.left() +
                      margins.right();
    // About twenty rows.
    const int height = sizeHint().height() - ui->Table->sizeHint().height() +
                       ui->Table->horizontalHeader()->sizeHint().height() +
                       20 * ui->Table->verticalHeader()->defaultSectionSize();
    const QSize wanted = QSize(width, height).expandedTo(minimumSizeHint());
    resize(wanted.boundedTo(free.size() * 0.9));
    move(free.center() - rect().center());
}
