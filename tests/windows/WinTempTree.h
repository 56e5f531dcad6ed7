#pragma once

// Real temporary trees for the tests that run on Windows (or under Wine). Names
// are 8-bit strings in the ANSI code page, made through the ANSI functions, as
// the program itself sees them; names the code page cannot spell, and paths
// past MAX_PATH, are made through the wide ones. Trees are removed through the
// wide functions in the \\?\ form, whatever their names and depth.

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

// The wide form of an 8-bit path, in the ANSI code page.
inline std::wstring Wide(const std::string& Ansi)
{
    const int length =
        ::MultiByteToWideChar(CP_ACP, 0, Ansi.data(), static_cast<int>(Ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, Ansi.data(), static_cast<int>(Ansi.size()), wide.data(),
                          length);
    return wide;
}

// Path (full, wide, no trailing "\") with everything beneath it.
inline void RemoveTreeW(const std::wstring& Path)
{
    const std::wstring path = Path.starts_with(L"\\\\?\\") ? Path : L"\\\\?\\" + Path;
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring child = path + L"\\" + name;
            ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                RemoveTreeW(child);
            } else if (!::DeleteFileW(child.c_str())) {
                ::RemoveDirectoryW(child.c_str());
            }
        } while (::FindNextFileW(find, &entry));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(path.c_str());
}

inline void RemoveTree(const std::string& Path)
{
    RemoveTreeW(Wide(Path));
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
    // Relative in the wide form; made through the \\?\ form, so past MAX_PATH.
    std::wstring InW(const std::wstring& Relative) const
    {
        return L"\\\\?\\" + Wide(path_) + L"\\" + Relative;
    }
    void DirW(const std::wstring& Relative) const
    {
        Check(::CreateDirectoryW(InW(Relative).c_str(), nullptr) != 0, "mkdir (wide name)");
    }
    void FileW(const std::wstring& Relative) const
    {
        const HANDLE file = ::CreateFileW(InW(Relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        Check(file != INVALID_HANDLE_VALUE, "create (wide name)");
        ::CloseHandle(file);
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
