#!/usr/bin/env python3
"""Checks the listing of drive C: that the program wrote under Wine against
what Wine's cmd listed: the same lines as a set, directories with a trailing
backslash, every line ending in CR LF.

usage: check_wine_listing.py <listing> <dir /s /b /a> <dir /s /b /a:d>
"""
import os
import sys

listing_path, all_path, folders_path = sys.argv[1:4]
CP = "cp1251"
failures = 0


def check(ok, what):
    global failures
    if not ok:
        print("FAILED:", what)
        failures += 1


def lines_of(path):
    # cmd writes the ANSI code page's bytes; the drive letter in either case.
    data = open(path, "rb").read()
    return [l[:1].lower() + l[1:] for l in data.split(b"\r\n") if l]


check(not os.path.exists(listing_path + ".txt"), "no extension is added to the typed name")
data = open(listing_path, "rb").read()
check(data.endswith(b"\r\n"), "the listing ends in CR LF")
lines = data[:-2].split(b"\r\n") if data else []
check(all(b"\r" not in l and b"\n" not in l for l in lines),
      "every line ends in exactly CR LF (no CR CR LF, no bare LF)")
check(len(lines) == len(set(lines)), "no entry is listed twice")
check(all(l.startswith(b"c:\\") for l in lines), "every line starts at c:\\")

folders = set(lines_of(folders_path))
# A link to a folder (Wine's user folders may be links) is listed as a plain
# entry and never entered; cmd's dir follows it: what dir lists below one is
# left out.
links = {l for l in lines if not l.endswith(b"\\") and l in folders}
below_links = tuple(l + b"\\" for l in links)
expected = {l + b"\\" if l in folders and l not in links else l
            for l in lines_of(all_path) if not l.startswith(below_links)}
listed = set(lines)
for line in sorted(expected - listed):
    print("  dir lists, the program does not:", line.decode(CP, "replace"))
for line in sorted(listed - expected):
    print("  the program lists, dir does not:", line.decode(CP, "replace"))
check(listed == expected, "the listing holds the lines of cmd's dir, folders ending in \\")
check(any(l.endswith(b"\\") for l in lines) and any(not l.endswith(b"\\") for l in lines),
      "both folders and files are listed")

if failures:
    sys.exit(1)
print("desktop scan under Wine: %d lines (%d links not entered), the same set as cmd's dir,"
      " CR LF" % (len(lines), len(links)))
