/*
 * Cuts text into views at its line breaks in one pass, and tests for a break without cutting.
 */
#include "LineBreaks.h"

#include <cstring>

std::vector<std::string_view> SplitAtLineBreaks(std::string_view Bytes)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        if (Bytes[i] != '\r' && Bytes[i] != '\n') {
            continue;
        }
        pieces.push_back(Bytes.substr(start, i - start));
        // Skips the LF of a CR LF so that the pair counts once; LF CR still makes two breaks.
        if (Bytes[i] == '\r' && i + 1 < Bytes.size() && Bytes[i + 1] == '\n') {
            ++i;
        }
        start = i + 1;
    }
    // Added even when empty: "" gives one piece, and "a" with a break gives "a" and "".
    pieces.push_back(Bytes.substr(start));
    return pieces;
}

bool HasLineBreak(std::string_view Bytes)
{
    // Runs once per appended line of a walk: memchr is much faster than a loop.
    return !Bytes.empty() && (std::memchr(Bytes.data(), '\n', Bytes.size()) != nullptr ||
                              std::memchr(Bytes.data(), '\r', Bytes.size()) != nullptr);
}
