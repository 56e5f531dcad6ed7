#include "CharacterIndex.h"

#include "DisplayText.h"
#include "TextEditor.h"

#include <algorithm>

namespace {

constexpr std::size_t kStride = 256;

} // namespace

CharacterIndex::CharacterIndex(const TextEditor& Text) : text_(Text) {}

void CharacterIndex::ForgetFrom(std::size_t First)
{
    // A sample at line k * kStride stays right while that line starts where it did.
    const std::size_t keep = First / kStride + 1;
    if (samples_.size() > keep) {
        samples_.resize(keep);
    }
}

std::int64_t CharacterIndex::LineLength(std::size_t Line) const
{
    return static_cast<std::int64_t>(DisplayText::Utf16Length(text_.Line(Line)));
}

std::size_t CharacterIndex::SampledLines() const
{
    return (samples_.size() - 1) * kStride;
}

void CharacterIndex::SampleUpTo(std::size_t Line)
{
    const std::size_t lines = text_.LineCount();
    while (SampledLines() + kStride <= std::min(Line, lines - 1)) {
        std::int64_t offset = samples_.back();
        const std::size_t first = SampledLines();
        for (std::size_t line = first; line < first + kStride; ++line) {
            offset += LineLength(line) + 1;
        }
        samples_.push_back(offset);
    }
}

std::int64_t CharacterIndex::LineStart(std::size_t Line)
{
    SampleUpTo(Line);
    const std::size_t sample = Line / kStride;
    std::int64_t offset = samples_[sample];
    for (std::size_t line = sample * kStride; line < Line; ++line) {
        offset += LineLength(line) + 1;
    }
    return offset;
}

std::int64_t CharacterIndex::OffsetOf(TextPos At)
{
    const std::int64_t start = LineStart(At.line);
    if (At.column == 0) {
        return start;
    }
    return start + DisplayText(text_.Line(At.line)).Utf16At(At.column);
}

std::int64_t CharacterIndex::CharacterCount()
{
    const std::size_t last = text_.LineCount() - 1;
    return LineStart(last) + LineLength(last);
}

TextPos CharacterIndex::PosAt(std::int64_t Offset)
{
    if (Offset <= 0) {
        return {};
    }
    const std::size_t lines = text_.LineCount();
    // Sample forward only as far as the offset needs.
    while (samples_.back() <= Offset && SampledLines() + kStride < lines) {
        SampleUpTo(SampledLines() + kStride);
    }
    const auto after = std::upper_bound(samples_.begin(), samples_.end(), Offset);
    const auto sample = static_cast<std::size_t>(after - samples_.begin()) - 1;
    std::size_t line = sample * kStride;
    std::int64_t start = samples_[sample];
    for (;;) {
        const std::int64_t length = LineLength(line);
        if (Offset <= start + length || line + 1 == lines) {
            const auto inLine = static_cast<int>(std::min(Offset - start, length));
            return {line, DisplayText(text_.Line(line)).ColumnAt(inLine)};
        }
        start += length + 1;
        ++line;
    }
}
