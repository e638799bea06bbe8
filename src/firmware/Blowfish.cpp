/*
 * Implements the Blowfish round function, single-block encryption and decryption, the key
 * schedule, and an ECB loop. The loop reads each 8-byte block as two little-endian words, runs one
 * block function on them and writes the halves back in place.
 */
#include "firmware/Blowfish.h"

#include <bit>
#include <cstring>

namespace {

#include "firmware/BlowfishTables.inc"

inline std::uint32_t F(const TBlowfishKey& k, std::uint32_t x)
{
    // Each byte of x, high byte first, indexes one S-box, and the additions wrap modulo 2^32
    // through uint32_t.
    return ((k.S[0][x >> 24] + k.S[1][(x >> 16) & 0xFF]) ^ k.S[2][(x >> 8) & 0xFF]) + k.S[3][x & 0xFF];
}

inline void EncryptBlock(const TBlowfishKey& k, std::uint32_t& left, std::uint32_t& right)
{
    std::uint32_t l = left, r = right;
    // Each pass runs two rounds that alternate which half changes, so no swap is needed inside the
    // loop; the final exchange of l and r completes the cipher's output order.
    for (int i = 0; i < 16; i += 2) {
        l ^= k.P[i];
        r ^= F(k, l);
        r ^= k.P[i + 1];
        l ^= F(k, r);
    }
    l ^= k.P[16];
    r ^= k.P[17];
    left = r;
    right = l;
}

inline void DecryptBlock(const TBlowfishKey& k, std::uint32_t& left, std::uint32_t& right)
{
    std::uint32_t l = left, r = right;
    // Decryption is the same structure with P applied from P[17] down to P[0].
    for (int i = 17; i > 1; i -= 2) {
        l ^= k.P[i];
        r ^= F(k, l);
        r ^= k.P[i - 1];
        l ^= F(k, r);
    }
    l ^= k.P[1];
    r ^= k.P[0];
    left = r;
    right = l;
}

inline std::uint32_t LoadLE(const unsigned char* p)
{
    std::uint32_t v;
    // memcpy reads bytes at any alignment, and the swap happens only on big-endian hosts, so bytes
    // 01 02 03 04 load as 0x04030201 on every host.
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline void StoreLE(unsigned char* p, std::uint32_t v)
{
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

template <typename TBlockFn>
void ForEachBlock(const TBlowfishKey& key, void* data, std::size_t size, TBlockFn block)
{
    auto* p = static_cast<unsigned char*>(data);
    // Only whole blocks are processed: size 20 gives two blocks and leaves the last 4 bytes
    // untouched.
    for (std::size_t n = size / 8; n > 0; --n, p += 8) {
        std::uint32_t l = LoadLE(p), r = LoadLE(p + 4);
        block(key, l, r);
        StoreLE(p, l);
        StoreLE(p + 4, r);
    }
}

}  // namespace

void BlowfishInit(TBlowfishKey& key, const void* keyBytes, std::size_t keySize)
{
    std::memcpy(key.P, kInitialP, sizeof key.P);
    std::memcpy(key.S, kInitialS, sizeof key.S);
    if (keyBytes == nullptr || keySize == 0) return;

    const auto* k = static_cast<const unsigned char*>(keyBytes);
    std::size_t j = 0;
    for (std::uint32_t& p : key.P) {
        std::uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            // Key bytes fill words high byte first and repeat cyclically, so a 3-byte key is
            // cycled 24 times over P's 72 bytes, and bytes past the 72nd are never read.
            word = (word << 8) | k[j];
            j = (j + 1) % keySize;
        }
        p ^= word;
    }

    // The chained output replaces P and then each S-box in turn, 9 plus 512 encryptions. Each one
    // uses the tables as updated so far, so this order cannot change.
    std::uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptBlock(key, l, r);
        key.P[i] = l;
        key.P[i + 1] = r;
    }
    for (auto& box : key.S)
        for (int i = 0; i < 256; i += 2) {
            EncryptBlock(key, l, r);
            box[i] = l;
            box[i + 1] = r;
        }
}

void BlowfishEncryptBuffer(const TBlowfishKey& key, void* data, std::size_t size)
{
    ForEachBlock(key, data, size, EncryptBlock);
}

void BlowfishDecryptBuffer(const TBlowfishKey& key, void* data, std::size_t size)
{
    ForEachBlock(key, data, size, DecryptBlock);
}
