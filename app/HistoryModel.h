#pragma once

#include "journal/Journal.h"
#include "journal/Review.h"
#include "lang/LanguageRule.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <functional>

// The journal's records as the History window shows them, one row each, in
// the operator's language. A failed transfer shows in red with a warning on
// its result, and its reason as the tooltip of its row. A reception whose
// master is locked shows who locked it.
class THistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Fin,
        Machine,
        Sens,
        Fichier,
        Programme,
        Reprise,
        Octets,
        Resultat,
        Verrou,
        NbColonnes
    };
    // What a column sorts by: the time, the byte count, else the text shown.
    static constexpr int SortRole = Qt::UserRole;

    explicit THistoryModel(TLangue langue, QObject* parent = nullptr);

    void setRecords(QList<TRecord> records);
    const QList<TRecord>& records() const { return Records; }
    const TRecord& record(int row) const { return Records.at(row); }
    // The receptions waiting for a review, by transfer id; the locks in
    // force, by master's path; the master's path of each reception.
    void setRevues(QSet<qint64> waiting, const QList<TLock>& locks,
                   std::function<QString(const TRecord&)> master);
    bool waiting(const TRecord& record) const { return Waiting.contains(record.id); }
    // The lock on the reception's master, null for none.
    const TLock* lockOf(const TRecord& record) const;

    // A direction and a result in the operator's words.
    QString SensDe(const QString& direction) const;
    QString ResultatDe(const QString& result) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The language has changed: every text is asked again.
    void Retranslate();

private:
    TLangue Langue;
    QList<TRecord> Records;
    QSet<qint64> Waiting;
    QHash<QString, TLock> Locks;
    std::function<QString(const TRecord&)> MasterOf;
};

// The rows of one machine and one direction ("" for all), sorted as asked.
class THistoryProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit THistoryProxy(QObject* parent = nullptr);

    void setMachine(const QString& machine);
    void setDirection(const QString& direction);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString Machine;
    QString Direction;
};
