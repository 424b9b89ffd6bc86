"""Reduces the oversized Cycles renders to the shipped pictures.

Resampling is done on premultiplied colour so that edges do not pick up dark fringes;
the hard rules the drawing code relies on are enforced afterwards (round caps clear
outside their circle, the key switch's turning centre fully opaque, the launch
plates opaque).

usage: finish.py knob|keyswitch|launch IN.png OUT.png
"""
import sys

import numpy as np
from PIL import Image

from common import save_rgba, smoothstep


def reduce(path, size):
    im = np.asarray(Image.open(path).convert("RGBA"), dtype=np.float32) / 255.0
    # 16-bit renders arrive as 8-bit through convert; fine for an 8-bit result
    rgb, a = im[..., :3], im[..., 3]
    pm = np.dstack([rgb * a[..., None], a])
    out = []
    for c in range(4):
        ch = Image.fromarray(pm[..., c], mode="F").resize(size, Image.LANCZOS)
        out.append(np.asarray(ch, dtype=np.float32))
    pm = np.clip(np.dstack(out), 0, 1)
    a = pm[..., 3]
    rgb = np.where(a[..., None] > 1e-4, pm[..., :3] / np.maximum(a[..., None], 1e-4), 0)
    return np.clip(rgb, 0, 1), a


def main():
    kind, src, dst = sys.argv[1:4]
    if kind in ("knob", "keyswitch"):
        rgb, a = reduce(src, (320, 320))
        yy, xx = np.mgrid[0:320, 0:320] + 0.5
        r = np.hypot(xx - 160, yy - 160)
        if kind == "knob":
            a = a * smoothstep(160.0, 158.8, r)
        else:
            a = a * smoothstep(151.0, 149.5, r)
            a = np.where(r <= 0.62 * 160 + 1.5, 1.0, a)
        save_rgba(dst, rgb, a)
    else:
        rgb, a = reduce(src, (808, 646))
        save_rgba(dst, rgb, np.ones_like(a))


if __name__ == "__main__":
    main()
