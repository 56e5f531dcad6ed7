#pragma once

// How the POSIX file search spells, orders and matches names.

#include <array>
#include <cstddef>
#include <string_view>

namespace search_names {

// One entry per line, and every "\" in a line a separator: control bytes, DEL
// and "\" are shown as "?". Bytes of 0x80 and above pass through.
inline constexpr std::array<char, 256> kRespelled = [] {
    std::array<char, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        const bool unprintable = byte < 0x20 || byte == 0x7F || byte == '\\';
        table[byte] = unprintable ? '?' : static_cast<char>(byte);
    }
    return table;
}();

inline char Respell(char Byte)
{
    return kRespelled[static_cast<unsigned char>(Byte)];
}

// True when Shown is how Real is spelled in a search result.
bool IsSpellingOf(std::string_view Real, std::string_view Shown);

// The order of entries within a directory, the same on every machine and in
// every locale: names are decoded as UTF-8 and compared code point by code
// point, each code point of the Basic Multilingual Plane taken through a fixed
// upper-case table; a byte that is not part of valid UTF-8 compares as its own
// value, unchanged. Names that are equal so far are ordered by their bytes.
bool NameLess(std::string_view A, std::string_view B);

// The upper case of one BMP code point by the fixed table.
char32_t UpperCase(char32_t CodePoint);

bool IsDotOrDotDot(std::string_view Name);

bool MatchesEverything(std::string_view Mask);

} // namespace search_names
