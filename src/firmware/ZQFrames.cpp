/*
 * Builds each ZQ request by appending bytes in order, wrapping the payload in header, access code,
 * 0xFF and checksum. It checks replies by prefix, length byte, answer code and checksum.
 */
#include "firmware/ZQFrames.h"

namespace {

// Appends the low `bytes` bytes of value, least significant first: 0x1234 with 2 gives 34 12.
void PutLE(QByteArray& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

uint8_t ZQChecksum(const char* bytes, int count)
{
    uint8_t sum = 0;
    for (int i = 0; i < count; ++i) sum = uint8_t(sum + uint8_t(bytes[i]));
    // Negated sum: bytes summing to 0x2F give 0xD1, and 0x2F + 0xD1 wraps to 0.
    return uint8_t(-sum);
}

QByteArray MakeZQFrame(uint8_t code, uint32_t accessCode, const QByteArray& data)
{
    // 12 bytes surround the data: "ZQ", 0xFF, L, 3, code, four code bytes, 0xFF, checksum. A block
    // request, with 130 data bytes, has L = 142.
    const int length = int(data.size()) + 12;
    QByteArray frame;
    frame.reserve(length);
    frame.append("ZQ");
    frame.append(char(0xFF));
    frame.append(char(length));
    frame.append(char(3));
    frame.append(char(code));
    PutLE(frame, accessCode, 4);
    frame.append(data);
    frame.append(char(0xFF));
    // Computed over everything appended so far, so it must stay the last byte.
    frame.append(char(ZQChecksum(frame.constData(), int(frame.size()))));
    return frame;
}

QByteArray MakeZQInfoRequest(uint32_t accessCode) { return MakeZQFrame(zqcInfo, accessCode, {}); }

QByteArray MakeZQBlockRequest(uint32_t accessCode, uint16_t block, std::span<const uint8_t, kZQBlockSize> bytes)
{
    QByteArray data;
    PutLE(data, block, 2);
    data.append(reinterpret_cast<const char*>(bytes.data()), kZQBlockSize);
    return MakeZQFrame(zqcWriteBlock, accessCode, data);
}

QByteArray MakeZQCompleteRequest(uint32_t accessCode, uint16_t size, uint16_t crc)
{
    QByteArray data;
    PutLE(data, size, 2);
    PutLE(data, crc, 2);
    PutLE(data, 0, 4);
    return MakeZQFrame(zqcImageComplete, accessCode, data);
}

QByteArray MakeZQPlatformRequest(uint32_t accessCode, uint16_t pid, const QString& desc)
{
    QByteArray data("PID");
    PutLE(data, pid, 2);
    // "ZQS-16" fills 6 bytes, then 3 zeros and the closing zero: 15 data bytes, so L = 27.
    for (int i = 0; i < 9; ++i) data.append(i < desc.size() ? char(desc[i].unicode() & 0xFF) : char(0));
    data.append(char(0));
    return MakeZQFrame(zqcSetPlatform, accessCode, data);
}

QByteArray MakeZQRestartRequest(uint32_t accessCode) { return MakeZQFrame(zqcRestart, accessCode, "RESET"); }

QByteArray MakeZQInputsRequest(uint32_t accessCode, std::span<const uint32_t> buf, uint16_t state, uint32_t pindex)
{
    QByteArray data;
    data.append(char(1));
    PutLE(data, pindex, 4);
    PutLE(data, state, 4);
    PutLE(data, 0x0000FFFF, 4);
    data.append(char(16));
    for (std::size_t i = 0; i < 16; ++i) PutLE(data, i < buf.size() ? buf[i] : 0, 4);
    return MakeZQFrame(zqcInputsBuf, accessCode, data);
}

QByteArray ZQDeviceInfoRequest()
{
    return QByteArrayLiteral(
        R"({"request":"device_info","method":"GET","user":"","psw":"","saddr":0,"sdesc":"QRA","data":{}})");
}

bool IsValidZQReply(const QByteArray& reply, uint8_t requestCode, int minSize)
{
    if (reply.size() < minSize || reply.size() < 6) return false;
    if (reply[0] != 'Z' || reply[1] != 'Q') return false;
    const int length = uint8_t(reply[3]);
    if (reply.size() < length) return false;
    // The reply code is the request code + 1 in 8 bits: INFO 0x10 expects 0x11.
    if (uint8_t(reply[5]) != uint8_t(requestCode + 1)) return false;
    uint8_t sum = 0;
    // Only the first L bytes are summed; bytes after them are ignored.
    for (int i = 0; i < length; ++i) sum = uint8_t(sum + uint8_t(reply[i]));
    return sum == 0;
}
