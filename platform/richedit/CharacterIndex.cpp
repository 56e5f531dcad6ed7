#include "CharacterIndex.h"

#include "DisplayText.h"
#include "TextEditor.h"

#include <algorithm>

namespace {

constexpr std::size_t kStride = 256;

// Characters of one line on screen, its break not counted.
std::int64_t Characters(std::string_view Line)
{
    return static_cast<std::int64_t>(DisplayText::Utf16Length(Line));
}

} // namespace

CharacterIndex::CharacterIndex(const TextEditor& Text) : text_(Text) {}

void CharacterIndex::ForgetFrom(LineNumber First)
{
    // A sample at line k * kStride stays right while that line starts where it did.
    const std::size_t keep = First.Get() / kStride + 1;
    if (samples_.size() > keep) {
        samples_.resize(keep);
    }
}

std::size_t CharacterIndex::SampledLines() const
{
    return (samples_.size() - 1) * kStride;
}

void CharacterIndex::SampleUpTo(LineNumber Line)
{
    const std::size_t upTo = std::min(Line, text_.LastLine()).Get();
    // The next sample would lie beyond the line asked for, so the existing ones suffice.
    if (SampledLines() + kStride > upTo) {
        return;
    }
    std::int64_t offset = samples_.back();
    text_.Store().ReadLinesFrom(LineNumber{SampledLines()}, [&](LineNumber At, std::string_view Bytes) {
        offset += Characters(Bytes) + 1;
        if ((At.Get() + 1) % kStride != 0) {
            return true;
        }
        samples_.push_back(offset);
        return SampledLines() + kStride <= upTo;
    });
}

std::int64_t CharacterIndex::LineStart(LineNumber Line)
{
    SampleUpTo(Line);
    const std::size_t sample = Line.Get() / kStride;
    std::int64_t offset = samples_[sample];
    const LineNumber sampled{sample * kStride};
    if (sampled < Line) {
        text_.Store().ReadLinesFrom(sampled, [&](LineNumber At, std::string_view Bytes) {
            offset += Characters(Bytes) + 1;
            return At + 1 < Line;
        });
    }
    return offset;
}

std::int64_t CharacterIndex::OffsetOf(TextPos At)
{
    const std::int64_t start = LineStart(At.line);
    if (At.column == ByteColumn{0}) {
        return start;
    }
    return start + DisplayText(text_.Line(At.line)).Utf16At(At.column).Get();
}

std::int64_t CharacterIndex::CharacterCount()
{
    const LineNumber last = text_.LastLine();
    return LineStart(last) + Characters(text_.Line(last));
}

TextPos CharacterIndex::PosAt(std::int64_t Offset)
{
    if (Offset <= 0) {
        return {};
    }
    const std::size_t lines = text_.LineCount();
    // Sample forward only as far as the offset needs.
    while (samples_.back() <= Offset && SampledLines() + kStride < lines) {
        SampleUpTo(LineNumber{SampledLines() + kStride});
    }
    // The last sample at or before Offset is the one to read from.
    const auto after = std::upper_bound(samples_.begin(), samples_.end(), Offset);
    const auto sample = static_cast<std::size_t>(after - samples_.begin()) - 1;
    const LineNumber last = text_.LastLine();
    std::int64_t start = samples_[sample];
    TextPos found;
    text_.Store().ReadLinesFrom(LineNumber{sample * kStride}, [&](LineNumber At, std::string_view Bytes) {
        const std::int64_t length = Characters(Bytes);
        // An offset equal to the line's length is its end, before the break; one more is the next
        // line's start. The last line also takes offsets past the end of the text, cut to its
        // length below.
        if (Offset <= start + length || At == last) {
            const Utf16Pos inLine{static_cast<int>(std::min(Offset - start, length))};
            found = {At, DisplayText(Bytes).ColumnAt(inLine)};
            return false;
        }
        start += length + 1;
        return true;
    });
    return found;
}
