"""Shared helpers for the artwork generators: blur, noise, relief shading, writers."""
import numpy as np
from PIL import Image

RNG_SEED = 1771


def rng(seed=0):
    return np.random.default_rng(RNG_SEED + seed)


def box_blur(a, r, axis):
    if r < 1:
        return a
    n = a.shape[axis]
    pad = [(0, 0)] * a.ndim
    pad[axis] = (r + 1, r)
    p = np.pad(a, pad, mode="edge")
    c = np.cumsum(p, axis=axis, dtype=np.float64)
    hi = np.take(c, np.arange(2 * r + 1, 2 * r + 1 + n), axis=axis)
    lo = np.take(c, np.arange(0, n), axis=axis)
    return ((hi - lo) / (2 * r + 1)).astype(np.float32)


def blur(a, sigma):
    """Approximate gaussian: three box passes per axis."""
    if sigma <= 0.3:
        return a.astype(np.float32)
    r = max(1, int(round(np.sqrt(12 * sigma * sigma / 3 + 1) / 2)))
    out = a.astype(np.float32)
    for ax in (0, 1):
        for _ in range(3):
            out = box_blur(out, r, ax)
    return out


def upsample(grid, h, w):
    im = Image.fromarray(grid.astype(np.float32), mode="F")
    return np.asarray(im.resize((w, h), Image.BICUBIC), dtype=np.float32)


def value_noise(h, w, cell, seed=0, octaves=4, gain=0.5):
    """Fractal value noise in roughly [-1, 1]."""
    r = rng(seed)
    out = np.zeros((h, w), np.float32)
    amp, total = 1.0, 0.0
    for o in range(octaves):
        c = max(1.0, cell / (2 ** o))
        gh, gw = int(h / c) + 3, int(w / c) + 3
        g = r.standard_normal((gh, gw)).astype(np.float32)
        big = upsample(g, int(gh * c), int(gw * c))
        out += amp * big[:h, :w]
        total += amp
        amp *= gain
    return out / total


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def rounded_rect_sdf(X, Y, x, y, w, h, r):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = x + w / 2, y + h / 2
    qx = np.abs(X - cx) - (w / 2 - r)
    qy = np.abs(Y - cy) - (h / 2 - r)
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return outside + inside - r


def normals(height, scale=1.0):
    gy, gx = np.gradient(height * scale)
    nx, ny, nz = -gx, -gy, np.ones_like(gx)
    inv = 1.0 / np.sqrt(nx * nx + ny * ny + nz * nz)
    return nx * inv, ny * inv, nz * inv


def light_dir(az_deg, el_deg):
    """Direction towards the light; azimuth 0 = from the top of the image, clockwise."""
    az, el = np.radians(az_deg), np.radians(el_deg)
    return np.array([np.sin(az) * np.cos(el), -np.cos(az) * np.cos(el), np.sin(el)], np.float32)


def shade(nx, ny, nz, L, spec_power=30.0):
    diff = np.clip(nx * L[0] + ny * L[1] + nz * L[2], 0, 1)
    # Blinn half vector with a viewer straight above.
    H = L + np.array([0, 0, 1], np.float32)
    H = H / np.linalg.norm(H)
    spec = np.clip(nx * H[0] + ny * H[1] + nz * H[2], 0, 1) ** spec_power
    return diff, spec


def to8(a):
    return np.clip(np.round(a * 255.0), 0, 255).astype(np.uint8)


def save_rgba(path, rgb, alpha):
    """rgb straight (not premultiplied), float 0..1; alpha float 0..1."""
    arr = np.dstack([to8(rgb), to8(alpha)[..., None]])
    Image.fromarray(arr, "RGBA").save(path, optimize=True)


def srgb(hexstr):
    hexstr = hexstr.lstrip("#")
    return np.array([int(hexstr[i:i + 2], 16) / 255.0 for i in (0, 2, 4)], np.float32)


def downsample(a, f):
    """Average f x f blocks (supersampling resolve)."""
    h, w = a.shape[0] // f, a.shape[1] // f
    a = a[:h * f, :w * f]
    if a.ndim == 2:
        return a.reshape(h, f, w, f).mean(axis=(1, 3))
    return a.reshape(h, f, w, f, a.shape[2]).mean(axis=(1, 3))
