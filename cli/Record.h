#pragma once

#include "transfer/Outcome.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class TJournal;
class TLigne;

// The journal's record of the command line's transfer, and its machine's
// live state while it runs. It notes the line's outcome when the transfer
// ends, records it once its program is where it stays, and at the program's
// exit gives the journal a short while to write it. A journal that cannot be
// written says so on standard error, once, and the transfer's exit status
// does not change.
class TTransferRecord : public QObject {
public:
    // where: as TJournal takes it ("" for the default SQLite file).
    TTransferRecord(TLigne& ligne, const QString& where);
    ~TTransferRecord() override;

    // The transfer is over: records it, if one ran. receivedAs is the file a
    // reception was to be saved as; the record names it when the program is
    // there, else the temporary file it stayed in. checked: what the check
    // before a send said of its program (TIssue::verification).
    void finish(const QString& receivedAs, const QString& checked = QString());
    // The send restarts its program there (N41200, T5, LINE 812): its record says so.
    void setRestartFrom(const QString& point) { restartFrom_ = point; }

private:
    TLigne& ligne_;
    std::unique_ptr<TJournal> journal_;
    std::optional<TIssue> issue_;
    QString restartFrom_;
    QStringList said_; // what the journal said, for the end
};
