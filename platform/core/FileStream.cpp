#include "FileStream.h"

#include <algorithm>

namespace {

// Each of the two buffers, one filled while the other is written: together
// 1 MiB, little for a save that may come when memory is short.
constexpr std::size_t kBufferSize = std::size_t{1} << 19;
constexpr const char* kWriteFailed = "Failed to Save Stream";

} // namespace

TFileStream::TFileStream(const std::string& FileName, const TFileWait& Wait)
    : calls_(FileName, Wait, kBufferSize), buffer_(calls_.Buffer())
{
}

// Everything goes through the buffer, longer pieces too: the bytes being
// written must outlive a write that the save gives up on.
void TFileStream::Write(std::string_view Bytes)
{
    while (!Bytes.empty()) {
        if (used_ == buffer_.size()) {
            Flush();
        }
        const std::size_t taken = std::min(Bytes.size(), buffer_.size() - used_);
        Bytes.copy(buffer_.data() + used_, taken);
        used_ += taken;
        Bytes.remove_prefix(taken);
    }
}

void TFileStream::Close()
{
    if (!open_) {
        return;
    }
    Flush();
    open_ = false;
    // Both, whatever the first says: the file is closed either way.
    const bool synced = calls_.Sync();
    const bool closed = calls_.Close();
    if (!synced || !closed) {
        throw EWriteError(kWriteFailed);
    }
}

void TFileStream::Flush()
{
    if (used_ == 0) {
        return;
    }
    const std::size_t pending = used_;
    used_ = 0;
    const bool written = calls_.Write(pending);
    buffer_ = calls_.Buffer();
    if (!written) {
        throw EWriteError(kWriteFailed);
    }
}
