#include "LineList.h"

#include "LineBreaks.h"
#include "LineFile.h"

void TStringList::Clear()
{
    lines_.clear();
}

// A line with line breaks inside is stored as the lines the file will show,
// so that Count and the saved file agree.
void TStringList::Add(std::string_view Line)
{
    if (!HasLineBreak(Line)) {
        lines_.emplace_back(Line);
        return;
    }
    const std::vector<std::string_view> pieces = SplitAtLineBreaks(Line);
    lines_.reserve(lines_.size() + pieces.size());
    lines_.insert(lines_.end(), pieces.begin(), pieces.end());
}

std::size_t TStringList::Count() const
{
    return lines_.size();
}

void TStringList::DoSaveToFile(const std::string& FileName, const TFileWait& Wait) const
{
    SaveLines(FileName, Wait, lines_.size(), TLastLine::Terminated, [&](const auto& Write) {
        for (const std::string& line : lines_) {
            Write(line);
        }
    });
}
