"""Panel background: aged olive enamel instrument front, 2480 x 1446 (twice the canvas).

Built as a relief (height field) plus paint maps and lit like a photograph: a key
lamp at the upper left, enamel sheen, cavity grime, worn edges, sensor grain.
Everything is placed in canvas units (1240 x 723) on the editor's control zones;
the captions, title and logo are drawn over it by the editor, so their places stay
plain paint.

usage: panel.py OUT_JPG
"""
import sys

import numpy as np
from PIL import Image

from common import (blur, light_dir, normals, rounded_rect_sdf, rng, shade, smoothstep, srgb,
                    to8, value_noise)

S = 2                       # pixels per canvas unit
W, H = 1240 * S, 723 * S

Yp, Xp = np.mgrid[0:H, 0:W].astype(np.float32)
X = (Xp + 0.5) / S          # canvas units
Y = (Yp + 0.5) / S

height = np.zeros((H, W), np.float32)
paint = np.zeros((H, W, 3), np.float32)
paint[:] = srgb("5b5d43")
gloss = np.full((H, W), 0.55, np.float32)     # specular strength of the surface
metal = np.zeros((H, W), np.float32)           # 1 where bare metal shows
dark_glass = np.zeros((H, W), np.float32)


def set_paint(mask, colour, g=None):
    global paint, gloss
    paint = paint * (1 - mask[..., None]) + srgb(colour)[None, None, :] * mask[..., None]
    if g is not None:
        gloss = gloss * (1 - mask) + g * mask


def inside(d, soft=0.6):
    return smoothstep(soft, -soft, d)


def bay(x, y, w, h, r, depth=2.5, slope=1.6, colour=None):
    """A pressed-in recess with a sloped wall."""
    global height
    d = rounded_rect_sdf(X, Y, x, y, w, h, r)
    prof = smoothstep(0, -slope, d)
    height -= depth * S * prof
    if colour:
        set_paint(inside(d), colour)
    return d


def raised_frame(x, y, w, h, r, width, lift=2.2, colour="2a2b24", g=0.8):
    """A bezel: a rounded band standing proud of the panel around an opening."""
    global height
    d = rounded_rect_sdf(X, Y, x, y, w, h, r)
    band = smoothstep(-0.2, 0.8, d) * smoothstep(width + 0.6, width - 1.2, d)
    # rounded top of the band
    t = np.clip(d / width, 0, 1)
    height += lift * S * band * np.sqrt(np.clip(np.sin(np.pi * np.clip(t * 0.85 + 0.1, 0, 1)), 0, 1))
    set_paint(band, colour, g)
    return d


def disc(cx, cy, r):
    return np.hypot(X - cx, Y - cy) - r


def well(cx, cy, r, depth=1.8, colour="34352a", ring="8a8a80"):
    """A round recess for a knob, with a thin bright turned ring at its lip."""
    global height
    d = disc(cx, cy, r)
    height -= depth * S * smoothstep(0.5, -1.5, d)
    set_paint(inside(d, 0.8), colour, 0.7)
    lip = smoothstep(1.4, 0.6, np.abs(d + 0.4))
    set_paint(lip * 0.7, ring, 1.0)
    metal_add(lip * 0.7)


def metal_add(m):
    global metal
    metal = np.maximum(metal, m)


def screw(cx, cy, r=6.0, angle=0.7):
    global height
    d = np.hypot(X - cx, Y - cy)
    head = np.clip(1 - (d / r) ** 2, 0, 1)
    height += 1.6 * S * np.sqrt(head)
    m = smoothstep(r + 0.3, r - 0.5, d)
    set_paint(m, "9a988c", 1.0)
    metal_add(m)
    # slot
    u = (X - cx) * np.cos(angle) + (Y - cy) * np.sin(angle)
    v = -(X - cx) * np.sin(angle) + (Y - cy) * np.cos(angle)
    slot = smoothstep(0.95, 0.55, np.abs(v)) * smoothstep(r * 0.82, r * 0.7, np.abs(u))
    height -= 1.2 * S * slot
    set_paint(slot, "1e1e1a")
    # a countersink ring in the paint
    ring = smoothstep(1.2, 0.2, np.abs(d - r - 0.6))
    height -= 0.5 * S * ring


def vents(x, y, w, h, n, vertical=True):
    global height
    for i in range(n):
        if vertical:
            cx = x + (i + 0.5) * w / n
            d = rounded_rect_sdf(X, Y, cx - 2.2, y, 4.4, h, 2.2)
        else:
            cy = y + (i + 0.5) * h / n
            d = rounded_rect_sdf(X, Y, x, cy - 2.2, w, 4.4, 2.2)
        m = smoothstep(0.4, -0.6, d)
        height -= 3.0 * S * m
        set_paint(m, "0d0e0b", 0.2)


# ------------------------------------------------------------------ layout
# panel edge: a chamfer all round
edge = np.minimum.reduce([X, Y, 1240 - X, 723 - Y])
height += 3.0 * S * smoothstep(0, 7, edge)

# nameplate behind the title, logo and subtitle (texts are drawn by the editor)
d_plate = rounded_rect_sdf(X, Y, 120, 43, 584, 40, 5)
height += 0.8 * S * smoothstep(0.5, -1.0, d_plate)
set_paint(inside(d_plate), "24251f", 0.9)

# response screen bezel
raised_frame(180, 110, 565, 200, 10, 11, lift=2.6, colour="23241e")
set_paint(inside(rounded_rect_sdf(X, Y, 180, 110, 565, 200, 10)), "06110a", 1.0)
dark_glass = np.maximum(dark_glass, inside(rounded_rect_sdf(X, Y, 180, 110, 565, 200, 10)))

# left column: KBD, comb selector, BYPASS
bay(40, 94, 100, 252, 9, depth=1.4, colour="4f513b")
# disperser bay
bay(781, 134, 122, 200, 9, depth=1.4, colour="4f513b")
# LED holders under the HV and ARMED lamps
for cx in (819, 865):
    d = disc(cx, 104, 12.5)
    height += 1.2 * S * smoothstep(0.5, -1.0, d) * smoothstep(-6.5, -3.5, d)
    ring_m = smoothstep(0.4, -0.6, d) * smoothstep(-6.0, -5.0, d)
    set_paint(ring_m, "8b897d", 1.0)
    metal_add(ring_m)
    hole = smoothstep(-5.0, -6.0, d)
    height -= 1.0 * S * hole
    set_paint(hole, "15160f")

# knob row: a long recessed deck with a well for each knob
bay(70, 340, 800, 158, 12, depth=1.4, colour="4f513b")
for i in range(8):
    well(134 + 96 * i, 405, 44.5)

# bottom row bays
bay(52, 508, 156, 154, 12, depth=1.4, colour="4f513b")        # wildness key
d_ks = disc(130, 595, 41)
height -= 1.2 * S * smoothstep(0.5, -1.2, d_ks)
set_paint(inside(d_ks, 0.8), "2e2f26", 0.6)
bay(209, 506, 222, 170, 10, depth=1.4, colour="4f513b")       # modulation
raised_frame(220, 538, 200, 66, 8, 6, lift=1.8)                 # around the LFO screen
set_paint(inside(rounded_rect_sdf(X, Y, 220, 538, 200, 66, 8)), "0a0c08", 1.0)
bay(437, 499, 214, 174, 8, depth=2.4, colour="1e1f19")         # launch button seat
bay(674, 520, 80, 140, 9, depth=1.4, colour="4f513b")          # undo / redo / save
raised_frame(782, 557, 172, 67, 6, 8, lift=2.4)                 # preset display bezel
set_paint(inside(rounded_rect_sdf(X, Y, 782, 557, 172, 67, 6)), "07100a", 1.0)
bay(948, 512, 128, 158, 10, depth=1.4, colour="4f513b")        # clip + auto gain
well(1012, 595, 37)
bay(1076, 512, 108, 158, 10, depth=1.4, colour="4f513b")       # output
well(1130, 595, 46)

# ventilation to the right of the tube and along the bottom
vents(1146, 118, 72, 300, 8, vertical=True)
vents(780, 660, 160, 44, 4, vertical=False)

# screws
for (sx, sy, a) in ((18, 18, 0.5), (1222, 18, 2.1), (18, 705, 1.2), (1222, 705, 0.2),
                    (620, 18, 0.9), (620, 705, 2.6), (18, 361, 1.9), (1222, 361, 0.4),
                    ):
    screw(sx, sy, 6.0, a)

# ------------------------------------------------------------------ specimen tube (glass and liquid)
TX0, TX1 = 941.0, 1109.0                  # glass outer walls
LX0, LY0, LW, LH = 955.0, 125.0, 140.0, 295.0
tube_bay = rounded_rect_sdf(X, Y, 918, 84, 214, 378, 14)
height -= 1.6 * S * smoothstep(0.5, -1.5, tube_bay)
set_paint(inside(tube_bay), "2b2c23", 0.5)
# end caps (machined aluminium collars) above and below the liquid
for (y0, y1) in ((92, 118), (427, 454)):
    d = rounded_rect_sdf(X, Y, 931, y0, 188, y1 - y0, 5)
    m = smoothstep(0.5, -0.5, d)
    # a cylinder lying across the view: height rises to the middle of the collar
    v = np.clip((Y - y0) / (y1 - y0), 0, 1)
    height += m * S * (2.0 + 3.0 * np.sin(np.pi * v))
    set_paint(m, "9b9a90", 1.0)
    metal_add(m)
    # machined grooves
    g = m * (0.5 + 0.5 * np.cos(2 * np.pi * (Y - y0) / 3.2)) ** 6 * 0.35
    height -= g * S
    for bx in (944, 1106):
        sm = smoothstep(3.0, 2.0, np.hypot(X - bx, Y - (y0 + y1) / 2))
        height += 1.0 * S * sm
        set_paint(sm, "3a3a34")

# glass: everything between the collars and the walls
glass_d = rounded_rect_sdf(X, Y, TX0, 117, TX1 - TX0, 311, 3)
glass = smoothstep(0.5, -0.5, glass_d)

# ------------------------------------------------------------------ lighting
g_noise = value_noise(H, W, 180, seed=1, octaves=5)
f_noise = value_noise(H, W, 7, seed=2, octaves=3)
speck = rng(3).random((H, W)).astype(np.float32)

# enamel orange peel and dents
height += 0.05 * S * value_noise(H, W, 3, seed=4, octaves=2)
height += 0.35 * S * value_noise(H, W, 90, seed=6, octaves=3)

nx, ny, nz = normals(height, 1.0 / S)
L = light_dir(-38, 42)
diff, spec = shade(nx, ny, nz, L, 60.0)
_, broad = shade(nx, ny, nz, L, 6.0)

# cavity / occlusion from the relief
ao = np.clip(1 - 0.022 * np.maximum(blur(height, 9 * S) - height, 0) / S, 0.55, 1)
ao *= np.clip(1 - 0.012 * np.maximum(blur(height, 24 * S) - height, 0) / S, 0.6, 1)

# cast shadows: a crude sweep of the relief towards the lower right
shadow = np.zeros_like(height)
for k in range(1, 10):
    dx, dy = int(round(k * 1.2 * S)), int(round(k * 1.5 * S))
    shifted = np.roll(np.roll(height, dy, axis=0), dx, axis=1)
    shadow = np.maximum(shadow, (shifted - height - k * 0.9 * S) / S)
shadow = blur(np.clip(shadow / 3.0, 0, 1), 1.5 * S)

# paint ageing: mottled colour, yellowed varnish, grime in the corners
age = 1 + 0.07 * g_noise[..., None] + 0.02 * f_noise[..., None]
albedo = paint * age
grime = np.clip((1 - ao) * 1.4, 0, 1) + np.clip(0.12 * g_noise, 0, 0.12)
albedo = albedo * (1 - 0.35 * grime[..., None]) + srgb("2b2618")[None, None, :] * 0.35 * grime[..., None] * 0.3
# edge wear: high, exposed ridges lose paint
ridge = np.clip((height - blur(height, 2.5 * S)) / (0.9 * S), 0, 1) * (1 - metal)
wear = 0.5 * ridge * smoothstep(0.25, 0.65, 0.5 + 0.5 * f_noise + 0.3 * g_noise) * (gloss < 0.7)
albedo = albedo * (1 - 0.6 * wear[..., None]) + srgb("a49e86")[None, None, :] * 0.6 * wear[..., None]
# scratches: short fine strokes in random directions
sc = np.zeros((H, W), np.float32)
r = rng(9)
for _ in range(260):
    cx, cy = r.uniform(0, W), r.uniform(0, H)
    a = r.uniform(0, np.pi)
    ln = r.uniform(8, 60) * S
    n = int(ln)
    xs = (cx + np.cos(a) * np.linspace(-ln / 2, ln / 2, n)).astype(int)
    ys = (cy + np.sin(a) * np.linspace(-ln / 2, ln / 2, n) + 4 * np.sin(np.linspace(0, 2, n))).astype(int)
    ok = (xs >= 0) & (xs < W) & (ys >= 0) & (ys < H)
    sc[ys[ok], xs[ok]] = np.maximum(sc[ys[ok], xs[ok]], r.uniform(0.3, 1.0))
sc = blur(sc, 0.6) * (1 - dark_glass)
albedo = albedo * (1 + 0.35 * sc[..., None])

# the lamp: brighter at the upper left, falling off across the panel
lamp = 1.14 - 0.40 * np.clip(np.hypot((X - 260) / 1240, (Y + 40) / 723) / 1.2, 0, 1)
lamp *= 0.92 + 0.08 * smoothstep(0, 60, np.minimum.reduce([X, Y, 1240 - X, 723 - Y]))

light = (0.34 + 0.80 * diff) * ao * (1 - 0.55 * shadow) * lamp
rgb = albedo * light[..., None]
metal_tint = np.array([1.0, 0.98, 0.92], np.float32)
spec_amt = (0.10 * gloss * (1 - metal) + 0.55 * metal) * spec + 0.05 * gloss * broad
rgb += (spec_amt * lamp)[..., None] * metal_tint[None, None, :]

# ------------------------------------------------------------------ tube contents (painted over the relief)
u = np.clip((X - TX0) / (TX1 - TX0), 0, 1)       # across the glass cylinder
cyl = np.sqrt(np.clip(1 - (2 * u - 1) ** 2, 0, 1))
# behind the glass: dark housing seen through it
behind = srgb("1d241a")[None, None, :] * (0.6 + 0.4 * cyl[..., None])
liq_d = rounded_rect_sdf(X, Y, LX0 - 6, LY0, LW + 12, LH, 2)
liq = smoothstep(0.5, -0.5, liq_d) * glass
lv = np.clip((Y - LY0) / LH, 0, 1)
# glowing green liquid, brightest in the middle of the cylinder and near the top lamp
base_lo, base_hi = srgb("0f3413"), srgb("63bd40")
mix = np.clip(0.2 + 0.75 * cyl ** 1.5 - 0.35 * lv + 0.08 * value_noise(H, W, 40, seed=21, octaves=3), 0, 1)
liquid = base_lo[None, None, :] * (1 - mix[..., None]) + base_hi[None, None, :] * mix[..., None]
# suspended particles
part = (speck > 0.9992).astype(np.float32)
part = blur(part, 0.8) * 6
liquid += part[..., None] * 0.25
# meniscus at the surface
men = smoothstep(3.5, 0, Y - LY0) * liq
liquid += men[..., None] * np.array([0.25, 0.35, 0.15], np.float32)
inner = behind * (1 - liq[..., None]) + liquid * liq[..., None]
# glass walls: darker thickness at both edges, bright vertical reflections
wall = np.clip(1 - cyl, 0, 1) ** 3
inner = inner * (1 - 0.55 * wall[..., None]) + np.array([0.55, 0.6, 0.5])[None, None, :] * 0.15 * wall[..., None]
streak = np.exp(-((u - 0.17) / 0.035) ** 2) * 0.55 + np.exp(-((u - 0.25) / 0.012) ** 2) * 0.3 \
    + np.exp(-((u - 0.88) / 0.02) ** 2) * 0.22
inner += (streak * (0.85 + 0.15 * np.sin(Y / 37)))[..., None] * np.array([0.85, 0.95, 0.85], np.float32)
edge_line = np.exp(-((u - 0.01) / 0.01) ** 2) + np.exp(-((u - 0.99) / 0.01) ** 2)
inner += edge_line[..., None] * 0.2
rgb = rgb * (1 - glass[..., None]) + inner * glass[..., None]

# electrodes: nickel discs seen edge-on at the liquid's top and bottom, on rods from the collars
cx = LX0 + LW / 2
for (ey, rod0, rod1) in ((LY0, 116, LY0), (LY0 + LH, LY0 + LH, 429)):
    rod = smoothstep(3.2, 2.2, np.abs(X - cx)) * (Y > min(rod0, rod1)) * (Y < max(rod0, rod1))
    shade_rod = 0.45 + 0.55 * np.cos(np.clip((X - cx) / 3.2, -1, 1) * 1.3)
    rgb = rgb * (1 - rod[..., None]) + (srgb("b8b6a8") * 0.9)[None, None, :] * (rod * shade_rod)[..., None] \
        + 0 * rod[..., None]
    de = ((X - cx) / 30) ** 2 + ((Y - ey) / 5.5) ** 2
    m = smoothstep(1.05, 0.9, de)
    top_lit = np.clip(0.55 - 0.45 * (Y - ey) / 5.5, 0.15, 1.0)
    across = 0.6 + 0.4 * np.cos(np.clip((X - cx) / 30, -1, 1) * 1.4)
    col = srgb("c9c7ba")[None, None, :] * (top_lit * across)[..., None]
    rim = smoothstep(0.75, 1.0, de) * m
    col = col * (1 - 0.4 * rim[..., None])
    rgb = rgb * (1 - m[..., None]) + col * m[..., None]
    # a faint green halo where the electrode meets the liquid
    halo = np.exp(-de / 3.0) * (1 - m) * liq
    rgb += halo[..., None] * np.array([0.10, 0.22, 0.06], np.float32)

# ------------------------------------------------------------------ photographic finish
rgb *= (1 + 0.018 * (speck[..., None] - 0.5))
rgb = np.clip(rgb, 0, 1) ** 0.98
img = Image.fromarray(to8(rgb), "RGB")
img.save(sys.argv[1], "JPEG", quality=90, progressive=False, optimize=True, subsampling=0)
print("wrote", sys.argv[1], img.size)
