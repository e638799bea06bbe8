// Feeds arbitrary text to the Intel HEX reader: it builds an image or
// refuses with its message and leaves the object cleared, never more.
#include "app/TextDecoding.h"
#include "firmware/IntelHexTools.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static auto hex = std::make_unique<TIntelHex>();
    const QString text = DecodeTextFile(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    try {
        hex->SetIntelhex(text.split(u'\n'));
        if (hex->Size() > TIntelHex::BufferSize || hex->StartAddr() + hex->Size() > TIntelHex::BufferSize)
            __builtin_trap();
    } catch (const IntelHexException&) {
        if (hex->Size() != 0 || !hex->List().isEmpty()) __builtin_trap();
    }
    return 0;
}
