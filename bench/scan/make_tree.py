#!/usr/bin/env python3
"""Makes a tree of about COUNT entries under ROOT, shaped like a real drive's
folders: each directory holds a few subdirectories and a few dozen files with
names of ordinary length. The same shape at every size, so times per entry
compare between sizes."""
import os
import sys

FILES_PER_DIR = 40
SUBDIRS_PER_DIR = 6


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(root, exist_ok=True)
    made = 0
    queue = [root]
    serial = 0
    while queue and made < count:
        directory = queue.pop(0)
        for i in range(FILES_PER_DIR):
            if made >= count:
                break
            serial += 1
            name = f"document_{serial:07d}_report.txt" if i % 3 else f"Image{serial:07d}.JPG"
            open(os.path.join(directory, name), "wb").close()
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
