#pragma once

#include "DisplayText.h"

#include <QFont>
#include <QTextLayout>
#include <cstddef>
#include <limits>
#include <memory>
#include <unordered_map>

class TextEditor;

// One line laid out for the current width and font.
struct LineLayout {
    explicit LineLayout(const DisplayText& Shown) : display(Shown) {}

    DisplayText display;
    QTextLayout layout;
    int rows = 1;
};

// Everything a line's layout depends on besides its text.
struct LayoutSettings {
    QFont font;
    int width = -1;
    int rowHeight = 1;
    bool wordWrap = true;
    bool rightToLeft = false;

    friend bool operator==(const LayoutSettings&, const LayoutSettings&) = default;
};

// Laid-out lines, kept for the lines the screen keeps asking about.
class LayoutCache {
public:
    explicit LayoutCache(const TextEditor& Text);

    // Forgets every layout when something they depend on changed.
    void Configure(const LayoutSettings& Settings);
    const LayoutSettings& Settings() const { return settings_; }

    LineLayout& Of(std::size_t Line);
    // The screen row of Line's layout that holds byte Column.
    static int RowOf(const LineLayout& Layout, std::size_t Column);

    void Forget();
    // Lines from First on changed; their layouts go at the next look-up, so
    // many appends between two refreshes cost one erase.
    void ForgetFrom(std::size_t First);

    // The widest line laid out since the text was last replaced (without wrap).
    qreal WidestLine() const { return widestLine_; }
    void ResetWidest() { widestLine_ = 0; }

private:
    static constexpr std::size_t kNoLine = std::numeric_limits<std::size_t>::max();

    void DropStale();
    qreal WrapWidth() const;

    const TextEditor& text_;
    LayoutSettings settings_;
    std::unordered_map<std::size_t, std::unique_ptr<LineLayout>> layouts_;
    std::size_t firstStale_ = kNoLine;
    qreal widestLine_ = 0;
};

// The room the text leaves inside the viewport on either side.
inline constexpr int kTextMargin = 2;
