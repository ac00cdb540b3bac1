#pragma once

#include <QByteArrayView>

class QFileDevice;

namespace platform {

// Writes all of bytes to file; false when it could not, with the reason in file.errorString().
// A write that the disk cuts short (full, or past the file size limit) comes back from
// QFileDevice as a short count without a reason; writing the rest then fails and gives it.
// Open the file Unbuffered, so a failure shows here and not later without its reason.
bool WriteAll(QFileDevice& file, QByteArrayView bytes);

} // namespace platform
