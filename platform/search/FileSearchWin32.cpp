#include "FileSearch.h"
#include "SearchBackend.h"

#include <windows.h>

// The file search over the Windows ANSI find functions. Names come in the ANSI
// code page and in the order the file system gives them, "." and ".." as it
// returns them; Attr is the entry's attribute set as given, with one mend: a
// reparse point (a directory symlink or junction) is reported without the
// directory bit, so it is listed as a plain entry and never entered. Following
// such links walks loops that never end; as on POSIX, a link is a plain entry
// for the attribute filter too. Result codes are GetLastError values.

namespace {

int ListedAttributes(DWORD Attributes)
{
    auto attr = static_cast<int>(Attributes);
    if ((Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        attr &= ~faDirectory;
    }
    return attr;
}

class TWin32Search final : public TOpenSearch {
public:
    TWin32Search(HANDLE Find, const WIN32_FIND_DATAA& First) : find_(Find), pending_(First) {}
    ~TWin32Search() override { ::FindClose(find_); }

    int Next(std::string& Name, int& Attr) override
    {
        if (!havePending_) {
            if (!::FindNextFileA(find_, &pending_)) {
                return static_cast<int>(::GetLastError());
            }
        }
        havePending_ = false;
        Name.assign(pending_.cFileName);
        Attr = ListedAttributes(pending_.dwFileAttributes);
        return 0;
    }

private:
    HANDLE find_;
    WIN32_FIND_DATAA pending_;
    bool havePending_ = true;
};

class TWin32SearchBackend final : public TSearchBackend {
public:
    std::unique_ptr<TOpenSearch> Open(const std::string& Path, int& Error) override
    {
        WIN32_FIND_DATAA first;
        const HANDLE find = ::FindFirstFileA(Path.c_str(), &first);
        if (find == INVALID_HANDLE_VALUE) {
            Error = static_cast<int>(::GetLastError());
            return nullptr;
        }
        return std::make_unique<TWin32Search>(find, first);
    }
};

} // namespace

TSearchBackend& SystemSearchBackend()
{
    static TWin32SearchBackend backend;
    return backend;
}
