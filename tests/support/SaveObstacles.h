#pragma once

#include <QString>
#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

// What stands in the way of a save on an operator's machine, made for real: a folder that cannot
// take a new file, a disk that fills up. Both act on the whole test process while they live.

// A folder whose files the user may write but where nothing new can be made: the folder read-only,
// the file writable. Root ignores permissions (CI runs as root), so a test run as root makes its
// file accesses as a normal user meanwhile: "tarvelon-test", created with useradd when missing.
class ReadOnlyFolder {
public:
    // Makes folder (which must exist, in a folder the user may enter) and the file at path in it
    // belong to the user, with the given content; then takes the write right from the folder.
    ReadOnlyFolder(const QString& folder, const QString& path, const QByteArray& content);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Empty when ready; otherwise why not (no normal user), for QSKIP.
    const QString& unavailable() const { return unavailable_; }

    // While alive, the process opens files as the normal user (seteuid), back to itself after.
    class Acting {
    public:
        explicit Acting(const ReadOnlyFolder& folder);
        ~Acting();
        Acting(const Acting&) = delete;
        Acting& operator=(const Acting&) = delete;

        // Empty when the process now acts as the user; otherwise why not.
        const QString& failed() const { return failed_; }

    private:
        bool switched_ = false;
        QString failed_;
    };

private:
    QString folder_;
    QString unavailable_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// A full disk: while alive, no file of the process may grow past limit bytes (RLIMIT_FSIZE); a
// write beyond fails with EFBIG (SIGXFSZ ignored), as it would with ENOSPC.
// The signal is ignored here because the tests that use it write from their own process, which
// it would kill; the program's own handling of the limit is tested in a child of its own.
class FullDisk {
public:
    explicit FullDisk(rlim_t limit);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Empty when the limit is in force; otherwise why not, for QSKIP.
    const QString& unavailable() const { return unavailable_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool applied_ = false;
    QString unavailable_;
};
