"""The TOVA mark: a sphere cut into latitude bands that thin towards its lit top,
tilted a little, with a small satellite. Plain paths and circles, one white fill.

usage: logo.py OUT_SVG
"""
import math
import sys

R = 100.0


def chord_x(y):
    return math.sqrt(max(R * R - y * y, 0.0))


def band(y0, y1, steps=48):
    """The part of the disc between two horizontal lines, as a polygon of arc points."""
    pts = []
    a0, a1 = math.asin(y0 / R), math.asin(y1 / R)
    for i in range(steps + 1):                      # right edge, top to bottom
        a = a0 + (a1 - a0) * i / steps
        pts.append((R * math.cos(a), R * math.sin(a)))
    for i in range(steps + 1):                      # left edge, bottom to top
        a = a1 + (a0 - a1) * i / steps
        pts.append((-R * math.cos(a), R * math.sin(a)))
    d = "M" + " L".join(f"{x:.2f},{y:.2f}" for x, y in pts) + " Z"
    return f'    <path fill="#ffffff" d="{d}"/>'


def main():
    out = []
    # band edges: gaps grow towards the bottom, as if the sphere's lower half fell into shadow
    y = -R
    edges = []
    gap = 2.0
    width = 34.0
    while y < R:
        y1 = min(y + width, R)
        edges.append((y, y1))
        y = y1 + gap
        gap *= 1.45
        width *= 0.80
    parts = [band(max(a, -R + 0.01), min(b, R - 0.01)) for a, b in edges if b - a > 1.5]
    out.append('<svg xmlns="http://www.w3.org/2000/svg" version="1.1" viewBox="-120 -120 240 240" width="240" height="240">')
    out.append('  <g transform="rotate(-18)">')
    out += parts
    out.append('  </g>')
    # a small satellite on the upper right
    out.append('  <circle fill="#ffffff" cx="86" cy="-88" r="13"/>')
    out.append('</svg>')
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
