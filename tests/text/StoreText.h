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

// The text as a plain list of lines, the obvious way: what the store is
// checked against after edits and appends.
struct PlainLines {
    std::vector<std::string> lines{""};

    void Insert(TextPos At, const std::string& Piece, bool LineBreak)
    {
        std::string& line = lines[At.line.Get()];
        if (!LineBreak) {
            line.insert(At.column.Get(), Piece);
            return;
        }
        const std::string tail = line.substr(At.column.Get());
        line = line.substr(0, At.column.Get()) + Piece;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(At.line.Get()) + 1, tail);
    }

    void Append(const std::string& Line)
    {
        if (lines.back().empty()) {
            lines.back() = Line;
            lines.emplace_back();
        } else {
            lines.push_back(Line);
        }
    }

    std::size_t Offset(TextPos At) const
    {
        std::size_t offset = 0;
        for (std::size_t i = 0; i < At.line.Get(); ++i) {
            offset += lines[i].size() + 2;
        }
        return offset + At.column.Get();
    }

    void Erase(TextPos From, TextPos To)
    {
        const std::string joined =
            lines[From.line.Get()].substr(0, From.column.Get()) + lines[To.line.Get()].substr(To.column.Get());
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(From.line.Get()) + 1,
                    lines.begin() + static_cast<std::ptrdiff_t>(To.line.Get()) + 1);
        lines[From.line.Get()] = joined;
    }

    // Bytes in place of the text From..To, any line break in them (CR LF, LF
    // or CR) going in as CR LF, as the store takes them.
    void Replace(TextPos From, TextPos To, std::string_view Bytes)
    {
        std::string text = Joined(lines);
        std::string normalized;
        for (std::size_t at = 0; at < Bytes.size(); ++at) {
            if (Bytes[at] == '\r' || Bytes[at] == '\n') {
                normalized += "\r\n";
                at += Bytes[at] == '\r' && at + 1 < Bytes.size() && Bytes[at + 1] == '\n' ? 1 : 0;
            } else {
                normalized += Bytes[at];
            }
        }
        const std::size_t from = Offset(From);
        text.replace(from, Offset(To) - from, normalized);
        lines.clear();
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find("\r\n", start);
            lines.push_back(text.substr(start, end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 2;
        }
    }
};

// A place given as plain numbers, line first.
inline TextPos Pos(std::size_t Line, std::size_t Column)
{
    return {LineNumber{Line}, ByteColumn{Column}};
}
