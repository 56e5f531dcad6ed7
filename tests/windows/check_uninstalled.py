#!/usr/bin/env python3
"""After the uninstall: nothing of Trelvik is left in the Wine prefix's
registry. Fails with the keys that still name the program, its product
code or its upgrade code (also packed, as Windows Installer keeps them).

usage: check_uninstalled.py <wine prefix> <product code> <upgrade code>...
"""
import re
import sys


def packed(code):
    # Windows Installer's own form: the first three groups reversed, the
    # rest with the two digits of each byte swapped.
    digits = code.strip("{}").replace("-", "").upper()
    parts = [digits[0:8][::-1], digits[8:12][::-1], digits[12:16][::-1]]
    parts += [digits[i + 1] + digits[i] for i in range(16, 32, 2)]
    return "".join(parts)


prefix, *codes = sys.argv[1:]
needles = ["trelvik"]
for code in codes:
    needles += [code.strip("{}").lower(), packed(code).lower()]

left = []
for hive in ("system.reg", "user.reg", "userdef.reg"):
    try:
        text = open("%s/%s" % (prefix, hive), encoding="utf-8", errors="replace").read()
    except FileNotFoundError:
        continue
    for section in re.split(r"\n(?=\[)", text):
        if any(needle in section.lower() for needle in needles):
            left.append("%s: %s" % (hive, section.strip().splitlines()[0]))

for key in left:
    print("  left in the registry:", key)
if left:
    sys.exit(1)
print("package under Wine: nothing of it left in the registry")
