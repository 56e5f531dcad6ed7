/*
 * Closes descriptors through one process-wide closer, or directly when that declines.
 */
#include "UniqueFd.h"

#include <atomic>
#include <unistd.h>

namespace {

std::atomic<UniqueFd::TCloser> gCloser{nullptr};

} // namespace

void UniqueFd::SetCloser(TCloser Closer)
{
    gCloser = Closer;
}

void UniqueFd::Reset()
{
    if (fd_ >= 0) {
        const TCloser closer = gCloser.load();
        if (closer == nullptr || !closer(fd_)) {
            ::close(fd_);
        }
        // Marks it empty, so a second Reset or the destructor closes nothing.
        fd_ = -1;
    }
}
