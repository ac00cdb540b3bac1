#include "review/Acceptation.h"

#include "platform/IniFile.h"
#include "service/ServiceSettings.h"
#include "service/Storage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Genre = TAcceptation::Genre;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Sha256Of(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

// The reception of transfer id into result, or false and why there is none
// to review.
bool Reception(const QString& where, qint64 id, TAcceptation& result) {
    result.reception.id = id;
    if (const QString error = TJournal::WhereError(where); !error.isEmpty()) {
        result.genre = Genre::JournalIlisible;
        result.erreur = error;
        return false;
    }
    const auto journal = TJournal::ForReading(where);
    QString error;
    const std::optional<TRecord> record =
        journal->exists() ? journal->transfer(id, &error) : std::nullopt;
    if (!error.isEmpty()) {
        result.genre = Genre::JournalIlisible;
        result.erreur = error.simplified();
        return false;
    }
    if (!record) {
        result.genre = Genre::Absente;
        result.erreur = journal->shownWhere();
        return false;
    }
    result.reception = *record;
    if (record->direction != "receive") {
        result.genre = Genre::PasUneReception;
        return false;
    }
    return true;
}

// The service's settings, which name the machine's Programs folder, into
// result; false when they are no service's.
bool Service(const platform::TIniFile& ini, TReglagesService& service, TAcceptation& result) {
    if (ini.ReadString("Service", "Programs", QString()).isEmpty()) {
        result.genre = Genre::PasDeService;
        result.erreur = ini.FileName();
        return false;
    }
    const TLectureService read = LireReglagesService(ini, ini.FileName());
    if (!read.Erreur.isEmpty()) {
        result.genre = Genre::ReglagesFaux;
        result.erreur = read.Erreur;
        return false;
    }
    service = read.Reglages;
    result.machine = service.Machine;
    result.programmes = service.Programmes;
    return true;
}

// The master's path for name in programs, or false when name would leave
// the folder or is no file's: only a plain name, and no link, so an accept
// never writes anywhere but in Programs.
bool Master(const QString& programs, const QString& name, TAcceptation& result) {
    result.nom = name;
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') ||
        name.contains(QChar(0))) {
        result.genre = Genre::NomRefuse;
        return false;
    }
    // The folder by its real path: a lock holds whichever way the settings
    // of two machines sharing it name it.
    result.master = QDir(QFileInfo(programs).canonicalFilePath()).filePath(name);
    struct stat there {};
    if (::lstat(QFile::encodeName(result.master).constData(), &there) == 0 &&
        !S_ISREG(there.st_mode)) {
        result.genre = Genre::PasUnFichier;
        result.erreur = S_ISLNK(there.st_mode) ? "a link" : "no plain file";
        return false;
    }
    return true;
}

// The journal's answer in result's terms.
void Issue(const TReviewOutcome& outcome, TAcceptation& result) {
    switch (outcome.kind) {
    case TReviewOutcome::Kind::Done:
        result.genre = Genre::Fait;
        break;
    case TReviewOutcome::Kind::Locked:
        result.genre = Genre::Verrouille;
        break;
    case TReviewOutcome::Kind::NotLocked:
        result.genre = Genre::NonVerrouille;
        break;
    case TReviewOutcome::Kind::AlreadyReviewed:
        result.genre = Genre::DejaRevue;
        break;
    case TReviewOutcome::Kind::Failed:
        result.genre = Genre::Echec;
        break;
    }
    result.revue = outcome.review;
    result.verrou = outcome.lock;
    result.erreur = outcome.error.simplified();
}

} // namespace

QString ReceivedFile(const TRecord& record) {
    if (record.sha256.isEmpty() || record.file.isEmpty())
        return QString();
    QStringList candidates{record.file};
    const QStringList backups = Sauvegardes(record.file);
    for (auto backup = backups.rbegin(); backup != backups.rend(); ++backup)
        candidates << *backup;
    for (const QString& candidate : candidates)
        if (Sha256Of(candidate) == record.sha256)
            return candidate;
    return QString();
}

QString MasterDe(const QString& programs, const TRecord& reception) {
    const QString name = QFileInfo(reception.file).fileName();
    if (programs.isEmpty() || name.isEmpty())
        return QString();
    return QDir(QFileInfo(programs).canonicalFilePath()).filePath(name);
}

TAcceptation Accepter(const QString& where, const platform::TIniFile& settings, qint64 transfer,
                      const QString& nom, const QString& user, const QString& host) {
    TAcceptation result;
    TReglagesService service;
    if (!Reception(where, transfer, result) || !Service(settings, service, result))
        return result;
    const TRecord& record = result.reception;
    if (service.Machine != record.machine) {
        result.genre = Genre::AutreMachine;
        return result;
    }
    const QString name = nom.isEmpty() ? QFileInfo(record.file).fileName() : nom;
    if (!Master(service.Programmes, name, result))
        return result;
    result.recu = ReceivedFile(record);
    if (result.recu.isEmpty()) {
        result.genre = Genre::RecuPerdu;
        return result;
    }
    TRevue revue(where, user, host);
    const QString folder = QFileInfo(result.master).path();
    Issue(revue.accept(transfer, result.master,
                       [&](QString* backup, QString* error) {
                           // The master replaced whole or not at all, the old
                           // one kept as a numbered backup even where the
                           // service keeps none of what it receives.
                           const TRangement stored =
                               Ranger(folder, name, std::max(service.Versions, 1),
                                      [&](const QString& path) {
                                          return CopierRecu(result.recu, record.sha256, path);
                                      });
                           *backup = stored.Sauvegarde;
                           *error = stored.Erreur;
                           return stored.Erreur.isEmpty();
                       }),
          result);
    return result;
}

TAcceptation Refuser(const QString& where, qint64 transfer, const QString& user,
                     const QString& host) {
    TAcceptation result;
    if (!Reception(where, transfer, result))
        return result;
    TRevue revue(where, user, host);
    Issue(revue.reject(transfer), result);
    return result;
}

TAcceptation Verrouiller(const QString& where, const platform::TIniFile& settings,
                         const QString& nom, bool verrouiller, const QString& user,
                         const QString& host) {
    TAcceptation result;
    TReglagesService service;
    if (!Service(settings, service, result) || !Master(service.Programmes, nom, result))
        return result;
    if (const QString error = TJournal::WhereError(where); !error.isEmpty()) {
        result.genre = Genre::JournalIlisible;
        result.erreur = error;
        return result;
    }
    TRevue revue(where, user, host);
    Issue(verrouiller ? revue.lock(result.master) : revue.unlock(result.master), result);
    return result;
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
