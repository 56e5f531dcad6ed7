#!/usr/bin/env python3
"""The whole scan in the real window against `find ROOT -fprint F`,
`fdfind -u -j8 . ROOT > F` and, warm, the bare walker (`trelvik_bench_walker
walk`, no window) over the same tree, in alternating rounds (find, scan, fd,
walker, find, scan, ...), so that the machine's load falls on every tool alike.
The walker is timed on its second walk in one process, as `compare` does.
A scan is timed from accepting the save dialog to the listing file's last
write; the tools from their start to their exit.

Every row runs on two trees: "made", made breadth first in one pass (40 files
and 3 folders a folder), and "grown", grown in random order as a drive grows
(each entry put into a folder chosen at random among those made so far, 8% of
them folders, fixed seed), whose folders' entries and inodes are scattered.

Usage: scan_bench.py BENCH_BINARY DATA_DIR

Environment:
  SCAN_ROWS    the rows to run, from: warm100k warm1m cold1m 3m 10m
               (default: all but 10m; 3m and 10m make their trees the first
               time; 10m runs on the grown tree only)
  SCAN_TREES   the trees, from: made grown (default: both)
  SCAN_ROUNDS  rounds per timed row, at least 3 (default 3)
  SCAN_REFERENCE  another build's trelvik_bench_scan: its scan runs in the
               same rounds, as "before", and the tables show scan/before
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
from contextlib import contextmanager
from dataclasses import dataclass, field

MB = 1_000_000
ALL_ROWS = ("warm100k", "warm1m", "cold1m", "3m", "10m")
DEFAULT_ROWS = ("warm100k", "warm1m", "cold1m", "3m")
SIZES = {"warm100k": 100_000, "warm1m": 1_000_000, "cold1m": 1_000_000, "3m": 3_000_000,
         "10m": 10_000_000}
ALL_TREES = ("made", "grown")
# Rows whose few rounds are about memory and time per entry at size.
ONE_ROUND_ROWS = ("3m", "10m")
DROP_CACHES = "/proc/sys/vm/drop_caches"


@dataclass
class Run:
    seconds: float
    processor_seconds: float


@dataclass
class Scan(Run):
    lines: int
    peak_bytes: int
    idle_bytes: int
    listing_bytes: int


@dataclass
class Row:
    name: str
    tree: str
    entries: int
    tools: tuple = ("find", "scan", "fd", "walker")
    runs: dict = field(default_factory=dict)


def make_tree(data, shape, entries, grower):
    if shape == "made":
        tree = os.path.join(data, f"scan-tree-3x40-{entries}")
        maker = [sys.executable,
                 os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_tree.py")]
    else:
        tree = os.path.join(data, f"scan-tree-grown-{entries}")
        maker = [grower]
    done = tree + ".done"
    if not os.path.exists(done):
        subprocess.run(["rm", "-rf", tree], check=True)
        print(f"generating {tree} (once)", flush=True)
        subprocess.run(maker + [tree, str(entries)], check=True, stdout=subprocess.DEVNULL)
        open(done, "w").close()
    # find does not enter a root that is a link (bench/data may link to trees
    # kept elsewhere), and would then list one line in no time.
    return os.path.realpath(tree)


def has_room_for(data, shape, entries):
    """A tree not made yet needs an inode an entry: say so, rather than fail
    half-way through making it."""
    name = f"scan-tree-3x40-{entries}" if shape == "made" else f"scan-tree-grown-{entries}"
    if os.path.exists(os.path.join(data, name + ".done")):
        return True
    status = os.statvfs(data)
    if status.f_files and status.f_favail < entries * 1.05:
        print(f"  {shape} {entries}: skipped, the tree needs {entries:,} inodes and"
              f" {data} has {status.f_favail:,} free", flush=True)
        return False
    return True


def drop_page_cache():
    os.sync()
    with open(DROP_CACHES, "w") as control:
        control.write("3")


def can_drop_page_cache():
    try:
        drop_page_cache()
        return True
    except OSError:
        return False


@contextmanager
def x_server():
    """An Xvfb of our own on a display number it picks itself."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        # -noreset: the rounds start the program one after another, and a
        # server resetting as one leaves can turn the next away.
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as reader:
        display = reader.readline().strip()
    if not display:
        server.kill()
        sys.exit("Xvfb did not start")
    try:
        yield ":" + display
    finally:
        server.terminate()
        server.wait()


def time_command(argv, cold, stdout=subprocess.DEVNULL):
    if cold:
        drop_page_cache()
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=stdout)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{argv[0]} failed with {child.returncode}")
    return Run(seconds, usage.ru_utime + usage.ru_stime)


def run_find(tree, out, cold):
    return time_command(["find", tree, "-fprint", out], cold)


def run_fd(tree, out, cold):
    with open(out, "w") as listing:
        return time_command(["fdfind", "-u", "-j8", ".", tree], cold, stdout=listing)


def run_walker(walker, tree):
    result = subprocess.run([walker, "walk", tree], check=True, capture_output=True, text=True)
    wall, _, processor = result.stdout.split()[:3]
    return Run(float(wall), float(processor))


def run_scan(bench, display, tree, out, cold):
    if os.path.exists(out):
        os.remove(out)
    env = dict(os.environ, TRELVIK_DRIVE_C=tree, DISPLAY=display)
    env.pop("QT_QPA_PLATFORM", None)
    argv = [bench] + (["--drop-caches"] if cold else []) + [out]
    result = subprocess.run(argv, env=env, check=True, capture_output=True, text=True)
    accepted_ns, returned_ns, lines, peak_kib, idle_kib, processor_us = result.stdout.split()[:6]
    # The command returns after the file is closed; the file's own time also
    # covers a writer that would finish after it. The later of the two counts.
    last_write_ns = max(int(returned_ns), os.stat(out).st_mtime_ns)
    return Scan(seconds=(last_write_ns - int(accepted_ns)) / 1e9,
                processor_seconds=int(processor_us) / 1e6, lines=int(lines),
                peak_bytes=int(peak_kib) * 1024, idle_bytes=int(idle_kib) * 1024,
                listing_bytes=os.stat(out).st_size)


def run_row(row, tools, display, tree, out, rounds, cold):
    bench, walker = tools
    reference = os.environ.get("SCAN_REFERENCE")
    if reference:
        row.tools = row.tools + ("before",)
    if not cold:
        run_find(tree, out, cold=False)  # warms the cache for every tool alike
    row.runs = {tool: [] for tool in row.tools}
    for _ in range(rounds):
        row.runs["find"].append(run_find(tree, out, cold))
        scan = run_scan(bench, display, tree, out, cold)
        row.runs["scan"].append(scan)
        if scan.lines != row.entries:
            print(f"  warning: the scan listed {scan.lines} lines, the tree has {row.entries}")
        if "before" in row.tools:
            row.runs["before"].append(run_scan(reference, display, tree, out, cold))
        if "fd" in row.tools:
            row.runs["fd"].append(run_fd(tree, out, cold))
        if "walker" in row.tools:
            row.runs["walker"].append(run_walker(walker, tree))


def seconds(row, tool, processor=False):
    return [run.processor_seconds if processor else run.seconds for run in row.runs[tool]]


def best_median(values):
    return min(values), statistics.median(values)


def ratio(row, tool, other, processor=False):
    """Best against best, and the median of the ratios within each round, where
    both tools met the same load."""
    mine, theirs = seconds(row, tool, processor), seconds(row, other, processor)
    return (min(mine) / min(theirs),
            statistics.median(m / t for m, t in zip(mine, theirs)))


def verdict(value, limit):
    return "yes" if value <= limit else "no"


def print_table(rows, processor):
    print(("processor time (user + system, all threads; the scan's from accept to return)"
           if processor else "wall time") + ", seconds, best / median"
          " (ratios: best / best, median of the ratios within each round):")
    print(f"  {'row':<9} {'tree':<6} {'find':>13} {'fd':>13} {'walker':>13} {'before':>13}"
          f" {'scan':>13} {'scan/find':>11} {'scan/fd':>11} {'scan/walker':>11}"
          f" {'scan/before':>11}")
    for row in rows:
        def pair(tool):
            if tool not in row.tools:
                return f"{'-':>13}"
            best, median = best_median(seconds(row, tool, processor))
            return f"{best:6.3f}/{median:6.3f}"

        def against(tool):
            if tool not in row.tools:
                return f"{'-':>11}"
            best, median = ratio(row, "scan", tool, processor)
            return f"{best:5.2f}/{median:5.2f}"

        print(f"  {row.name:<9} {row.tree:<6} {pair('find')} {pair('fd')} {pair('walker')}"
              f" {pair('before')} {pair('scan')} {against('find')} {against('fd')}"
              f" {against('walker')} {against('before')}")


def print_targets(rows):
    def line(text, values, limit):
        best, median = values
        print(f"  {text}: best {best:.2f}, median {median:.2f}"
              f" (target <= {limit}: {verdict(median, limit)} at the median)")

    def per_entry(small, large, processor):
        scale = small.entries / large.entries
        small_best, small_median = best_median(seconds(small, "scan", processor))
        large_best, large_median = best_median(seconds(large, "scan", processor))
        return large_best / small_best * scale, large_median / small_median * scale

    print("targets (wall time unless marked):")
    for tree in ALL_TREES:
        by_name = {row.name: row for row in rows if row.tree == tree}
        if "warm1m" in by_name:
            line(f"{tree}: warm 1M, scan/find", ratio(by_name["warm1m"], "scan", "find"), 0.6)
            line(f"{tree}: warm 1M, scan/walker", ratio(by_name["warm1m"], "scan", "walker"), 1.3)
        if "cold1m" in by_name:
            line(f"{tree}: cold 1M, scan/find", ratio(by_name["cold1m"], "scan", "find"), 0.5)
            line(f"{tree}: cold 1M, scan/fd", ratio(by_name["cold1m"], "scan", "fd"), 1.0)
        for small, large, text in (("warm100k", "warm1m", "1M / 100k"), ("warm1m", "10m", "10M / 1M")):
            if small in by_name and large in by_name:
                for processor in (False, True):
                    line(f"{tree}: {'processor' if processor else 'wall'} time per entry, {text}",
                         per_entry(by_name[small], by_name[large], processor), 1.2)
        if "10m" in by_name and "warm1m" in by_name:
            print(f"  {tree}: scan/find at 10M {ratio(by_name['10m'], 'scan', 'find')[0]:.2f}"
                  f" against {ratio(by_name['warm1m'], 'scan', 'find')[1]:.2f} at 1M (median)")


def print_cache_check(cold_row, warm_find):
    cold_find = statistics.median(seconds(cold_row, "find"))
    effect = "" if cold_find > 1.5 * warm_find else " - the drop had NO EFFECT"
    print(f"page cache drop ({cold_row.tree}): find took {cold_find:.3f} s cold (median)"
          f" against {warm_find:.3f} s"
          f" warm right after ({cold_find / warm_find:.1f}x){effect}")


def print_memory(scans):
    print("memory of a whole scan (peak RSS of the process, MB = 10^6 bytes;"
          " b = the idle window before the scan):")
    for tree, entries, scan in scans:
        listing = scan.listing_bytes / MB
        peak = scan.peak_bytes / MB
        idle = scan.idle_bytes / MB
        slope = (peak - idle) / listing
        print(f"  {tree:<6} {entries:>8} entries, listing {listing:.1f} MB:"
              f" peak RSS = {peak:.1f} MB = {slope:.2f} x listing + {idle:.1f} MB;"
              f" <= 0.25 x listing + 40 MB: {verdict(peak, 0.25 * listing + 40)};"
              f" <= listing + 80 MB: {verdict(peak, listing + 80)}")
    if len(scans) >= 2:
        xs = [scan.listing_bytes / MB for _, _, scan in scans]
        ys = [scan.peak_bytes / MB for _, _, scan in scans]
        slope, intercept = statistics.linear_regression(xs, ys)
        sign = "+" if intercept >= 0 else "-"
        print(f"  fitted over the sizes: peak RSS = {slope:.2f} x listing {sign}"
              f" {abs(intercept):.1f} MB")


def load_average():
    return " ".join(f"{load:.1f}" for load in os.getloadavg())


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    bench, data = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    build = os.path.dirname(os.path.dirname(bench))
    walker = os.path.join(build, "walker", "trelvik_bench_walker")
    grower = os.path.join(build, "scan", "trelvik_grow_tree")
    wanted = os.environ.get("SCAN_ROWS", " ".join(DEFAULT_ROWS)).split()
    unknown = [name for name in wanted if name not in ALL_ROWS]
    if unknown:
        sys.exit(f"unknown SCAN_ROWS {unknown}; choose from {' '.join(ALL_ROWS)}")
    trees = os.environ.get("SCAN_TREES", " ".join(ALL_TREES)).split()
    if any(tree not in ALL_TREES for tree in trees):
        sys.exit(f"unknown SCAN_TREES {trees}; choose from {' '.join(ALL_TREES)}")
    rounds = max(3, int(os.environ.get("SCAN_ROUNDS", "3")))
    os.makedirs(data, exist_ok=True)

    rows, memory = [], []
    cache_checks = []
    with tempfile.TemporaryDirectory() as scratch, x_server() as display:
        out = os.path.join(scratch, "listing.txt")
        print(f"whole scan (dialog accepted -> listing's last write) against"
              f" `find ROOT -fprint F`, `fdfind -u -j8 . ROOT > F` and the bare walker;"
              f" {rounds} alternating rounds (find, scan, fd, walker)", flush=True)
        print(f"load average before: {load_average()} on {os.cpu_count()} cores", flush=True)
        for name in ALL_ROWS:
            if name not in wanted:
                continue
            for shape in trees:
                if name == "10m" and shape != "grown":
                    continue
                if not has_room_for(data, shape, SIZES[name]):
                    continue
                tree = make_tree(data, shape, SIZES[name], grower)
                if name == "cold1m" and not can_drop_page_cache():
                    print("cold 1M: skipped, dropping the page cache needs root")
                    continue
                cold = name == "cold1m"
                if name in ONE_ROUND_ROWS:
                    # Memory and time per entry at size; one round keeps these walks rare.
                    row = Row(name, shape, SIZES[name], tools=("find", "scan"))
                    run_row(row, (bench, walker), display, tree, out, 1, cold=False)
                else:
                    row = Row(name, shape, SIZES[name],
                              tools=("find", "scan", "fd") if cold else Row.tools)
                    run_row(row, (bench, walker), display, tree, out, rounds, cold=cold)
                rows.append(row)
                if cold:
                    # Shows whether the drop took effect on this machine.
                    run_find(tree, out, cold=False)
                    cache_checks.append((row, run_find(tree, out, cold=False).seconds))
                else:
                    largest = max(row.runs["scan"], key=lambda scan: scan.peak_bytes)
                    memory.append((shape, row.entries, largest))
                print(f"  {name} {shape} done (load average {load_average()})", flush=True)
        print(f"load average after: {load_average()}")

    print_table(rows, processor=False)
    print_table(rows, processor=True)
    for cold_row, warm_find in cache_checks:
        print_cache_check(cold_row, warm_find)
    print_targets(rows)
    if memory:
        print_memory(memory)


if __name__ == "__main__":
    main()
