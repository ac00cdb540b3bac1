#include "platform/PortHolders.h"

#include "platform/PortDiscovery.h"

#include <QFile>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

QString commandName(const std::string& pid) {
    QFile comm(QString::fromStdString("/proc/" + pid + "/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// The index of a pseudo-terminal's slave side (/dev/pts/N), or -1 for
// another device: Unix 98 slaves have majors 136 to 143.
int64_t ptyIndex(dev_t device) {
    if (major(device) < 136 || major(device) > 143)
        return -1;
    return int64_t(major(device) - 136) * 256 + minor(device);
}

// The index of the pseudo-terminal whose master a descriptor is, as its
// /proc/PID/fdinfo says ("tty-index:"), or -1.
int64_t masterIndex(const std::string& pid, const char* fd) {
    QFile info(QString::fromStdString("/proc/" + pid + "/fdinfo/" + fd));
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (!line.startsWith("tty-index:"))
            continue;
        bool ok = false;
        const int64_t index = line.mid(10).trimmed().toLongLong(&ok);
        return ok ? index : -1;
    }
    return -1;
}

// Whether a process holds the device, by another descriptor than except of
// this process. A process that also holds the pseudo-terminal's master made
// it (socat, a simulator, a network bridge) and holds its slave side to keep
// it alive: it is the line's other end, not a second reader. This process's
// own descriptors are never so excused: another one is another link's.
bool holds(const std::string& fdFolder, dev_t device, const std::string& pid, int except) {
    DIR* fds = ::opendir(fdFolder.c_str());
    if (!fds)
        return false; // another user's process, or gone meanwhile
    const bool self = std::atoll(pid.c_str()) == ::getpid();
    const int64_t pty = self ? -1 : ptyIndex(device);
    bool found = false, maker = false;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.' || (self && std::atoi(entry->d_name) == except))
            continue;
        const std::string link = fdFolder + '/' + entry->d_name;
        // Only descriptors of device files are looked at: following every
        // link could stall on a file of an unreachable network mount.
        char target[16] = {};
        if (::readlink(link.c_str(), target, sizeof target - 1) < 5 ||
            std::string(target, 5) != "/dev/")
            continue;
        struct stat st {};
        if (::stat(link.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        if (st.st_rdev == device)
            found = true;
        else if (pty >= 0 && st.st_rdev == makedev(5, 2) && masterIndex(pid, entry->d_name) == pty)
            maker = true; // /dev/ptmx, or /dev/pts/ptmx
    }
    ::closedir(fds);
    return found && !maker;
}

} // namespace

QList<PortHolder> FindPortHolders(const QString& path, int except) {
    QList<PortHolder> holders;
    struct stat device {};
    if (::stat(PathBytes(path).constData(), &device) != 0 || !S_ISCHR(device.st_mode))
        return holders;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return holders;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (holds("/proc/" + pid + "/fd", device.st_rdev, pid, except))
            holders.append({std::atoll(pid.c_str()), commandName(pid)});
    }
    ::closedir(proc);
    return holders;
}

} // namespace platform
