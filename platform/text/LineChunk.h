#pragma once

// The store's lines in their kept form: chunks of front-coded lines, and the
// one cursor that every reader of them goes through.

#include "LineBreaks.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The text would grow past its capacity. The text is as it was.
class TextFull : public std::length_error {
public:
    using std::length_error::length_error;
};

// Every this many lines one is kept whole, so reading any line decodes at most
// this many.
inline constexpr std::size_t kRestartInterval = 16;
// Small enough that a keystroke decodes and encodes little, big enough that a
// drive's listing needs only a few thousand chunks.
inline constexpr std::size_t kChunkBytes = std::size_t{16} << 10;

// A run of lines, each kept as a head (varint), the length of the rest
// (varint), and the rest. At a restart point (lines 0, kRestartInterval,
// 2 * kRestartInterval...) the line is whole and its head is where it starts
// among the chunk's logical bytes, so a place is found from the nearest
// restart point without reading the lines before it; elsewhere the head is the
// length the line shares with the line before.
struct LineChunk {
    std::string bytes;
    // Where each restart point's line starts in bytes: one 16-bit word an
    // entry while the restart points lie in the first 64 KiB, as in nearly every
    // chunk, two (low, high) once one lies beyond.
    std::vector<std::uint16_t> restarts;
    std::uint32_t lines = 0;
    bool wideRestarts = false;
    // Its lines with their CR LF.
    std::uint64_t logicalBytes = 0;

    std::size_t RestartCount() const { return wideRestarts ? restarts.size() / 2 : restarts.size(); }
    // Where the line of restart point Restart starts in bytes.
    std::size_t RestartAt(std::size_t Restart) const
    {
        return wideRestarts ? restarts[2 * Restart] | std::size_t{restarts[2 * Restart + 1]} << 16
                            : restarts[Restart];
    }

    // Adds Line, which has Shared leading bytes in common with the chunk's
    // last line (ignored at a restart point). Changes nothing when it throws.
    void Append(std::size_t Shared, std::string_view Line);
    // Makes room for a chunk's worth of appends.
    void Reserve();
    // Whether the next line should start a chunk of its own: a chunk ends at a
    // restart point once it holds enough bytes, so that lines longer than a
    // chunk still share their prefixes.
    bool Full() const { return bytes.size() >= kChunkBytes && lines % kRestartInterval == 0; }
    // Gives back the room kept for appends once no more lines come.
    void Seal();
    // Debug builds: the whole chunk decodes to what its counts say.
    void CheckInvariants() const;
};

// Reads a chunk's lines in order, starting at one of its restart points. It is
// the one decoder of the kept form; debug builds check that every read stays
// within the chunk's bytes and that every head and length it decodes agrees
// with the chunk's counts and with the lines before it.
class LineCursor {
public:
    // At the line of restart point Restart.
    explicit LineCursor(const LineChunk& Chunk, std::size_t Restart = 0)
        : chunk_(&Chunk), index_(Restart * kRestartInterval)
    {
        assert(Restart <= Chunk.RestartCount());
        if (!AtEnd()) {
            next_ = Chunk.RestartAt(Restart);
            Parse();
        }
    }

    bool AtEnd() const { return index_ >= chunk_->lines; }
    void Next()
    {
        assert(!AtEnd());
        offset_ += Length() + kLineBreak.size();
        previousLength_ = Length();
        ++index_;
        if (!AtEnd()) {
            Parse();
        } else {
            assert(next_ == chunk_->bytes.size());
        }
    }

    // The line's number inside the chunk.
    std::size_t Index() const { return index_; }
    std::size_t Length() const { return shared_ + restLength_; }
    // Where the line starts among the chunk's logical bytes.
    std::uint64_t Offset() const { return offset_; }
    // Makes Line this line; Line must hold the line before it, as it does when
    // every line from the restart point on is decoded into the same string.
    void DecodeInto(std::string& Line) const
    {
        assert(Line.size() >= shared_);
        Line.resize(shared_);
        Line.append(chunk_->bytes, restStart_, restLength_);
    }

private:
    std::uint64_t ReadVarint()
    {
        const std::string& bytes = chunk_->bytes;
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            assert(next_ < bytes.size() && shift < 64);
            const auto byte = static_cast<unsigned char>(bytes[next_++]);
            value |= std::uint64_t{byte & 0x7fu} << shift;
            if (byte < 0x80) {
                return value;
            }
        }
    }

    void Parse()
    {
        assert(index_ % kRestartInterval != 0 || next_ == chunk_->RestartAt(index_ / kRestartInterval));
        const std::uint64_t head = ReadVarint();
        restLength_ = static_cast<std::size_t>(ReadVarint());
        assert(restLength_ <= chunk_->bytes.size() - next_);
        restStart_ = next_;
        next_ += restLength_;
        if (index_ % kRestartInterval == 0) {
            // Reached by reading on from the restart before, the line must start
            // where the lines before it end.
            assert(previousLength_ == kNoLength || head == offset_);
            assert(head < chunk_->logicalBytes);
            offset_ = head;
            shared_ = 0;
        } else {
            assert(head <= previousLength_);
            shared_ = static_cast<std::size_t>(head);
        }
        assert(offset_ + Length() + kLineBreak.size() <= chunk_->logicalBytes);
    }

    static constexpr std::size_t kNoLength = static_cast<std::size_t>(-1);

    const LineChunk* chunk_;
    std::size_t index_;
    // Where the next line's head is in the chunk's bytes.
    std::size_t next_ = 0;
    std::size_t shared_ = 0;
    std::size_t restStart_ = 0;
    std::size_t restLength_ = 0;
    std::uint64_t offset_ = 0;
    std::size_t previousLength_ = kNoLength;
};
