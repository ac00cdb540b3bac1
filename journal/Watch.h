#pragma once

#include <QObject>
#include <QString>
#include <memory>

// Tells a reader when a journal's machine states or transfers have changed,
// without reading them: PostgreSQL's NOTIFY tarvelon_floor, which every
// write sends; for SQLite, PRAGMA data_version looked at once a second. A
// journal that cannot be reached is tried again, and changed() follows once
// it is back.
class TJournalWatch : public QObject {
    Q_OBJECT
public:
    // where: as TJournal takes it ("" for the user's default SQLite file).
    explicit TJournalWatch(const QString& where, QObject* parent = nullptr);
    ~TJournalWatch() override;
signals:
    void changed();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
