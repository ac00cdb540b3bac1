#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// One transfer as the journal keeps it.
struct TRecord {
    QString machine;        // the service's Machine=, else the port
    QString direction;      // send, receive, request, answer
    QString file;           // the file sent, or where the reception was stored
    QString program;        // the program number (O1234); "" when none was found
    int64_t announced = -1; // bytes a send announced; -1 for a reception
    int64_t done = 0;       // bytes the line took, or bytes stored
    // SHA-256 in hex of the bytes read for a send or stored for a reception,
    // as the transfer took them (TIssue::sha256); the journal never reads file.
    QString sha256;
    QDateTime start; // UTC
    QDateTime end;   // UTC
    QString result;  // NomResultat(): done, cancelled, line lost, file failed, buffer full
    QString reason;
    QString port;
    int32_t speed = 0;
    QString format; // iso, bin
    QString flow;   // rtscts, xonxoff, none
    QString user;
    QString host;
    // A reception compared with the last version of its number sent to the
    // machine: "identical", "modified +N -M" or "new"; "" when not compared.
    QString compared;
    QString comparedWith; // the SHA-256 of that version; "" for none
    // How a send was checked against the line's control: "" not checked,
    // "clean", "warnings", "errors" (sent over them, or a request refused
    // for them).
    QString checked;
    // Where a send restarted the program (TIssue::reprise): N41200, T5, LINE 812; "" for a
    // whole program.
    QString restartFrom;
    // The row's number in the journal, which --diff and --accept take; 0 for
    // a record not read from it.
    qint64 id = 0;
};

// A machine's live state as its line runner reports it (NomEtatLigne: idle,
// armed, receiving, sending, paused by XOFF, waiting for DC1, CTS off, line
// lost, reopening), since when (UTC), and the running transfer's progress.
struct TMachineState {
    QString machine;
    QString state;
    QDateTime since;
    QString program{};      // O1234 of the program going out or coming in; ""
    QString file{};         // the file sent, or the one a reception goes to; ""
    int64_t done = 0;       // bytes done of the running (or last) transfer
    int64_t announced = -1; // bytes a send announced; -1 for a reception or none
    double rate = -1;       // bytes a second; below 0: not known
    int64_t secondsLeft = -1;
    // The uuid of the last transfer recorded for this machine; "" for none.
    // Filled in by the journal when a record is written, never by the caller.
    QString lastTransfer{};
    // Written by a service, which writes its row again at least every
    // kBattementMs: the journal then stamps the row with the time it was
    // heard. Rows of the window and the command line, which do not beat, have
    // none and are never taken for not responding.
    bool heartbeat = false;
    // Read: when the machine's service was last heard from, by the
    // database's clock (null for a row no service wrote), and that clock at
    // the reading. A row heard longer than kSansReponseMs ago whose state is
    // not kEtatArrete reads as kEtatSansReponse since heard, the state it
    // wrote kept in lastState ("" otherwise).
    QDateTime heard{};
    QDateTime readAt{};
    QString lastState{};
};

// A machine as the status shows it: its row of machine_states (a machine
// known by its transfers only has state "" and since null: it never reported
// one), and its last transfer when it has one.
struct TMachineStatus {
    TMachineState state;
    std::optional<TRecord> last;
};

// The PostgreSQL channel a journal notifies in each transaction that wrote a
// state or a record, as it commits; the payload is the machine's name, or ""
// when the transaction wrote several (a spool replayed): read them all.
inline constexpr char kFloorChannel[] = "tarvelon_floor";

// What the history shows: empty fields take everything; newest first.
struct THistoryFilter {
    QString machine;
    QString direction;
    QDateTime since;
    int limit = 0; // 0: no limit
    // Only what a table of the history shows: machine, direction, file,
    // announced, done, end and result, the rest left empty: fewer columns
    // for the database to send and the driver to convert.
    bool brief = false;
};

class QSqlDatabase;
class TJournalWriter;
struct TJournalTarget;
struct TIssue;

// The record of a transfer that has ended: its machine, direction (send or
// receive), file, counts, times, result and reason, the line's port, speed,
// format and flow control it ran with, and who ran it where (the process's
// user, this host).
TRecord RecordOf(const TIssue& issue);

// The journal of transfers: an SQLite file, or a PostgreSQL database a
// shop's services share. Records are written off the caller's thread, and a
// database that cannot be written holds nothing up: they wait in a spool file
// until it is back.
class TJournal : public QObject {
    Q_OBJECT
public:
    // where: "" for DefaultPath(service), the path of an SQLite file, or
    // postgresql://USER@HOST[:PORT]/DB (HOST may be a socket folder,
    // percent-encoded: postgresql://me@%2Frun%2Fpostgresql/shop). A password
    // belongs in ~/.pgpass (or the file PGPASSFILE names), which libpq reads;
    // one given in the URL is used and never shown. spool: the file records
    // wait in while the database is away; "" for one beside the SQLite file
    // (journal.spool), or for PostgreSQL beside the default path, named after
    // the URL (journal-pg-<hash>.spool) so no record reaches another database.
    TJournal(const QString& where, bool service, const QString& spool = QString());
    // A journal opened to be read (the history, the status): nothing is
    // connected, made or written until something is recorded, and a journal
    // never written stays absent.
    static std::unique_ptr<TJournal> ForReading(const QString& where);
    ~TJournal() override;

    // $XDG_DATA_HOME/Tarvelon/journal.sqlite, or the service's
    // /var/lib/tarvelon/journal.sqlite ($STATE_DIRECTORY when systemd sets it).
    static QString DefaultPath(bool service);
    // Why where names no journal (a malformed PostgreSQL URL), "" when it
    // names one: for a clear message before anything is recorded.
    static QString WhereError(const QString& where);
    // where is a PostgreSQL URL holding a password.
    static bool HasPassword(const QString& where);
    // where as it may be shown: a URL's password left out.
    QString shownWhere() const;
    // where as it was given, to open the same journal elsewhere.
    QString where() const { return Where; }
    // Whether there is a journal to read: its SQLite file exists (a
    // PostgreSQL database is asked when it is read).
    bool exists() const;
    // The spool file records wait in while the database is away.
    QString spoolPath() const;
    // The first wait before a spooled journal tries its database again,
    // doubled at each failure up to twelve times it; 5 s unless set.
    void setRetryInterval(int msec);

    // Queues a record or a state; returns at once. States of one machine
    // queued while the writer is busy, or waiting for the database to come
    // back, collapse to the newest: a slow database gets no backlog of
    // progress. Records are all written, in order. A state's lastTransfer is
    // ignored: the record's writing sets it.
    void record(const TRecord& record);
    void setState(const TMachineState& state);
    // Waits up to msec for what is queued to be written or spooled: at exit.
    void flush(int msec);

    // Reading, on the caller's thread, for the history and the status. An
    // empty list and *error set when the database cannot be read (a journal
    // never written yet is no error: nothing to show). The history comes
    // newest first (by end time), the states by machine name: every machine
    // with a state or a transfer (state "" for one known by its transfers
    // only), each with the uuid of its last transfer.
    QList<TRecord> history(const THistoryFilter& filter, QString* error = nullptr) const;
    // The same, handed to take one record at a time until it returns false,
    // so a long journal is never held whole; false when it cannot be read.
    bool history(const THistoryFilter& filter, const std::function<bool(const TRecord&)>& take,
                 QString* error = nullptr) const;
    QList<TMachineState> states(QString* error = nullptr) const;
    // Each machine with its last transfer (brief: only what a table of the
    // history shows of it), by name; only machine's when it is not "". Read
    // in one query whatever the length of the history.
    QList<TMachineStatus> machines(const QString& machine = QString(), bool brief = false,
                                   QString* error = nullptr) const;

    // Reads the history on a thread of Qt's global pool, with a connection
    // of its own, and hands it to done on the calling thread, which context
    // belongs to (nothing if context is gone by then): a database that does
    // not answer holds up none of the caller's work. The records are empty
    // and the error set when it cannot be read.
    void historyElsewhere(const THistoryFilter& filter, QObject* context,
                          std::function<void(QList<TRecord>, QString)> done) const;

    // Runs work on the caller's thread on a connection to the database, its
    // tables made or brought up to date first: for what is read and written
    // at once, as a command or a button asks (TRevue). false, and *error set,
    // when the database cannot be reached or work fails.
    bool now(const std::function<bool(QSqlDatabase& db, bool postgres, QString* error)>& work,
             QString* error) const;
    // The record of transfer id, read now; nullopt when there is none, or
    // *error set when the journal cannot be read.
    std::optional<TRecord> transfer(qint64 id, QString* error) const;

signals:
    // The journal cannot be written (said once until it is back), and is
    // written again, spooled records included.
    void unavailable(const QString& why);
    void available();

private:
    TJournal(const QString& where, bool service, const QString& spool, bool now);
    // A journal to read target from another thread.
    explicit TJournal(const TJournalTarget& target);

    std::unique_ptr<TJournalWriter> Writer;
    QString Where;
};
