// termios2 lives in <asm/termbits.h>, which cannot share a file with
// <termios.h>; this file holds the two calls that need it.
#include <asm/termbits.h>
#include <cstdint>
#include <sys/ioctl.h>

namespace platform {

bool setCustomBaud(int fd, int32_t baud) {
    struct termios2 tio {};
    if (baud <= 0 || ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

int32_t readBaud(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    return static_cast<int32_t>(tio.c_ospeed);
}

} // namespace platform
