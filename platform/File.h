#pragma once

#include "platform/Result.h"

#include <QString>
#include <cstdint>

namespace platform {

// A file opened by full path. Closing is explicit and idempotent: a handle
// that is closed is never closed again. Failures return false or -1 and leave
// the system error code in lastError().
class TFileHandle {
public:
    TFileHandle() = default;
    ~TFileHandle();
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    // Opens an existing file for reading; others may read it too.
    bool openRead(const QString& path);
    // Makes a new file at path that belongs to this process alone: mode
    // 0600, locked (flock) while open, never reached through a symbolic link.
    // A regular file of ours already there that nobody holds is replaced by a
    // new one (never emptied in place, so a hard link to it keeps its bytes).
    // Fails with EBUSY when another program holds the file there, EEXIST
    // when what is there is not a plain file of ours.
    bool createOwn(const QString& path);

    bool isOpen() const { return fd_ >= 0; }
    // Size in bytes, or -1.
    int64_t size() const;
    // Reads up to count bytes; the count read, 0 at the end, -1 on error.
    int64_t read(char* buffer, int64_t count);
    // The same at an offset, leaving the file position alone.
    int64_t readAt(char* buffer, int64_t count, int64_t offset);
    // Writes all count bytes; the count written (short only on error).
    int64_t write(const char* buffer, int64_t count);
    void close();

    int lastError() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// Writes the first size bytes of source to target, whole or not at all:
// into a new file beside it, flushed to the disk, then renamed over it, so an
// existing target stays whole until the copy is complete. On failure the
// message names the target and the cause.
TResult CopyToFile(TFileHandle& source, int64_t size, const QString& target);

// A path that opens the very file fd has open, with a position of its own,
// whatever has become of the name it was opened by: /proc/self/fd/N.
QString OpenFilePath(int fd);

// Folder part of a path, with its trailing separator ("" when there is none).
QString ExtractFilePath(const QString& path);
// Name part of a path, without its folder.
QString ExtractFileName(const QString& path);
// Extension of a path's name from its last dot on, dot included; "" when none.
QString ExtractFileExt(const QString& path);

} // namespace platform
