#include "platform/PortHolders.h"

#include "platform/PortDiscovery.h"

#include <QFile>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString commandName(const std::string& pid) {
    QFile comm(QString::fromStdString("/proc/" + pid + "/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

bool holds(const std::string& fdFolder, dev_t device, const std::string& pid, int except) {
    DIR* fds = ::opendir(fdFolder.c_str());
    if (!fds)
        return false; // another user's process, or gone meanwhile
    const bool self = std::atoll(pid.c_str()) == ::getpid();
    bool found = false;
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
        if (::stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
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
