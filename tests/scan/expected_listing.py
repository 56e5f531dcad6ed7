#!/usr/bin/env python3
"""Writes the listing that a scan of ROOT as drive C: must produce, walking the
tree on its own terms: entries of a directory by name, directories first listed
then entered, links never followed, control bytes, DEL and backslash spelled
"?". Names are ordered as the README states: decoded as UTF-8, each code point
of the Basic Multilingual Plane taken to its upper case when that is a single
BMP code point, a byte outside valid UTF-8 as its own value, and names equal so
far by their bytes."""
import os
import stat
import sys


def spelled(name: bytes) -> bytes:
    return bytes(0x3F if b < 0x20 or b == 0x7F or b == 0x5C else b for b in name)


def order_key(name: bytes):
    units = []
    # surrogateescape turns each byte outside valid UTF-8 into U+DC80..U+DCFF.
    for char in name.decode("utf-8", "surrogateescape"):
        code = ord(char)
        if 0xDC80 <= code <= 0xDCFF:
            units.append(code - 0xDC00)
            continue
        if code < 0x10000:
            upper = char.upper()
            if len(upper) == 1 and ord(upper) < 0x10000:
                code = ord(upper)
        units.append(code)
    return (units, name)


def walk(directory: bytes, prefix: bytes, out):
    try:
        names = os.listdir(directory)
    except OSError:
        return
    for name in sorted(names, key=order_key):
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
