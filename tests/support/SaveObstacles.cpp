/*
 * Puts real file-system limits on the process and lifts them in the destructors. ReadOnlyFolder
 * prepares a folder and a file for one user and group, and Acting switches the effective ids to
 * that pair while it lives; FullDisk lowers the file size limit. Failures are kept as text, not
 * thrown, so a test must look at unavailable() or failed() before it relies on the obstacle.
 */
#include "tests/support/SaveObstacles.h"

#include <QFile>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kTestUser = "tarvelon-test";

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString& folder, const QString& path,
                               const QByteArray& content)
    : folder_(folder), uid_(geteuid()), gid_(getegid()) {
    // A normal user is already bound by permissions and keeps its own ids; root needs another
    // account.
    if (uid_ == 0) {
        const passwd* user = getpwnam(kTestUser);
        if (!user) {
            QProcess useradd;
            useradd.start("useradd", {"--system", "--no-create-home", "--shell",
                                      "/usr/sbin/nologin", kTestUser});
            if (!useradd.waitForFinished() || useradd.exitCode() != 0) {
                unavailable_ = QString("running as root and no normal user to test permissions "
                                       "with: useradd %1 failed (%2)")
                                   .arg(kTestUser, useradd.errorString() + ' ' +
                                                       useradd.readAllStandardError().trimmed());
                return;
            }
            user = getpwnam(kTestUser);
        }
        if (!user) {
            unavailable_ = QString("user %1 not found after useradd").arg(kTestUser);
            return;
        }
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        unavailable_ = QString("cannot write %1: %2").arg(path, file.errorString());
        return;
    }
    file.close();
    const QByteArray folderName = QFile::encodeName(folder);
    const QByteArray fileName = QFile::encodeName(path);
    // Mode 0555 lets the folder be entered and listed but takes no new names, while 0644 keeps the
    // file writable for its owner. The folder's mode comes last, once the file is in place.
    if (chown(folderName, uid_, gid_) != 0 || chown(fileName, uid_, gid_) != 0 ||
        chmod(fileName, 0644) != 0 || chmod(folderName, 0555) != 0)
        unavailable_ = QString("cannot hand %1 to the test user: %2").arg(folder, systemError());
}

ReadOnlyFolder::~ReadOnlyFolder() {
    // Writable again, so the temporary folder around it can be removed.
    chmod(QFile::encodeName(folder_), 0755);
}

ReadOnlyFolder::Acting::Acting(const ReadOnlyFolder& folder) {
    if (geteuid() != 0 || folder.uid_ == 0)
        return; // not root: the permissions already apply
    // The group goes first: after seteuid() the process would lack the right to take another
    // group.
    if (setegid(folder.gid_) != 0) {
        failed_ = "setegid: " + systemError();
        return;
    }
    // Set before seteuid(), so the destructor gives the group back even when that call fails.
    switched_ = true;
    if (seteuid(folder.uid_) != 0)
        failed_ = "seteuid: " + systemError();
}

ReadOnlyFolder::Acting::~Acting() {
    if (!switched_)
        return;
    // The saved user id is still 0, which allows the way back. The user returns before the group,
    // and a failure ends the process, because later tests would run under the wrong identity.
    if ((geteuid() != 0 && seteuid(0) != 0) || setegid(0) != 0)
        qFatal("cannot become root again: %s", std::strerror(errno));
}

FullDisk::FullDisk(rlim_t limit) {
    if (getrlimit(RLIMIT_FSIZE, &previous_) != 0) {
        unavailable_ = "getrlimit(RLIMIT_FSIZE): " + systemError();
        return;
    }
    if (previous_.rlim_max != RLIM_INFINITY && previous_.rlim_max < limit) {
        unavailable_ = QString("the file size limit is already below %1 bytes").arg(limit);
        return;
    }
    // Just the soft limit is lowered; with the hard one kept, even a normal user can raise it
    // again.
    const rlimit reduced{limit, previous_.rlim_max};
    // Ignored, the signal a write past the limit raises turns into the write's EFBIG.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // The signal handler has changed by now, so the destructor has work to do even if setrlimit()
    // fails.
    applied_ = true;
    if (setrlimit(RLIMIT_FSIZE, &reduced) != 0)
        unavailable_ = "setrlimit(RLIMIT_FSIZE): " + systemError();
}

FullDisk::~FullDisk() {
    if (!applied_)
        return;
    // The limit is lifted before the signal gets its old handler back, so no write in between can
    // raise a deadly SIGXFSZ.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
}
