#!/usr/bin/env python3
"""Makes a tree of COUNT entries under ROOT, shaped like a real drive's
folders: each directory holds a few subdirectories and a few dozen files with
names of ordinary length, breadth first, so the tree deepens with its size as
a drive does. Its listing takes about 120 bytes a line at 100k entries, 150 at
1M and 170 at 3M, like the drives the memory targets were set on."""
import os
import stat
import sys

FILES_PER_DIR = 40
SUBDIRS_PER_DIR = 3


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(root, exist_ok=True)
    made = 0
    queue = [root]
    serial = 0
    head = 0
    while head < len(queue) and made < count:
        directory = queue[head]
        head += 1
        for i in range(FILES_PER_DIR):
            if made >= count:
                break
            serial += 1
            name = f"document_{serial:07d}_report.txt" if i % 3 else f"Image{serial:07d}.JPG"
            os.mknod(os.path.join(directory, name), stat.S_IFREG | 0o644)
            made += 1
        for i in range(SUBDIRS_PER_DIR):
            if made >= count:
                break
            serial += 1
            sub = os.path.join(directory, f"Folder {serial:07d}")
            os.mkdir(sub)
            queue.append(sub)
            made += 1
    print(f"{made} entries under {root}")


if __name__ == "__main__":
    main()
