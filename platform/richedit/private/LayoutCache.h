#pragma once

#include "LineLayout.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <unordered_map>

class TextEditor;

// Laid-out lines, kept for the lines the screen keeps asking about.
class LayoutCache {
public:
    explicit LayoutCache(const TextEditor& Text);

    // Forgets every layout when something they depend on changed.
    void Configure(const LayoutSettings& Settings);
    const LayoutSettings& Settings() const { return settings_; }

    LineLayout& Of(LineNumber Line);

    void Forget();
    // Lines from First on changed; their layouts go at the next look-up, so
    // many appends between two refreshes cost one erase.
    void ForgetFrom(LineNumber First);

    // The widest line laid out since the text was last replaced (without wrap).
    qreal WidestLine() const { return widestLine_; }
    void ResetWidest() { widestLine_ = 0; }

private:
    static constexpr std::size_t kNoLine = std::numeric_limits<std::size_t>::max();

    void DropStale();

    const TextEditor& text_;
    LayoutSettings settings_;
    std::unordered_map<std::size_t, std::unique_ptr<LineLayout>> layouts_;
    std::size_t weight_ = 0;
    std::size_t firstStale_ = kNoLine;
    qreal widestLine_ = 0;
};
