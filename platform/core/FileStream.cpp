/*
 * Gathers small writes in a 1 MiB buffer and hands them on in order, raising EWriteError when the
 * file refuses them.
 */
#include "FileStream.h"

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr const char* kWriteFailed = "Failed to Save Stream";

} // namespace

TFileStream::TFileStream(const std::string& FileName) : file_(FileName), buffer_(kBufferSize) {}

void TFileStream::Write(std::string_view Bytes)
{
    // Bytes already buffered go out first to keep the order; a block of 1048576 bytes or more
    // skips the copy.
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
    if (!open_) {
        return;
    }
    Flush();
    open_ = false;
    // Both, whatever the first says: the file is closed either way.
    const bool synced = file_.Sync();
    const bool closed = file_.Close();
    if (!synced || !closed) {
        throw EWriteError(kWriteFailed);
    }
}

void TFileStream::Flush()
{
    const std::size_t pending = used_;
    // Reset before the write, so that bytes whose write throws are not sent again by a later
    // flush.
    used_ = 0;
    WriteThrough({buffer_.data(), pending});
}

void TFileStream::WriteThrough(std::string_view Bytes)
{
    if (!file_.WriteAll(Bytes)) {
        throw EWriteError(kWriteFailed);
    }
}
