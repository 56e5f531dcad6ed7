#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A place in the text: a line and a byte offset inside that line.
struct TextPos {
    std::size_t line = 0;
    std::size_t column = 0;

    friend auto operator<=>(const TextPos&, const TextPos&) = default;
};

// The text would grow past its capacity. The text is as it was.
class TextFull : public std::length_error {
public:
    using std::length_error::length_error;
};

// The view's text, byte for byte, exactly as a file of it would read: every line
// but the last followed by CR LF. The text never has fewer than one line; an
// empty text is one empty line. Sizes and places count these logical bytes,
// whatever the store keeps.
//
// A listing repeats most of each line in the next (its directory's path), so
// every line but the last is kept front-coded: the length it shares with the
// line before, then the bytes that differ. Lines live in chunks of about
// kChunkBytes; each chunk starts afresh and every kRestartInterval-th line in it
// is kept whole, so line k is found by a binary search over the chunks and
// decoded from at most one restart interval. The last line, which typing and
// appends touch, is kept plainly.
class LineStore {
public:
    // The most the text can hold, line breaks included. Offsets inside a chunk
    // are 32 bits, and since a line takes at least its two-byte break, every
    // line number stays within an int.
    static constexpr std::uint64_t kMaxBytes = (std::uint64_t{1} << 32) - 4;

    LineStore();

    std::size_t LineCount() const { return lineCount_; }
    // Bytes of the whole text, line breaks included.
    std::uint64_t ByteCount() const { return byteCount_; }
    // A copy of the line's bytes, without its line break.
    std::string LineText(std::size_t Index) const;
    std::size_t LineLength(std::size_t Index) const;
    TextPos End() const;

    // What the text may grow to; at most kMaxBytes. A text already larger
    // stays, but cannot grow.
    void SetCapacity(std::uint64_t Bytes);
    std::uint64_t Capacity() const { return capacity_; }

    // Every change below applies whole or not at all: when it throws (TextFull,
    // std::bad_alloc) the text is as it was.
    void Clear();
    // The line list's append: a line goes in at the start of an empty last line
    // and is followed by CR LF; after a last line with text it goes in behind a
    // CR LF of its own. A line with line breaks inside becomes several lines,
    // so that the count and any file of the text agree.
    void AppendLine(std::string_view Text);
    // Replaces the bytes between two places with bytes in which CR LF, LF or CR
    // each break the line. Returns the place right behind the new bytes.
    TextPos Replace(TextPos From, TextPos To, std::string_view Bytes);
    TextPos Insert(TextPos At, std::string_view Bytes) { return Replace(At, At, Bytes); }
    void Erase(TextPos From, TextPos To) { Replace(From, To, {}); }

    // The bytes between two places, lines separated by CR LF.
    std::string Text(TextPos From, TextPos To) const;
    // How many bytes of the text lie between two places, line breaks included.
    std::uint64_t Distance(TextPos From, TextPos To) const;
    // A place as a byte offset into the text, and back. An offset inside a
    // line break stands for the end of that line.
    std::uint64_t OffsetOf(TextPos At) const;
    TextPos PosAt(std::uint64_t Offset) const;

    // Calls Take(std::string_view) with every line in order, without its line
    // break, decoded into one buffer that is reused: the view is valid only
    // during the call.
    template <typename Sink> void ForEachLine(Sink&& Take) const
    {
        std::string line;
        for (const Chunk& chunk : chunks_) {
            std::size_t offset = 0;
            for (std::size_t i = 0; i < chunk.lines; ++i) {
                offset = DecodeNext(chunk.bytes, offset, line);
                Take(std::string_view(line));
            }
        }
        Take(std::string_view(tail_));
    }

    // The memory the text takes, for measuring.
    std::size_t StoredBytes() const;

private:
    struct Chunk {
        // Per line: the length shared with the line before (varint), the
        // length of the rest (varint), the rest.
        std::string bytes;
        // Where lines 0, kRestartInterval, 2 * kRestartInterval... start; they
        // share nothing.
        std::vector<std::uint32_t> restarts;
        std::size_t lines = 0;
        // Its lines with their CR LF.
        std::uint64_t logicalBytes = 0;
    };

    static std::size_t DecodeNext(const std::string& Bytes, std::size_t Offset, std::string& Line);
    // Shared is how many leading bytes Line has in common with the line before
    // it; a restart point ignores it.
    static void Encode(Chunk& Into, std::size_t Shared, std::string_view Line);
    template <typename Lines> static std::vector<Chunk> EncodeChunks(const Lines& From);

    std::size_t StoredLines() const { return lineCount_ - 1; }
    std::size_t ChunkOf(std::size_t Line) const;
    std::size_t LocalLength(std::size_t Chunk, std::size_t Local) const;
    void Grow(std::uint64_t NewByteCount) const;
    void StoreLine(std::string_view Line);
    void ReplaceLines(std::size_t First, std::size_t Last, std::vector<std::string> Replacement,
                      std::uint64_t NewByteCount);
    void RecountFrom(std::size_t FirstChunk);

    // Lines 0 to LineCount() - 2; the last line is tail_.
    std::vector<Chunk> chunks_;
    // The line number and the text offset of each chunk's first line.
    std::vector<std::size_t> firstLine_;
    std::vector<std::uint64_t> firstByte_;
    std::string tail_;
    // The last line in the chunks, decoded: the next stored line is encoded
    // against it.
    std::string lastStored_;
    std::size_t lineCount_ = 1;
    std::uint64_t byteCount_ = 0;
    std::uint64_t capacity_ = kMaxBytes;
};
