#!/usr/bin/env python3
"""A real tree, mapped as a drive of the Wine prefix, walked by the program's
walker and compared as a set with Wine's own "cmd /c dir /s /b /a".

The tree holds Cyrillic names, hidden entries (Wine marks dot files hidden), a
link to a directory, a link to a file, and a link back to an ancestor. Run with
WINEPREFIX set and a Russian locale (LC_ALL=ru_RU.UTF-8), which makes the ANSI
code page 1251.

usage: drive_test.py <wine> <trelvik_walk_drive.exe>
"""
import os
import subprocess
import sys
import tempfile

WINE, WALKER = sys.argv[1], sys.argv[2]
TIMEOUT = 120
CP = "cp1251"

DIRS = ["A", "A/B", "Привет", "Привет/Вложенная", ".config"]
FILES = ["A/x.txt", "y.log", "Привет/файл.txt", "Привет/Вложенная/Ёж.log",
         ".hidden", ".config/settings"]
# name -> target; none of them may be entered.
LINKS = {"link": "Привет", "filelink": "y.log", "A/loop": ".."}
LOOP = "A/loop"


def drive_line(relative, directory=False):
    return ("t:\\" + relative.replace("/", "\\") + ("\\" if directory else "")).encode(CP)


def map_drive(root):
    """Maps root as the first free letter of t..y; returns the letter."""
    devices = os.path.join(os.environ["WINEPREFIX"], "dosdevices")
    for letter in "tuvwxy":
        try:
            os.symlink(root, os.path.join(devices, letter + ":"))
            return letter
        except FileExistsError:
            continue
    sys.exit("no free drive letter in " + devices)


def unmap_drive(letter):
    os.unlink(os.path.join(os.environ["WINEPREFIX"], "dosdevices", letter + ":"))


def wine(*args):
    done = subprocess.run([WINE, *args], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=TIMEOUT, check=True)
    return done.stdout


def check(ok, what):
    if not ok:
        print("FAILED:", what)
        check.failures += 1


check.failures = 0


def main():
    with tempfile.TemporaryDirectory(prefix="trelvik-drive-") as work:
        root = os.path.join(work, "tree")
        os.mkdir(root)
        for d in DIRS:
            os.mkdir(os.path.join(root, d))
        for f in FILES:
            open(os.path.join(root, f), "w").close()
        for name, target in LINKS.items():
            os.symlink(target, os.path.join(root, name))
        listing = os.path.join(work, "listing.txt")

        letter = map_drive(root)
        try:
            drive = letter + ":"
            wine(WALKER, drive, "Z:" + listing.replace("/", "\\"))
            # cmd's dir follows links, and a link back to an ancestor sends
            # it down until its stack overflows: it lists the tree without it.
            os.unlink(os.path.join(root, LOOP))
            oracle = wine("cmd", "/c", "dir", "/s", "/b", "/a", drive + "\\")
        finally:
            unmap_drive(letter)
        data = open(listing, "rb").read()

    # The letter may not be t:; the lines are compared in the t: form.
    data = data.replace(drive.encode() + b"\\", b"t:\\")
    oracle = oracle.replace(drive.upper().encode() + b"\\", b"t:\\").replace(
        drive.encode() + b"\\", b"t:\\")

    check(data.endswith(b"\r\n"), "the listing ends in CR LF")
    lines = data[:-2].split(b"\r\n") if data else []
    check(all(b"\r" not in l and b"\n" not in l for l in lines),
          "every line ends in exactly CR LF (no CR CR LF, no bare LF)")
    check(len(lines) == len(set(lines)), "no entry is listed twice")

    for d in DIRS:
        check(drive_line(d, True) in lines, "directory line " + d + "\\ in code page 1251")
    for f in FILES:
        check(drive_line(f) in lines, "file line " + f + " in code page 1251")
    for name in LINKS:
        check(drive_line(name) in lines, "link " + name + " listed as a plain entry")
        check(not any(l.startswith(drive_line(name, True)) for l in lines),
              "link " + name + " never entered")
    check(b"t:\\\xcf\xf0\xe8\xe2\xe5\xf2\\\xf4\xe0\xe9\xeb.txt" in lines,
          "Привет\\файл.txt as the bytes CF F0 E8 E2 E5 F2 5C F4 E0 E9 EB 2E 74 78 74")

    walked = {l.rstrip(b"\\") for l in lines}
    listed = {l for l in oracle.split(b"\r\n") if l}
    links_below = tuple(drive_line(name, True) for name in LINKS)
    listed = {l for l in listed if not l.startswith(links_below)} | {drive_line(LOOP)}
    for missing in sorted(listed - walked):
        print("  dir lists, the walk does not:", missing.decode(CP, "replace"))
    for extra in sorted(walked - listed):
        print("  the walk lists, dir does not:", extra.decode(CP, "replace"))
    check(walked == listed, "the walk lists the same paths as cmd's dir")
    check(len(walked) == len(DIRS) + len(FILES) + len(LINKS), "every entry, nothing more")

    if check.failures:
        sys.exit(1)
    print("drive walk: %d lines, the same set as cmd's dir" % len(lines))


main()
