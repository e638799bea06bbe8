/*
 * Validates, trims and cuts UTF-8 byte strings for the text fields of device records.
 * SequenceLength reads a lead byte, and both the validator and the prefix cutter use it to step
 * through the text one sequence at a time.
 */
#include "xport/Utf8Text.h"

#include <algorithm>

namespace {

// Length of the sequence a lead byte starts, 0 for a byte that cannot lead.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only start an overlong two-byte form of an ASCII
    // character.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool IsValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t len = SequenceLength(lead);
        if (len == 0 || i + len > bytes.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if (!IsContinuation(static_cast<unsigned char>(bytes[i + k]))) return false;
        if (len >= 3) {
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            if (lead == 0xE0 && second < 0xA0) return false;  // overlong
            if (lead == 0xED && second > 0x9F) return false;  // surrogate
            if (lead == 0xF0 && second < 0x90) return false;  // overlong
            if (lead == 0xF4 && second > 0x8F) return false;  // above U+10FFFF
        }
        i += len;
    }
    return true;
}

std::string TrimControlAndBlanks(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    return std::string(text.substr(begin, end - begin));
}

std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes)
{
    std::size_t fits = 0;
    while (fits < text.size()) {
        std::size_t len = SequenceLength(static_cast<unsigned char>(text[fits]));
        if (len == 0) len = 1;  // a stray byte counts as one character
        if (fits + len > maxBytes) break;
        fits += len;
    }
    // A lead byte near the end can claim more bytes than remain and push fits past the text's
    // size; the clamp keeps the result a real length.
    return std::min(fits, text.size());
}
