#pragma once

#include "LineChunk.h"
#include "TextPos.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The view's text, byte for byte, exactly as a file of it would read: every line
// but the last followed by CR LF. The text never has fewer than one line; an
// empty text is one empty line. Sizes and places count these logical bytes,
// whatever the store keeps.
//
// A listing repeats most of each line in the next (its directory's path), so
// every line but the last is kept front-coded: the length it shares with the
// line before, then the bytes that differ (LineChunk). Each chunk starts afresh
// and every kRestartInterval-th line in it is kept whole, so a line or a byte
// offset is found by a binary search over the chunks and then over the chunk's
// restart points, and decoded from at most one restart interval. The last line,
// which typing and appends touch, is kept plainly.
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
    std::string LineText(LineNumber Line) const;
    std::size_t LineLength(LineNumber Line) const;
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
        ReadLinesFrom(LineNumber{0}, [&Take](LineNumber, std::string_view Line) {
            Take(Line);
            return true;
        });
    }

    // Calls Take(LineNumber, std::string_view) with the lines from First on,
    // in order, as ForEachLine does, until it returns false.
    template <typename Sink> void ReadLinesFrom(LineNumber First, Sink&& Take) const
    {
        std::string line;
        const std::size_t firstChunk = First < TailLine() ? ChunkOf(First) : chunks_.size();
        for (std::size_t c = firstChunk; c < chunks_.size(); ++c) {
            const std::size_t skip = c == firstChunk ? First.Get() - firstLine_[c] : 0;
            for (LineCursor at(chunks_[c], skip / kRestartInterval); !at.AtEnd(); at.Next()) {
                at.DecodeInto(line);
                if (at.Index() >= skip &&
                    !Take(LineNumber{firstLine_[c] + at.Index()}, std::string_view(line))) {
                    return;
                }
            }
        }
        if (First <= TailLine()) {
            Take(TailLine(), std::string_view(tail_));
        }
    }

    // The memory the text takes, for measuring.
    std::size_t StoredBytes() const;

private:
    template <typename Lines> static std::vector<LineChunk> EncodeChunks(const Lines& From);

    std::size_t StoredLines() const { return lineCount_ - 1; }
    // The line kept plainly, tail_.
    LineNumber TailLine() const { return LineNumber{lineCount_ - 1}; }
    std::size_t ChunkOf(LineNumber Line) const;
    // At Line of chunk Chunk, read on from the restart point before it.
    LineCursor CursorAt(std::size_t Chunk, LineNumber Line) const;
    void Grow(std::uint64_t NewByteCount) const;
    void StoreLine(std::string_view Line);
    void ReplaceLines(LineNumber First, LineNumber Last, std::vector<std::string> Replacement,
                      std::uint64_t NewByteCount);
    void RecountFrom(std::size_t FirstChunk);

    // Lines 0 to LineCount() - 2; the last line is tail_.
    std::vector<LineChunk> chunks_;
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
