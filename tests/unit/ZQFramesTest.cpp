// ZQ frames against fixtures written by hand from the protocol's tables
// (checksums summed on paper), so a layout slip cannot hide behind code that
// both builds and reads a frame.
#include "firmware/CRC.h"
#include "firmware/ZQ.h"
#include "firmware/ZQFrames.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

constexpr uint32_t kCode = 0x12345678;

QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

TEST(ZQFrames, ModbusCrcOfDigits)
{
    EXPECT_EQ(CalcCRC16Modbus("123456789", 9), 0x4B37);
    EXPECT_EQ(CalcCRC16Modbus("", 0), 0);
}

TEST(ZQFrames, RequestsByteForByte)
{
    EXPECT_EQ(MakeZQInfoRequest(kCode), Hex("5a 51 ff 0c 03 10 78 56 34 12 ff 24"));
    EXPECT_EQ(MakeZQCompleteRequest(kCode, 300, 0x4B37),
              Hex("5a 51 ff 14 03 f2 78 56 34 12 2c 01 37 4b 00 00 00 00 ff 8b"));
    EXPECT_EQ(MakeZQRestartRequest(kCode), Hex("5a 51 ff 11 03 fe 78 56 34 12 52 45 53 45 54 ff ae"));
    // The description is cut to 9 characters ...
    EXPECT_EQ(MakeZQPlatformRequest(kCode, 0x2240, QStringLiteral("ZQS-16ABCDEF")),
              Hex("5a 51 ff 1b 03 fc 78 56 34 12 50 49 44 40 22 5a 51 53 2d 31 36 41 42 43 00 ff 92"));
    // ... and a shorter one zero-filled.
    EXPECT_EQ(MakeZQPlatformRequest(kCode, 0x1104, QStringLiteral("AB")),
              Hex("5a 51 ff 1b 03 fc 78 56 34 12 50 49 44 04 11 41 42 00 00 00 00 00 00 00 00 ff b4"));
}

TEST(ZQFrames, BlockRequest)
{
    std::array<uint8_t, 128> bytes{};
    for (int i = 0; i < 128; ++i) bytes[i] = uint8_t(i);
    const QByteArray frame = MakeZQBlockRequest(kCode, 2, bytes);
    ASSERT_EQ(frame.size(), 142);
    EXPECT_EQ(frame.left(12), Hex("5a 51 ff 8e 03 f0 78 56 34 12 02 00"));
    EXPECT_EQ(frame.mid(12, 128), QByteArray(reinterpret_cast<const char*>(bytes.data()), 128));
    // Header, data and 0xFF sum to 0x..00 here, so the checksum is 0.
    EXPECT_EQ(frame.right(2), Hex("ff 00"));
}

TEST(ZQFrames, InputsRequest)
{
    const std::vector<uint32_t> values{1, 2, 3};
    const QByteArray frame = MakeZQInputsRequest(kCode, values, 0x1234, 0x01020304);
    QByteArray expected = Hex("5a 51 ff 5a 03 60 78 56 34 12 01 04 03 02 01 34 12 00 00 ff ff 00 00 10"
                              "01 00 00 00 02 00 00 00 03 00 00 00");
    expected += QByteArray(52, '\0');
    expected += Hex("ff 21");
    EXPECT_EQ(frame, expected);
    // More than 16 values: only the first 16 travel.
    std::vector<uint32_t> many(20, 0x01010101);
    EXPECT_EQ(MakeZQInputsRequest(kCode, many, 0, 0).size(), 90);
}

TEST(ZQFrames, DeviceInfoRequestText)
{
    EXPECT_EQ(ZQDeviceInfoRequest(),
              QByteArray(R"({"request":"device_info","method":"GET","user":"","psw":"","saddr":0,"sdesc":"QRA","data":{}})"));
}

// An information reply (32 bytes, address 7, firmware 1000, config 0x1234,
// status 0x1300, platform 0x2240, name "ZQS-16", boot loader 0) and a
// block reply (13 bytes, result 0).
const QByteArray kInfoReply =
    Hex("5a 51 07 20 03 11 e8 03 00 00 34 12 00 13 40 22 00 00 5a 51 53 2d 31 36 00 00 00 00 00 00 ff e3");
const QByteArray kBlockReply = Hex("5a 51 07 0d 03 f1 00 00 00 00 00 ff 4e");

TEST(ZQFrames, ReplyValidity)
{
    struct Case {
        const char* name;
        QByteArray reply;
        uint8_t code;
        int min;
        bool valid;
    };
    QByteArray badSum = kBlockReply;
    badSum[12] = char(0x4f);
    QByteArray badMagic = kBlockReply;
    badMagic[1] = 'X';
    QByteArray longLength = kBlockReply;  // claims 14 bytes, has 13
    longLength[3] = char(0x0e);
    longLength[12] = char(0x4d);
    const QByteArray padded = kBlockReply + QByteArray(5, '\x55');  // bytes past L are not summed
    const Case cases[] = {
        {"info reply", kInfoReply, zqcInfo, 32, true},
        {"info reply one byte short", kInfoReply.left(31), zqcInfo, 32, false},
        {"block reply", kBlockReply, zqcWriteBlock, 13, true},
        {"trailing bytes", padded, zqcWriteBlock, 13, true},
        {"wrong code", kBlockReply, zqcImageComplete, 13, false},
        {"bad checksum", badSum, zqcWriteBlock, 13, false},
        {"not ZQ", badMagic, zqcWriteBlock, 13, false},
        {"shorter than its length", longLength, zqcWriteBlock, 13, false},
        {"empty", QByteArray(), zqcWriteBlock, 13, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidZQReply(c.reply, c.code, c.min), c.valid) << c.name;
}

TEST(ZQFrames, PlatformGenAndErrors)
{
    EXPECT_EQ(ZQPlatformGen(0x2240), "AVR");
    EXPECT_EQ(ZQPlatformGen(0x1104), "x51");
    EXPECT_EQ(ZQPlatformGen(0x3000), "?");
    EXPECT_EQ(ZQPlatformGen(0), "?");
    EXPECT_EQ(ZQDeviceErrors(0x1300), "FRAM, DATAFLASH, FLASHAPI");
    EXPECT_EQ(ZQDeviceErrors(0x0200), "DATAFLASH");
    EXPECT_EQ(ZQDeviceErrors(0x0000), "");
    EXPECT_EQ(ZQDeviceErrors(0x0C00), "");
}

}  // namespace
