#pragma once

#include "journal/Journal.h"
#include "journal/Watch.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <memory>

// The machines as /api/machines and the page's events give them (the objects
// of --status --json, as one JSON array, each with the receptions waiting for
// a review), read from the journal when its
// watch says it changed and kept in memory between changes: a page or a
// script asking costs no reading.
class TFloorMachines : public QObject {
    Q_OBJECT
public:
    explicit TFloorMachines(const QString& where, QObject* parent = nullptr);
    ~TFloorMachines() override;

    // The JSON array; "[]" before the journal has been read.
    const QByteArray& json() const { return Json; }
    // Why the journal could not be read at the last try, "" when it was.
    const QString& error() const { return Error; }
    const TJournal& journal() const { return *Journal; }

    // Reads the journal again now.
    void refresh();

signals:
    // The JSON or the error changed.
    void updated();

private:
    std::unique_ptr<TJournal> Journal;
    TJournalWatch Watch;
    QTimer Soon;
    // Reads again when the first service heard from passes the time a
    // reader takes it as not responding.
    QTimer Silence;
    // Each machine's last transfer, kept from one reading to the next: only
    // the records ended since the newest one known are read again.
    QHash<QString, TRecord> LastOf;
    QDateTime Newest;
    QByteArray Json = "[]";
    QString Error;
};
