#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A place in the text: a line and a byte offset inside that line.
struct TextPos {
    std::size_t line = 0;
    std::size_t column = 0;

    friend auto operator<=>(const TextPos&, const TextPos&) = default;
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
    LineStore();

    std::size_t LineCount() const { return lineCount_; }
    // Bytes of the whole text, line breaks included.
    std::uint64_t ByteCount() const { return byteCount_; }
    std::string_view Line(std::size_t Index) const;
    TextPos End() const;

    void Clear();
    // The line list's append: a line goes in at the start of an empty last line
    // and is followed by CR LF; after a last line with text it goes in behind a
    // CR LF of its own. On failure the text is as it was.
    void AppendLine(std::string_view Text);

    // Inserts bytes in which CR LF, LF or CR each break the line. Returns the
    // place right behind the inserted bytes. On failure the text is as it was.
    TextPos Insert(TextPos At, std::string_view Bytes);
    // On failure the text is as it was.
    void Erase(TextPos From, TextPos To);
    // The bytes between two places, lines separated by CR LF.
    std::string Text(TextPos From, TextPos To) const;
    // How many bytes of the text lie between two places, line breaks included.
    std::uint64_t Distance(TextPos From, TextPos To) const;

    // Calls Sink(std::string_view) with consecutive pieces that together make
    // the whole text.
    template <typename Sink> void ForEachPiece(Sink&& Write) const
    {
        for (const Chunk& chunk : chunks_) {
            if (!chunk.bytes.empty()) {
                Write(std::string_view(chunk.bytes));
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
};
