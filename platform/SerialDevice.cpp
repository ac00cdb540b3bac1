/*
 * Chooses the device class from the path's form alone; whatever is not a network path opens as
 * POSIX.
 */
#include "platform/SerialDevice.h"

#include "platform/NetworkSerialDevice.h"
#include "platform/PosixSerialDevice.h"

namespace platform {

std::unique_ptr<SerialDevice> OpenSerialDevice(const QString& path) {
    if (IsNetworkPath(path))
        return NetworkSerialDevice::open(path);
    return PosixSerialDevice::open(path);
}

} // namespace platform
