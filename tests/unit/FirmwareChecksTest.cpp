// Check values and the package cipher against values worked out outside
// this code: the published check values, zlib, and a standard Blowfish
// routine with the halves' byte order reversed around every block.
#include "firmware/Blowfish.h"
#include "firmware/CRC.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Bytes(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace

TEST(CheckValues, KnownValuesAndEmptyInput)
{
    const char digits[] = "123456789";
    EXPECT_EQ(CalcCRC32(digits, 9), 0x340BC6D9u);
    EXPECT_EQ(CalcCRC16(digits, 9), 0xA69Du);
    EXPECT_EQ(CalcCRC16Modbus(digits, 9), 0x4B37u);
    // No data is 0, not the preset register.
    EXPECT_EQ(CalcCRC32(digits, 0), 0u);
    EXPECT_EQ(CalcCRC32(nullptr, 5), 0u);
    EXPECT_EQ(CalcCRC16(digits, 0), 0u);
    EXPECT_EQ(CalcCRC16Modbus(nullptr, 0), 0u);
}

// The eight-byte steps against the plain CRC-32 of zlib, at every length and
// alignment around a step boundary.
TEST(CheckValues, Crc32IsTheComplementOfZlibsAtEveryLengthAndAlignment)
{
    std::vector<unsigned char> data(4096 + 16);
    std::mt19937 random(7);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::size_t size : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 4096u}) {
            const std::uint32_t zlibValue = crc32(0, data.data() + offset, static_cast<uInt>(size));
            EXPECT_EQ(CalcCRC32(data.data() + offset, size), ~zlibValue) << offset << "+" << size;
        }
}

TEST(PackageCipher, MatchesTheStandardCipherWithLittleEndianHalves)
{
    struct TCase {
        std::string key;
        std::string plain;
        std::string cipherHex;
    };
    const TCase cases[] = {
        // Published vector (all-zero key, block): 4EF99745 6198DD78, each
        // half stored least significant byte first.
        {std::string(8, '\0'), std::string(8, '\0'), "4597f94e78dd9861"},
        // The package key, from a standard routine with reversed halves.
        {"trumaqo", "12345678ABCDEFGH", "cc8ab5f34d1a69469c184fa65b6733e4"},
    };
    for (const TCase& c : cases) {
        TBlowfishKey key;
        BlowfishInit(key, c.key.data(), c.key.size());
        std::vector<unsigned char> buffer(c.plain.begin(), c.plain.end());
        BlowfishEncryptBuffer(key, buffer.data(), buffer.size());
        EXPECT_EQ(buffer, Bytes(c.cipherHex)) << c.key;
        BlowfishDecryptBuffer(key, buffer.data(), buffer.size());
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.plain);
    }
}

TEST(PackageCipher, TheTailShorterThanABlockStaysPlain)
{
    TBlowfishKey key;
    BlowfishInit(key, "trumaqo", 7);
    std::string buffer = "12345678ABCDEFGHxyz";
    BlowfishEncryptBuffer(key, buffer.data(), buffer.size());
    std::vector<unsigned char> blocks(buffer.begin(), buffer.begin() + 16);
    EXPECT_EQ(blocks, Bytes("cc8ab5f34d1a69469c184fa65b6733e4"));
    EXPECT_EQ(buffer.substr(16), "xyz");

    std::string shortBuffer = "1234567";
    BlowfishEncryptBuffer(key, shortBuffer.data(), shortBuffer.size());
    EXPECT_EQ(shortBuffer, "1234567");
}

// Each key keeps its own tables: scheduling a second key does not change
// what the first one produces.
TEST(PackageCipher, TwoKeysDoNotDisturbEachOther)
{
    TBlowfishKey first, second;
    BlowfishInit(first, "trumaqo", 7);
    BlowfishInit(second, "other", 5);
    std::string buffer = "12345678";
    BlowfishEncryptBuffer(first, buffer.data(), buffer.size());
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.end()), Bytes("cc8ab5f34d1a6946"));
}
