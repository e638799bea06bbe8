// Controller firmware as Intel HEX text, turned into a flat 128 KiB image.
//
// Accepted records: data (00) with at most 16 bytes, end of file (01) and
// extended segment address (02). The image's bytes are the Size() bytes of
// Data() from StartAddr(); everything the text does not write holds InitByte.
// Only blanks may follow a record on its line, and no record may follow the
// end of file record: the image is built from the whole file or not at all.
#pragma once

#include "app/QraError.h"

#include <QStringList>

#include <array>
#include <cstdint>

// An image of 128 KiB is well under 1 MB as Intel HEX text; a larger file is
// no firmware and is refused before it is read.
inline constexpr qint64 kMaxIntelHexFileSize = 8 * 1024 * 1024;

class IntelHexException : public QraError {
public:
    using QraError::QraError;
};

class TIntelHex {
public:
    static constexpr std::uint32_t BufferSize = 0x20000;
    using TIntelHexBuffer = std::array<std::uint8_t, BufferSize>;

    TIntelHex();

    void Clear();

    // Copies the lines and builds the image from them. On failure the object
    // is cleared and IntelHexException is thrown.
    void SetIntelhex(const QStringList& lines);

    const QStringList& List() const { return FList; }
    const TIntelHexBuffer& Data() const { return FData; }
    std::uint8_t InitByte() const { return FInitByte; }
    void SetInitByte(std::uint8_t value) { FInitByte = value; }
    std::uint32_t StartAddr() const { return FStartAddr; }
    std::uint32_t EndAddr() const { return FEndAddr; }
    std::uint16_t CRC16() const { return FCRC16; }
    std::uint32_t CRC32() const { return FCRC32; }
    // EndAddr - StartAddr + 1 when EndAddr is above StartAddr, else 0 (so an
    // image of a single byte has size 0).
    std::uint32_t Size() const;

private:
    // Addresses and check values 0, every byte the fill byte; the lines stay.
    void ResetImage();
    void Build();
    void CheckNothingFollows(qsizetype from) const;

    QStringList FList;
    std::uint32_t FStartAddr = 0;
    std::uint32_t FEndAddr = 0;
    std::uint16_t FCRC16 = 0;
    std::uint32_t FCRC32 = 0;
    TIntelHexBuffer FData;
    std::uint8_t FInitByte = 0xFF;
};

// The lines of an Intel HEX file, whatever its line ends. Throws QraError
// when the file cannot be read, is no regular file or is too large.
QStringList ReadIntelHexFile(const QString& path);
