#!/usr/bin/env python3
"""Notes every opening of a file, by anyone, until terminated.

Usage: watch_open.py FILE LOG
LOG is created empty once the watch is in place; each opening of FILE then
appends a line to it.
"""
import ctypes
import os
import select
import signal
import sys

IN_OPEN = 0x20


def main():
    path, log = sys.argv[1], sys.argv[2]
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_CLOEXEC)
    if fd < 0 or libc.inotify_add_watch(fd, os.fsencode(path), IN_OPEN) < 0:
        sys.exit(f"watch_open: cannot watch {path}: {os.strerror(ctypes.get_errno())}")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with open(log, "w", encoding="utf-8") as out:
        out.flush()
        while True:
            select.select([fd], [], [])
            os.read(fd, 4096)
            out.write(f"{path} opened\n")
            out.flush()


if __name__ == "__main__":
    main()
