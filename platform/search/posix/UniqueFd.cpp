#include "UniqueFd.h"

#include "ReadAhead.h"

#include <unistd.h>

void UniqueFd::Reset()
{
    if (fd_ >= 0) {
        if (!CloseOnReader(fd_)) {
            ::close(fd_);
        }
        fd_ = -1;
    }
}
