#include "platform/SerialDevice.h"

#include "platform/PosixSerialDevice.h"

namespace platform {

std::unique_ptr<SerialDevice> OpenSerialDevice(const QString& path) {
    return PosixSerialDevice::open(path);
}

} // namespace platform
