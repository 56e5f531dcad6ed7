#pragma once

// Real temporary trees for the tests that run on Windows (or under Wine). Names
// are 8-bit strings in the ANSI code page, made and removed through the ANSI
// functions, as the program itself sees them.

#include "WholeFile.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <windows.h>

namespace wintree {

inline void Check(bool Ok, const std::string& What)
{
    if (!Ok) {
        throw std::runtime_error(What + ": error " + std::to_string(::GetLastError()));
    }
}

inline void RemoveTree(const std::string& Path)
{
    WIN32_FIND_DATAA entry;
    const HANDLE find = ::FindFirstFileA((Path + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") {
                continue;
            }
            const std::string child = Path + "\\" + name;
            ::SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                RemoveTree(child);
            } else {
                ::DeleteFileA(child.c_str());
            }
        } while (::FindNextFileA(find, &entry));
        ::FindClose(find);
    }
    ::RemoveDirectoryA(Path.c_str());
}

class TempTree {
public:
    TempTree()
    {
        static std::atomic<unsigned> serial{0};
        char base[MAX_PATH + 1];
        const DWORD length = ::GetTempPathA(sizeof base, base);
        Check(length != 0 && length < sizeof base, "GetTempPathA");
        path_ = std::string(base, length) + "trelvik-" + std::to_string(::GetCurrentProcessId()) +
                "-" + std::to_string(serial++);
        Check(::CreateDirectoryA(path_.c_str(), nullptr) != 0, "create " + path_);
    }
    ~TempTree() { RemoveTree(path_); }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // No trailing "\".
    const std::string& Path() const { return path_; }
    std::string In(const std::string& Relative) const { return path_ + "\\" + Relative; }

    void Dir(const std::string& Relative) const
    {
        Check(::CreateDirectoryA(In(Relative).c_str(), nullptr) != 0, "mkdir " + Relative);
    }
    void File(const std::string& Relative, const std::string& Content = "") const
    {
        const HANDLE file = ::CreateFileA(In(Relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        Check(file != INVALID_HANDLE_VALUE, "create " + Relative);
        DWORD written = 0;
        const BOOL ok = ::WriteFile(file, Content.data(), static_cast<DWORD>(Content.size()),
                                    &written, nullptr);
        ::CloseHandle(file);
        Check(ok != 0 && written == Content.size(), "write " + Relative);
    }
    void SetAttributes(const std::string& Relative, DWORD Attributes) const
    {
        Check(::SetFileAttributesA(In(Relative).c_str(), Attributes) != 0,
              "attributes " + Relative);
    }

private:
    std::string path_;
};

// The whole content of a file, bytes as they are on disk; one that cannot
// be opened fails the test rather than reading as empty.
inline std::string ReadBytes(const std::string& FileName)
{
    const HANDLE file = ::CreateFileA(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Check(file != INVALID_HANDLE_VALUE, "open " + FileName);
    ::CloseHandle(file);
    return testsupport::ReadWholeFile(FileName);
}

} // namespace wintree
