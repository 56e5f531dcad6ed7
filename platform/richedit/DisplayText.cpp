#include "DisplayText.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;

bool IsContinuation(unsigned char Byte)
{
    return (Byte & 0xC0) == 0x80;
}

struct Decoded {
    char32_t code;
    std::size_t length;
};

// The allowed second-byte range keeps out overlong forms, surrogates and code
// points above U+10FFFF.
Decoded DecodeOne(std::string_view Bytes, std::size_t At)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Bytes[At + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {kReplacement, 1};
    }
    if (At + length > Bytes.size() || byte(1) < low || byte(1) > high) {
        return {kReplacement, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i))) {
            return {kReplacement, 1};
        }
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    return {code, length};
}

char32_t Visible(char32_t Code)
{
    if (Code == '\t') {
        return Code;
    }
    if (Code < 0x20) {
        return kControlPictures + Code;
    }
    return Code == 0x7F ? kDeletePicture : Code;
}

} // namespace

DisplayText::DisplayText(std::string_view Bytes)
{
    text_.reserve(static_cast<qsizetype>(Bytes.size()));
    columns_.reserve(Bytes.size() + 1);
    utf16_.reserve(Bytes.size() + 1);
    std::size_t at = 0;
    while (at < Bytes.size()) {
        const Decoded one = DecodeOne(Bytes, at);
        columns_.emplace_back(at);
        utf16_.emplace_back(static_cast<int>(text_.size()));
        const char32_t shown = Visible(one.code);
        if (QChar::requiresSurrogates(shown)) {
            text_.append(QChar(QChar::highSurrogate(shown)));
            text_.append(QChar(QChar::lowSurrogate(shown)));
        } else {
            text_.append(QChar(static_cast<char16_t>(shown)));
        }
        at += one.length;
    }
    columns_.emplace_back(Bytes.size());
    utf16_.emplace_back(static_cast<int>(text_.size()));
}

std::size_t DisplayText::Utf16Length(std::string_view Bytes)
{
    std::size_t length = 0;
    std::size_t at = 0;
    while (at < Bytes.size()) {
        if (static_cast<unsigned char>(Bytes[at]) < 0x80) {
            ++length;
            ++at;
            continue;
        }
        const Decoded one = DecodeOne(Bytes, at);
        length += QChar::requiresSurrogates(Visible(one.code)) ? std::size_t{2} : std::size_t{1};
        at += one.length;
    }
    return length;
}

Utf16Pos DisplayText::Utf16At(ByteColumn Column) const
{
    const auto after = std::upper_bound(columns_.begin(), columns_.end(), Column);
    return utf16_[static_cast<std::size_t>(std::distance(columns_.begin(), after)) - 1];
}

ByteColumn DisplayText::ColumnAt(Utf16Pos At) const
{
    const auto after = std::upper_bound(utf16_.begin(), utf16_.end(), At);
    if (after == utf16_.begin()) {
        return ByteColumn{0};
    }
    return columns_[static_cast<std::size_t>(std::distance(utf16_.begin(), after)) - 1];
}

ByteColumn DisplayText::NextColumn(ByteColumn Column) const
{
    const auto after = std::upper_bound(columns_.begin(), columns_.end(), Column);
    return after == columns_.end() ? columns_.back() : *after;
}

ByteColumn DisplayText::PreviousColumn(ByteColumn Column) const
{
    const auto at = std::lower_bound(columns_.begin(), columns_.end(), Column);
    return at == columns_.begin() ? ByteColumn{0} : *std::prev(at);
}
