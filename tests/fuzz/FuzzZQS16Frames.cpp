// Feeds arbitrary bytes to the ZQS-16 transmitter link in reads of arbitrary
// sizes (each read's size is the byte before it): the buffer never holds more
// than it may, a skipped frame never skips more than the largest frame, and
// the only frame the link ever sends by itself is the configuration request.
#include "app/TickClock.h"
#include "terminals/ZQS16Link.h"

#include <cstddef>
#include <cstdint>

namespace {

class TFuzzPort : public IZQSPort {
public:
    bool ZQSPortOpen() const override { return true; }
    int ZQSPortRead(uint8_t*, int) override { return 0; }
    void ZQSPortWrite(const QByteArray& frame) override
    {
        if (frame != BuildZQSConfigRequest()) __builtin_trap();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static TManualClock clock(1000);
    SetTickClock(&clock);
    TFuzzPort port;
    TZQS16Link link(port);
    link.PortOpened();
    std::size_t at = 0;
    while (at < size) {
        const int wanted = data[at];
        ++at;
        const int count = std::min<int>(wanted, int(size - at));
        link.Receive(data + at, count);
        at += std::size_t(count);
        clock.Advance(100);
        link.Tick();
        if (link.BufferCnt() < 0 || link.BufferCnt() > TZQS16Link::kBufferCapacity) __builtin_trap();
        if (link.SkipCnt() < 0 || link.SkipCnt() > 512) __builtin_trap();
        (void)link.TransmitterStateText();
    }
    SetTickClock(nullptr);
    return 0;
}
