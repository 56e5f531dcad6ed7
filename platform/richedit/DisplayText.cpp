/*
 * Turns a line's bytes into the text shown on screen and maps between byte columns and UTF-16
 * positions. The constructor fills two parallel tables, with one entry per shown character and a
 * closing entry for the end, and the look-ups are binary searches over them. Utf16Length gives the
 * same length without building the tables, so both have to decode and substitute alike.
 */
#include "DisplayText.h"

#include "Utf8.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;

// A byte that does not start a valid sequence is shown as U+FFFD on its own.
Utf8Sequence DecodeOne(std::string_view Bytes, std::size_t At)
{
    const Utf8Sequence one = DecodeUtf8(Bytes, At);
    // A length of 1 instead of 0 keeps the decoding loops moving forward.
    return one.length == 0 ? Utf8Sequence{kReplacement, 1} : one;
}

char32_t Visible(char32_t Code)
{
    if (Code == '\t') {
        return Code;
    }
    if (Code < 0x20) {
        // Byte 0x01, for example, is shown as U+2401, so a control character still takes up one
        // visible place.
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
        const Utf8Sequence one = DecodeOne(Bytes, at);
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
    // The closing entry makes the end of the line a valid place and keeps both tables non-empty.
    columns_.emplace_back(Bytes.size());
    utf16_.emplace_back(static_cast<int>(text_.size()));
}

std::size_t DisplayText::Utf16Length(std::string_view Bytes)
{
    std::size_t length = 0;
    std::size_t at = 0;
    while (at < Bytes.size()) {
        // An ASCII byte takes one unit even when a control picture replaces it, so it needs no
        // decoding.
        if (static_cast<unsigned char>(Bytes[at]) < 0x80) {
            ++length;
            ++at;
            continue;
        }
        const Utf8Sequence one = DecodeOne(Bytes, at);
        length += QChar::requiresSurrogates(Visible(one.code)) ? std::size_t{2} : std::size_t{1};
        at += one.length;
    }
    return length;
}

Utf16Pos DisplayText::Utf16At(ByteColumn Column) const
{
    // A column inside a character maps to that character's start: with columns 0, 1, 3 and 4,
    // column 2 finds the entry for 1.
    const auto after = std::upper_bound(columns_.begin(), columns_.end(), Column);
    return utf16_[static_cast<std::size_t>(std::distance(columns_.begin(), after)) - 1];
}

ByteColumn DisplayText::ColumnAt(Utf16Pos At) const
{
    // The position between the two halves of a surrogate pair likewise gives the column where the
    // character starts.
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
    // Finds the first entry not below Column, so the one before it is strictly smaller, even when
    // Column lies inside a character.
    const auto at = std::lower_bound(columns_.begin(), columns_.end(), Column);
    return at == columns_.begin() ? ByteColumn{0} : *std::prev(at);
}
