#pragma once

#include <QList>
#include <QString>
#include <cstdint>

namespace platform {

// A process that has a device open.
struct PortHolder {
    int64_t pid = 0;
    QString name; // its command name, as /proc/PID/comm gives it
};

// The processes that have the character device at path open, found as fuser
// finds them: through the descriptors of /proc/*/fd this user may read.
// The descriptor except of this process is left out (the caller's own), and
// so is a process that holds a pseudo-terminal's master as well as its
// slave: the program that made it (socat, a simulator), the line's far end.
QList<PortHolder> FindPortHolders(const QString& path, int except = -1);

} // namespace platform
