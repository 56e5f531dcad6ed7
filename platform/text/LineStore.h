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
// empty text is one empty line.
//
// The bytes live in chunks of whole lines, each with the end offsets of its
// lines, so that a line is found by a binary search over the chunks and then
// one index look-up, an edit copies one or two chunks rather than the text, and
// writing the text out is writing the chunks one after the other.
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

    // Calls Take(std::string_view) with every line in order, without its line
    // break. The view is valid only during the call.
    template <typename Sink> void ForEachLine(Sink&& Take) const
    {
        for (const Chunk& chunk : chunks_) {
            for (std::size_t i = 0; i < chunk.ends.size(); ++i) {
                Take(LineIn(chunk, i));
            }
        }
    }

private:
    struct Chunk {
        std::string bytes;
        // ends[i] is where the text of the chunk's line i ends; CR LF follows it
        // except after the text's very last line.
        std::vector<std::uint32_t> ends;
    };

    std::size_t ChunkOf(std::size_t Line) const;
    static std::string_view LineIn(const Chunk& Owner, std::size_t Local);
    std::string_view Line(std::size_t Index) const;
    void Grow(std::uint64_t OldBytes, std::uint64_t NewBytes) const;
    void AppendToEmptyLastLine(std::string_view Text);
    void AppendAfterLastLine(std::string_view Text);
    void StartChunkWithLastLine();
    void ReplaceLines(std::size_t First, std::size_t Count,
                      const std::vector<std::string>& Replacement);
    void RecountFrom(std::size_t FirstChunk);

    std::vector<Chunk> chunks_;
    // firstLine_[i] is the text's line number of chunk i's first line.
    std::vector<std::size_t> firstLine_;
    std::size_t lineCount_ = 1;
    std::uint64_t byteCount_ = 0;
    std::uint64_t capacity_ = kMaxBytes;
};
