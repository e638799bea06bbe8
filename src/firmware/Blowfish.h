// The block cipher of firmware packages: standard Blowfish (16 rounds, the
// usual pi-derived initial tables and key schedule) in ECB mode, with one
// difference from the published test vectors: each 32-bit half of a block is
// read and stored little-endian.
//
// Every key has its own state, so two packages can be open at once.
#pragma once

#include <cstddef>
#include <cstdint>

struct TBlowfishKey {
    std::uint32_t P[18];
    std::uint32_t S[4][256];
};

// Key schedule from 1 to 255 key bytes (longer keys use their first 72
// bytes, as the cipher defines). Zero bytes of key leave the initial tables.
void BlowfishInit(TBlowfishKey& key, const void* keyBytes, std::size_t keySize);

// Whole 8-byte blocks in place; the last size mod 8 bytes stay as they are.
void BlowfishEncryptBuffer(const TBlowfishKey& key, void* data, std::size_t size);
void BlowfishDecryptBuffer(const TBlowfishKey& key, void* data, std::size_t size);
