/*
 * Closes the descriptor once: fd_ becomes -1, so repeated calls do nothing.
 */
#include "UniqueFd.h"

#include <unistd.h>

void UniqueFd::Reset()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
