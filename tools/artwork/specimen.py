"""The tube's creature: a translucent, axolotl-headed comb jelly.

Rendered procedurally as stacked translucent layers, so the same function makes
the still sprite and every frame of the seamless loop (all motion is periodic in
the loop phase with whole-number frequencies).

usage: specimen.py OUT_SPRITE_PNG OUT_BUNDLE_BIN [--frames N]
"""
import io
import struct
import sys

import numpy as np
from PIL import Image

from common import rng, smoothstep, to8, value_noise

TWO_PI = 2 * np.pi

SPRITE_W, SPRITE_H = 360, 661
FRAME_COUNT = 178
LOOP_MS = 5950
MARGIN = 12                 # per side, in sprite units (1/360 of the drawn width)
FRAME_W, FRAME_H = 288, 514  # (360 + 24) * 0.75, (661 + 24) * 0.75 rounded
ALPHA_STEP = 8


class Canvas:
    """Premultiplied RGB + alpha accumulation in sprite units."""

    def __init__(self, w, h, ox, oy, scale):
        self.w, self.h, self.ox, self.oy, self.s = w, h, ox, oy, scale
        xs = ox + (np.arange(w, dtype=np.float32) + 0.5) / scale
        ys = oy + (np.arange(h, dtype=np.float32) + 0.5) / scale
        self.X, self.Y = np.meshgrid(xs, ys)
        self.rgb = np.zeros((h, w, 3), np.float32)
        self.a = np.zeros((h, w), np.float32)

    def over(self, colour, alpha):
        """Composite a layer (straight colour, HxWx3 or 3-vector) over the canvas."""
        alpha = np.clip(alpha, 0, 1)
        col = np.asarray(colour, np.float32)
        if col.ndim == 1:
            col = col[None, None, :]
        self.rgb = col * alpha[..., None] + self.rgb * (1 - alpha[..., None])
        self.a = alpha + self.a * (1 - alpha)

    def add_light(self, colour, amount):
        """Emissive glow: brightens where there is flesh, barely widens the mask."""
        col = np.asarray(colour, np.float32)[None, None, :]
        self.rgb = self.rgb + col * amount[..., None]
        self.a = np.maximum(self.a, np.clip(amount * 0.5, 0, 1))


class Splat:
    """Accumulates gaussian dots into a coverage layer (for curves that are not functions of y)."""

    def __init__(self, cv):
        self.cv = cv
        self.cov = np.zeros_like(cv.a)
        self.tint = np.zeros_like(cv.rgb)

    def dot(self, x, y, radius, strength, colour):
        cv = self.cv
        px, py = (x - cv.ox) * cv.s, (y - cv.oy) * cv.s
        r = max(radius * cv.s, 0.6)
        ext = int(np.ceil(r * 2.2)) + 1
        x0, x1 = max(int(px) - ext, 0), min(int(px) + ext + 1, cv.w)
        y0, y1 = max(int(py) - ext, 0), min(int(py) + ext + 1, cv.h)
        if x0 >= x1 or y0 >= y1:
            return
        gx = np.arange(x0, x1, dtype=np.float32) + 0.5 - px
        gy = np.arange(y0, y1, dtype=np.float32) + 0.5 - py
        d2 = gy[:, None] ** 2 + gx[None, :] ** 2
        v = strength * np.clip(1.0 - smoothstep(r * 0.55, r * 1.15, np.sqrt(d2)), 0, 1)
        sub = self.cov[y0:y1, x0:x1]
        take = v > sub
        sub[take] = v[take]
        t = self.tint[y0:y1, x0:x1]
        t[take] = colour

    def commit(self):
        self.cv.over(self.tint, self.cov)


def curve_points(x0, y0, ang0, length, bend, n):
    pts = []
    x, y, a = x0, y0, ang0
    step = length / n
    for i in range(n + 1):
        pts.append((x, y, a, i / n))
        a += bend[i] if hasattr(bend, "__len__") else bend
        x += np.sin(a) * step
        y -= np.cos(a) * step
    return pts


def hue_colour(h):
    """Soft iridescent palette (cyan - violet - pale gold) for the comb plates."""
    c = 0.5 + 0.5 * np.cos(TWO_PI * (h + np.array([0.0, 0.33, 0.67], np.float32)))
    return 0.45 + 0.55 * c


def render(theta, w, h, ox, oy, scale, noise=None):
    cv = Canvas(w, h, ox, oy, scale)
    X, Y = cv.X, cv.Y
    s1, c1 = np.sin(theta), np.cos(theta)
    pulse = np.sin(2 * theta)              # two contractions per loop
    sway = 3.5 * np.sin(theta) + 1.5 * np.sin(2 * theta + 1.0)

    # Head / bell geometry.
    cx = 180 + sway
    cy = 150 + 4 * np.sin(2 * theta - 0.6)
    a = 108 * (1 + 0.045 * pulse)
    bt = 104 * (1 - 0.035 * pulse)
    bb = 62 * (1 - 0.02 * pulse)

    # ---- trailing tentacles (behind everything) ----
    for k in range(7):
        fx = -0.78 + 1.56 * k / 6
        x_root = cx + fx * a * 0.85
        y_root = cy + bb * (0.55 - 0.25 * abs(fx))
        length = 360 + 90 * np.sin(k * 2.1) + 40 * (1 - abs(fx))
        t = np.clip((Y - y_root) / length, 0, 1)
        phase = 2 * theta + k * 0.9
        xc = x_root + fx * 34 * t + (8 + 30 * t) * t * np.sin(6.5 * t - phase) + 5 * t * np.sin(3 * theta + k + 4 * t)
        width = 2.2 * (1 - 0.75 * t) + 0.35
        inside = (Y > y_root) & (Y < y_root + length)
        d = np.abs(X - xc)
        cov = (1 - smoothstep(width * 0.6, width * 1.4, d)) * inside * (1 - smoothstep(0.8, 1.0, t))
        # nodules strung along the tentacle
        nod = 0.5 + 0.5 * np.cos(TWO_PI * (t * 26 - 0.5 * theta / np.pi))
        cov = cov * 0.5
        tint = np.array([0.80, 0.74, 0.78], np.float32) + (nod ** 6)[..., None] * np.array([0.2, 0.22, 0.18], np.float32)
        cv.over(tint, cov)

    # ---- tail (a long translucent larval trunk) ----
    y_top, y_end = cy + 40, 628 + 6 * np.sin(2 * theta + 0.5)
    t = np.clip((Y - y_top) / (y_end - y_top), 0, 1)
    wave = (2 + 26 * t ** 1.4) * np.sin(5.2 * t - 2 * theta) + 6 * t * np.sin(3 * theta + 2.4 * t)
    xc = cx + wave
    half = 36 * (1 - t) ** 0.9 + 2.5
    inside = (Y > y_top - 10) & (t < 1)
    dx = (X - xc) / half
    body = (1 - smoothstep(0.85, 1.05, np.abs(dx))) * inside * (1 - smoothstep(0.93, 1.0, t))
    rim = smoothstep(0.45, 1.0, np.abs(dx))
    shade_l = np.clip(0.75 - 0.35 * dx, 0.3, 1.1)
    col = np.stack([0.98 * shade_l, 0.84 * shade_l, 0.83 * shade_l], -1)
    cv.over(col, body * (0.22 + 0.45 * rim))
    # segment bands and a faint spine
    seg = 0.5 + 0.5 * np.cos(TWO_PI * t * 17)
    cv.over(np.array([0.85, 0.55, 0.6]), body * 0.16 * seg ** 4 * (1 - np.abs(dx)))
    spine = np.exp(-((X - xc) / (1.6 + 2.5 * (1 - t))) ** 2) * body
    cv.over(np.array([0.65, 0.35, 0.42]), spine * 0.35)
    # beads of gut running down the trunk
    gut_t = t * 9 - theta / np.pi
    beads = (0.5 + 0.5 * np.cos(TWO_PI * gut_t)) ** 8 * np.exp(-((X - xc - 5 * (1 - t)) / (7 * (1 - t) + 1.5)) ** 2)
    cv.over(np.array([0.95, 0.55, 0.25]), beads * body * (t < 0.55) * 0.55)

    # ---- comb plates: the shimmering fringe down both flanks of the trunk ----
    sp = Splat(cv)
    n_rows = 34
    for side in (-1, 1):
        for i in range(n_rows):
            tt = (i + 0.5) / n_rows * 0.92
            yy = y_top + tt * (y_end - y_top)
            ww = (2 + 26 * tt ** 1.4) * np.sin(5.2 * tt - 2 * theta) + 6 * tt * np.sin(3 * theta + 2.4 * tt)
            hh = 36 * (1 - tt) ** 0.9 + 2.5
            beat = np.sin(TWO_PI * 3 * tt - 3 * theta)        # metachronal wave
            base_x = cx + ww + side * (hh * 0.92)
            ang = side * (1.25 + 0.45 * beat)
            L = 5 + 12 * (1 - tt) + 3 * beat
            colour = hue_colour(tt * 1.6 - theta / np.pi * 1.5 + (0.25 if side > 0 else 0))
            glow = 0.55 + 0.45 * np.clip(beat, 0, 1)
            for j in range(7):
                f = j / 6
                sp.dot(base_x + np.sin(ang) * L * f, yy - np.cos(ang) * L * f + 2.5 * f,
                       1.4 * (1 - 0.5 * f) + 0.3, glow * (1 - 0.35 * f), colour)
    sp.commit()

    # ---- gills: three feathery stalks per side (the axolotl part) ----
    sp = Splat(cv)
    for side in (-1, 1):
        for g in range(3):
            root_x = cx + side * a * (0.80 - 0.05 * g)
            root_y = cy + 6 + 22 * g
            ang0 = side * (0.55 + 0.42 * g)
            wv = 0.035 * np.sin(2 * theta + g * 1.3 + (0.7 if side > 0 else 0))
            length = 86 - 10 * g + 5 * np.sin(2 * theta + g)
            pts = curve_points(root_x, root_y, ang0, length, side * (0.012 + wv) * np.ones(41), 40)
            for (x, y, an, f) in pts:
                sp.dot(x, y, 4.2 * (1 - 0.7 * f) + 1.0, 0.92, np.array([0.86, 0.42, 0.52]))
            for q, (x, y, an, f) in enumerate(pts[3::1]):
                ff = f
                flen = 15 * np.sin(np.pi * min(1, ff * 1.1 + 0.05)) + 3
                flap = 0.25 * np.sin(3 * theta - 9 * ff + side)
                for sgn in (-1, 1):
                    fa = an + sgn * (1.2 + flap) - side * 0.2
                    for j in range(1, 10):
                        u = j / 9
                        sp.dot(x + np.sin(fa) * flen * u, y - np.cos(fa) * flen * u,
                               1.25 * (1 - 0.55 * u) + 0.35, 0.8 * (1 - 0.3 * u),
                               np.array([0.97, 0.55 + 0.2 * u, 0.62 + 0.15 * u]))
    sp.commit()

    # ---- bell ----
    u = (X - cx) / a
    v = np.where(Y < cy, (Y - cy) / bt, (Y - cy) / bb)
    rho = np.sqrt(u * u + v * v)
    phi = np.arctan2(v, u)
    low = np.clip(v * 2.0, 0, 1)
    edge = 1 + 0.07 * low * np.sin(11 * phi + 2 * theta) + 0.03 * np.sin(5 * phi - theta)
    d = rho / edge
    inside = 1 - smoothstep(0.965, 1.0, d)
    nz = np.sqrt(np.clip(1 - d * d, 0, 1))
    light = np.clip(0.55 + 0.35 * (-u * 0.45 - np.minimum(v, 0) * 0.7) + 0.25 * nz, 0.25, 1.2)
    if noise is not None:
        light = light * (1 + 0.07 * noise)
    rim = smoothstep(0.6, 0.99, d)
    col = np.stack([0.98 * light, 0.86 * light, 0.84 * light], -1)
    # the inner organ mass, seen through the bell wall
    ou = (X - cx - 2) / (52 * (1 - 0.06 * pulse))
    ovv = (Y - cy - 8) / 42
    od = np.sqrt(ou * ou + ovv * ovv) * (1 + 0.035 * np.sin(3 * np.arctan2(ovv, ou) + theta))
    organ = (1 - smoothstep(0.8, 1.0, od))
    cv.over(np.array([0.78, 0.32, 0.30]) * (0.75 + 0.25 * (1 - od))[..., None], organ * 0.7)
    # veins in the organ
    if noise is not None:
        vein = smoothstep(0.1, 0.0, np.abs(noise)) * organ
        cv.over(np.array([0.45, 0.12, 0.16]), vein * 0.45)
    cv.over(col, inside * (0.30 + 0.5 * rim ** 1.5))
    # radial canals
    canal = (0.5 + 0.5 * np.cos(8 * phi + 0.3 * np.sin(theta))) ** 12 * inside * smoothstep(0.35, 0.9, d)
    cv.over(np.array([0.9, 0.6, 0.65]), canal * 0.35)
    # scalloped margin, glowing faintly
    margin = np.exp(-((d - 0.975) / 0.02) ** 2) * (v > 0.1)
    cv.add_light(np.array([0.55, 0.95, 0.85]), margin * 0.25 * (0.7 + 0.3 * pulse))

    # ---- eyes: small, black, set wide and low ----
    for side in (-1, 1):
        ex = cx + side * 44
        ey = cy + 34 + 2 * pulse
        de = np.sqrt(((X - ex) / 8.5) ** 2 + ((Y - ey) / 8.0) ** 2)
        cv.over(np.array([0.55, 0.4, 0.42]), (1 - smoothstep(1.25, 1.5, de)) * 0.5)
        cv.over(np.array([0.03, 0.03, 0.04]), 1 - smoothstep(0.85, 1.0, de))
        dg = np.sqrt(((X - ex + 2.6) / 2.4) ** 2 + ((Y - ey + 2.8) / 2.0) ** 2)
        cv.over(np.array([1.0, 1.0, 0.95]), (1 - smoothstep(0.7, 1.0, dg)) * 0.95)
    # mouth: a thin dark smile
    mt = (X - cx) / 30
    my = cy + 58 + 3 * pulse - 6 * (1 - mt * mt)
    mouth = np.exp(-((Y - my) / 1.5) ** 2) * (np.abs(mt) < 1) * (1 - mt * mt)
    cv.over(np.array([0.3, 0.1, 0.12]), mouth * 0.6)

    # ---- specular glints on the bell (a wet, lit look) ----
    gl = np.exp(-(((X - cx + 0.38 * a) / (0.16 * a)) ** 2 + ((Y - cy + 0.62 * bt) / (0.09 * bt)) ** 2))
    cv.add_light(np.array([1.0, 1.0, 1.0]), gl * 0.55 * inside)
    return cv


def resolve(cv, ss):
    """Supersample down and return premultiplied colour and alpha as 8-bit arrays."""
    h, w = cv.h // ss, cv.w // ss
    rgb = cv.rgb.reshape(h, ss, w, ss, 3).mean(axis=(1, 3))
    a = cv.a.reshape(h, ss, w, ss).mean(axis=(1, 3))
    rgb = np.minimum(rgb, a[..., None])      # keep it a valid premultiplied pixel
    return to8(rgb), to8(a)


def phase_noise(ss, w, h, ox, oy, scale):
    """A fixed organic texture in sprite units, shared by every frame."""
    n = value_noise(int(700 * 1.0), int(400 * 1.0), 18, seed=5, octaves=3)
    # sample at the canvas's sprite coordinates (nearest)
    xs = np.clip((ox + (np.arange(w) + 0.5) / scale + 20).astype(int), 0, 399)
    ys = np.clip((oy + (np.arange(h) + 0.5) / scale + 20).astype(int), 0, 699)
    return n[np.ix_(ys, xs)]


def sprite(ss=3):
    w, h = SPRITE_W * ss, SPRITE_H * ss
    nz = phase_noise(ss, w, h, 0, 0, ss)
    cv = render(0.0, w, h, 0, 0, ss, nz)
    rgb, a = resolve(cv, ss)
    af = a.astype(np.float32) / 255
    straight = np.where(af[..., None] > 0, rgb.astype(np.float32) / np.maximum(af[..., None], 1e-6) / 255, 0)
    arr = np.dstack([to8(straight), a])
    return Image.fromarray(arr, "RGBA")


def frames(n=FRAME_COUNT, ss=2):
    scale = FRAME_W / (SPRITE_W + 2 * MARGIN) * ss
    w, h = FRAME_W * ss, FRAME_H * ss
    ox = oy = -MARGIN
    nz = phase_noise(ss, w, h, ox, oy, scale)
    for i in range(n):
        cv = render(TWO_PI * i / n, w, h, ox, oy, scale, nz)
        yield resolve(cv, ss)


def encode_bundle(frame_iter, count, loop_ms=LOOP_MS, margin=MARGIN, quality=78):
    blobs = []
    for rgb, a in frame_iter:
        # coarser alpha steps keep the masks small; colour is rescaled to stay premultiplied
        aq = np.clip(np.round(a.astype(np.float32) / ALPHA_STEP) * ALPHA_STEP, 0, 255)
        scale = np.where(a > 0, aq / np.maximum(a.astype(np.float32), 1), 0)
        rgb = np.minimum(np.round(rgb.astype(np.float32) * scale[..., None]), aq[..., None]).astype(np.uint8)
        a = aq.astype(np.uint8)
        jb = io.BytesIO()
        Image.fromarray(rgb, "RGB").save(jb, "JPEG", quality=quality, progressive=False,
                                         optimize=True, subsampling=2)
        mb = io.BytesIO()
        Image.fromarray(a, "L").save(mb, "PNG", optimize=True)
        blobs.append((jb.getvalue(), mb.getvalue()))
    assert len(blobs) == count
    header = struct.pack("<4sIiIi", b"KVFR", 2, count, loop_ms, margin)
    pos = 20 + 16 * count
    table, data = [], []
    for jpg, png in blobs:
        table.append(struct.pack("<IIII", pos, len(jpg), pos + len(jpg), len(png)))
        pos += len(jpg) + len(png)
        data += [jpg, png]
    return header + b"".join(table) + b"".join(data)


def main():
    out_sprite, out_bundle = sys.argv[1], sys.argv[2]
    n = FRAME_COUNT
    sprite().save(out_sprite, optimize=True)
    blob = encode_bundle(frames(n), n)
    with open(out_bundle, "wb") as f:
        f.write(blob)
    print(f"sprite {out_sprite}; bundle {out_bundle}: {n} frames, {len(blob)} bytes")


if __name__ == "__main__":
    main()
