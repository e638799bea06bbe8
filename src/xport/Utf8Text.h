// UTF-8 checks for the text fields of device records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Removes every character with a code of 0x20 or less from both ends.
std::string TrimControlAndBlanks(std::string_view text);

// The longest prefix of a valid UTF-8 text that fits in maxBytes without
// splitting a character.
std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes);
