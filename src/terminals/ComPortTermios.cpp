/*
 * Builds a raw-mode termios2 from TComLineSettings and writes it with TCSETS2, then reads the
 * speed back to accept or reject the result. The other calls read the current speed, flush the
 * queues and drain the output.
 */
#include "terminals/ComPortTermios.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdlib>

// <sys/ioctl.h> would drag in <termios.h>'s definitions.
extern "C" int ioctl(int fd, unsigned long request, ...);

namespace {

struct TStandardSpeed {
    uint32_t baud;
    tcflag_t code;
};

// A rate found here uses its classic constant. Any other rate, such as 14400, uses BOTHER with the
// rate in c_ospeed.
constexpr TStandardSpeed kStandardSpeeds[] = {
    {110, B110},     {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

}  // namespace

bool ApplyComLineSettings(int fd, const TComLineSettings& s)
{
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return false;

    // Replaces the input flags entirely: only IGNBRK, plus XON/XOFF flow control when asked.
    tio.c_iflag = IGNBRK;
    if (s.XonXoff) tio.c_iflag |= IXON | IXOFF;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    // Clears only the fields that are rebuilt below; the other cflag bits keep what the device
    // reported.
    tio.c_cflag &= ~(CBAUD | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    tio.c_cflag |= CREAD | CLOCAL;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // A DataBits value outside 5..8 falls back to CS8; 7, for example, picks index 2, CS7.
    tio.c_cflag |= kSizes[(s.DataBits < 5 || s.DataBits > 8) ? 3 : s.DataBits - 5];
    if (s.StopBits > 1) tio.c_cflag |= CSTOPB;
    switch (s.Parity) {
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (s.RtsCts) tio.c_cflag |= CRTSCTS;
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    // With VMIN and VTIME at 0, a read returns at once with whatever is queued, possibly nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    tcflag_t code = BOTHER;
    for (const TStandardSpeed& speed : kStandardSpeeds)
        if (speed.baud == s.Baud) code = speed.code;
    tio.c_cflag |= code;
    // Clearing the input speed field makes the input speed follow the output speed.
    tio.c_cflag &= ~(CBAUD << IBSHIFT);  // the input speed follows the output speed
    tio.c_ispeed = tio.c_ospeed = s.Baud;
    if (ioctl(fd, TCSETS2, &tio) != 0) return false;

    // A UART without the divisor for a speed runs at the nearest one it has
    // and says so in the settings it reports back.
    const uint32_t actual = ComLineSpeed(fd);
    // The speed is accepted when the deviation times 50 is at most the asked rate. For 9600, an
    // actual 9750 passes (150*50=7500), while 9800 fails (10000).
    return actual != 0 && std::llabs(static_cast<long long>(actual) - s.Baud) * 50 <= s.Baud;
}

uint32_t ComLineSpeed(int fd)
{
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return 0;
    // For BOTHER the rate is c_ospeed itself. A classic code is mapped back through the table, and
    // an unknown code falls back to c_ospeed.
    if ((tio.c_cflag & CBAUD) == BOTHER) return tio.c_ospeed;
    for (const TStandardSpeed& speed : kStandardSpeeds)
        if ((tio.c_cflag & CBAUD) == speed.code) return speed.baud;
    return tio.c_ospeed;
}

void FlushComQueues(int fd, bool input, bool output)
{
    // Makes no ioctl when neither queue is chosen.
    if (!input && !output) return;
    (void)ioctl(fd, TCFLSH, input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH));
}

// TCSBRK with a nonzero argument sends no break; it only waits for the output to drain.
void DrainComOutput(int fd)
{
    (void)ioctl(fd, TCSBRK, 1);
}
