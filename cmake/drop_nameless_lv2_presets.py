#!/usr/bin/env python3
"""Removes the presets without a name from the generated LV2 manifest.

The framework lists one preset per program of the processor, labelled with the program's name.
The plug-in has a single program with an empty name (its presets are its own), which hosts would
show as a blank preset entry: such a preset block is dropped.
"""
import sys


def main(path):
    with open(path, encoding="utf-8") as f:
        blocks = f.read().split("\n\n")
    kept = [b for b in blocks if not ("a pset:Preset" in b and 'rdfs:label "" ;' in b)]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n\n".join(kept))


if __name__ == "__main__":
    main(sys.argv[1])
