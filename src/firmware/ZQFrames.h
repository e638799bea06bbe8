// Frames of the ZQ module protocol: every request the client sends, built
// byte by byte, and the rule a reply must meet before any of it is read.
//
// A frame: "ZQ", 0xFF (a reply: the module's address), the length L, 3, the
// command code, the 32-bit access code (little-endian), the command data,
// 0xFF, and a checksum byte that makes the 8-bit sum of all L bytes 0.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

// The code a module accepts at offset 6 of every request. It is read from
// the settings ("ZQ.AccessCode") with this default and never logged.
inline constexpr uint32_t kDefaultZQAccessCode = 0x00000000;

enum TZQCommand : uint8_t {
    zqcInfo = 0x10,
    zqcWriteBlock = 0xF0,
    zqcImageComplete = 0xF2,
    zqcSetPlatform = 0xFC,
    zqcRestart = 0xFE,
    zqcInputsBuf = 0x60,
};

inline constexpr int kZQBlockSize = 128;
inline constexpr int kZQInfoReplyMin = 32;
inline constexpr int kZQReplyMin = 13;
inline constexpr int kZQAccessCodeOffset = 6;

// A request frame around `data` (L = data size + 12).
QByteArray MakeZQFrame(uint8_t code, uint32_t accessCode, const QByteArray& data);

QByteArray MakeZQInfoRequest(uint32_t accessCode);
// Block n: the 128 bytes at n * 128 of the image buffer.
QByteArray MakeZQBlockRequest(uint32_t accessCode, uint16_t block, std::span<const uint8_t, kZQBlockSize> bytes);
QByteArray MakeZQCompleteRequest(uint32_t accessCode, uint16_t size, uint16_t crc);
// At most 9 characters of the description, one byte each (the low byte).
QByteArray MakeZQPlatformRequest(uint32_t accessCode, uint16_t pid, const QString& desc);
QByteArray MakeZQRestartRequest(uint32_t accessCode);
// The first 16 values of buf (zero-filled when fewer).
QByteArray MakeZQInputsRequest(uint32_t accessCode, std::span<const uint32_t> buf, uint16_t state, uint32_t pindex);

// The JSON information request a module answers over UDP.
QByteArray ZQDeviceInfoRequest();

// A reply to `requestCode`: at least minSize bytes, "ZQ", at least its own
// length byte long, the request's code + 1, and its first L bytes summing to 0.
bool IsValidZQReply(const QByteArray& reply, uint8_t requestCode, int minSize);

// The 8-bit checksum that makes the sum of `bytes` plus itself 0.
uint8_t ZQChecksum(const char* bytes, int count);
