#include "firmware/CRC.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

// The byte-wise table of the reflected polynomial.
constexpr std::array<std::uint32_t, 256> MakeCrc32Table()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> kCrc32 = MakeCrc32Table();

// Five interleaved streams of 8-byte words ("braids"), as zlib does it: each
// stream keeps its own register, so the look-ups of the five run in
// parallel. Table k gives what byte k of a word contributes once the word
// and the other four streams' words (32 zero bytes for this stream) have
// passed.
constexpr int kBraids = 5;
constexpr int kWord = 8;
using TBraidTables = std::array<std::array<std::uint32_t, 256>, kWord>;

constexpr TBraidTables MakeBraidTables()
{
    TBraidTables t{};
    for (int k = 0; k < kWord; ++k)
        for (std::uint32_t b = 0; b < 256; ++b) {
            std::uint32_t c = kCrc32[b];
            for (int z = 0; z < (kWord - 1 - k) + (kBraids - 1) * kWord; ++z) c = kCrc32[c & 0xFF] ^ (c >> 8);
            t[k][b] = c;
        }
    return t;
}

constexpr TBraidTables kBraid = MakeBraidTables();

// What one stream's word contributes, all eight look-ups written out.
inline std::uint32_t Braid(std::uint64_t w)
{
    return kBraid[0][w & 0xFF] ^ kBraid[1][(w >> 8) & 0xFF] ^ kBraid[2][(w >> 16) & 0xFF] ^ kBraid[3][(w >> 24) & 0xFF]
         ^ kBraid[4][(w >> 32) & 0xFF] ^ kBraid[5][(w >> 40) & 0xFF] ^ kBraid[6][(w >> 48) & 0xFF] ^ kBraid[7][w >> 56];
}

// The register after a word whose low bytes already hold the register.
inline std::uint32_t CrcWord(std::uint64_t data)
{
    for (int k = 0; k < kWord; ++k) data = (data >> 8) ^ kCrc32[data & 0xFF];
    return static_cast<std::uint32_t>(data);
}

inline std::uint64_t LoadWord(const unsigned char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

constexpr std::array<std::uint16_t, 256> MakeCrc16Table()
{
    std::array<std::uint16_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 8;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
        t[i] = static_cast<std::uint16_t>(c);
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> kCrc16 = MakeCrc16Table();

constexpr std::array<std::uint16_t, 256> MakeModbusTable()
{
    std::array<std::uint16_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
        t[i] = static_cast<std::uint16_t>(c);
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> kModbus = MakeModbusTable();

}  // namespace

std::uint32_t CalcCRC32(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0) return 0;
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t crc = 0xFFFFFFFFu;

    constexpr std::size_t kBlock = kBraids * kWord;
    if (std::endian::native == std::endian::little && size >= kBlock) {
        std::size_t blocks = size / kBlock;
        size -= blocks * kBlock;
        std::uint32_t c[kBraids] = {crc, 0, 0, 0, 0};
        for (; blocks > 1; --blocks, p += kBlock) {
            const std::uint64_t w0 = c[0] ^ LoadWord(p), w1 = c[1] ^ LoadWord(p + 8), w2 = c[2] ^ LoadWord(p + 16),
                                w3 = c[3] ^ LoadWord(p + 24), w4 = c[4] ^ LoadWord(p + 32);
            c[0] = Braid(w0);
            c[1] = Braid(w1);
            c[2] = Braid(w2);
            c[3] = Braid(w3);
            c[4] = Braid(w4);
        }
        // The last block joins the streams in their order.
        crc = CrcWord(c[0] ^ LoadWord(p));
        for (int i = 1; i < kBraids; ++i) crc = CrcWord(c[i] ^ crc ^ LoadWord(p + i * kWord));
        p += kBlock;
    }
    while (size--)
        crc = kCrc32[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::uint16_t CalcCRC16(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0) return 0;
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint16_t crc = 0xFFFF;
    while (size--)
        crc = static_cast<std::uint16_t>(kCrc16[crc >> 8] ^ (crc << 8) ^ *p++);
    return crc;
}

std::uint16_t CalcCRC16Modbus(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0) return 0;
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint16_t crc = 0xFFFF;
    while (size--)
        crc = static_cast<std::uint16_t>(kModbus[(crc ^ *p++) & 0xFF] ^ (crc >> 8));
    return crc;
}
