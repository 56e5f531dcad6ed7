#!/usr/bin/env python3
"""Makes a chain of LEVELS directories under ROOT, each named with NAME_BYTES
bytes, each inside the one before: the deepest listing line is about
LEVELS * (NAME_BYTES + 1) bytes long. Each level is made relative to its
parent's open directory, since the full path is far beyond PATH_MAX."""
import os
import sys


def main():
    root, levels, name_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(root, exist_ok=True)
    parent = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for level in range(levels):
        name = chr(ord("a") + level % 26) * name_bytes
        os.mkdir(name, dir_fd=parent)
        child = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=parent)
        os.close(parent)
        parent = child
    os.close(parent)


if __name__ == "__main__":
    main()
