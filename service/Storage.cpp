#include "service/Storage.h"

#include "platform/File.h"
#include "transfer/ProgramName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Bytes(const QString& path) {
    return QFile::encodeName(path);
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A backup's number has at most nine digits: a file with a longer one is no
// backup of ours (planted by someone who may write in the folder, or left by
// another program) and is left alone, and a next number always fits.
constexpr int kLastNumber = 999'999'999;

int BackupNumber(const QString& backup) {
    const qsizetype start = backup.lastIndexOf(".~") + 2;
    return backup.mid(start, backup.size() - start - 1).toInt();
}

// The folder, locked for one store: held by its descriptor, let go with it.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
        : fd_(::open(Bytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~FolderLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// The file at target becomes the next numbered backup, while target keeps
// its name until the new file takes it: a hard link, so no moment passes
// without a program under that name. A folder whose file system has no
// hard links gets a rename instead.
QString KeepAsBackup(const QString& target, QString& backup) {
    const QStringList backups = Sauvegardes(target);
    int number = backups.isEmpty() ? 1 : BackupNumber(backups.back()) + 1;
    if (number > kLastNumber) {
        // The numbers are used up (a backup numbered 999999999 was put
        // there): the backups are numbered again from 1, in their order.
        number = 1;
        for (const QString& old : backups) {
            const QString renamed = QString("%1.~%2~").arg(target).arg(number++);
            if (old != renamed && ::rename(Bytes(old).constData(), Bytes(renamed).constData()) != 0)
                return QString("%1: %2").arg(renamed, SystemError(errno));
        }
    }
    for (; number <= kLastNumber; ++number) {
        backup = QString("%1.~%2~").arg(target).arg(number);
        if (::link(Bytes(target).constData(), Bytes(backup).constData()) == 0)
            return {};
        if (errno == EEXIST)
            continue;
        if (::rename(Bytes(target).constData(), Bytes(backup).constData()) == 0)
            return {};
        return QString("%1: %2").arg(backup, SystemError(errno));
    }
    return QString("%1: no backup number left").arg(target);
}

} // namespace

QString NomRecu(const QByteArray& text, bool binary, const QDateTime& when) {
    const TNomProgramme name = NomDuProgramme(text);
    const QString format = binary ? ".bin" : ".iso";
    switch (name.forme) {
    case TNomProgramme::Forme::Numero:
    case TNomProgramme::Forme::Chevrons:
        return name.nom + format;
    case TNomProgramme::Forme::Bande:
    case TNomProgramme::Forme::Entete:
        return name.nom + '.' + name.extension;
    case TNomProgramme::Forme::Aucune:
        break;
    }
    return "received-" + when.toString("yyyyMMdd-HHmmss") + format;
}

QStringList Sauvegardes(const QString& file) {
    const QFileInfo info(file);
    const QRegularExpression numbered("^" + QRegularExpression::escape(info.fileName()) +
                                      "\\.~([1-9][0-9]{0,8})~$");
    QStringList backups;
    for (const QString& entry : info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (numbered.match(entry).hasMatch())
            backups << info.dir().filePath(entry);
    std::sort(backups.begin(), backups.end(),
              [](const QString& a, const QString& b) { return BackupNumber(a) < BackupNumber(b); });
    return backups;
}

TRangement Ranger(const QString& folder, const QString& name, int versions,
                  const std::function<QString(const QString& path)>& write) {
    static std::atomic<int> serial = 0;
    TRangement result;
    result.Fichier = QDir(folder).filePath(name);
    // Hidden beside its final name until it is whole.
    const QString fresh =
        QDir(folder).filePath(QString(".%1.%2-%3.new").arg(name).arg(::getpid()).arg(serial++));
    if (const QString error = write(fresh); !error.isEmpty()) {
        QFile::remove(fresh);
        result.Erreur = error;
        return result;
    }
    const FolderLock lock(folder);
    struct stat there {};
    if (versions > 0 && ::lstat(Bytes(result.Fichier).constData(), &there) == 0) {
        if (const QString error = KeepAsBackup(result.Fichier, result.Sauvegarde);
            !error.isEmpty()) {
            QFile::remove(fresh);
            result.Erreur = error;
            return result;
        }
    }
    if (::rename(Bytes(fresh).constData(), Bytes(result.Fichier).constData()) != 0) {
        result.Erreur = QString("%1: %2").arg(result.Fichier, SystemError(errno));
        QFile::remove(fresh);
        return result;
    }
    QStringList backups = Sauvegardes(result.Fichier);
    while (backups.size() > versions)
        QFile::remove(backups.takeFirst());
    return result;
}

QByteArray SansCodesDeLigne(const QByteArray& received) {
    constexpr char DC1 = 0x11, DC2 = 0x12, DC3 = 0x13, DC4 = 0x14;
    qsizetype start = 0;
    while (start < received.size() && (received[start] == DC1 || received[start] == DC3))
        ++start;
    if (start < received.size() && received[start] == DC2)
        ++start;
    qsizetype end = received.size();
    while (end > start && (received[end - 1] == DC3 || received[end - 1] == DC4))
        --end;
    return received.mid(start, end - start);
}

QString EcrireFichier(const QString& path, const QByteArray& bytes) {
    const int fd =
        ::open(Bytes(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return QString("%1: %2").arg(path, SystemError(errno));
    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += n;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error == 0 ? QString() : QString("%1: %2").arg(path, SystemError(error));
}
