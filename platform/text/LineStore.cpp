/*
 * Keeps a text as chunks of encoded lines plus its last line, held plainly in tail_. Appends
 * encode against lastStored_, a decoded copy of the last stored line; edits decode the chunks they
 * touch, splice in the new lines and encode them again. firstLine_ and firstByte_ run parallel to
 * chunks_ and give each chunk's first line and byte, which lookups search by halves. Changes
 * prepare their new data and room first and alter the text afterwards, so that an exception leaves
 * it as it was.
 */
#include "LineStore.h"

#include "LineBreaks.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

namespace {

// After this the next push_back cannot allocate. Doubling keeps repeated calls cheap, and the
// added one serves an empty vector.
template <typename T> void MakeRoomForOneMore(std::vector<T>& Items)
{
    if (Items.size() == Items.capacity()) {
        Items.reserve(Items.size() * 2 + 1);
    }
}

std::size_t SharedPrefix(std::string_view A, std::string_view B)
{
    const std::size_t limit = std::min(A.size(), B.size());
    // Settles in one call the case where one line is a prefix of the other.
    if (std::memcmp(A.data(), B.data(), limit) == 0) {
        return limit;
    }
    constexpr std::size_t kBlock = 32;
    std::size_t at = 0;
    // Skips equal blocks, then looks for the difference byte by byte. If it is at 70, the blocks
    // at 0 and 32 are skipped and the last loop steps from 64 to 70.
    while (at + kBlock <= limit && std::memcmp(A.data() + at, B.data() + at, kBlock) == 0) {
        at += kBlock;
    }
    while (at < limit && A[at] == B[at]) {
        ++at;
    }
    return at;
}

// Lines one after the other in one buffer: an edit decodes whole chunks into
// it with a handful of allocations rather than one per line.
class LineList {
public:
    void Reserve(std::size_t Bytes, std::size_t Lines)
    {
        bytes_.reserve(Bytes);
        ends_.reserve(Lines);
    }
    void Add(std::string_view Line)
    {
        bytes_.append(Line);
        ends_.push_back(bytes_.size());
    }
    std::size_t Size() const { return ends_.size(); }
    std::string_view operator[](std::size_t Index) const
    {
        const std::size_t start = Index == 0 ? 0 : ends_[Index - 1];
        return std::string_view(bytes_).substr(start, ends_[Index] - start);
    }

private:
    std::string bytes_;
    std::vector<std::size_t> ends_;
};

} // namespace

LineStore::LineStore() = default;

void LineStore::SetCapacity(std::uint64_t Bytes)
{
    capacity_ = std::min(Bytes, kMaxBytes);
}

// Refuses only changes that make the text longer, so a text already above a lowered capacity can
// still be cut down.
void LineStore::Grow(std::uint64_t NewBytes) const
{
    if (NewBytes > byteCount_ && NewBytes > capacity_) {
        throw TextFull("the text is full");
    }
}

void LineStore::Clear()
{
    // Swapping with empty temporaries releases the memory, which clear() need not do.
    std::vector<LineChunk>().swap(chunks_);
    std::vector<std::size_t>().swap(firstLine_);
    std::vector<std::uint64_t>().swap(firstByte_);
    std::string().swap(tail_);
    std::string().swap(lastStored_);
    // An empty text still has one line, the empty tail.
    lineCount_ = 1;
    byteCount_ = 0;
}

template <typename Lines> std::vector<LineChunk> LineStore::EncodeChunks(const Lines& From)
{
    std::vector<LineChunk> chunks;
    for (std::size_t i = 0; i < From.Size(); ++i) {
        if (chunks.empty() || chunks.back().Full()) {
            chunks.emplace_back().Reserve();
        }
        LineChunk& chunk = chunks.back();
        // A chunk's first line is kept whole, so each chunk decodes without its neighbours; the
        // test also keeps From[i - 1] from being read at i = 0.
        chunk.Append(chunk.lines == 0 ? 0 : SharedPrefix(From[i - 1], From[i]), From[i]);
    }
    for (LineChunk& chunk : chunks) {
        chunk.Seal();
    }
    return chunks;
}

std::size_t LineStore::ChunkOf(LineNumber Line) const
{
    assert(Line.Get() < StoredLines());
    const auto after = std::upper_bound(firstLine_.begin(), firstLine_.end(), Line.Get());
    return static_cast<std::size_t>(std::distance(firstLine_.begin(), after)) - 1;
}

LineCursor LineStore::CursorAt(std::size_t Chunk, LineNumber Line) const
{
    const std::size_t local = Line.Get() - firstLine_[Chunk];
    LineCursor at(chunks_[Chunk], local / kRestartInterval);
    while (at.Index() < local) {
        at.Next();
    }
    return at;
}

std::string LineStore::LineText(LineNumber Line) const
{
    if (Line == TailLine()) {
        return tail_;
    }
    const std::size_t c = ChunkOf(Line);
    const std::size_t local = Line.Get() - firstLine_[c];
    std::string line;
    // Each line holds only its difference from the one before, so all lines from the restart point
    // on pass through the same string.
    for (LineCursor at(chunks_[c], local / kRestartInterval);; at.Next()) {
        at.DecodeInto(line);
        if (at.Index() == local) {
            return line;
        }
    }
}

std::size_t LineStore::LineLength(LineNumber Line) const
{
    return Line == TailLine() ? tail_.size() : CursorAt(ChunkOf(Line), Line).Length();
}

TextPos LineStore::End() const
{
    return {TailLine(), ByteColumn{tail_.size()}};
}

void LineStore::StoreLine(std::string_view Line)
{
    // Reserved now, so that the append at the end cannot throw once a chunk has taken the line.
    lastStored_.reserve(Line.size());
    // Once per append: the encoding and the kept last line both need it.
    const std::size_t shared = SharedPrefix(lastStored_, Line);
    if (chunks_.empty() || chunks_.back().Full()) {
        // The new chunk is filled and the three vectors get room before any of them changes, so
        // they cannot end up with different lengths.
        LineChunk fresh;
        fresh.Reserve();
        fresh.Append(0, Line);
        MakeRoomForOneMore(chunks_);
        MakeRoomForOneMore(firstLine_);
        MakeRoomForOneMore(firstByte_);
        if (!chunks_.empty()) {
            chunks_.back().Seal();
        }
        // These are the counts before this line is added, so callers must raise lineCount_ and
        // byteCount_ only afterwards. Taking the tail's bytes off byteCount_ leaves the end of the
        // stored lines.
        firstLine_.push_back(StoredLines());
        firstByte_.push_back(byteCount_ - tail_.size());
        chunks_.push_back(std::move(fresh));
    } else {
        chunks_.back().Append(shared, Line);
    }
    // Only the part that differs is copied: a long line that repeats the one
    // before costs nothing here.
    lastStored_.resize(shared);
    lastStored_.append(Line.substr(shared));
}

// Runs once per listed entry: the line is encoded against the one before it,
// which is kept decoded, so nothing is read back.
void LineStore::AppendLine(std::string_view Text)
{
    if (HasLineBreak(Text)) {
        // Rare (a walk never produces it): the general edit, applied whole.
        const bool lastLineEmpty = tail_.empty();
        // The break goes in front of the text when the tail has content and behind it when the
        // tail is empty. Appending "a", LF, "b" to a tail "x" stores "x" and "a" and leaves "b" as
        // tail; with an empty tail it stores "a" and "b" and leaves the tail empty.
        std::string bytes(lastLineEmpty ? "" : kLineBreak);
        bytes.append(Text).append(lastLineEmpty ? kLineBreak : "");
        Replace(End(), End(), bytes);
        return;
    }
    Grow(byteCount_ + Text.size() + kLineBreak.size());
    if (tail_.empty()) {
        StoreLine(Text);
    } else {
        // Text typed onto the last line: it becomes a line of its own.
        std::string newTail(Text);
        // The copy of Text is made first, because after this call only steps that cannot throw may
        // follow.
        StoreLine(tail_);
        tail_.swap(newTail);
    }
    ++lineCount_;
    // The total is the same either way: Text is stored with its break, or the old tail gains one
    // and Text follows it.
    byteCount_ += Text.size() + kLineBreak.size();
}

// Each start is the sum of the chunk before, so the chunks must be taken in rising order, and
// those before FirstChunk must already be right.
void LineStore::RecountFrom(std::size_t FirstChunk)
{
    for (std::size_t i = FirstChunk; i < chunks_.size(); ++i) {
        firstLine_[i] = i == 0 ? 0 : firstLine_[i - 1] + chunks_[i - 1].lines;
        firstByte_[i] = i == 0 ? 0 : firstByte_[i - 1] + chunks_[i - 1].logicalBytes;
    }
}

// Lines First to Last, both included, become Replacement. The chunks they lie
// in are decoded and encoded again; the chunks after them start afresh and stay
// as they are.
void LineStore::ReplaceLines(LineNumber First, LineNumber Last,
                             std::vector<std::string> Replacement, std::uint64_t NewByteCount)
{
    assert(First <= Last && Last <= TailLine() && !Replacement.empty());
    const bool reachesTail = Last == TailLine();
    std::string newTail;
    // The last line lives outside the chunks, so the final replacement line becomes the new tail
    // and only the others are encoded.
    if (reachesTail) {
        newTail = std::move(Replacement.back());
        Replacement.pop_back();
        if (First == TailLine() && Replacement.empty()) {
            // Typing on the last line: no chunk changes.
            tail_.swap(newTail);
            byteCount_ = NewByteCount;
            return;
        }
    }
    const std::size_t firstChunk =
        First < TailLine() ? ChunkOf(First) : chunks_.size() - (chunks_.empty() ? 0 : 1);
    // When First is the tail, the range is just the last chunk, which is encoded again so that the
    // new lines can fill it up. Without chunks the range is empty.
    const std::size_t endChunk = reachesTail ? chunks_.size() : ChunkOf(Last) + 1;

    LineList lines;
    std::uint64_t decodedBytes = 0;
    std::size_t decodedLines = Replacement.size();
    for (std::size_t c = firstChunk; c < endChunk; ++c) {
        // Includes the replaced lines and all line breaks, so the reservation is at least what the
        // list will hold.
        decodedBytes += chunks_[c].logicalBytes;
        decodedLines += chunks_[c].lines;
    }
    for (const std::string& line : Replacement) {
        decodedBytes += line.size();
    }
    lines.Reserve(static_cast<std::size_t>(decodedBytes), decodedLines);
    bool replaced = false;
    std::string line;
    for (std::size_t c = firstChunk; c < endChunk; ++c) {
        for (LineCursor at(chunks_[c]); !at.AtEnd(); at.Next()) {
            // Lines about to be dropped are decoded too, since the next line may share their
            // beginning.
            at.DecodeInto(line);
            const LineNumber index{firstLine_[c] + at.Index()};
            // The replacement goes in once, where First stood; the flag keeps the following lines
            // from adding it again.
            if (index >= First && !replaced) {
                for (const std::string& replacement : Replacement) {
                    lines.Add(replacement);
                }
                replaced = true;
            }
            if (index < First || index > Last) {
                lines.Add(line);
            }
        }
    }
    // Reached when First is the tail, which no chunk holds: the new lines follow all decoded ones.
    if (!replaced) {
        for (const std::string& replacement : Replacement) {
            lines.Add(replacement);
        }
    }
    std::vector<LineChunk> rebuilt = EncodeChunks(lines);

    const bool endsStoredLines = endChunk == chunks_.size();
    std::string newLastStored;
    if (endsStoredLines) {
        // The next append is encoded against lastStored_, so it must equal the last stored line.
        // If the rebuilt range is empty, that is the last line of the chunk before it, read here
        // while the chunks are still the old ones.
        newLastStored = lines.Size() > 0 ? std::string(lines[lines.Size() - 1])
                        : firstChunk > 0 ? LineText(LineNumber{firstLine_[firstChunk] - 1})
                                         : std::string();
    }
    const std::size_t newChunkCount = chunks_.size() - (endChunk - firstChunk) + rebuilt.size();
    // With room reserved while the store is unchanged, the erase, insert and resize below do not
    // allocate.
    chunks_.reserve(newChunkCount);
    firstLine_.reserve(newChunkCount);
    firstByte_.reserve(newChunkCount);

    // From here on nothing can fail.
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(firstChunk),
                  chunks_.begin() + static_cast<std::ptrdiff_t>(endChunk));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(firstChunk),
                   std::make_move_iterator(rebuilt.begin()),
                   std::make_move_iterator(rebuilt.end()));
    firstLine_.resize(newChunkCount);
    firstByte_.resize(newChunkCount);
    RecountFrom(firstChunk);
    if (reachesTail) {
        tail_.swap(newTail);
    }
    if (endsStoredLines) {
        lastStored_.swap(newLastStored);
    }
    // Replacing three lines up to the tail by two leaves one in Replacement, as the other became
    // the tail: minus 3, plus 1, plus 1.
    lineCount_ = lineCount_ - (Last - First + 1) + Replacement.size() + (reachesTail ? 1 : 0);
    byteCount_ = NewByteCount;
}

TextPos LineStore::Replace(TextPos From, TextPos To, std::string_view Bytes)
{
    assert(From <= To && To <= End());
    const std::vector<std::string_view> pieces = SplitAtLineBreaks(Bytes);
    // Each break counts as CR LF whatever its form in Bytes: "a", LF, "b" counts as 4 bytes.
    std::uint64_t newBytes = kLineBreak.size() * (pieces.size() - 1);
    for (const std::string_view piece : pieces) {
        newBytes += piece.size();
    }
    const std::uint64_t newByteCount = byteCount_ - Distance(From, To) + newBytes;
    Grow(newByteCount);

    std::vector<std::string> replacement(pieces.begin(), pieces.end());
    // What precedes From stays in front of the first piece, and what follows To goes behind the
    // last. With one piece both join the same string.
    replacement.front().insert(0, LineText(From.line).substr(0, From.column.Get()));
    // Measured before the text after To is added, so it marks the end of the inserted bytes: "XY"
    // over columns 1 to 3 of "hello" makes "hXYlo" and gives column 3.
    const ByteColumn endColumn{replacement.back().size()};
    replacement.back().append(LineText(To.line).substr(To.column.Get()));
    ReplaceLines(From.line, To.line, std::move(replacement), newByteCount);
    return {From.line + (pieces.size() - 1), endColumn};
}

std::string LineStore::Text(TextPos From, TextPos To) const
{
    if (From.line == To.line) {
        return LineText(From.line).substr(From.column.Get(), To.column - From.column);
    }
    std::string text = LineText(From.line).substr(From.column.Get());
    for (LineNumber line = From.line + 1; line < To.line; ++line) {
        // Every call decodes again from a restart point, up to kRestartInterval lines for each one
        // returned.
        text.append(kLineBreak).append(LineText(line));
    }
    text.append(kLineBreak).append(LineText(To.line).substr(0, To.column.Get()));
    return text;
}

std::uint64_t LineStore::OffsetOf(TextPos At) const
{
    if (At.line == TailLine()) {
        // The tail is in no chunk; it starts where the stored bytes end.
        return byteCount_ - tail_.size() + At.column.Get();
    }
    const std::size_t c = ChunkOf(At.line);
    return firstByte_[c] + CursorAt(c, At.line).Offset() + At.column.Get();
}

// The chunk, then the last restart point at or before Offset, then the lines
// after it.
TextPos LineStore::PosAt(std::uint64_t Offset) const
{
    const std::uint64_t storedBytes = byteCount_ - tail_.size();
    if (Offset >= storedBytes) {
        // An offset past the end of the text gives its end.
        return {TailLine(), ByteColumn{static_cast<std::size_t>(
                                std::min<std::uint64_t>(Offset - storedBytes, tail_.size()))}};
    }
    const auto after = std::upper_bound(firstByte_.begin(), firstByte_.end(), Offset);
    const auto c = static_cast<std::size_t>(std::distance(firstByte_.begin(), after)) - 1;
    const LineChunk& chunk = chunks_[c];
    const std::uint64_t local = Offset - firstByte_[c];
    std::size_t low = 0;
    std::size_t high = chunk.RestartCount();
    // The restart point low starts at or before local, and high starts after it or is the count.
    // Building a cursor decodes the restart line's head, which is that start.
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        if (LineCursor(chunk, middle).Offset() <= local) {
            low = middle;
        } else {
            high = middle;
        }
    }
    LineCursor at(chunk, low);
    // A line's CR LF belongs to it, so the cursor moves on only when local lies beyond both bytes.
    while (local >= at.Offset() + at.Length() + kLineBreak.size()) {
        at.Next();
        assert(!at.AtEnd());
    }
    // An offset between CR and LF gives the end of the line: for "ab" at offset 0, both 2 and 3
    // become column 2, and 4 is the next line.
    return {LineNumber{firstLine_[c] + at.Index()},
            ByteColumn{static_cast<std::size_t>(std::min<std::uint64_t>(local - at.Offset(), at.Length()))}};
}

std::uint64_t LineStore::Distance(TextPos From, TextPos To) const
{
    // From must not lie after To, or the unsigned difference wraps.
    return OffsetOf(To) - OffsetOf(From);
}

std::size_t LineStore::StoredBytes() const
{
    // Capacities are counted rather than sizes, so room reserved for later appends is included.
    std::size_t bytes = sizeof(*this) + tail_.capacity() + lastStored_.capacity() +
                        chunks_.capacity() * sizeof(LineChunk) +
                        firstLine_.capacity() * sizeof(std::size_t) +
                        firstByte_.capacity() * sizeof(std::uint64_t);
    for (const LineChunk& chunk : chunks_) {
        bytes += chunk.bytes.capacity() + chunk.restarts.capacity() * sizeof(std::uint16_t);
    }
    return bytes;
}
