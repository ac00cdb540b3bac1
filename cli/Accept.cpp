#include "cli/Accept.h"

#include "cli/Review.h"
#include "journal/Journal.h"
#include "journal/Review.h"
#include "journal/Store.h"
#include "platform/IniFile.h"
#include "service/ServiceSettings.h"
#include "service/Storage.h"
#include "transfer/SettingsLocation.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;

constexpr const char* kActions[] = {"accept", "reject", "lock", "unlock"};

void say(const QString& text) {
    std::fprintf(stderr, "tarvelon: %s\n", qPrintable(text));
}

void tell(const QString& text) {
    std::printf("%s\n", qPrintable(text));
}

QString localTime(const QDateTime& time) {
    return time.toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
}

QString byWhom(const QString& user, const QString& host, const QDateTime& when) {
    return QString("by %1 on %2 at %3").arg(user, host, localTime(when));
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The reception of transfer id, or why there is none to review (said).
std::optional<TRecord> Reception(const QString& where, qint64 id) {
    if (const QString error = TJournal::WhereError(where); !error.isEmpty()) {
        say(QString("cannot read the journal: %1").arg(error));
        return std::nullopt;
    }
    const auto journal = TJournal::ForReading(where);
    std::optional<TRecord> record;
    QString error;
    if (journal->exists())
        journal->now(
            [&](QSqlDatabase& db, bool postgres, QString* error) {
                record = ReadTransfer(db, postgres, id, error);
                return error->isEmpty();
            },
            &error);
    if (!error.isEmpty()) {
        say(QString("cannot read the journal: %1").arg(error.simplified()));
        return std::nullopt;
    }
    if (!record) {
        say(QString("the journal %1 has no transfer %2").arg(journal->shownWhere()).arg(id));
        return std::nullopt;
    }
    if (record->direction != "receive") {
        say(QString("transfer %1 is a %2, not a program received: only a reception is accepted "
                    "or rejected")
                .arg(id)
                .arg(record->direction));
        return std::nullopt;
    }
    return record;
}

// The service's settings of this run, which name the machine's Programs
// folder; nullopt when they are no service's (said).
std::optional<TReglagesService> Service(const char* option) {
    const platform::TIniFile ini = ReadSettingsFile();
    if (ini.ReadString("Service", "Programs", QString()).isEmpty()) {
        say(QString("--%1 needs the settings file of the machine's service (--settings FILE), "
                    "whose [Service] Programs= names the folder of its masters; %2 has none")
                .arg(option, ini.FileName()));
        return std::nullopt;
    }
    const TLectureService service = LireReglagesService(ini, ini.FileName());
    if (!service.Erreur.isEmpty()) {
        say(service.Erreur);
        return std::nullopt;
    }
    return service.Reglages;
}

// The master's path for name in programs, or "" when name would leave the
// folder or is no file's (said): only a plain name, and no link, so an
// accept never writes anywhere but in Programs.
QString Master(const QString& programs, const QString& name) {
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') ||
        name.contains(QChar(0))) {
        say(QString("\"%1\" is no name of a file in Programs (%2): give a plain file name")
                .arg(name, programs));
        return QString();
    }
    // The folder by its real path: a lock holds whichever way the settings
    // of two machines sharing it name it.
    const QString path = QDir(QFileInfo(programs).canonicalFilePath()).filePath(name);
    struct stat there {};
    if (::lstat(QFile::encodeName(path).constData(), &there) == 0 && !S_ISREG(there.st_mode)) {
        say(QString("%1 is %2, not a program: refused")
                .arg(path, S_ISLNK(there.st_mode) ? "a link" : "no plain file"));
        return QString();
    }
    return path;
}

int accept(const QCommandLineParser& parser, const QString& where, qint64 id) {
    const auto record = Reception(where, id);
    if (!record)
        return kFailed;
    const auto service = Service("accept");
    if (!service)
        return kFailed;
    if (service->Machine != record->machine) {
        say(QString("transfer %1 came from %2, but the settings file %3 serves %4: give the "
                    "settings file of %2's service (--settings FILE)")
                .arg(QString::number(id), record->machine, SettingsFileName(), service->Machine));
        return kFailed;
    }
    const QString name =
        parser.isSet("as") ? parser.value("as") : QFileInfo(record->file).fileName();
    const QString master = Master(service->Programmes, name);
    if (master.isEmpty())
        return kFailed;
    const QString received = ReceivedFile(*record);
    if (received.isEmpty()) {
        say(QString("the program received in transfer %1 is no longer in %2 or its backups")
                .arg(id)
                .arg(record->file));
        return kFailed;
    }
    TRevue revue(where, TRevue::LoginName(), TRevue::HostName());
    const QString folder = QFileInfo(master).path();
    const TReviewOutcome outcome = revue.accept(id, master, [&](QString* backup, QString* error) {
        // The master replaced whole or not at all, the old one kept as a
        // numbered backup even where the service keeps none of what it
        // receives.
        const TRangement stored =
            Ranger(folder, name, std::max(service->Versions, 1),
                   [&](const QString& path) { return CopierRecu(received, record->sha256, path); });
        *backup = stored.Sauvegarde;
        *error = stored.Erreur;
        return stored.Erreur.isEmpty();
    });
    switch (outcome.kind) {
    case TReviewOutcome::Kind::Done:
        tell(outcome.review.backup.isEmpty()
                 ? QString("%1 accepted into Programs as %2 (there was no master)")
                       .arg(record->program.isEmpty() ? received : record->program, master)
                 : QString("%1 accepted into Programs as %2; the master it replaces kept as %3")
                       .arg(record->program.isEmpty() ? received : record->program, master,
                            outcome.review.backup));
        return kDone;
    case TReviewOutcome::Kind::Locked:
        say(QString("%1 is locked %2: not replaced (--unlock %3 first)")
                .arg(master, byWhom(outcome.lock.user, outcome.lock.host, outcome.lock.since),
                     name));
        return kFailed;
    case TReviewOutcome::Kind::AlreadyReviewed: {
        const TReview& before = outcome.review;
        say(QString("transfer %1 was already %2 %3")
                .arg(QString::number(id),
                     before.action == "accept" ? "accepted as " + before.name : "rejected",
                     byWhom(before.user, before.host, before.at)));
        return kFailed;
    }
    case TReviewOutcome::Kind::NotLocked:
    case TReviewOutcome::Kind::Failed:
        break;
    }
    say(QString("transfer %1 not accepted: %2").arg(id).arg(outcome.error.simplified()));
    return kFailed;
}

int reject(const QString& where, qint64 id) {
    if (!Reception(where, id))
        return kFailed;
    TRevue revue(where, TRevue::LoginName(), TRevue::HostName());
    const TReviewOutcome outcome = revue.reject(id);
    if (outcome.kind == TReviewOutcome::Kind::Done) {
        tell(QString("transfer %1 rejected: Programs left as it was").arg(id));
        return kDone;
    }
    if (outcome.kind == TReviewOutcome::Kind::AlreadyReviewed) {
        const TReview& before = outcome.review;
        say(QString("transfer %1 was already %2 %3")
                .arg(QString::number(id),
                     before.action == "accept" ? "accepted as " + before.name : "rejected",
                     byWhom(before.user, before.host, before.at)));
        return kFailed;
    }
    say(QString("transfer %1 not rejected: %2").arg(id).arg(outcome.error.simplified()));
    return kFailed;
}

int lock(const QString& where, const QString& name, bool locking) {
    const auto service = Service(locking ? "lock" : "unlock");
    if (!service)
        return kFailed;
    const QString master = Master(service->Programmes, name);
    if (master.isEmpty())
        return kFailed;
    if (const QString error = TJournal::WhereError(where); !error.isEmpty()) {
        say(QString("cannot write the journal: %1").arg(error));
        return kFailed;
    }
    TRevue revue(where, TRevue::LoginName(), TRevue::HostName());
    const TReviewOutcome outcome = locking ? revue.lock(master) : revue.unlock(master);
    const TLock& held = outcome.lock;
    switch (outcome.kind) {
    case TReviewOutcome::Kind::Done:
        tell(QString(locking ? "%1 locked: no accept replaces it until it is unlocked"
                             : "%1 unlocked (locked %2)")
                 .arg(master, byWhom(held.user, held.host, held.since)));
        return kDone;
    case TReviewOutcome::Kind::Locked:
        say(QString("%1 is already locked %2")
                .arg(master, byWhom(held.user, held.host, held.since)));
        return kFailed;
    case TReviewOutcome::Kind::NotLocked:
        say(QString("%1 is not locked").arg(master));
        return kFailed;
    case TReviewOutcome::Kind::AlreadyReviewed:
    case TReviewOutcome::Kind::Failed:
        break;
    }
    say(QString("%1 not %2: %3")
            .arg(master, locking ? "locked" : "unlocked", outcome.error.simplified()));
    return kFailed;
}

} // namespace

QList<QCommandLineOption> AcceptOptions() {
    return {
        {"accept",
         "Copies the program received in transfer ID (the ID --history shows) over its master "
         "in the Programs folder of the machine's service (--settings FILE), the master kept as "
         "a numbered backup; refused when the master is locked.",
         "ID"},
        {"as",
         "With --accept: the master's file name in Programs (default: the name it was "
         "received as).",
         "NAME"},
        {"reject",
         "Records the program received in transfer ID as reviewed, Programs left as it "
         "was.",
         "ID"},
        {"lock",
         "Locks the master NAME in the Programs folder of the machine's service "
         "(--settings FILE): no --accept replaces it.",
         "NAME"},
        {"unlock", "Unlocks the master NAME.", "NAME"},
    };
}

bool WantsAccept(const QCommandLineParser& parser) {
    return std::any_of(std::begin(kActions), std::end(kActions),
                       [&](const char* action) { return parser.isSet(action); });
}

QString AcceptOptionsError(const QCommandLineParser& parser) {
    QStringList asked;
    for (const char* action : kActions)
        if (parser.isSet(action))
            asked << QString("--") + action;
    if (asked.size() > 1)
        return QString("%1 go one at a time").arg(asked.join(" and "));
    if (parser.isSet("as") && !parser.isSet("accept"))
        return QString("--as goes with --accept");
    for (const char* action : {"accept", "reject"}) {
        bool ok = false;
        if (parser.isSet(action) && (parser.value(action).toLongLong(&ok) <= 0 || !ok))
            return QString("--%1 needs the ID of a transfer, as --history shows it, not %2")
                .arg(action, parser.value(action));
    }
    for (const char* action : {"lock", "unlock", "as"})
        if (parser.isSet(action) && parser.value(action).isEmpty())
            return QString("--%1 needs the name of a master in Programs").arg(action);
    for (const char* other : {"send", "receive", "history", "status", "serve", "floor", "diff"})
        if (parser.isSet(other))
            return QString("%1 and --%2 go one at a time").arg(asked.first(), other);
    return QString();
}

int RunAccept(const QCommandLineParser& parser) {
    const QString where = ReviewJournal(parser);
    if (parser.isSet("accept"))
        return accept(parser, where, parser.value("accept").toLongLong());
    if (parser.isSet("reject"))
        return reject(where, parser.value("reject").toLongLong());
    const bool locking = parser.isSet("lock");
    return lock(where, parser.value(locking ? "lock" : "unlock"), locking);
}

QString CopierRecu(const QString& source, const QString& sha256, const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return QString("%1: %2").arg(path, systemError(errno));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        ::close(fd);
        return QString("%1: %2").arg(source, in.errorString());
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    QString error;
    while (error.isEmpty()) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0)
            error = QString("%1: %2").arg(source, in.errorString());
        if (n <= 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), n));
        for (qint64 done = 0; done < n && error.isEmpty();) {
            const ssize_t written = ::write(fd, chunk.constData() + done, size_t(n - done));
            if (written >= 0)
                done += written;
            else if (errno != EINTR)
                error = QString("%1: %2").arg(path, systemError(errno));
        }
    }
    if (error.isEmpty() && ::fsync(fd) != 0)
        error = QString("%1: %2").arg(path, systemError(errno));
    if (::close(fd) != 0 && error.isEmpty())
        error = QString("%1: %2").arg(path, systemError(errno));
    if (error.isEmpty() && QString::fromLatin1(hash.result().toHex()) != sha256)
        error = QString("%1 changed while it was copied").arg(source);
    return error;
}
