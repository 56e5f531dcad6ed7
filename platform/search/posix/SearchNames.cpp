/*
 * Orders file names without regard to case and matches them against search masks. Ordering decodes
 * UTF-8 and folds each character through a table of 65536 entries built at compile time, while
 * mask matching works on single bytes and folds ASCII alone. Both share the small ASCII table, and
 * nothing here changes at run time.
 */
#include "SearchNames.h"

#include "FileSearch.h"
#include "Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace search_names {
namespace {

// First and Last are both included. A run from 0x101 to 0x105 with Step 2 and Offset -1 would map
// 0x101, 0x103 and 0x105 each to the number before it.
struct UpCaseRun {
    char32_t First;
    char32_t Last;
    int Step;
    int Offset;
};

constexpr UpCaseRun kUpCaseRuns[] = {
#include "UpCaseTable.inc"
};

using UpCaseTable = std::array<std::uint16_t, 0x10000>;

constexpr UpCaseTable MakeUpCaseTable()
{
    UpCaseTable table{};
    for (std::size_t cp = 0; cp < table.size(); ++cp) {
        // Code points that no run covers fold to themselves.
        table[cp] = static_cast<std::uint16_t>(cp);
    }
    for (const UpCaseRun& run : kUpCaseRuns) {
        // Step must be above zero, or the loop would not advance, and Last must stay within the
        // table.
        for (char32_t cp = run.First; cp <= run.Last; cp += static_cast<char32_t>(run.Step)) {
            table[cp] = static_cast<std::uint16_t>(static_cast<int>(cp) + run.Offset);
        }
    }
    return table;
}

constexpr UpCaseTable kUpCase = MakeUpCaseTable();

constexpr std::array<unsigned char, 128> kAsciiUpper = [] {
    std::array<unsigned char, 128> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        const bool lower = byte >= 'a' && byte <= 'z';
        table[byte] = static_cast<unsigned char>(lower ? byte - ('a' - 'A') : byte);
    }
    return table;
}();

// The next unit of comparison of Name from At, moving At past it.
char32_t NextKey(std::string_view Name, std::size_t& At)
{
    // At must be below Name.size().
    const auto byte = static_cast<unsigned char>(Name[At]);
    if (byte < 0x80) {
        ++At;
        return kAsciiUpper[byte];
    }
    const Utf8Sequence sequence = DecodeUtf8(Name, At);
    if (sequence.length == 0) {
        // A byte that starts no valid sequence is its own key, and moving one byte on keeps the
        // caller's loop advancing.
        ++At;
        return byte;
    }
    At += sequence.length;
    return UpperCase(sequence.code);
}

} // namespace

char32_t UpperCase(char32_t CodePoint)
{
    return CodePoint < kUpCase.size() ? kUpCase[CodePoint] : CodePoint;
}

bool NameLess(std::string_view A, std::string_view B)
{
    // Bytes alike fold alike, and the names of one directory often share a
    // long beginning: the comparison starts after the last ASCII byte before
    // the first difference, where a character starts in both names (no
    // character of several bytes holds a byte below 0x80).
    const std::size_t shorter = std::min(A.size(), B.size());
    std::size_t start =
        static_cast<std::size_t>(std::mismatch(A.begin(), A.begin() + shorter, B.begin()).first -
                                 A.begin());
    // "a" C3 A9 and "a" C3 A8 first differ at index 2, inside a character; stepping back to index
    // 1 lets both be decoded whole.
    while (start > 0 && static_cast<unsigned char>(A[start - 1]) >= 0x80) {
        --start;
    }
    // Two positions, since characters with the same key may take different numbers of bytes.
    std::size_t a = start;
    std::size_t b = start;
    while (a < A.size() && b < B.size()) {
        // Plain ASCII on both sides needs no decoding.
        const auto byteA = static_cast<unsigned char>(A[a]);
        const auto byteB = static_cast<unsigned char>(B[b]);
        if ((byteA | byteB) < 0x80) {
            if (byteA != byteB) {
                const unsigned char upperA = kAsciiUpper[byteA];
                const unsigned char upperB = kAsciiUpper[byteB];
                if (upperA != upperB) {
                    return upperA < upperB;
                }
            }
            ++a;
            ++b;
            continue;
        }
        const char32_t keyA = NextKey(A, a);
        const char32_t keyB = NextKey(B, b);
        if (keyA != keyB) {
            return keyA < keyB;
        }
    }
    // When one name runs out first, it is the beginning of the other by key and sorts before it.
    if (a < A.size() || b < B.size()) {
        return b < B.size();
    }
    // Names alike but for case fall back to byte order, "README" before "readme", so only
    // identical names compare as equal.
    return A < B;
}

bool IsSpellingOf(std::string_view Real, std::string_view Shown)
{
    // Respell works byte for byte, so a different length rules a match out. Only Real is
    // respelled: the arguments cannot be swapped.
    return Real.size() == Shown.size() &&
           std::equal(Real.begin(), Real.end(), Shown.begin(),
                      [](char real, char shown) { return Respell(real) == shown; });
}

bool IsDotOrDotDot(std::string_view Name)
{
    return Name == "." || Name == "..";
}

bool MatchesEverything(std::string_view Mask)
{
    return Mask == "*" || Mask == "*.*";
}

namespace {

unsigned char FoldAscii(char Byte)
{
    const auto byte = static_cast<unsigned char>(Byte);
    // Bytes from 0x80 up stay as they are, as the table ends at 127.
    return byte < 0x80 ? kAsciiUpper[byte] : byte;
}

// Remembers only the last '*' and, on a mismatch, lets it take one more byte. For "abab" against
// "*ab", the mask is used up after the first "ab"; the star then takes "a", then "ab", and the
// rest matches.
bool MatchesPlain(std::string_view Name, std::string_view Mask)
{
    std::size_t name = 0;
    std::size_t mask = 0;
    std::size_t starMask = std::string_view::npos;
    std::size_t starName = 0;
    while (name < Name.size()) {
        if (mask < Mask.size() && Mask[mask] == '*') {
            starMask = mask++;
            starName = name;
        } else if (mask < Mask.size() &&
                   (Mask[mask] == '?' || FoldAscii(Mask[mask]) == FoldAscii(Name[name]))) {
            ++mask;
            ++name;
        } else if (starMask != std::string_view::npos) {
            mask = starMask + 1;
            name = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over match nothing at all, so "ab" fits "ab*".
    while (mask < Mask.size() && Mask[mask] == '*') {
        ++mask;
    }
    return mask == Mask.size();
}

} // namespace
} // namespace search_names

// "makefile" fails "make*.*" as written, having no dot, but passes once the mask is cut to
// "make*".
bool MatchesMask(std::string_view Name, std::string_view Mask)
{
    using namespace search_names;
    if (MatchesEverything(Mask) || MatchesPlain(Name, Mask)) {
        return true;
    }
    // "*.*", "a*.*": the Windows search lets the final ".*" match a name's end.
    return Mask.ends_with(".*") && MatchesPlain(Name, Mask.substr(0, Mask.size() - 2));
}
