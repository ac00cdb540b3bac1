#pragma once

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
    // Creates the file anew (an existing one is emptied) for writing.
    bool create(const QString& path);

    bool isOpen() const { return fd_ >= 0; }
    // Size in bytes, or -1.
    int64_t size() const;
    // Reads up to count bytes; the count read, 0 at the end, -1 on error.
    int64_t read(char* buffer, int64_t count);
    // Writes all count bytes; the count written (short only on error).
    int64_t write(const char* buffer, int64_t count);
    void close();

    int lastError() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// Size of the file at path in bytes, or -1 when it cannot be read.
int64_t FileSize(const QString& path);

// Copies source to target; with failIfExists an existing target makes the
// copy fail. True on success.
bool CopyFile(const QString& source, const QString& target, bool failIfExists);

// Folder part of a path, with its trailing separator ("" when there is none).
QString ExtractFilePath(const QString& path);
// Name part of a path, without its folder.
QString ExtractFileName(const QString& path);
// Extension of a path's name from its last dot on, dot included; "" when none.
QString ExtractFileExt(const QString& path);

} // namespace platform
