/*
 * Compares the version of a program that was sent with the one that came back, and shows the
 * regions that differ in a table. ComparerFlux reads both files and reports common, removed and
 * added lines through callbacks; Lire turns them into rows, keeping back just the few lines it
 * cannot place yet. The dialog finds the two files, fills its model during construction and words
 * the outcome, so it opens complete. Debuts holds the rows where changes begin, in ascending
 * order, and the Next change button relies on that order.
 */
#include "app/CompareDialog.h"

#include "journal/Journal.h"
#include "lang/Captions.h"
#include "platform/Cp1252.h"
#include "program/Compare.h"
#include "review/Acceptation.h"
#include "transfer/Envois.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <algorithm>
#include <array>
#include <deque>

#include "ui_CompareDialog.h"

namespace {

// Lines shown before and after each region that differs.
constexpr int kContexte = 3;

// Rows keep the bytes as read and are decoded here when a cell is shown. The cast to unsigned char
// matters: where char is signed, byte 0xE9 would otherwise arrive as -23 instead of 233.
QString Texte(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes)
        text += platform::Cp1252ToUnicode(static_cast<unsigned char>(c));
    return text;
}

} // namespace

TModeleEcarts::TModeleEcarts(TLangue langue, QObject* parent)
    : QAbstractTableModel(parent), Langue(std::move(langue)) {}

// Rows enter Rangees through here alone, so the table cannot grow past kRangeesMax. A refused row
// leaves no trace but Tronque, which the dialog turns into a sentence.
void TModeleEcarts::Ajouter(Rangee rangee) {
    if (Rangees.size() >= kRangeesMax) {
        Tronque = true;
        return;
    }
    Rangees << std::move(rangee);
}

bool TModeleEcarts::Lire(QIODevice& envoye, QIODevice& recu) {
    // The view must know that the rows are going before they are cleared. Nothing between here and
    // endResetModel may return early, or the view would stay in the middle of a reset.
    beginResetModel();
    Rangees.clear();
    Debuts.clear();
    Ajoutees = Retirees = 0;
    Tronque = false;
    // Outside a region, the last common lines, the next region's context;
    // saute: lines before them are left out.
    std::deque<Rangee> avant;
    bool saute = false;
    // Common lines shown so far after the last change.
    int apres = kContexte;
    // The changes since the last common line: removed lines face added ones.
    QList<Rangee> retires, ajoutes;
    // Counts the rows that the waiting lines will take once paired: 2 removed and 5 added need 5
    // rows, not 7. It also bounds memory, since a long run of changes waits in the two lists
    // before it reaches Ajouter.
    const auto place = [&] {
        return Rangees.size() + std::max(retires.size(), ajoutes.size()) < kRangeesMax;
    };
    // Writes the waiting run of changes, pairing the lines by position. With 3 removed and 1
    // added, the first row is a Change and the next two stay Retire. With nothing waiting it does
    // nothing, so it may be called at the end in either case.
    const auto apparier = [&] {
        const qsizetype n = std::max(retires.size(), ajoutes.size());
        for (qsizetype i = 0; i < n; ++i) {
            Rangee r;
            if (i < retires.size() && i < ajoutes.size()) {
                r = retires[i];
                r.genre = Genre::Change;
                r.b = ajoutes[i].b;
                r.nb = ajoutes[i].nb;
            } else
                r = i < retires.size() ? retires[i] : ajoutes[i];
            // The size before the append is the index of the row to come. It is noted for the
            // first row of a run, and only if Ajouter will accept it, so that Debuts never points
            // past the table.
            if (i == 0 && Rangees.size() < kRangeesMax)
                Debuts << int(Rangees.size());
            Ajouter(std::move(r));
        }
        retires.clear();
        ajoutes.clear();
    };
    // Must run before the new line is queued, since empty lists tell it that no run is open.
    // Between two changes up to six common lines are shown whole: three as context after, three as
    // context before. A seventh pushes one out of avant, sets saute and brings a cut row in its
    // place.
    const auto change = [&] {
        if (!retires.isEmpty() || !ajoutes.isEmpty() || apres < kContexte)
            return;
        // A new region, with its context before it.
        if (saute)
            Ajouter({Genre::Coupure, {}, {}, 0, 0});
        for (Rangee& r : avant)
            Ajouter(std::move(r));
        avant.clear();
        saute = false;
    };
    TRecepteurEcarts recepteur;
    // A common line ends the run of changes before it. The run is written first, so that its rows
    // stand above this line, and the count of context lines starts again from 0.
    recepteur.commun = [&](const TLigneLue& a, const TLigneLue& b) {
        if (!retires.isEmpty() || !ajoutes.isEmpty()) {
            apparier();
            apres = 0;
        }
        Rangee r{Genre::Commun, a.texte, b.texte, a.numero, b.numero};
        if (apres < kContexte) {
            ++apres;
            Ajouter(std::move(r));
            return;
        }
        // Past the trailing context, a line may still become the context before a later change.
        // avant slides over the last three, and a line that falls out at the front is what a cut
        // row will stand for.
        avant.push_back(std::move(r));
        if (avant.size() > kContexte) {
            avant.pop_front();
            saute = true;
        }
    };
    recepteur.retire = [&](const TLigneLue& a) {
        // Counted before the limit is tested, so the totals cover the lines that get no row too.
        ++Retirees;
        change();
        if (place())
            retires << Rangee{Genre::Retire, a.texte, {}, a.numero, 0};
        else
            Tronque = true;
    };
    recepteur.ajoute = [&](const TLigneLue& b) {
        ++Ajoutees;
        change();
        if (place())
            ajoutes << Rangee{Genre::Ajoute, {}, b.texte, 0, b.numero};
        else
            Tronque = true;
    };
    // A run that reaches the end of the files has no common line after it to write it, hence the
    // call to apparier that follows. When the reading fails, the rows gathered so far stay in the
    // model.
    const bool lu = ComparerFlux(envoye, recu, recepteur);
    apparier();
    // The lines after the last region are left out.
    if (!Rangees.isEmpty() && (saute || !avant.empty()))
        Ajouter({Genre::Coupure, {}, {}, 0, 0});
    endResetModel();
    return lu;
}

// The table is flat: a valid parent is a cell, and Qt expects a cell of a table to have no
// children.
int TModeleEcarts::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(Rangees.size());
}

int TModeleEcarts::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : NbColonnes;
}

QVariant TModeleEcarts::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Rangees.size())
        return {};
    const Rangee& r = Rangees.at(index.row());
    const bool gauche = index.column() == NumeroEnvoye || index.column() == Envoye;
    switch (role) {
    case GenreRole:
        return int(r.genre);
    case Qt::DisplayRole:
        // A cut row has no text or numbers of its own; it shows the dots in the two text columns
        // and leaves the number columns blank.
        if (r.genre == Genre::Coupure)
            return index.column() == Envoye || index.column() == Recu ? QString("⋯") : QString();
        switch (index.column()) {
        case NumeroEnvoye:
            // Line numbers start from 1, and 0 marks a side without a line, which is shown as an
            // empty cell.
            return r.na > 0 ? QString::number(r.na) : QString();
        case Envoye:
            return Texte(r.a);
        case NumeroRecu:
            return r.nb > 0 ? QString::number(r.nb) : QString();
        case Recu:
            return Texte(r.b);
        }
        return {};
    case Qt::BackgroundRole:
        // Red for what was only sent, green for what only came back, amber
        // for a line changed; grey where a side has no line.
        switch (r.genre) {
        case Genre::Commun:
            return {};
        case Genre::Coupure:
            return QColor(0xe8, 0xe8, 0xe8);
        case Genre::Change:
            return QColor(0xff, 0xe8, 0xb0);
        case Genre::Retire:
            return gauche ? QColor(0xff, 0xd0, 0xd0) : QColor(0xf0, 0xf0, 0xf0);
        case Genre::Ajoute:
            return gauche ? QColor(0xf0, 0xf0, 0xf0) : QColor(0xc8, 0xf0, 0xc8);
        }
        return {};
    case Qt::ForegroundRole:
        // Dark on the light marks, whatever the theme's text colour.
        return r.genre == Genre::Commun ? QVariant() : QVariant(QColor(Qt::black));
    case Qt::FontRole:
        return index.column() == Envoye || index.column() == Recu
                   ? QVariant(QFontDatabase::systemFont(QFontDatabase::FixedFont))
                   : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == NumeroEnvoye || index.column() == NumeroRecu
                   ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                   : QVariant();
    }
    return {};
}

QVariant TModeleEcarts::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NumeroEnvoye:
    case NumeroRecu:
        return Langue.Texte("N°", "No.");
    case Envoye:
        return Langue.Texte("Envoyé", "Sent");
    case Recu:
        return Langue.Texte("Reçu", "Received");
    }
    return {};
}

QString TCompareDialog::FichierEnvoye(const QString& sha256) {
    // The service's store is asked first and the first copy found is returned, so the user's own
    // store counts only when the service has none.
    for (const QString& store : {TEnvois::DossierService(), TEnvois::DossierUtilisateur()})
        if (const QString copy = TEnvois(store).copie(sha256); !copy.isEmpty())
            return copy;
    return QString();
}

// Without a SHA-256 there is nothing to check the content against, so the recorded file is taken
// if it exists as a file. Otherwise ReceivedFile does the search.
QString TCompareDialog::FichierRecu(const TRecord& record) {
    // A record with no SHA-256 names its file as it is.
    if (record.sha256.isEmpty())
        return QFileInfo(record.file).isFile() ? record.file : QString();
    return ReceivedFile(record);
}

TCompareDialog::TCompareDialog(TLangue langue, const TRecord& record, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TCompareDialog>()), Langue(std::move(langue)) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    Modele = new TModeleEcarts(Langue, this);
    // setModel gives the table a new selection model, so the connection to currentRowChanged below
    // has to come after it.
    ui->Table->setModel(Modele);
    QHeaderView* header = ui->Table->horizontalHeader();
    header->setSectionResizeMode(TModeleEcarts::NumeroEnvoye, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(TModeleEcarts::NumeroRecu, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(TModeleEcarts::Envoye, QHeaderView::Stretch);
    header->setSectionResizeMode(TModeleEcarts::Recu, QHeaderView::Stretch);
    connect(ui->BtnSuivante, &QPushButton::clicked, this, &TCompareDialog::BtnSuivanteClick);
    connect(ui->BtnFermer, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->Table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TCompareDialog::Suivante);
    Retranslate();

    const QString envoye = FichierEnvoye(record.comparedWith);
    const QString recu = FichierRecu(record);
    // When a file was not found, the recorded SHA-256 or file name stands in its place. The three
    // values go in through one arg call, so a "%1" inside a path is not taken for a marker.
    ui->Versions->setText(
        Langue.Texte("Envoyé à %1 : %2\nReçu : %3", "Sent to %1: %2\nReceived: %3")
            .arg(record.machine, envoye.isEmpty() ? record.comparedWith : envoye,
                 recu.isEmpty() ? record.file : recu));
    QString resume;
    QFile a(envoye), b(recu);
    // The order of the tests matters: the files are opened only when both were found, Lire runs
    // only when both are open, and an empty debuts() means equal files only after Lire has
    // succeeded.
    if (envoye.isEmpty())
        resume = Langue.Texte("La version envoyée n'est plus gardée.",
                              "The version sent is no longer kept.");
    else if (recu.isEmpty())
        resume = Langue.Texte("Le fichier reçu n'est plus tel qu'il est arrivé.",
                              "The file received is no longer as it came.");
    else if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || !Modele->Lire(a, b))
        resume = Langue
                     .Texte("Les deux versions ne peuvent être lues : %1",
                            "The two versions cannot be read: %1")
                     .arg(a.errorString() + "; " + b.errorString());
    else if (Modele->debuts().isEmpty())
        resume = Langue.Texte("Aucune différence.", "No difference.");
    else {
        // A changed line counts on both sides: 3 lines changed and 1 new give 4 added and 3
        // removed.
        resume =
            Langue.Texte("%1 ligne(s) ajoutée(s), %2 retirée(s).", "%1 line(s) added, %2 removed.")
                .arg(Modele->ajoutees())
                .arg(Modele->retirees());
        if (Modele->tronque())
            resume += ' ' + Langue
                                .Texte("Seules les %1 premières lignes sont montrées ; "
                                       "tarvelon --diff %2 donne toutes les différences.",
                                       "Only the first %1 lines are shown; tarvelon --diff %2 "
                                       "gives every difference.")
                                .arg(TModeleEcarts::kRangeesMax)
                                .arg(record.id);
    }
    ui->Resume->setText(resume);
    // This holds after a failed reading too: the changes found before the failure can still be
    // visited.
    if (!Modele->debuts().isEmpty())
        Aller(Modele->debuts().first());
    // With no change to go to, no row becomes current and no signal comes, so the button is set
    // here.
    Suivante();
    resize(1000, 600);
}

TCompareDialog::~TCompareDialog() = default;

void TCompareDialog::Retranslate() {
    const std::array<TCaption, 3> captions = {{
        {this, "windowTitle", "Comparer la version envoyée et la version reçue",
         "Compare the version sent with the one received"},
        {ui->BtnSuivante, "text", "Différence &suivante", "&Next change"},
        {ui->BtnFermer, "text", "&Fermer", "&Close"},
    }};
    WriteCaptions(captions, Langue.Anglais());
}

// upper_bound looks for a start strictly below the current row: with starts at 3, 12 and 40, row
// 12 leads to 40. Without a current row the value is -1, which leads to the first change.
void TCompareDialog::BtnSuivanteClick() {
    const int current = ui->Table->currentIndex().row();
    const QList<int>& debuts = Modele->debuts();
    const auto next = std::upper_bound(debuts.begin(), debuts.end(), current);
    if (next != debuts.end())
        Aller(*next);
}

// Making the row current also runs Suivante through currentRowChanged, which brings the button up
// to date. Centring the row leaves room for its context above and below.
void TCompareDialog::Aller(int row) {
    const QModelIndex index = Modele->index(row, TModeleEcarts::Envoye);
    ui->Table->setCurrentIndex(index);
    ui->Table->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// Next change is enabled while a change follows the current row.
void TCompareDialog::Suivante() {
    // The starts ascend, so comparing with the last one is enough. The test for an empty list must
    // come first, as last() needs an element.
    const QList<int>& debuts = Modele->debuts();
    ui->BtnSuivante->setEnabled(!debuts.isEmpty() &&
                                debuts.last() > ui->Table->currentIndex().row());
}
