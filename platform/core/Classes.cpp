/*
 * Stores lines in the order added and saves them, each ended by CR LF.
 */
#include "Classes.h"

#include "FileStream.h"

void TStringList::Clear()
{
    lines_.clear();
}

void TStringList::Add(std::string_view Line)
{
    lines_.emplace_back(Line);
}

std::size_t TStringList::Count() const
{
    return lines_.size();
}

void TStringList::SaveToFile(const std::string& FileName) const
{
    TFileStream file(FileName);
    for (const std::string& line : lines_) {
        file.Write(line);
        file.Write("\r\n");
    }
    // Close flushes the buffered tail, so a full disk may show only here.
    file.Close();
}
