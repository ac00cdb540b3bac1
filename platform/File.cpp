/*
 * Wraps a Unix descriptor in a handle that owns it, copies from such a handle to a target file,
 * and splits paths at their last slash or dot. Both opening methods first close what the handle
 * held, and the destructor closes what is left. CopyToFile reads through readAt, so it starts at
 * byte 0 wherever the source's position stands, and leaves that position alone.
 */
#include "platform/File.h"

#include "platform/WriteAll.h"

#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

TFileHandle::~TFileHandle() {
    close();
}

bool TFileHandle::openRead(const QString& path) {
    close();
    // Non-blocking, so a named pipe with no writer opens (and reads as empty)
    // instead of freezing the caller; regular files ignore the flag.
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    error_ = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

bool TFileHandle::createOwn(const QString& path) {
    close();
    const QByteArray name = path.toLocal8Bit();
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link fails S_ISREG here. A file with a second
    // hard link is refused as well, with EEXIST.
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
            error_ = EEXIST;
            return false;
        }
        // Held by another program (a reception of another window): its file.
        const int held = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0) {
            ::close(held);
            error_ = EBUSY;
            return false;
        }
        ::unlink(name.constData());
        // Closed only after the unlink, so a lock taken above lasts until the name is gone.
        if (held >= 0)
            ::close(held);
    }
    // O_EXCL makes this fail with EEXIST if something has taken the name since the unlink.
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Survives the close() below, which leaves error_ as it is.
        error_ = EBUSY;
        close();
        return false;
    }
    error_ = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

int64_t TFileHandle::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return st.st_size;
}

int64_t TFileHandle::read(char* buffer, int64_t count) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(count));
        if (n >= 0)
            return n;
        // A signal that interrupts the call is no error: the read is simply tried again.
        if (errno != EINTR) {
            error_ = errno;
            return -1;
        }
    }
}

int64_t TFileHandle::readAt(char* buffer, int64_t count, int64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer, static_cast<size_t>(count), offset);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error_ = errno;
            return -1;
        }
    }
}

int64_t TFileHandle::write(const char* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, buffer + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno; it is reported as a full disk, and leaving
            // the loop keeps it from spinning.
            error_ = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    return done;
}

void TFileHandle::close() {
    if (fd_ >= 0)
        ::close(fd_);
    // Makes a second close() do nothing, even if the system has since given the same number to
    // another file.
    fd_ = -1;
}

TResult CopyToFile(TFileHandle& source, int64_t size, const QString& target) {
    const auto failed = [&target](const QString& cause) {
        return TResult::Failed(QString("%1 : %2").arg(target, cause));
    };
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(file.errorString());
    // Copied in pieces of 1 MiB: a size of 2.5 MiB takes three rounds if each read is full, the
    // last asking for 0.5 MiB.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (int64_t done = 0; done < size;) {
        const int64_t n =
            source.readAt(piece.data(), std::min<int64_t>(piece.size(), size - done), done);
        // Zero means the source ended before size bytes; that is a failure too, reported as EIO,
        // so a short copy never replaces the target.
        if (n <= 0) {
            file.cancelWriting();
            return failed(n < 0 ? QString::fromLocal8Bit(std::strerror(source.lastError()))
                                : QString::fromLocal8Bit(std::strerror(EIO)));
        }
        if (!WriteAll(file, QByteArrayView(piece.constData(), n))) {
            const QString cause = file.errorString();
            file.cancelWriting();
            return failed(cause);
        }
        done += n;
    }
    // On the disk before it takes the name: a crash then leaves the old file
    // or the new one, never a name over a hole.
    if (::fsync(file.handle()) != 0) {
        // Read before cancelWriting(), whose own system calls could change errno.
        const QString cause = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return failed(cause);
    }
    if (!file.commit())
        return failed(file.errorString());
    return TResult::Done();
}

QString OpenFilePath(int fd) {
    return QString("/proc/self/fd/%1").arg(fd);
}

QString ExtractFilePath(const QString& path) {
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString ExtractFileName(const QString& path) {
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf('/') + 1);
}

QString ExtractFileExt(const QString& path) {
    // The dot is sought in the name alone: "/a.d/b" has no extension, while ".profile" is all
    // extension.
    const QString name = ExtractFileName(path);
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace platform
