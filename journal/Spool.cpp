#include "journal/Spool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open spool file held under its lock; closed (and so unlocked) when it goes.
class Locked {
public:
    Locked(const QString& path, int flags) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        Fd = ::open(QFile::encodeName(path).constData(), flags | O_CREAT | O_CLOEXEC, 0600);
        if (Fd < 0)
            return;
        while (::flock(Fd, LOCK_EX) < 0 && errno == EINTR) {
        }
    }
    ~Locked() {
        if (Fd >= 0)
            ::close(Fd);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    int Fd = -1;
};

// What a replay hands to be written at once.
constexpr qsizetype kPieceBytes = 1024 * 1024;

QString Why(const QString& path) {
    return QString("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool TJournalSpool::append(const QByteArray& lines, QString* error) const {
    Locked file(Path, O_WRONLY | O_APPEND);
    if (file.Fd < 0) {
        *error = Why(Path);
        return false;
    }
    struct stat before {};
    ::fstat(file.Fd, &before);
    for (qsizetype done = 0; done < lines.size();) {
        const ssize_t n = ::write(file.Fd, lines.constData() + done, size_t(lines.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = Why(Path);
            // A line cut short would glue itself to the next append.
            if (::ftruncate(file.Fd, before.st_size) < 0)
                *error += ", and a line is left cut short";
            return false;
        }
        done += n;
    }
    // The records are nowhere else: they must outlive a power cut.
    if (::fdatasync(file.Fd) < 0) {
        *error = Why(Path);
        return false;
    }
    return true;
}

bool TJournalSpool::pending() const {
    QFileInfo info(Path);
    return info.exists() && info.size() > 0;
}

bool TJournalSpool::replay(const std::function<bool(const QList<QByteArray>&, QString*)>& write,
                           QString* error) const {
    Locked file(Path, O_RDWR);
    if (file.Fd < 0) {
        *error = Why(Path);
        return false;
    }
    // A piece at a time: a spool a night away from the database grows to
    // tens of megabytes, and its records held whole cost several times that.
    QList<QByteArray> lines;
    qsizetype piece = 0;
    const auto flush = [&] {
        const bool ok = lines.isEmpty() || write(lines, error);
        lines.clear();
        piece = 0;
        return ok;
    };
    const auto take = [&](QByteArray line) {
        if (line.trimmed().isEmpty())
            return true;
        piece += line.size();
        lines << std::move(line);
        return piece < kPieceBytes || flush();
    };
    QByteArray rest;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.Fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = Why(Path);
            return false;
        }
        if (n == 0)
            break;
        rest.append(buffer, n);
        qsizetype start = 0;
        for (qsizetype end; (end = rest.indexOf('\n', start)) >= 0; start = end + 1)
            if (!take(rest.mid(start, end - start)))
                return false;
        rest.remove(0, start);
    }
    if (!take(rest) || !flush())
        return false;
    if (::ftruncate(file.Fd, 0) < 0 || ::fsync(file.Fd) < 0) {
        *error = Why(Path);
        return false;
    }
    return true;
}
