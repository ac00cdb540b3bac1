/*
 * Turns journal records into table cells for a Qt view, and sorts and filters those rows through a
 * proxy. Records and review state arrive separately, each replacing what was held and resetting
 * the model. Cell texts, colours and tooltips are worked out from the raw record whenever the view
 * asks, so nothing translated is stored. The proxy sorts on values given under a role of their
 * own, but filters on the raw record, out of reach of the display language.
 */
#include "app/HistoryModel.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <utility>

namespace {

// Anything but "done" counts, so a cancelled or refused transfer, or a result this code doesn't
// know, is marked like a lost line.
bool failed(const TRecord& record) {
    return record.result != "done";
}

} // namespace

THistoryModel::THistoryModel(TLangue langue, QObject* parent)
    : QAbstractTableModel(parent), Langue(std::move(langue)) {}

// The reset makes views drop their indexes and selection. Reviews and locks from the last
// setRevues stay in use for the new records until it is called again.
void THistoryModel::setRecords(QList<TRecord> records) {
    beginResetModel();
    Records = std::move(records);
    endResetModel();
}

// Locks are keyed by name, which must be spelled exactly as master returns it for the lookup to
// match; of two locks with one name, the later wins. The function is kept and called on later
// lookups, so whatever it captures must outlive its use here.
void THistoryModel::setRevues(QSet<qint64> waiting, const QList<TLock>& locks,
                              std::function<QString(const TRecord&)> master) {
    beginResetModel();
    Waiting = std::move(waiting);
    Locks.clear();
    for (const TLock& lock : locks)
        Locks.insert(lock.name, lock);
    MasterOf = std::move(master);
    endResetModel();
}

// The pointer leads into Locks, so it must not be kept across a setRevues. MasterOf is tested
// first because calling an empty std::function throws.
const TLock* THistoryModel::lockOf(const TRecord& record) const {
    if (record.direction != "receive" || Locks.isEmpty() || !MasterOf)
        return nullptr;
    const auto lock = Locks.constFind(MasterOf(record));
    return lock == Locks.constEnd() ? nullptr : &*lock;
}

QString THistoryModel::SensDe(const QString& direction) const {
    if (direction == "send")
        return Langue.Texte("Envoi", "Send");
    if (direction == "receive")
        return Langue.Texte("Réception", "Receive");
    if (direction == "request")
        return Langue.Texte("Demande", "Request");
    if (direction == "answer")
        return Langue.Texte("Réponse", "Answer");
    // An unknown direction is shown as the journal holds it rather than hidden.
    return direction;
}

QString THistoryModel::ResultatDe(const QString& result) const {
    if (result == "done")
        return Langue.Texte("Fait", "Done");
    if (result == "cancelled")
        return Langue.Texte("Annulé", "Cancelled");
    if (result == "line lost")
        return Langue.Texte("Ligne perdue", "Line lost");
    if (result == "file failed")
        return Langue.Texte("Fichier en échec", "File failed");
    if (result == "buffer full")
        return Langue.Texte("Tampon plein", "Buffer full");
    if (result == "refused")
        return Langue.Texte("Refusée", "Refused");
    if (result == "not found")
        return Langue.Texte("Introuvable", "Not found");
    return result;
}

int THistoryModel::rowCount(const QModelIndex& parent) const {
    // A table has no children: a valid parent must give 0, or views would take the cells for a
    // tree.
    return parent.isValid() ? 0 : int(Records.size());
}

int THistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : NbColonnes;
}

QVariant THistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Records.size())
        return {};
    const TRecord& record = Records.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Fin:
            return record.end.toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
        case Machine:
            return record.machine;
        case Sens:
            return SensDe(record.direction);
        case Fichier:
            return record.file;
        case Programme:
            return record.program;
        case Reprise:
            return record.restartFrom;
        case Octets:
            // A negative announced size means no total to show: 500 bytes done reads "500" with -1
            // announced, "500 / 1200" with 1200.
            return record.announced < 0 ? QString::number(record.done)
                                        : QString("%1 / %2").arg(record.done).arg(record.announced);
        case Resultat:
            return ResultatDe(record.result);
        case Verrou:
            if (const TLock* lock = lockOf(record))
                return lock->user;
            return {};
        }
        return {};
    // Dates and byte counts are returned as typed values, since as text "1000" would sort before
    // "900". Bytes sort by the amount done, whatever was announced.
    case SortRole:
        if (column == Fin)
            return record.end;
        if (column == Octets)
            return qlonglong(record.done);
        return data(index, Qt::DisplayRole);
    case Qt::TextAlignmentRole:
        if (column == Octets)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ForegroundRole:
        if (failed(record))
            return QColor(Qt::red);
        return {};
    case Qt::DecorationRole:
        if (column == Resultat && failed(record))
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        return {};
    case Qt::ToolTipRole: {
        // Why it failed, on every cell of its row; the file's whole path on its own.
        const QString why = !failed(record)           ? QString()
                            : record.reason.isEmpty() ? ResultatDe(record.result)
                                                      : record.reason;
        if (column == Fichier)
            return why.isEmpty() ? record.file : record.file + '\n' + why;
        // In the lock column of a locked reception, the lock's details take the place of any
        // failure reason. The single arg() call fills all four places at once, so a "%2" inside a
        // path is not taken for a placeholder.
        if (const TLock* lock = column == Verrou ? lockOf(record) : nullptr)
            return Langue
                .Texte("%1 verrouillé par %2 sur %3 depuis le %4", "%1 locked by %2 on %3 since %4")
                .arg(lock->name, lock->user, lock->host,
                     lock->since.toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
        return why.isEmpty() ? QVariant() : QVariant(why);
    }
    }
    return {};
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Fin:
        return Langue.Texte("Fin", "End");
    case Machine:
        return Langue.Texte("Machine", "Machine");
    case Sens:
        return Langue.Texte("Sens", "Direction");
    case Fichier:
        return Langue.Texte("Fichier", "File");
    case Programme:
        return Langue.Texte("Programme", "Program");
    case Reprise:
        return Langue.Texte("Reprise", "Restart");
    case Octets:
        return Langue.Texte("Octets", "Bytes");
    case Resultat:
        return Langue.Texte("Résultat", "Result");
    case Verrou:
        return Langue.Texte("Verrou", "Lock");
    }
    return {};
}

void THistoryModel::Retranslate() {
    emit headerDataChanged(Qt::Horizontal, 0, NbColonnes - 1);
    // With no records the last row would be -1, which gives an invalid index, so the signal is
    // sent only when there are rows.
    if (!Records.isEmpty())
        emit dataChanged(index(0, 0), index(int(Records.size()) - 1, NbColonnes - 1));
}

THistoryProxy::THistoryProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(THistoryModel::SortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void THistoryProxy::setMachine(const QString& machine) {
    Machine = machine;
    invalidateFilter();
}

void THistoryProxy::setDirection(const QString& direction) {
    Direction = direction;
    invalidateFilter();
}

// sourceRow counts in the model's order, not the sorted one, so it can index the records directly.
// The cast is unchecked: the source must be a THistoryModel. Direction is compared with the stored
// word, such as "send", never with its translation, so a filter survives a change of language.
bool THistoryProxy::filterAcceptsRow(int sourceRow, const QModelIndex& /*sourceParent*/) const {
    const auto* model = static_cast<const THistoryModel*>(sourceModel());
    const TRecord& record = model->record(sourceRow);
    return (Machine.isEmpty() || record.machine == Machine) &&
           (Direction.isEmpty() || record.direction == Direction);
}
