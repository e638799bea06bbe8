/*
 * Supplies the monotonic system clock behind GetTickCount32, with a file-local pointer that
 * SetTickClock can swap for another clock.
 */
#include "app/TickClock.h"

#include <time.h>

namespace {

class TSystemClock : public TTickClock {
public:
    uint32_t Now() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Milliseconds are computed in 64 bits and then cut to 32, so the count wraps after about
        // 49.7 days; 5 s plus 250000000 ns gives 5250.
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
    }
};

const TSystemClock gSystemClock;
const TTickClock* gClock = &gSystemClock;

}  // namespace

uint32_t GetTickCount32() { return gClock->Now(); }

void SetTickClock(const TTickClock* clock) { gClock = clock ? clock : &gSystemClock; }
