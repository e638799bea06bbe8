// The program's one millisecond clock: a 32-bit tick count that wraps, so
// every comparison takes the unsigned difference (now - then). Tests replace
// the clock to check rules such as "lost after 30 s" without waiting.
#pragma once

#include <cstdint>

class TTickClock {
public:
    virtual ~TTickClock() = default;
    virtual uint32_t Now() const = 0;
};

// The current tick count of the installed clock (the system's monotonic
// uptime in milliseconds unless a test installed another).
uint32_t GetTickCount32();

// Installs a clock; nullptr restores the system clock. The caller keeps
// ownership and must restore before the clock is destroyed.
void SetTickClock(const TTickClock* clock);

// A clock that moves only when told, for tests.
class TManualClock : public TTickClock {
public:
    explicit TManualClock(uint32_t start = 1000) : FNow(start) {}
    uint32_t Now() const override { return FNow; }
    void Advance(uint32_t ms) { FNow += ms; }
    void Set(uint32_t now) { FNow = now; }

private:
    uint32_t FNow;
};
