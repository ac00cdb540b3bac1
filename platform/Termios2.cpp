// termios2 lives in <asm/termbits.h>, which cannot share a file with
// <termios.h>. The whole line configuration goes through it in one call, so
// an arbitrary speed (76800 and the like) is set together with the format
// instead of being undone by a later classic tcsetattr.
#include "platform/SerialDevice.h"

#include <asm/termbits.h>
#include <cstdint>
#include <sys/ioctl.h>

namespace platform {

bool configureLine(int fd, const LineState& line) {
    struct termios2 tio {};
    if (line.baud <= 0 || ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag &= ~(CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= BOTHER | sizes[line.dataBits - 5] | CLOCAL | CREAD;
    if (line.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    if (line.flow == FlowControl::Hardware)
        tio.c_cflag |= CRTSCTS;
    // The link reads the controller's DC3 and DC1 itself (SerialDevice.h).
    tio.c_iflag &= ~(INPCK | ISTRIP | IGNPAR | PARMRK | IXON | IXOFF | IXANY);
    if (line.evenParity) {
        tio.c_cflag |= PARENB;
        tio.c_iflag |= INPCK | ISTRIP;
    }
    tio.c_ispeed = static_cast<speed_t>(line.baud);
    tio.c_ospeed = static_cast<speed_t>(line.baud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

int32_t readBaud(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    return static_cast<int32_t>(tio.c_ospeed);
}

} // namespace platform
