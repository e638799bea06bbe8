// Check values of firmware packages and images.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 with the register preset to all ones and no final inversion (the
// complement of the usual CRC-32 of the same bytes). "123456789" gives
// 0x340BC6D9. Empty input gives 0, not the preset.
std::uint32_t CalcCRC32(const void* data, std::size_t size);

// CRC-16 over polynomial 0x1021, not reflected, register preset to 0xFFFF,
// each byte folded in after the table step and no final XOR. "123456789"
// gives 0xA69D. Empty input gives 0.
std::uint16_t CalcCRC16(const void* data, std::size_t size);

// CRC-16/MODBUS: reflected polynomial 0xA001, preset 0xFFFF, no final XOR.
// "123456789" gives 0x4B37. Empty input gives 0.
std::uint16_t CalcCRC16Modbus(const void* data, std::size_t size);
