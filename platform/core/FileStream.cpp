#include "FileStream.h"

#include "SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr const char* kWriteFailed = "Failed to Save Stream";

} // namespace

std::string ExpandFileName(const std::string& FileName)
{
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(FileName, error);
    if (error) {
        return FileName;
    }
    return full.lexically_normal().string();
}

TFileStream::TFileStream(const std::string& FileName) : buffer_(kBufferSize)
{
    fd_ = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int error = errno;
        throw EFCreateError("Cannot create file \"" + ExpandFileName(FileName) + "\". " +
                            SysErrorMessage(error));
    }
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void TFileStream::Write(std::string_view Bytes)
{
    if (Bytes.size() >= buffer_.size()) {
        Flush();
        WriteThrough(Bytes);
        return;
    }
    if (used_ + Bytes.size() > buffer_.size()) {
        Flush();
    }
    Bytes.copy(buffer_.data() + used_, Bytes.size());
    used_ += Bytes.size();
}

void TFileStream::Close()
{
    if (fd_ < 0) {
        return;
    }
    Flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        throw EWriteError(kWriteFailed);
    }
}

void TFileStream::Flush()
{
    const std::size_t pending = used_;
    used_ = 0;
    WriteThrough({buffer_.data(), pending});
}

void TFileStream::WriteThrough(std::string_view Bytes)
{
    while (!Bytes.empty()) {
        const ssize_t written = ::write(fd_, Bytes.data(), Bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw EWriteError(kWriteFailed);
        }
        Bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}
