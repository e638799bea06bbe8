// Feeds arbitrary datagrams to the two readers of device answers that come
// straight off the network: the ZQ module's reply check (a reply it accepts
// must really hold what the reader then takes from it) and the device_info
// answer behind the information label (rendered or refused, never more).
#include "app/QraError.h"
#include "devicesetup/DeviceInfoText.h"
#include "firmware/ZQFrames.h"

#include <cstddef>
#include <cstdint>

namespace {

void CheckZQReply(const QByteArray& reply, uint8_t code, int minSize)
{
    if (!IsValidZQReply(reply, code, minSize)) return;
    const int length = uint8_t(reply[3]);
    if (reply.size() < minSize || reply.size() < 6 || reply.size() < length) __builtin_trap();
    if (reply[0] != 'Z' || reply[1] != 'Q' || uint8_t(reply[5]) != uint8_t(code + 1)) __builtin_trap();
    if (length > 0 && ZQChecksum(reply.constData(), length - 1) != uint8_t(reply[length - 1])) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const uint8_t code : {zqcInfo, zqcWriteBlock, zqcImageComplete, zqcSetPlatform, zqcRestart, zqcInputsBuf})
        CheckZQReply(answer, code, code == zqcInfo ? kZQInfoReplyMin : kZQReplyMin);
    try {
        const QString label = DeviceInfoLabelText(answer);
        if (!label.contains(QLatin1String("TQV-500"))) __builtin_trap();
    } catch (const QraError&) {
    }
    return 0;
}
