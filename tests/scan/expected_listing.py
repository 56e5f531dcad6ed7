#!/usr/bin/env python3
"""Writes the listing that a scan of ROOT as drive C: must produce, walking the
tree on its own terms: entries of a directory by name (ASCII letters without
regard to case, then byte by byte), directories first listed then entered,
links never followed, control bytes, DEL and backslash spelled "?"."""
import os
import stat
import sys


def spelled(name: bytes) -> bytes:
    return bytes(0x3F if b < 0x20 or b == 0x7F or b == 0x5C else b for b in name)


def walk(directory: bytes, prefix: bytes, out):
    try:
        names = os.listdir(directory)
    except OSError:
        return
    for name in sorted(names, key=lambda n: (n.lower(), n)):
        path = os.path.join(directory, name)
        try:
            mode = os.lstat(path).st_mode
        except OSError:
            continue
        if stat.S_ISDIR(mode):
            line = prefix + spelled(name) + b"\\"
            out.write(line + b"\r\n")
            walk(path, line, out)
        else:
            out.write(prefix + spelled(name) + b"\r\n")


def main():
    root = os.fsencode(sys.argv[1])
    with open(sys.argv[2], "wb") as out:
        walk(root, b"c:\\", out)


if __name__ == "__main__":
    main()
