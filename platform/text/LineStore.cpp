#include "LineStore.h"

#include "LineBreaks.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// Small enough that a keystroke decodes and encodes little, big enough that a
// drive's listing needs only a few thousand chunks.
constexpr std::size_t kChunkBytes = std::size_t{16} << 10;
// Every this many lines one is kept whole, so reading any line decodes at most
// this many.
constexpr std::size_t kRestartInterval = 16;
constexpr std::size_t kMaxVarintBytes = 10;

// Every offset kept inside a chunk is made here. Chunks end soon after
// kChunkBytes, which keeps them far in range; should that ever fail, the change
// is refused rather than stored with a wrapped offset.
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

void PutVarint(std::string& Into, std::uint64_t Value)
{
    while (Value >= 0x80) {
        Into.push_back(static_cast<char>((Value & 0x7f) | 0x80));
        Value >>= 7;
    }
    Into.push_back(static_cast<char>(Value));
}

std::size_t GetVarint(const std::string& From, std::size_t& Offset)
{
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(From[Offset++]);
        value |= std::uint64_t{byte & 0x7fu} << shift;
        if (byte < 0x80) {
            return static_cast<std::size_t>(value);
        }
    }
}

std::size_t SharedPrefix(std::string_view A, std::string_view B)
{
    const std::size_t limit = std::min(A.size(), B.size());
    if (std::memcmp(A.data(), B.data(), limit) == 0) {
        return limit;
    }
    constexpr std::size_t kBlock = 32;
    std::size_t at = 0;
    while (at + kBlock <= limit && std::memcmp(A.data() + at, B.data() + at, kBlock) == 0) {
        at += kBlock;
    }
    while (at < limit && A[at] == B[at]) {
        ++at;
    }
    return at;
}

// A chunk ends at a restart point once it holds kChunkBytes, so that lines
// longer than a chunk still share their prefixes.
bool IsFull(std::size_t Bytes, std::size_t Lines)
{
    return Bytes >= kChunkBytes && Lines % kRestartInterval == 0;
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

void LineStore::Grow(std::uint64_t NewBytes) const
{
    if (NewBytes > byteCount_ && NewBytes > capacity_) {
        throw TextFull("the text is full");
    }
}

void LineStore::Clear()
{
    std::vector<Chunk>().swap(chunks_);
    std::vector<std::size_t>().swap(firstLine_);
    std::vector<std::uint64_t>().swap(firstByte_);
    std::string().swap(tail_);
    std::string().swap(lastStored_);
    lineCount_ = 1;
    byteCount_ = 0;
}

std::size_t LineStore::DecodeNext(const std::string& Bytes, std::size_t Offset, std::string& Line)
{
    const std::size_t shared = GetVarint(Bytes, Offset);
    const std::size_t rest = GetVarint(Bytes, Offset);
    Line.resize(shared);
    Line.append(Bytes, Offset, rest);
    return Offset + rest;
}

// Changes Into only once nothing can fail any more.
void LineStore::Encode(Chunk& Into, std::size_t Shared, std::string_view Line)
{
    const bool restart = Into.lines % kRestartInterval == 0;
    const std::size_t shared = restart ? 0 : Shared;
    const std::string_view rest = Line.substr(shared);
    if (restart) {
        const std::uint32_t start = ToOffset(Into.bytes.size());
        MakeRoomForOneMore(Into.restarts);
        Into.bytes.reserve(Into.bytes.size() + 2 * kMaxVarintBytes + rest.size());
        Into.restarts.push_back(start);
    } else {
        Into.bytes.reserve(Into.bytes.size() + 2 * kMaxVarintBytes + rest.size());
    }
    PutVarint(Into.bytes, shared);
    PutVarint(Into.bytes, rest.size());
    Into.bytes.append(rest);
    ++Into.lines;
    Into.logicalBytes += Line.size() + kLineBreak.size();
}

template <typename Lines> std::vector<LineStore::Chunk> LineStore::EncodeChunks(const Lines& From)
{
    std::vector<Chunk> chunks;
    for (std::size_t i = 0; i < From.Size(); ++i) {
        if (chunks.empty() || IsFull(chunks.back().bytes.size(), chunks.back().lines)) {
            chunks.emplace_back();
            chunks.back().bytes.reserve(kChunkBytes + kChunkBytes / 4);
        }
        Chunk& chunk = chunks.back();
        Encode(chunk, chunk.lines == 0 ? 0 : SharedPrefix(From[i - 1], From[i]), From[i]);
    }
    for (Chunk& chunk : chunks) {
        chunk.bytes.shrink_to_fit();
        chunk.restarts.shrink_to_fit();
    }
    return chunks;
}

std::size_t LineStore::ChunkOf(std::size_t Line) const
{
    assert(Line < StoredLines());
    const auto after = std::upper_bound(firstLine_.begin(), firstLine_.end(), Line);
    return static_cast<std::size_t>(std::distance(firstLine_.begin(), after)) - 1;
}

std::string LineStore::LineText(std::size_t Index) const
{
    if (Index == StoredLines()) {
        return tail_;
    }
    const std::size_t c = ChunkOf(Index);
    const Chunk& chunk = chunks_[c];
    const std::size_t local = Index - firstLine_[c];
    std::size_t offset = chunk.restarts[local / kRestartInterval];
    std::string line;
    for (std::size_t i = local - local % kRestartInterval; i <= local; ++i) {
        offset = DecodeNext(chunk.bytes, offset, line);
    }
    return line;
}

std::size_t LineStore::LocalLength(std::size_t C, std::size_t Local) const
{
    const Chunk& chunk = chunks_[C];
    std::size_t offset = chunk.restarts[Local / kRestartInterval];
    std::size_t length = 0;
    for (std::size_t i = Local - Local % kRestartInterval; i <= Local; ++i) {
        const std::size_t shared = GetVarint(chunk.bytes, offset);
        const std::size_t rest = GetVarint(chunk.bytes, offset);
        length = shared + rest;
        offset += rest;
    }
    return length;
}

std::size_t LineStore::LineLength(std::size_t Index) const
{
    if (Index == StoredLines()) {
        return tail_.size();
    }
    const std::size_t c = ChunkOf(Index);
    return LocalLength(c, Index - firstLine_[c]);
}

TextPos LineStore::End() const
{
    return {StoredLines(), tail_.size()};
}

void LineStore::StoreLine(std::string_view Line)
{
    lastStored_.reserve(Line.size());
    // Once per append: the encoding and the kept last line both need it.
    const std::size_t shared = SharedPrefix(lastStored_, Line);
    if (chunks_.empty() || IsFull(chunks_.back().bytes.size(), chunks_.back().lines)) {
        Chunk fresh;
        fresh.bytes.reserve(kChunkBytes + kChunkBytes / 4);
        fresh.restarts.reserve(kChunkBytes / 256);
        Encode(fresh, 0, Line);
        MakeRoomForOneMore(chunks_);
        MakeRoomForOneMore(firstLine_);
        MakeRoomForOneMore(firstByte_);
        if (!chunks_.empty()) {
            chunks_.back().bytes.shrink_to_fit();
            chunks_.back().restarts.shrink_to_fit();
        }
        firstLine_.push_back(StoredLines());
        firstByte_.push_back(byteCount_ - tail_.size());
        chunks_.push_back(std::move(fresh));
    } else {
        Encode(chunks_.back(), shared, Line);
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
        StoreLine(tail_);
        tail_.swap(newTail);
    }
    ++lineCount_;
    byteCount_ += Text.size() + kLineBreak.size();
}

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
void LineStore::ReplaceLines(std::size_t First, std::size_t Last,
                             std::vector<std::string> Replacement, std::uint64_t NewByteCount)
{
    assert(First <= Last && Last <= StoredLines() && !Replacement.empty());
    const bool reachesTail = Last == StoredLines();
    std::string newTail;
    if (reachesTail) {
        newTail = std::move(Replacement.back());
        Replacement.pop_back();
        if (First == StoredLines() && Replacement.empty()) {
            // Typing on the last line: no chunk changes.
            tail_.swap(newTail);
            byteCount_ = NewByteCount;
            return;
        }
    }
    const std::size_t firstChunk =
        First < StoredLines() ? ChunkOf(First) : chunks_.size() - (chunks_.empty() ? 0 : 1);
    const std::size_t endChunk = reachesTail ? chunks_.size() : ChunkOf(Last) + 1;

    LineList lines;
    std::uint64_t decodedBytes = 0;
    std::size_t decodedLines = Replacement.size();
    for (std::size_t c = firstChunk; c < endChunk; ++c) {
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
        std::size_t offset = 0;
        for (std::size_t local = 0; local < chunks_[c].lines; ++local) {
            offset = DecodeNext(chunks_[c].bytes, offset, line);
            const std::size_t index = firstLine_[c] + local;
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
    if (!replaced) {
        for (const std::string& replacement : Replacement) {
            lines.Add(replacement);
        }
    }
    std::vector<Chunk> rebuilt = EncodeChunks(lines);

    const bool endsStoredLines = endChunk == chunks_.size();
    std::string newLastStored;
    if (endsStoredLines) {
        newLastStored = lines.Size() > 0 ? std::string(lines[lines.Size() - 1])
                        : firstChunk > 0 ? LineText(firstLine_[firstChunk] - 1)
                                         : std::string();
    }
    const std::size_t newChunkCount = chunks_.size() - (endChunk - firstChunk) + rebuilt.size();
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
    lineCount_ = lineCount_ - (Last - First + 1) + Replacement.size() + (reachesTail ? 1 : 0);
    byteCount_ = NewByteCount;
}

TextPos LineStore::Replace(TextPos From, TextPos To, std::string_view Bytes)
{
    assert(From <= To && To <= End());
    const std::vector<std::string_view> pieces = SplitAtLineBreaks(Bytes);
    std::uint64_t newBytes = kLineBreak.size() * (pieces.size() - 1);
    for (const std::string_view piece : pieces) {
        newBytes += piece.size();
    }
    const std::uint64_t newByteCount = byteCount_ - Distance(From, To) + newBytes;
    Grow(newByteCount);

    std::vector<std::string> replacement(pieces.begin(), pieces.end());
    replacement.front().insert(0, LineText(From.line).substr(0, From.column));
    const std::size_t endColumn = replacement.back().size();
    replacement.back().append(LineText(To.line).substr(To.column));
    ReplaceLines(From.line, To.line, std::move(replacement), newByteCount);
    return {From.line + pieces.size() - 1, endColumn};
}

std::string LineStore::Text(TextPos From, TextPos To) const
{
    if (From.line == To.line) {
        return LineText(From.line).substr(From.column, To.column - From.column);
    }
    std::string text = LineText(From.line).substr(From.column);
    for (std::size_t line = From.line + 1; line < To.line; ++line) {
        text.append(kLineBreak).append(LineText(line));
    }
    text.append(kLineBreak).append(LineText(To.line).substr(0, To.column));
    return text;
}

std::uint64_t LineStore::OffsetOf(TextPos At) const
{
    if (At.line == StoredLines()) {
        return byteCount_ - tail_.size() + At.column;
    }
    const std::size_t c = ChunkOf(At.line);
    const Chunk& chunk = chunks_[c];
    std::uint64_t offset = firstByte_[c];
    std::size_t at = 0;
    for (std::size_t i = firstLine_[c]; i < At.line; ++i) {
        const std::size_t shared = GetVarint(chunk.bytes, at);
        const std::size_t rest = GetVarint(chunk.bytes, at);
        offset += shared + rest + kLineBreak.size();
        at += rest;
    }
    return offset + At.column;
}

TextPos LineStore::PosAt(std::uint64_t Offset) const
{
    const std::uint64_t storedBytes = byteCount_ - tail_.size();
    if (Offset >= storedBytes) {
        return {StoredLines(), static_cast<std::size_t>(
                                   std::min<std::uint64_t>(Offset - storedBytes, tail_.size()))};
    }
    const auto after = std::upper_bound(firstByte_.begin(), firstByte_.end(), Offset);
    const auto c = static_cast<std::size_t>(std::distance(firstByte_.begin(), after)) - 1;
    const Chunk& chunk = chunks_[c];
    std::uint64_t lineStart = firstByte_[c];
    std::size_t at = 0;
    for (std::size_t local = 0;; ++local) {
        const std::size_t shared = GetVarint(chunk.bytes, at);
        const std::size_t rest = GetVarint(chunk.bytes, at);
        const std::size_t length = shared + rest;
        if (Offset < lineStart + length + kLineBreak.size()) {
            return {firstLine_[c] + local,
                    static_cast<std::size_t>(std::min<std::uint64_t>(Offset - lineStart, length))};
        }
        lineStart += length + kLineBreak.size();
        at += rest;
    }
}

std::uint64_t LineStore::Distance(TextPos From, TextPos To) const
{
    return OffsetOf(To) - OffsetOf(From);
}

std::size_t LineStore::StoredBytes() const
{
    std::size_t bytes = sizeof(*this) + tail_.capacity() + lastStored_.capacity() +
                        chunks_.capacity() * sizeof(Chunk) +
                        firstLine_.capacity() * sizeof(std::size_t) +
                        firstByte_.capacity() * sizeof(std::uint64_t);
    for (const Chunk& chunk : chunks_) {
        bytes += chunk.bytes.capacity() + chunk.restarts.capacity() * sizeof(std::uint32_t);
    }
    return bytes;
}
