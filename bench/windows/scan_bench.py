#!/usr/bin/env python3
"""The scan of a drive C: of ENTRIES (100,000) entries under Wine, by the
program's walker and listing file (trelvik_walk_drive.exe, the search the
window scans with), against what a Windows user has, `cmd /c dir /s /b /a c:\\`,
in alternating rounds; with a reference walker (an earlier build's), that one
too, in the same rounds. Each round's ratio is taken against the dir of the
same round; the medians are printed.

The Wine prefix and the tree are made once under DATA (the tree inside the
prefix's drive C:, beside Wine's own files, so that the drive holds ENTRIES in
all). Russian locale: ANSI code page 1251, as the tests run.

usage: scan_bench.py <trelvik_walk_drive.exe> <data folder> [<reference walker>]
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ENTRIES = int(os.environ.get("WINDOWS_SCAN_ENTRIES", "100000"))
ROUNDS = int(os.environ.get("WINDOWS_SCAN_ROUNDS", "5"))


def environment(prefix):
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", LC_ALL="ru_RU.UTF-8",
               HOME=os.path.join(os.path.dirname(prefix), "home"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def count_entries(root):
    return sum(len(dirs) + len(files) for _, dirs, files in os.walk(root))


def make_prefix(data, env):
    prefix = env["WINEPREFIX"]
    drive = os.path.join(prefix, "drive_c")
    stamp = os.path.join(data, f"windows-c-{ENTRIES}.done")
    if os.path.exists(stamp):
        return drive
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(env["HOME"], exist_ok=True)
    os.makedirs(prefix)
    subprocess.run(["wineboot", "-i"], env=dict(env, WINEDLLOVERRIDES="mscoree,mshtml="),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["wineserver", "-w"], env=env, check=True)
    own = count_entries(drive)
    subprocess.run([sys.executable, os.path.join(HERE, "..", "scan", "make_tree.py"),
                    os.path.join(drive, "Data"), str(ENTRIES - own - 1)], check=True)
    open(stamp, "w").close()
    return drive


def timed(command, env):
    start = time.monotonic()
    subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


def main():
    walker, data = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    reference = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    os.makedirs(data, exist_ok=True)
    env = environment(os.path.join(data, "windows-prefix"))
    drive = make_prefix(data, env)
    listing = os.path.join(data, "windows-listing.txt")
    windows_listing = "Z:" + listing.replace("/", "\\")
    subprocess.run(["wineserver", "-p"], env=env, check=True)
    try:
        commands = {"walk": ["wine", walker, "c:", windows_listing],
                    "dir": ["wine", "cmd", "/c", "dir", "/s", "/b", "/a", "c:\\"]}
        if reference:
            commands["reference"] = ["wine", reference, "c:", windows_listing]
        for command in commands.values():  # warm-up: caches and the server
            timed(command, env)
        lines = open(listing, "rb").read().count(b"\r\n")
        times = {name: [] for name in commands}
        for _ in range(ROUNDS):
            for name, command in commands.items():
                times[name].append(timed(command, env))
    finally:
        subprocess.run(["wineserver", "-k"], env=env)
    print(f"scan of drive C: under Wine, {count_entries(drive)} entries ({lines} lines listed),"
          f" {ROUNDS} alternating rounds, whole processes:")
    for name in commands:
        ratios = [t / d for t, d in zip(times[name], times["dir"])]
        print(f"  {name:<10} median {statistics.median(times[name]):6.2f} s"
              f" (min {min(times[name]):.2f}, max {max(times[name]):.2f}),"
              f" {statistics.median(ratios):.2f} of dir's time")


main()
