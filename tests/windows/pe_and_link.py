#!/usr/bin/env python3
"""Reads what the installer test checks in two Windows file formats.

  pe_and_link.py link <file.lnk>    the shell link's target, working folder
                                    and icon, one "name=value" a line
  pe_and_link.py version <file.exe> the version resource's fixed file
                                    version (four numbers) and its
                                    ProductVersion string, one a line

The shell link is read as [MS-SHLLINK] lays it out: the header, the item
list, the link information with the target's local path, then the strings.
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


def shell_link(data):
    header_size, = struct.unpack_from("<I", data, 0)
    if header_size != 0x4C:
        raise ValueError("not a shell link")
    flags, = struct.unpack_from("<I", data, 20)
    at = header_size
    if flags & HAS_ID_LIST:
        size, = struct.unpack_from("<H", data, at)
        at += 2 + size
    facts = {"target": "", "working_dir": "", "icon": ""}
    if flags & HAS_LINK_INFO:
        size, info_header, info_flags, _volume, base_path = struct.unpack_from("<IIIII", data, at)
        if info_flags & 1:
            if info_header >= 0x24:
                unicode_path, = struct.unpack_from("<I", data, at + 28)
                end = data.index(b"\0\0", at + unicode_path)
                end += (end - at - unicode_path) % 2
                facts["target"] = data[at + unicode_path:end].decode("utf-16-le")
            else:
                end = data.index(b"\0", at + base_path)
                facts["target"] = data[at + base_path:end].decode("mbcs" if sys.platform == "win32" else "cp1251")
        at += size
    unit = 2 if flags & IS_UNICODE else 1
    for flag, name in ((HAS_NAME, None), (HAS_RELATIVE_PATH, None), (HAS_WORKING_DIR, "working_dir"),
                       (HAS_ARGUMENTS, None), (HAS_ICON_LOCATION, "icon")):
        if not flags & flag:
            continue
        count, = struct.unpack_from("<H", data, at)
        text = data[at + 2:at + 2 + count * unit]
        at += 2 + count * unit
        if name:
            facts[name] = text.decode("utf-16-le" if unit == 2 else "cp1251")
    return facts


def version_resource(data):
    # VS_FIXEDFILEINFO starts with its signature; the file version follows
    # the structure's version.
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        raise ValueError("no version resource")
    ms, ls = struct.unpack_from("<II", data, at + 8)
    fixed = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    # The strings are UTF-16: the key, its padding to four bytes, the value.
    key = "ProductVersion\0".encode("utf-16-le")
    at = data.find(key, at)
    if at < 0:
        raise ValueError("no ProductVersion string")
    at += len(key)
    while data[at:at + 2] == b"\0\0":
        at += 2
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return {"file_version": fixed, "product_version": data[at:end].decode("utf-16-le")}


def main():
    what, path = sys.argv[1:3]
    data = open(path, "rb").read()
    facts = shell_link(data) if what == "link" else version_resource(data)
    for name, value in facts.items():
        print("%s=%s" % (name, value))


if __name__ == "__main__":
    main()
