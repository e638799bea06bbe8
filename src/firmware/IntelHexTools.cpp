#include "firmware/IntelHexTools.h"

#include "app/FileAccess.h"
#include "app/TextDecoding.h"
#include "firmware/CRC.h"

#include <optional>

namespace {

constexpr std::uint32_t kLowestUnset = 0x1FFFF;

std::optional<std::uint8_t> HexByte(QStringView text, qsizetype pos)
{
    if (pos + 2 > text.size()) return std::nullopt;
    auto nibble = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') return u - '0';
        if (u >= 'a' && u <= 'f') return u - 'a' + 10;
        if (u >= 'A' && u <= 'F') return u - 'A' + 10;
        return -1;
    };
    const int hi = nibble(text[pos]);
    const int lo = nibble(text[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    return static_cast<std::uint8_t>(hi << 4 | lo);
}

struct TRecord {
    std::uint8_t Count = 0;
    std::uint16_t Offset = 0;
    std::uint8_t Type = 0;
    std::uint8_t Data[16]{};
};

// Leading and trailing blanks are no part of the record. Anything else after
// the checksum is refused: it is a record the line ends did not separate (a
// file whose line ends were not recognised reads as one long line), and
// taking only the first record would flash a fraction of the image.
std::optional<TRecord> ParseRecord(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i].isSpace()) ++i;
    const QStringView text = line.mid(i);
    if (text.isEmpty() || text[0] != u':') return std::nullopt;

    TRecord r;
    const auto count = HexByte(text, 1);
    const auto offsetHi = HexByte(text, 3);
    const auto offsetLo = HexByte(text, 5);
    const auto type = HexByte(text, 7);
    if (!count || !offsetHi || !offsetLo || !type || *count > 16) return std::nullopt;
    r.Count = *count;
    r.Offset = static_cast<std::uint16_t>(*offsetHi << 8 | *offsetLo);
    r.Type = *type;

    std::uint8_t sum = static_cast<std::uint8_t>(r.Count + *offsetHi + *offsetLo + r.Type);
    for (int k = 0; k < r.Count; ++k) {
        const auto b = HexByte(text, 9 + 2 * k);
        if (!b) return std::nullopt;
        r.Data[k] = *b;
        sum = static_cast<std::uint8_t>(sum + *b);
    }
    const auto checksum = HexByte(text, 9 + 2 * r.Count);
    if (!checksum || static_cast<std::uint8_t>(sum + *checksum) != 0) return std::nullopt;
    for (qsizetype k = 11 + 2 * r.Count; k < text.size(); ++k)
        if (!text[k].isSpace()) return std::nullopt;
    return r;
}

// A line as a message quotes it: a hostile file may hold megabytes on one line.
QString Quoted(const QString& line)
{
    constexpr qsizetype kShown = 64;
    return line.size() <= kShown ? line : line.left(kShown) + QStringLiteral("…");
}

bool IsBlank(const QString& line)
{
    for (QChar c : line)
        if (!c.isSpace()) return false;
    return true;
}

}  // namespace

TIntelHex::TIntelHex()
{
    Clear();
}

void TIntelHex::Clear()
{
    ResetImage();
    FList.clear();
}

void TIntelHex::ResetImage()
{
    FStartAddr = 0;
    FEndAddr = 0;
    FCRC16 = 0;
    FCRC32 = 0;
    FData.fill(FInitByte);
}

std::uint32_t TIntelHex::Size() const
{
    return FEndAddr != 0 && FEndAddr > FStartAddr ? FEndAddr - FStartAddr + 1 : 0;
}

void TIntelHex::SetIntelhex(const QStringList& lines)
{
    FList = lines;
    try {
        Build();
    } catch (...) {
        Clear();
        throw;
    }
}

void TIntelHex::Build()
{
    ResetImage();
    std::uint32_t lowest = kLowestUnset;
    std::uint32_t segmentBase = 0;

    for (qsizetype n = 0; n < FList.size(); ++n) {
        const QString& line = FList[n];
        if (IsBlank(line)) continue;
        const auto record = ParseRecord(line);
        if (!record) throw IntelHexException(("Error in intelhex record " + Quoted(line)).toStdString());

        if (record->Type == 0x01) {
            CheckNothingFollows(n + 1);
            break;
        }
        if (record->Type == 0x02 && record->Count == 2) {
            segmentBase = static_cast<std::uint32_t>(record->Data[0] << 8 | record->Data[1]) * 16;
            continue;
        }
        if (record->Type != 0x00) throw IntelHexException("Unsupported intelhex format!");

        for (int k = 0; k < record->Count; ++k) {
            const std::uint32_t addr = segmentBase + ((record->Offset + k) & 0xFFFF);
            if (addr < lowest) lowest = addr;
            if (addr > FEndAddr) FEndAddr = addr;
            if (addr >= BufferSize)
                throw IntelHexException(QStringLiteral("Intelhex address range exceed internal buffer size (%1)")
                                            .arg(BufferSize).toStdString());
            FData[addr] = record->Data[k];
        }
    }

    if (lowest < kLowestUnset) FStartAddr = lowest;
    const std::uint32_t size = Size();
    FCRC16 = CalcCRC16(FData.data() + FStartAddr, size);
    FCRC32 = CalcCRC32(FData.data() + FStartAddr, size);
}

void TIntelHex::CheckNothingFollows(qsizetype from) const
{
    // Text after the end record has no effect, but another record there
    // means the file holds more than its end record admits (two images one
    // after the other, or an end record put in by mistake): sending the part
    // before it would leave the device with a fraction of its firmware.
    for (qsizetype n = from; n < FList.size(); ++n)
        if (ParseRecord(FList[n]))
            throw IntelHexException(QStringLiteral("Intelhex record after the end of file record (line %1): %2")
                                        .arg(n + 1)
                                        .arg(Quoted(FList[n]))
                                        .toStdString());
}

QStringList ReadIntelHexFile(const QString& path)
{
    return SplitTextLines(DecodeTextFile(ReadWholeFile(path, kMaxIntelHexFileSize)));
}
