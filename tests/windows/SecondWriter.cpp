/*
 * Starts this program again as a child that holds a file half written while the test tries to save
 * to it. Two pipes carry one byte each way: the child sends 'w' once the head is written, then
 * blocks until Finish sends 'g'. So a test calls WaitUntilWriting before its own save and Finish
 * after it.
 */
#include "SecondWriter.h"

#include "FileStream.h"

#include <stdexcept>
#include <string_view>

namespace {

void CloseIfOpen(HANDLE& Handle)
{
    if (Handle != nullptr) {
        ::CloseHandle(Handle);
        Handle = nullptr;
    }
}

std::string ThisProgram()
{
    char path[MAX_PATH + 1];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

} // namespace

std::string FirstWriter::Listing()
{
    // Larger than the stream's buffer, so part of it is on disk while the
    // writer holds the file.
    const std::string line = "c:\\first\\entry.txt\r\n";
    std::string listing;
    // Lines of 20 bytes are added until 3145728 is reached: 157287 lines, 3145740 bytes.
    while (listing.size() < (std::size_t{3} << 20)) {
        listing += line;
    }
    return listing;
}

FirstWriter::FirstWriter(const std::string& FileName)
{
    // Both ends of a pipe are created inheritable. The parent's ends are then taken out of
    // inheritance, as a copy of toChild_ in the child would keep its input open after the parent
    // closes it.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childIn = nullptr;
    HANDLE childOut = nullptr;
    if (!::CreatePipe(&childIn, &toChild_, &inherit, 0) ||
        !::CreatePipe(&fromChild_, &childOut, &inherit, 0)) {
        throw std::runtime_error("CreatePipe");
    }
    ::SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::string command = "\"";
    command.append(ThisProgram()).append("\" --hold-while-writing \"").append(FileName) += '"';
    PROCESS_INFORMATION started{};
    // The child's pipe ends are closed here right after the start. Were they kept open, ReadFile
    // in WaitUntilWriting would wait forever for a child that had died.
    const BOOL ok = ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &startup, &started);
    ::CloseHandle(childIn);
    ::CloseHandle(childOut);
    if (!ok) {
        throw std::runtime_error("CreateProcessA");
    }
    ::CloseHandle(started.hThread);
    process_ = started.hProcess;
}

FirstWriter::~FirstWriter()
{
    // Comes before the wait: a child still blocked on its input then sees a broken pipe and exits.
    // After Finish, process_ is null and there is no wait.
    CloseIfOpen(toChild_);
    CloseIfOpen(fromChild_);
    if (process_ != nullptr) {
        ::WaitForSingleObject(process_, INFINITE);
        CloseIfOpen(process_);
    }
}

bool FirstWriter::WaitUntilWriting() const
{
    char signal = 0;
    DWORD got = 0;
    return ::ReadFile(fromChild_, &signal, 1, &got, nullptr) && got == 1 && signal == 'w';
}

int FirstWriter::Finish()
{
    const char go = 'g';
    DWORD written = 0;
    if (!::WriteFile(toChild_, &go, 1, &written, nullptr) ||
        ::WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    CloseIfOpen(process_);
    return static_cast<int>(code);
}

int HoldWhileWriting(const std::string& FileName)
{
    try {
        const std::string listing = FirstWriter::Listing();
        // Byte 1572870, in the middle of a line, so a listing missing either part cannot pass for
        // a whole one.
        const std::size_t head = listing.size() / 2;
        TFileStream file(FileName);
        file.Write(std::string_view(listing).substr(0, head));
        char signal = 'w';
        DWORD done = 0;
        if (!::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &signal, 1, &done, nullptr) ||
            !::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &signal, 1, &done, nullptr)) {
            return 2;
        }
        file.Write(std::string_view(listing).substr(head));
        file.Close();
        return 0;
    } catch (...) {
        return 1;
    }
}
