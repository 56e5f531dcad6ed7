#include "ExclusiveFile.h"

#include <algorithm>
#include <windows.h>

namespace {

HANDLE Native(std::intptr_t Handle)
{
    return reinterpret_cast<HANDLE>(Handle);
}

// WriteFile takes at most a DWORD's worth at a time.
constexpr std::size_t kLargestWrite = 1u << 30;

} // namespace

int TExclusiveFile::Create(const std::string& FileName)
{
    Close();
    // Share mode 0: while the file is open no one else may open it, so a second
    // writer fails here with the system's sharing violation. The handle writes
    // bytes as given; no text mode stands between it and the file.
    const HANDLE file = ::CreateFileA(FileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return static_cast<int>(::GetLastError());
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return 0;
}

int TExclusiveFile::TimedOutError()
{
    return ERROR_TIMEOUT;
}

TExclusiveFile::~TExclusiveFile()
{
    Close();
}

bool TExclusiveFile::WriteAll(std::string_view Bytes)
{
    while (!Bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min(Bytes.size(), kLargestWrite));
        DWORD written = 0;
        if (!::WriteFile(Native(handle_), Bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        Bytes.remove_prefix(written);
    }
    return true;
}

bool TExclusiveFile::Sync()
{
    // Only a file on a disk has buffers to flush; a console or a pipe does not.
    if (::GetFileType(Native(handle_)) != FILE_TYPE_DISK) {
        return true;
    }
    return ::FlushFileBuffers(Native(handle_)) != 0;
}

bool TExclusiveFile::Close()
{
    if (handle_ == kClosed) {
        return true;
    }
    const HANDLE file = Native(handle_);
    handle_ = kClosed;
    return ::CloseHandle(file) != 0;
}
