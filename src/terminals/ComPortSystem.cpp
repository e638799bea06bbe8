/*
 * Wraps the kernel's ioctls on an open serial descriptor behind TComPortSystem, and does its
 * pauses as a thread sleep. SystemComPortCalls returns one shared instance, which is created on
 * the first call.
 */
#include "terminals/ComPortSystem.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <thread>

// The masks pass straight into TIOCMGET, TIOCMBIS and TIOCMBIC unchanged, so every named bit must
// equal the kernel's value; the build fails if one differs.
static_assert(cmlDTR == TIOCM_DTR && cmlRTS == TIOCM_RTS && cmlCTS == TIOCM_CTS && cmlDCD == TIOCM_CAR &&
              cmlRING == TIOCM_RNG && cmlDSR == TIOCM_DSR);

namespace {

class TSystemComPortCalls final : public TComPortSystem {
public:
    std::optional<uint32_t> ModemLines(int fd) override
    {
        int bits = 0;
        // A failed TIOCMGET is reported as nullopt, with no error code.
        if (ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
        return static_cast<uint32_t>(bits);
    }

    void SetModemLines(int fd, uint32_t lines, bool on) override
    {
        // TIOCMBIS sets only the given bits and TIOCMBIC clears only them; a failure is ignored.
        int bits = static_cast<int>(lines);
        (void)ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
    }

    std::optional<TComLineCounters> LineCounters(int fd) override
    {
        serial_icounter_struct counters{};
        // A failed TIOCGICOUNT gives nullopt; otherwise the five kernel counters are narrowed to
        // uint32_t.
        if (ioctl(fd, TIOCGICOUNT, &counters) != 0) return std::nullopt;
        TComLineCounters result;
        result.Overrun = static_cast<uint32_t>(counters.overrun);
        result.BufOverrun = static_cast<uint32_t>(counters.buf_overrun);
        result.Parity = static_cast<uint32_t>(counters.parity);
        result.Frame = static_cast<uint32_t>(counters.frame);
        result.Break = static_cast<uint32_t>(counters.brk);
        return result;
    }

    void Pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

TComPortSystem& SystemComPortCalls()
{
    static TSystemComPortCalls calls;
    return calls;
}
