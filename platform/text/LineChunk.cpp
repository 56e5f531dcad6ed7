/*
 * Encodes lines into a chunk's bytes and checks the result by decoding it. Append does the offset
 * check and the allocations before its first change, which is what lets a failed call leave the
 * chunk intact. A chunk is filled by Append, with Reserve beforehand to save reallocations, and
 * closed by Seal.
 */
#include "LineChunk.h"

#include <limits>

namespace {

// Seven bits a byte: nine bytes carry 63 bits, so a 64-bit value may need a tenth.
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

// Lowest seven bits first, with the top bit set on all bytes but the last: 300 becomes 0xAC 0x02.
void PutVarint(std::string& Into, std::uint64_t Value)
{
    while (Value >= 0x80) {
        Into.push_back(static_cast<char>((Value & 0x7f) | 0x80));
        Value >>= 7;
    }
    Into.push_back(static_cast<char>(Value));
}

} // namespace

// Changes the chunk only once nothing can fail any more.
void LineChunk::Append(std::size_t Shared, std::string_view Line)
{
    const bool restart = lines % kRestartInterval == 0;
    const std::size_t shared = restart ? 0 : Shared;
    assert(shared <= Line.size());
    const std::string_view rest = Line.substr(shared);
    const std::size_t start = bytes.size();
    const std::uint32_t kept = restart ? ToOffset(start) : 0;
    std::vector<std::uint16_t> widened;
    const bool widen = restart && !wideRestarts && kept > 0xFFFF;
    if (widen) {
        // Two words for each old entry and two for the new one, so the pushes below need no
        // further allocation.
        widened.reserve(2 * RestartCount() + 2);
        for (const std::uint16_t narrow : restarts) {
            widened.push_back(narrow);
            widened.push_back(0);
        }
    } else if (restart && restarts.capacity() - restarts.size() < 2) {
        // Two free words are enough for an entry of either width.
        restarts.reserve(restarts.size() * 2 + 2);
    }
    // Room for both varints at their longest, so the writes below cannot reallocate.
    bytes.reserve(start + 2 * kMaxVarintBytes + rest.size());
    if (widen) {
        restarts.swap(widened);
        wideRestarts = true;
    }
    if (restart) {
        // An offset of 0x12345 is kept as 0x2345, then 0x1.
        restarts.push_back(static_cast<std::uint16_t>(kept));
        if (wideRestarts) {
            restarts.push_back(static_cast<std::uint16_t>(kept >> 16));
        }
    }
    // logicalBytes does not include this line yet, so it is where the line starts.
    PutVarint(bytes, restart ? logicalBytes : shared);
    PutVarint(bytes, rest.size());
    bytes.append(rest);
    ++lines;
    logicalBytes += Line.size() + kLineBreak.size();
    assert(RestartCount() == (lines + kRestartInterval - 1) / kRestartInterval);
    assert(RestartAt(RestartCount() - 1) < bytes.size());
}

void LineChunk::Reserve()
{
    // The extra quarter is for lines added past kChunkBytes, since a chunk is full only at a
    // restart point.
    bytes.reserve(kChunkBytes + kChunkBytes / 4);
    restarts.reserve(kChunkBytes / 256);
}

void LineChunk::Seal()
{
    bytes.shrink_to_fit();
    restarts.shrink_to_fit();
    CheckInvariants();
}

void LineChunk::CheckInvariants() const
{
#ifndef NDEBUG
    assert(lines > 0 && RestartCount() == (lines + kRestartInterval - 1) / kRestartInterval);
    // Restart offsets rise, so the last one alone decides whether wide entries are needed.
    assert(RestartAt(0) == 0 && wideRestarts == (RestartAt(RestartCount() - 1) > 0xFFFF));
    std::uint64_t logical = 0;
    std::size_t count = 0;
    for (LineCursor at(*this); !at.AtEnd(); at.Next()) {
        assert(at.Offset() == logical);
        logical += at.Length() + kLineBreak.size();
        ++count;
    }
    assert(count == lines && logical == logicalBytes);
#endif
}
