#pragma once

#include "TextPos.h"

#include <QString>
#include <cstddef>
#include <string_view>
#include <vector>

// A position in a line's text as the screen shows it, in UTF-16 code units.
using Utf16Pos = TextIndex<struct Utf16PosUnit, int>;

// One line's bytes as the screen shows them. Valid UTF-8 is shown as what it
// says; every byte that is not part of a valid sequence becomes U+FFFD, and
// control characters other than tab their visible Unicode pictures, so that
// nothing in a listing is invisible. The text itself keeps the bytes.
class DisplayText {
public:
    explicit DisplayText(std::string_view Bytes);

    // How long Text() would be, without building it.
    static std::size_t Utf16Length(std::string_view Bytes);

    const QString& Text() const { return text_; }
    // Where the character that holds byte Column starts on screen.
    Utf16Pos Utf16At(ByteColumn Column) const;
    // The byte where the character at or before a screen position starts.
    ByteColumn ColumnAt(Utf16Pos At) const;
    ByteColumn NextColumn(ByteColumn Column) const;
    ByteColumn PreviousColumn(ByteColumn Column) const;

private:
    QString text_;
    // Character k starts at byte columns_[k] and screen position utf16_[k]; both
    // end with the line's length.
    std::vector<ByteColumn> columns_;
    std::vector<Utf16Pos> utf16_;
};
