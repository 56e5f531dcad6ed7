#pragma once

// What the text tests compare a store with: its text the way a file of it reads.

#include "LineStore.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Lines as a file of them reads: every line but the last followed by CR LF.
inline std::string Joined(const std::vector<std::string>& Lines)
{
    std::string text;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        text += Lines[i];
        if (i + 1 < Lines.size()) {
            text += "\r\n";
        }
    }
    return text;
}

// The store's whole text, read line by line in order.
inline std::string Whole(const LineStore& Store)
{
    std::string text;
    std::size_t linesLeft = Store.LineCount();
    Store.ForEachLine([&](std::string_view Line) {
        text.append(Line);
        if (--linesLeft > 0) {
            text.append("\r\n");
        }
    });
    return text;
}

// A place given as plain numbers, line first.
inline TextPos Pos(std::size_t Line, std::size_t Column)
{
    return {LineNumber{Line}, ByteColumn{Column}};
}
