#pragma once

#include <compare>
#include <cstddef>

// A place along one axis of the text, in one unit: a line number, a byte column
// inside a line, a character position on screen. Each unit is a type of its
// own, so that one cannot be passed where another is meant; steps and
// distances stay in the unit, and Get() leaves it where a plain number is
// needed (an array index, a count).
template <typename Unit, typename Rep> class TextIndex {
public:
    using Value = Rep;

    constexpr TextIndex() = default;
    constexpr explicit TextIndex(Rep At) : value_(At) {}

    constexpr Rep Get() const { return value_; }

    constexpr TextIndex& operator++()
    {
        ++value_;
        return *this;
    }
    constexpr TextIndex& operator--()
    {
        --value_;
        return *this;
    }
    // Steps of Delta units.
    friend constexpr TextIndex operator+(TextIndex At, Rep Delta) { return TextIndex(At.value_ + Delta); }
    friend constexpr TextIndex operator-(TextIndex At, Rep Delta) { return TextIndex(At.value_ - Delta); }
    // How many units lie from From to To.
    friend constexpr Rep operator-(TextIndex To, TextIndex From) { return To.value_ - From.value_; }

    friend constexpr auto operator<=>(TextIndex, TextIndex) = default;

private:
    Rep value_{};
};

// Counts lines from 0.
using LineNumber = TextIndex<struct LineNumberUnit, std::size_t>;
// Counts the bytes of one line from its start.
using ByteColumn = TextIndex<struct ByteColumnUnit, std::size_t>;

// A place in the text: a line and a byte column inside that line.
struct TextPos {
    LineNumber line;
    ByteColumn column;

    friend constexpr auto operator<=>(const TextPos&, const TextPos&) = default;
};
