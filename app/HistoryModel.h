#pragma once

#include "journal/Journal.h"
#include "lang/LanguageRule.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSortFilterProxyModel>

// The journal's records as the History window shows them, one row each, in
// the operator's language. A failed transfer shows in red with a warning on
// its result, and its reason as the tooltip of its row.
class THistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Fin, Machine, Sens, Fichier, Programme, Octets, Resultat, NbColonnes };
    // What a column sorts by: the time, the byte count, else the text shown.
    static constexpr int SortRole = Qt::UserRole;

    explicit THistoryModel(TLangue langue, QObject* parent = nullptr);

    void setRecords(QList<TRecord> records);
    const QList<TRecord>& records() const { return Records; }
    const TRecord& record(int row) const { return Records.at(row); }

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
