// Feeds arbitrary text to the Intel HEX reader, split into lines as a file
// is: it builds an image or refuses with its message and leaves the object
// cleared, never more. An image is built only from lines that each hold one
// whole record: text after a record on its line (two records whose line end
// was not seen) is never taken as a shorter file.
#include "app/TextDecoding.h"
#include "firmware/IntelHexTools.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Every non-blank line up to the end record is exactly one record long.
bool EachLineIsOneRecord(const QStringList& lines)
{
    for (const QString& line : lines) {
        const QString record = line.trimmed();
        if (record.isEmpty()) continue;
        bool ok = false;
        const int count = record.mid(1, 2).toInt(&ok, 16);
        if (!ok || record.size() != 11 + 2 * count) return false;
        if (record.mid(7, 2) == QLatin1String("01")) break;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static auto hex = std::make_unique<TIntelHex>();
    const QString text = DecodeTextFile(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QStringList lines = SplitTextLines(text);
    try {
        hex->SetIntelhex(lines);
        if (hex->Size() > TIntelHex::BufferSize || hex->StartAddr() + hex->Size() > TIntelHex::BufferSize)
            __builtin_trap();
        if (!EachLineIsOneRecord(lines)) __builtin_trap();
    } catch (const IntelHexException&) {
        if (hex->Size() != 0 || !hex->List().isEmpty()) __builtin_trap();
    }
    return 0;
}
