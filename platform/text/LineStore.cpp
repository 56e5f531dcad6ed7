#include "LineStore.h"

#include "LineBreaks.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <limits>

namespace {

// Big enough that a million-line listing needs only about a thousand chunks,
// small enough that a keystroke copies little.
constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
constexpr std::size_t kLinesReserved = kChunkBytes / 32;

// Every offset kept inside a chunk is made here. The capacity bound keeps them
// in range; should that ever fail, the change is refused rather than stored
// with a wrapped offset.
std::uint32_t ToOffset(std::size_t Offset)
{
    if (Offset > std::numeric_limits<std::uint32_t>::max()) {
        throw TextFull("a chunk offset does not fit in 32 bits");
    }
    return static_cast<std::uint32_t>(Offset);
}

template <typename T> void MakeRoomForOneMore(std::vector<T>& Items)
{
    if (Items.size() == Items.capacity()) {
        Items.reserve(Items.size() * 2 + 1);
    }
}

} // namespace

LineStore::LineStore()
{
    Clear();
}

void LineStore::SetCapacity(std::uint64_t Bytes)
{
    capacity_ = std::min(Bytes, kMaxBytes);
}

void LineStore::Grow(std::uint64_t OldBytes, std::uint64_t NewBytes) const
{
    if (NewBytes > OldBytes && NewBytes > capacity_) {
        throw TextFull("the text is full");
    }
}

void LineStore::Clear()
{
    std::vector<Chunk> fresh(1);
    fresh.front().ends.push_back(0);
    std::vector<std::size_t> firstLine{0};
    chunks_.swap(fresh);
    firstLine_.swap(firstLine);
    lineCount_ = 1;
    byteCount_ = 0;
}

std::size_t LineStore::ChunkOf(std::size_t Line) const
{
    assert(Line < lineCount_);
    if (Line >= firstLine_.back()) {
        return firstLine_.size() - 1;
    }
    const auto after = std::upper_bound(firstLine_.begin(), firstLine_.end(), Line);
    return static_cast<std::size_t>(std::distance(firstLine_.begin(), after)) - 1;
}

std::string_view LineStore::LineIn(const Chunk& Owner, std::size_t Local)
{
    const std::size_t start = Local == 0 ? 0 : Owner.ends[Local - 1] + kLineBreak.size();
    return std::string_view(Owner.bytes).substr(start, Owner.ends[Local] - start);
}

std::string_view LineStore::Line(std::size_t Index) const
{
    const std::size_t chunk = ChunkOf(Index);
    return LineIn(chunks_[chunk], Index - firstLine_[chunk]);
}

std::string LineStore::LineText(std::size_t Index) const
{
    return std::string(Line(Index));
}

std::size_t LineStore::LineLength(std::size_t Index) const
{
    return Line(Index).size();
}

TextPos LineStore::End() const
{
    const std::size_t last = lineCount_ - 1;
    return {last, Line(last).size()};
}

void LineStore::AppendLine(std::string_view Text)
{
    const Chunk& last = chunks_.back();
    const bool lastLineEmpty = LineIn(last, last.ends.size() - 1).empty();
    if (HasLineBreak(Text)) {
        // Rare (a walk never produces it): the general edit, applied whole.
        std::string bytes(lastLineEmpty ? "" : kLineBreak);
        bytes.append(Text).append(lastLineEmpty ? kLineBreak : "");
        Replace(End(), End(), bytes);
        return;
    }
    Grow(byteCount_, byteCount_ + Text.size() + kLineBreak.size());
    if (lastLineEmpty) {
        AppendToEmptyLastLine(Text);
    } else {
        AppendAfterLastLine(Text);
    }
    ++lineCount_;
    byteCount_ += Text.size() + kLineBreak.size();
}

void LineStore::AppendToEmptyLastLine(std::string_view Text)
{
    if (chunks_.back().ends.size() > 1 &&
        chunks_.back().bytes.size() + Text.size() + kLineBreak.size() > kChunkBytes) {
        StartChunkWithLastLine();
    }
    Chunk& target = chunks_.back();
    const std::size_t oldSize = target.bytes.size();
    // Everything that can fail happens before the first change.
    const std::uint32_t lineEnd = ToOffset(oldSize + Text.size());
    const std::uint32_t nextLineEnd = ToOffset(oldSize + Text.size() + kLineBreak.size());
    target.bytes.reserve(oldSize + Text.size() + kLineBreak.size());
    MakeRoomForOneMore(target.ends);
    target.bytes.append(Text).append(kLineBreak);
    target.ends.back() = lineEnd;
    target.ends.push_back(nextLineEnd);
}

// The empty last line moves to a chunk of its own, so that the full chunk stays
// as it is and the appends go on into reserved room.
void LineStore::StartChunkWithLastLine()
{
    Chunk fresh;
    fresh.bytes.reserve(kChunkBytes);
    fresh.ends.reserve(kLinesReserved);
    fresh.ends.push_back(0);
    MakeRoomForOneMore(chunks_);
    MakeRoomForOneMore(firstLine_);

    Chunk& full = chunks_.back();
    full.ends.pop_back();
    full.ends.shrink_to_fit();
    firstLine_.push_back(lineCount_ - 1);
    chunks_.push_back(std::move(fresh));
}

void LineStore::AppendAfterLastLine(std::string_view Text)
{
    Chunk& last = chunks_.back();
    if (last.bytes.size() + Text.size() + kLineBreak.size() <= kChunkBytes) {
        const std::size_t oldSize = last.bytes.size();
        const std::uint32_t lineEnd = ToOffset(oldSize + kLineBreak.size() + Text.size());
        last.bytes.reserve(oldSize + kLineBreak.size() + Text.size());
        MakeRoomForOneMore(last.ends);
        last.bytes.append(kLineBreak).append(Text);
        last.ends.push_back(lineEnd);
        return;
    }
    Chunk fresh;
    fresh.bytes.reserve(std::max(kChunkBytes, Text.size()));
    fresh.bytes.append(Text);
    fresh.ends.reserve(kLinesReserved);
    fresh.ends.push_back(ToOffset(Text.size()));
    MakeRoomForOneMore(chunks_);
    MakeRoomForOneMore(firstLine_);
    // Making room may have moved the chunks: the reference taken above is stale.
    Chunk& full = chunks_.back();
    full.bytes.reserve(full.bytes.size() + kLineBreak.size());
    full.bytes.append(kLineBreak);
    full.ends.shrink_to_fit();
    firstLine_.push_back(lineCount_);
    chunks_.push_back(std::move(fresh));
}

void LineStore::RecountFrom(std::size_t FirstChunk)
{
    for (std::size_t i = FirstChunk; i < chunks_.size(); ++i) {
        firstLine_[i] = i == 0 ? 0 : firstLine_[i - 1] + chunks_[i - 1].ends.size();
    }
}

void LineStore::ReplaceLines(std::size_t First, std::size_t Count,
                             const std::vector<std::string>& Replacement)
{
    assert(Count > 0 && !Replacement.empty() && First + Count <= lineCount_);
    const std::size_t firstChunk = ChunkOf(First);
    const std::size_t lastChunk = ChunkOf(First + Count - 1);
    const bool reachesEnd = lastChunk + 1 == chunks_.size();
    const std::size_t lastChunkEnd = firstLine_[lastChunk] + chunks_[lastChunk].ends.size();

    std::vector<std::string_view> lines;
    for (std::size_t k = firstLine_[firstChunk]; k < First; ++k) {
        lines.push_back(LineIn(chunks_[firstChunk], k - firstLine_[firstChunk]));
    }
    lines.insert(lines.end(), Replacement.begin(), Replacement.end());
    for (std::size_t k = First + Count; k < lastChunkEnd; ++k) {
        lines.push_back(LineIn(chunks_[lastChunk], k - firstLine_[lastChunk]));
    }

    std::vector<Chunk> rebuilt(1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool endsText = reachesEnd && i + 1 == lines.size();
        const std::size_t needed = lines[i].size() + (endsText ? 0 : kLineBreak.size());
        if (!rebuilt.back().ends.empty() && rebuilt.back().bytes.size() + needed > kChunkBytes) {
            rebuilt.emplace_back();
        }
        Chunk& chunk = rebuilt.back();
        chunk.bytes.append(lines[i]);
        chunk.ends.push_back(ToOffset(chunk.bytes.size()));
        if (!endsText) {
            chunk.bytes.append(kLineBreak);
        }
    }

    std::size_t removedLines = 0;
    std::uint64_t removedBytes = 0;
    for (std::size_t c = firstChunk; c <= lastChunk; ++c) {
        removedLines += chunks_[c].ends.size();
        removedBytes += chunks_[c].bytes.size();
    }
    std::uint64_t addedBytes = 0;
    for (const Chunk& chunk : rebuilt) {
        addedBytes += chunk.bytes.size();
    }
    const std::size_t newChunkCount =
        chunks_.size() - (lastChunk - firstChunk + 1) + rebuilt.size();
    chunks_.reserve(newChunkCount);
    firstLine_.reserve(newChunkCount);

    // From here on nothing can fail.
    const auto at = chunks_.begin() + static_cast<std::ptrdiff_t>(firstChunk);
    chunks_.erase(at, chunks_.begin() + static_cast<std::ptrdiff_t>(lastChunk + 1));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(firstChunk),
                   std::make_move_iterator(rebuilt.begin()),
                   std::make_move_iterator(rebuilt.end()));
    firstLine_.resize(chunks_.size());
    lineCount_ = lineCount_ - removedLines + (lines.size());
    byteCount_ = byteCount_ - removedBytes + addedBytes;
    RecountFrom(firstChunk);
}

TextPos LineStore::Replace(TextPos From, TextPos To, std::string_view Bytes)
{
    assert(From <= To && To <= End());
    const std::vector<std::string_view> pieces = SplitAtLineBreaks(Bytes);
    std::uint64_t newBytes = kLineBreak.size() * (pieces.size() - 1);
    for (const std::string_view piece : pieces) {
        newBytes += piece.size();
    }
    Grow(byteCount_, byteCount_ - Distance(From, To) + newBytes);

    std::vector<std::string> replacement(pieces.begin(), pieces.end());
    replacement.front().insert(0, Line(From.line).substr(0, From.column));
    const std::size_t endColumn = replacement.back().size();
    replacement.back().append(Line(To.line).substr(To.column));
    ReplaceLines(From.line, To.line - From.line + 1, replacement);
    return {From.line + pieces.size() - 1, endColumn};
}

std::string LineStore::Text(TextPos From, TextPos To) const
{
    if (From.line == To.line) {
        return std::string(Line(From.line).substr(From.column, To.column - From.column));
    }
    std::string text(Line(From.line).substr(From.column));
    for (std::size_t line = From.line + 1; line < To.line; ++line) {
        text.append(kLineBreak).append(Line(line));
    }
    text.append(kLineBreak).append(Line(To.line).substr(0, To.column));
    return text;
}

std::uint64_t LineStore::Distance(TextPos From, TextPos To) const
{
    const auto offsetOf = [this](TextPos At) {
        const std::size_t chunk = ChunkOf(At.line);
        std::uint64_t offset = 0;
        for (std::size_t c = 0; c < chunk; ++c) {
            offset += chunks_[c].bytes.size();
        }
        const std::string_view line = LineIn(chunks_[chunk], At.line - firstLine_[chunk]);
        return offset + static_cast<std::uint64_t>(line.data() - chunks_[chunk].bytes.data()) +
               At.column;
    };
    return offsetOf(To) - offsetOf(From);
}
