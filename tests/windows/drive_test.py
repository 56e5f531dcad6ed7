#!/usr/bin/env python3
"""A real tree, mapped as a drive of the Wine prefix, walked by the program's
walker and compared as a set with Wine's own "cmd /c dir /s /b /a".

The tree holds Cyrillic names, names code page 1251 cannot spell (Chinese, an
emoji, two folders spelled alike, each with a file inside), hidden entries
(Wine marks dot files hidden), a link to a directory, a link to a file, and a
link back to an ancestor. Run with WINEPREFIX set and a Russian locale
(LC_ALL=ru_RU.UTF-8), which makes the ANSI code page 1251.

Then "." and ".." beside reparse-point parents: Wine reports a mount point as
a reparse point, without a tag, and the dots of a directory whose parent, or
which itself, is a mount point carry that attribute. A tree of the tests' own
FUSE file system is mounted, mapped as a drive (the drive's root a mount
point) and once more inside a folder that the walk starts from; no line may
end in "\." or "\..". Needs /dev/fuse and the server built for the host.

usage: drive_test.py <wine> <trelvik_walk_drive.exe> [<trelvik_test_fuse>]
"""
import collections
import os
import subprocess
import sys
import tempfile
import time

WINE, WALKER = sys.argv[1], sys.argv[2]
FUSE_SERVER = sys.argv[3] if len(sys.argv) > 3 else ""
TIMEOUT = 120
CP = "cp1251"

DIRS = ["A", "A/B", "Привет", "Привет/Вложенная", ".config", "中文", "日本", "😀 smile",
        "中文/目录"]
FILES = ["A/x.txt", "y.log", "Привет/файл.txt", "Привет/Вложенная/Ёж.log",
         ".hidden", ".config/settings", "中文/a.txt", "日本/b.txt", "😀 smile/e.txt",
         "中文/目录/c.txt"]
# name -> target; none of them may be entered.
LINKS = {"link": "Привет", "filelink": "y.log", "A/loop": ".."}
LOOP = "A/loop"


def drive_line(relative, directory=False, letter="t"):
    # The system spells each UTF-16 unit the code page lacks as "?", so a
    # character beyond the basic plane (an emoji) as two.
    relative = "".join("??" if ord(c) > 0xFFFF else c for c in relative)
    return (letter + ":\\" + relative.replace("/", "\\") + ("\\" if directory else "")).encode(
        CP, "replace")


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
    # 中文 and 日本 are both "??": their lines are alike, their files are not.
    counts = collections.Counter(lines)
    check(all(n == 1 or l in (b"t:\\??\\",) for l, n in counts.items()),
          "no entry is listed twice but the two folders spelled alike")
    check(counts[b"t:\\??\\"] == 2, "both folders spelled ?? are listed")
    for inside in (b"t:\\??\\a.txt", b"t:\\??\\b.txt", b"t:\\?? smile\\e.txt",
                   b"t:\\??\\??\\c.txt"):
        check(inside in lines, "entered by its real name: " + inside.decode())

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

    walked = collections.Counter(l.rstrip(b"\\") for l in lines)
    links_below = tuple(drive_line(name, True) for name in LINKS)
    listed = collections.Counter(l for l in oracle.split(b"\r\n")
                                 if l and not l.startswith(links_below))
    listed[drive_line(LOOP)] += 1
    for missing in sorted(listed - walked):
        print("  dir lists, the walk does not:", missing.decode(CP, "replace"))
    for extra in sorted(walked - listed):
        print("  the walk lists, dir does not:", extra.decode(CP, "replace"))
    check(walked == listed, "the walk lists the same paths as cmd's dir")
    check(sum(walked.values()) == len(DIRS) + len(FILES) + len(LINKS), "every entry, nothing more")

    print("drive walk: %d lines, the same set as cmd's dir" % len(lines))
    mounted_dots()
    if check.failures:
        sys.exit(1)


SHARE_DIRS = ["sub", "sub/deeper", "empty"]
SHARE_FILES = ["a.txt", "sub/b.txt", "sub/deeper/c.txt"]


def mount(source, mountpoint):
    server = subprocess.Popen([FUSE_SERVER, source, mountpoint], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while not os.path.ismount(mountpoint):
        if server.poll() is not None or time.monotonic() > deadline:
            server.kill()
            sys.exit("the FUSE file system did not mount at " + mountpoint)
        time.sleep(0.05)
    return server


def unmount(server, mountpoint):
    subprocess.run(["fusermount3", "-u", mountpoint], stderr=subprocess.DEVNULL)
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def walked_lines(listing):
    data = open(listing, "rb").read()
    return data[:-2].split(b"\r\n") if data else []


def mounted_dots():
    if not FUSE_SERVER or not os.path.exists("/dev/fuse"):
        print("dots beside mount points: skipped, no /dev/fuse or no FUSE server")
        return
    with tempfile.TemporaryDirectory(prefix="trelvik-mounted-") as work:
        source = os.path.join(work, "source")
        os.mkdir(source)
        for d in SHARE_DIRS:
            os.mkdir(os.path.join(source, d))
        for f in SHARE_FILES:
            open(os.path.join(source, f), "w").close()
        drive_root = os.path.join(work, "drive-root")
        outer = os.path.join(work, "outer")
        inner = os.path.join(outer, "netmount")
        for d in (drive_root, outer, inner):
            os.mkdir(d)
        mounts = []
        letters = []
        try:
            for mountpoint in (drive_root, inner):
                mounts.append((mount(source, mountpoint), mountpoint))
            letters = [map_drive(drive_root), map_drive(outer)]
            walks = [(letters[0] + ":", "", os.path.join(work, "root.txt")),
                     (letters[1] + ":\\netmount", "netmount/", os.path.join(work, "inner.txt"))]
            for start, _, listing in walks:
                wine(WALKER, start, "Z:" + listing.replace("/", "\\"))
            results = [(start, below, walked_lines(listing)) for start, below, listing in walks]
        finally:
            for letter in letters:
                unmap_drive(letter)
            for server, mountpoint in reversed(mounts):
                unmount(server, mountpoint)

    for (start, below, lines), letter in zip(results, letters):
        expected = {drive_line(below + d, True, letter) for d in SHARE_DIRS}
        expected |= {drive_line(below + f, False, letter) for f in SHARE_FILES}
        dots = [l for l in lines if l.endswith(b"\\.") or l.endswith(b"\\..")]
        check(not dots, "no line for . or .. walking " + start + ": " +
              b", ".join(dots).decode(CP, "replace"))
        check(set(lines) == expected and len(lines) == len(expected),
              "every entry below the mount point walking " + start)
    print("dots beside mount points: none listed, every entry listed")


main()
