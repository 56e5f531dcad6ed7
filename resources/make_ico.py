#!/usr/bin/env python3
"""Wraps PNG images into a Windows icon file (.ico), each image stored as PNG,
which Windows reads since Vista. trelvik.ico is made from trelvik.png once and
kept in the tree, like the PNG itself:

    python3 make_ico.py trelvik.ico trelvik.png
"""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG image")
    return struct.unpack(">II", data[16:24])


def main():
    target, images = sys.argv[1], [open(name, "rb").read() for name in sys.argv[2:]]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for data in images:
        width, height = png_size(data)
        # 0 stands for 256; bigger images cannot be named.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32,
                               len(data), offset)
        offset += len(data)
    with open(target, "wb") as out:
        out.write(header + entries + b"".join(images))


main()
