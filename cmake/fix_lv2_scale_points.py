#!/usr/bin/env python3
"""Rewrites the scale points of the generated LV2 description in plain parameter units.

The framework writes each discrete parameter's scale points at normalised values (0..1)
while the parameter's range is its plain range (a choice of three runs 0..2), so hosts would
label the choices wrongly ("ARMED" at 0.5 of a 0..2 range). Each point becomes
minimum + value x (maximum - minimum), the plain value the host sends for that choice.
"""
import re
import sys


def plain(block):
    lo = float(re.search(r"lv2:minimum (\S+)", block).group(1))
    hi = float(re.search(r"lv2:maximum (\S+)", block).group(1))

    def point(match):
        value = lo + float(match.group(1)) * (hi - lo)
        return "rdf:value %s ;" % format(round(value, 6), "g")

    return re.sub(r"rdf:value (\S+) ;", point, block)


def main(path):
    with open(path, encoding="utf-8") as f:
        blocks = f.read().split("\n\n")
    fixed = [plain(b) if "a lv2:Parameter" in b and "lv2:scalePoint" in b else b for b in blocks]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n\n".join(fixed))


if __name__ == "__main__":
    main(sys.argv[1])
