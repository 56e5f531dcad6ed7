#pragma once

// Whether the file system of the directory open as DirectoryFd keeps a
// directory's inode number for as long as the directory exists, so that
// (st_dev, st_ino) taken at one open identify it at a later one. False for
// FUSE file systems (exfat-fuse, fusefat, sshfs and many more number an inode
// anew each time the kernel looks it up after forgetting it; the kernel does
// not say which keep them) and for the kernel's FAT and exFAT, which number
// inodes as they are read in. Also false when the file system cannot be told.
// It keeps no state: read-ahead's workers ask it too.
bool KeepsInodeNumbers(int DirectoryFd);
