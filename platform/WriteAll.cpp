/*
 * Repeats the write on the unwritten tail until none remains.
 */
#include "platform/WriteAll.h"

#include <QFileDevice>

namespace platform {

bool WriteAll(QFileDevice& file, QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        const qint64 written = file.write(bytes.data(), bytes.size());
        // Zero fails too, or the loop could spin forever.
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

} // namespace platform
