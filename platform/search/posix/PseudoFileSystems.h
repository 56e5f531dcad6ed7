#pragma once

#include <sys/types.h>

// True when the directory open as Fd, on device Device, belongs to a file
// system that holds no stored files (proc, sysfs, devtmpfs, cgroup and the
// like: kernel and process state, devices). Such a mount point is listed but
// not entered.
bool IsPseudoFileSystem(int Fd, dev_t Device);
