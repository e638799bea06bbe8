// Feeds arbitrary datagrams to the readers of device answers that come
// straight off the network: the ZQ module's reply check (a reply it accepts
// must really hold what the reader then takes from it), the device_info
// answer behind the information label (rendered or refused, never more, and
// no markup of the device's own), and the versions the update identification
// takes from it (a number is shown as that number, whatever its size).
#include "app/QraError.h"
#include "devicesetup/DeviceInfoText.h"
#include "firmware/ZQFrames.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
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

// A number's text must read back as that number.
void CheckNumberText(const QJsonValue& value, const QString& text)
{
    if (!value.isDouble()) return;
    bool ok = false;
    const double shown = text.toDouble(&ok);
    const double sent = value.toDouble();
    if (!ok || std::fabs(shown - sent) > std::max(std::fabs(sent) * 1e-5, 1e-300)) __builtin_trap();
}

void CheckIdentification(const QByteArray& answer)
{
    const QJsonObject o = QJsonDocument::fromJson(answer).object();
    const QJsonObject data = o.value(QLatin1String("data")).toObject();
    if (const auto versions = DeviceInfoVersions(answer)) {
        if (o.value(QLatin1String("response")).toString() != QLatin1String("device_info")) __builtin_trap();
        CheckNumberText(data.value(QLatin1String("ver_cgi")), versions->VerCGI);
        CheckNumberText(data.value(QLatin1String("ver_tqv")), versions->VerFW);
    }
}

// Every tag of a label is one the program writes: whatever a device sends
// comes out as text.
void CheckOwnTags(const QString& label)
{
    static const QStringList kOwnTags{"HR", "BR", "B", "/B", "FONT color=\"#FF0000\"", "FONT color=\"#ff0000\"", "/FONT"};
    for (qsizetype open = label.indexOf(QLatin1Char('<')); open >= 0; open = label.indexOf(QLatin1Char('<'), open + 1)) {
        const qsizetype close = label.indexOf(QLatin1Char('>'), open);
        if (close < 0 || !kOwnTags.contains(label.mid(open + 1, close - open - 1))) __builtin_trap();
    }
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
        CheckOwnTags(label);
    } catch (const QraError& e) {
        CheckOwnTags(DeviceInfoErrorText(QString::fromUtf8(e.what())));
    }
    CheckIdentification(answer);
    return 0;
}
