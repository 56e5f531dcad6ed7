#include "SystemDialogs.h"

#include <algorithm>
#include <cstddef>
#include <windows.h>

// After windows.h, which it builds on.
#include <commdlg.h>

namespace {

// Room for the longest path the system takes.
constexpr std::size_t kFileNameRoom = 32768;

// "txt|*.txt" becomes "txt\0*.txt\0\0", the form the dialog reads.
std::string SystemFilter(const std::string& Filter)
{
    std::string pairs = Filter;
    std::replace(pairs.begin(), pairs.end(), '|', '\0');
    pairs.push_back('\0');
    pairs.push_back('\0');
    return pairs;
}

} // namespace

bool HasSystemSaveDialog()
{
    return true;
}

// The ANSI dialog, like the search and the file functions: what it returns is
// what CreateFileA opens. No default extension and no overwrite prompt, so the
// name is taken as written; the current directory is left where it was, as
// the listing's default name is relative to it.
std::optional<std::string> RunSystemSaveDialog(std::uintptr_t Owner, const std::string& FileName,
                                               const std::string& Filter)
{
    std::string name = FileName.substr(0, kFileNameRoom - 1);
    name.resize(kFileNameRoom, '\0');
    const std::string filter = SystemFilter(Filter);

    OPENFILENAMEA request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = reinterpret_cast<HWND>(Owner);
    request.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = name.data();
    request.nMaxFile = static_cast<DWORD>(name.size());
    request.Flags =
        OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_ENABLESIZING;
    if (!::GetSaveFileNameA(&request)) {
        return std::nullopt;
    }
    name.resize(name.find('\0'));
    return name;
}
