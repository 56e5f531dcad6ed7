#pragma once

#include "LineStore.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TextEditor;

// Character offsets into the text as the screen shows it (UTF-16 code units,
// each line break one character), which is how assistive technology addresses
// text. The line starts are sampled every few hundred lines and found as they
// are asked for, so the index costs nothing until someone reads the text and
// then grows with the part of the text that was read. Lines are read through
// the store's own index and cursor: the line of a sample is found from the
// store's nearest restart point, and the lines after it are decoded in one
// pass rather than each from its own restart point.
class CharacterIndex {
public:
    explicit CharacterIndex(const TextEditor& Text);

    // Lines from First on changed; the offsets of the lines before stay.
    void ForgetFrom(LineNumber First);

    std::int64_t OffsetOf(TextPos At);
    TextPos PosAt(std::int64_t Offset);
    std::int64_t CharacterCount();
    std::int64_t LineStart(LineNumber Line);

private:
    std::size_t SampledLines() const;
    void SampleUpTo(LineNumber Line);

    const TextEditor& text_;
    // samples_[k] is the offset at which line k * kStride starts.
    std::vector<std::int64_t> samples_{0};
};
