#include "firmware/CRC.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

// Slicing by eight: table k advances the register over a byte followed by k
// zero bytes, so eight bytes fold in with eight independent look-ups. This
// keeps the package check about as fast as the system's zlib.
using TCrc32Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr TCrc32Tables MakeCrc32Tables()
{
    TCrc32Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr TCrc32Tables kCrc32 = MakeCrc32Tables();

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
    while (size >= 8) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        lo ^= crc;
        crc = kCrc32[7][lo & 0xFF] ^ kCrc32[6][(lo >> 8) & 0xFF] ^ kCrc32[5][(lo >> 16) & 0xFF] ^ kCrc32[4][lo >> 24]
            ^ kCrc32[3][hi & 0xFF] ^ kCrc32[2][(hi >> 8) & 0xFF] ^ kCrc32[1][(hi >> 16) & 0xFF] ^ kCrc32[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size--)
        crc = kCrc32[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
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
