// The few system calls of the serial driver that a test must be able to
// watch: the modem lines, the line error counters and the driver's short
// pauses. Pseudo-terminals have no modem lines, so the order of the RTS
// changes and pauses around a write is checked against a recording fake.
#pragma once

#include <cstdint>
#include <optional>

// Modem line bits, as the system numbers them (TIOCM_*).
enum : uint32_t {
    cmlDTR = 0x002,
    cmlRTS = 0x004,
    cmlCTS = 0x020,
    cmlDCD = 0x040,
    cmlRING = 0x080,
    cmlDSR = 0x100,
};

// Counters of line errors since the port was opened (TIOCGICOUNT).
struct TComLineCounters {
    uint32_t Overrun = 0;
    uint32_t BufOverrun = 0;
    uint32_t Parity = 0;
    uint32_t Frame = 0;
    uint32_t Break = 0;
    bool operator==(const TComLineCounters&) const = default;
};

class TComPortSystem {
public:
    virtual ~TComPortSystem() = default;
    // The line states; nullopt when the device has no modem lines.
    virtual std::optional<uint32_t> ModemLines(int fd) = 0;
    // Set (on) or clear the given lines; a device without them ignores it.
    virtual void SetModemLines(int fd, uint32_t lines, bool on) = 0;
    // nullopt when the device keeps no counters (pseudo-terminals, most USB adapters).
    virtual std::optional<TComLineCounters> LineCounters(int fd) = 0;
    virtual void Pause(int ms) = 0;
};

// The system's own calls; lives for the whole run and holds no state.
TComPortSystem& SystemComPortCalls();
