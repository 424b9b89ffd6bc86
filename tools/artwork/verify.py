"""Checks the generated pictures against what the editor's drawing code relies on.

usage: verify.py [RESOURCES_DIR]   (exit status 1 on any failure)
"""
import io
import os
import struct
import sys

import numpy as np
from PIL import Image

RES = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "resources")
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


def jpeg_is_baseline(data):
    """True when the first start-of-frame marker is SOF0 (baseline DCT)."""
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            return False
        marker = data[i + 1]
        if marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF):
            return marker == 0xC0
        seg = struct.unpack(">H", data[i + 2:i + 4])[0]
        i += 2 + seg
    return False


def png_colour_type(data):
    return data[24], data[25]     # bit depth, colour type from IHDR


def load(name):
    with open(os.path.join(RES, name), "rb") as f:
        return f.read()


def rgba_png(name, w, h):
    data = load(name)
    ok = data[:8] == b"\x89PNG\r\n\x1a\n" and png_colour_type(data) == (8, 6)
    im = Image.open(io.BytesIO(data))
    check(ok and im.size == (w, h), f"{name}: 8-bit RGBA PNG {w}x{h} ({len(data)} bytes)")
    return np.asarray(im.convert("RGBA"))


# Background.
data = load("bg_comb.jpg")
im = Image.open(io.BytesIO(data))
check(data[:2] == b"\xff\xd8" and jpeg_is_baseline(data) and im.mode == "RGB" and im.size == (2480, 1446),
      f"bg_comb.jpg: baseline JPEG, 3 components, 2480x1446 ({len(data)} bytes)")

# Key caps: the stretched middle slice must be uniform, the corners clear.
for name in ("key_grey.png", "key_lit.png"):
    a = rgba_png(name, 256, 256)
    mid = a[:, 107:149, :].astype(int)
    check(np.all(mid == mid[:, :1, :]), f"{name}: columns 107..148 identical")
    check(a[0, 0, 3] == 0 and a[255, 255, 3] == 0 and a[128, 128, 3] == 255, f"{name}: rounded cap, clear corners, opaque face")

a = rgba_png("keyswitch.png", 320, 320)
yy, xx = np.mgrid[0:320, 0:320] + 0.5
r = np.hypot(xx - 160, yy - 160)
check(np.all(a[r <= 0.62 * 320 / 2 + 1.0, 3] == 255), "keyswitch.png: central disc (62 %) fully opaque")
check(np.all(a[r > 0.95 * 160 + 2, 3] == 0), "keyswitch.png: clear outside the body disc")

a = rgba_png("knob_comb.png", 320, 320)
check(a[0, 0, 3] == 0 and a[160, 160, 3] == 255 and np.all(a[r > 161, 3] == 0), "knob_comb.png: round cap, clear outside")

imgs = [rgba_png(f"launch_{n}.png", 808, 646) for n in ("closed", "open", "pressed")]
ac = imgs[0][..., 3].astype(int)
check(np.all(imgs[1][..., 3] >= ac) and np.all(imgs[2][..., 3] >= ac), "launch: open and pressed at least as opaque as closed")

a = rgba_png("specimen_comb.png", 360, 661)
cols = np.nonzero(a[..., 3].max(axis=0))[0]
check(len(cols) > 0 and cols[0] >= 2 and cols[-1] <= 357, f"specimen_comb.png: clear margins left/right (cols {cols[0]}..{cols[-1]})")

# Frame bundle.
b = load("specimen_frames.bin")
ok = len(b) >= 20 and b[:4] == b"KVFR"
if ok:
    _, ver, n, loop_ms, margin = struct.unpack("<4sIiIi", b[:20])
    ok = ver == 2 and n == 178 and loop_ms == 5950 and margin == 12 and 20 + 16 * n <= len(b)
check(ok, f"specimen_frames.bin: header KVFR v2, 178 frames, 5950 ms, margin 12 ({len(b)} bytes)")
if ok:
    end = 20 + 16 * n
    bad = []
    for i in range(n):
        co, cs, mo, ms = struct.unpack("<IIII", b[20 + 16 * i:36 + 16 * i])
        if co != end or mo != co + cs or mo + ms > len(b):
            bad.append(i)
            continue
        end = mo + ms
        if i % 17 == 0 or i == n - 1:
            jpg, png = b[co:co + cs], b[mo:mo + ms]
            ci, mi = Image.open(io.BytesIO(jpg)), Image.open(io.BytesIO(png))
            if not (jpeg_is_baseline(jpg) and ci.mode == "RGB" and ci.size == (288, 514)
                    and png_colour_type(png) == (8, 0) and mi.size == (288, 514)):
                bad.append(i)
    check(not bad and end == len(b), f"specimen_frames.bin: table contiguous, frames decode as 288x514 JPEG + grey PNG (bad: {bad[:5]})")

svg = load("tova_logo_sphere.svg").decode()
fills = set(w.split('"')[0].lower() for w in svg.split('fill="')[1:])
check(fills <= {"#ffffff", "white", "none"} and "<text" not in svg and "gradient" not in svg.lower()
      and "<style" not in svg and "mask" not in svg, f"tova_logo_sphere.svg: white-only plain SVG (fills {sorted(fills)})")

sys.exit(1 if failures else 0)
