#include "ListDirectory.h"

#include "FileSearch.h"
#include "Messages.h"

namespace {

bool IsDotOrDotDot(const std::string& Name)
{
    return Name == "." || Name == "..";
}

} // namespace

void ListDirectory(std::string Dir, std::string Mask, TStrings& List)
{
    if (Mask.empty()) {
        Mask = "*.*";
    }
    if (Dir.empty() || Dir.back() != '\\') {
        Dir += '\\';
    }
    // The record closes its search on every way out of this level, an error
    // raised by List included.
    TSearchRec search;
    if (FindFirst(Dir + Mask, faAnyFile, search) != 0) {
        return;
    }
    // One buffer per level, so that building a line costs no allocation.
    std::string line;
    do {
        ProcessMessages();
        line.assign(Dir).append(search.Name);
        if ((search.Attr & faDirectory) == 0) {
            List.Add(line);
        } else if (!IsDotOrDotDot(search.Name)) {
            line += '\\';
            List.Add(line);
            ListDirectory(line, Mask, List);
        }
    } while (FindNext(search) == 0);
    FindClose(search);
}
