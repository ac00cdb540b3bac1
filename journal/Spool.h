#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// The file records wait in while the database cannot be written: one JSON
// object per line, appended. Several programs may share one (the window and
// the command line of one user): each append and each replay holds the
// file's lock, so a replay never truncates a line it did not read.
class TJournalSpool {
public:
    explicit TJournalSpool(const QString& path) : Path(path) {}

    const QString& path() const { return Path; }
    // Appends the lines and pushes them to the disk; false and *error when
    // they could not all be written (nothing half-written stays behind).
    bool append(const QByteArray& lines, QString* error) const;
    // Something waits in it.
    bool pending() const;
    // Hands every line waiting to write, in the order they came, a piece of
    // about a megabyte at a time, and empties the file once write has
    // returned true for all; leaves it as it is otherwise. A crash or a
    // failed piece leaves lines that were written: the database ignores
    // them the second time (a record's uuid is unique, an older state is
    // no news).
    bool replay(const std::function<bool(const QList<QByteArray>&, QString*)>& write,
                QString* error) const;

private:
    QString Path;
};
