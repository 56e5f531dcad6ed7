#pragma once

#include "Errors.h"
#include "LineList.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The list a walk fills, standing in for the view's. What it keeps is chosen
// per test: the lines themselves; a digest of them, for walks whose lines would
// not fit in memory; or their count alone, for walks whose lines are too long
// even to hash in good time. It can refuse its Nth line, as the view does when
// it is full.
class TFakeList final : public TStrings {
public:
    enum class Keeping { Lines, Digest, CountOnly };

    struct Summary {
        std::size_t Lines;
        std::uint64_t Digest;
        bool operator==(const Summary&) const = default;
    };

    // RefuseAt: the 1-based number of the line that Add refuses with
    // EOutOfResources; 0 refuses none.
    explicit TFakeList(Keeping What, std::size_t RefuseAt = 0) : keeping_(What), refuseAt_(RefuseAt)
    {
    }

    void Clear() override
    {
        count_ = 0;
        digest_ = kOffset;
        lines_.Clear();
    }
    void Add(std::string_view Line) override
    {
        if (count_ + 1 == refuseAt_) {
            throw EOutOfResources("refused");
        }
        ++count_;
        if (keeping_ == Keeping::Lines) {
            lines_.Add(Line);
        } else if (keeping_ == Keeping::Digest) {
            Hash(Line);
        }
    }
    std::size_t Count() const override { return count_; }
    // A walk never saves its list.
    void DoSaveToFile(const std::string&, const TFileWait&) const override {}

    const std::vector<std::string>& Added() const { return lines_.Lines(); }
    Summary Sum() const { return {count_, digest_}; }

private:
    // FNV-1a over the lines, each ended by a line feed.
    void Hash(std::string_view Line)
    {
        for (char byte : Line) {
            digest_ = (digest_ ^ static_cast<unsigned char>(byte)) * kPrime;
        }
        digest_ = (digest_ ^ 0x0Au) * kPrime;
    }

    static constexpr std::uint64_t kOffset = 14695981039346656037ull;
    static constexpr std::uint64_t kPrime = 1099511628211ull;
    Keeping keeping_;
    std::size_t refuseAt_;
    std::size_t count_ = 0;
    std::uint64_t digest_ = kOffset;
    TStringList lines_;
};

inline void PrintTo(const TFakeList::Summary& S, std::ostream* Out)
{
    *Out << S.Lines << " lines, digest " << std::hex << S.Digest;
}
