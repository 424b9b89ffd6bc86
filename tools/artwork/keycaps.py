"""Key caps (unlit grey and lit amber), 256 x 256 RGBA.

The editor stretches the caps in three slices (107 | 42 | 107 columns), so the cap
is rendered narrow and its centre column repeated to fill the middle slice: those
42 columns come out identical by construction.

usage: keycaps.py OUT_GREY_PNG OUT_LIT_PNG
"""
import sys

import numpy as np

from common import (blur, downsample, light_dir, normals, rounded_rect_sdf, save_rgba, shade,
                    smoothstep, srgb, value_noise)

SIZE, SLICE = 256, 107
MID = SIZE - 2 * SLICE          # 42 stretched columns
SS = 3                          # supersampling


def render(lit):
    w, h = (SIZE - MID) * SS, SIZE * SS
    Y, X = np.mgrid[0:h, 0:w].astype(np.float32)
    X = (X + 0.5) / SS
    Y = (Y + 0.5) / SS
    W = SIZE - MID
    d_out = rounded_rect_sdf(X, Y, 2.5, 2.0, W - 5.0, SIZE - 5.5, 40.0)
    # the top face sits high: a short top skirt and a deeper bottom skirt, as seen from a little in front
    d_face = rounded_rect_sdf(X, Y, 17.0, 11.0, W - 34.0, SIZE - 37.0, 30.0)
    t = np.clip(-d_out / np.maximum(-d_out + d_face, 1e-3), 0, 1)
    skirt_h = 16.0 * (1 - (1 - t) ** 1.6)
    dish = 16.0 - 3.0 * smoothstep(0, 80, -d_face)
    height = np.where(d_face < 0, dish, skirt_h)
    height = blur(height, 1.8 * SS)
    nx, ny, nz = normals(height, 1.0 * SS)
    L = light_dir(-40, 48)
    diff, spec = shade(nx, ny, nz, L, 36.0)
    _, sheen = shade(nx, ny, nz, light_dir(-20, 70), 8.0)
    grain = value_noise(h, w, 2 * SS, seed=11 if lit else 12, octaves=2)
    occl = smoothstep(-2, -14, d_out)          # edges darken where the cap meets its well
    face = smoothstep(0.5, -3.0, d_face)

    if not lit:
        base = srgb("d6d4c8")
        albedo = base[None, None, :] * (0.95 + 0.008 * grain[..., None])
        light = 0.50 + 0.62 * diff
        rgb = albedo * (light * (0.82 + 0.18 * occl))[..., None]
        rgb += (0.10 * spec + 0.05 * sheen * face)[..., None]
        # faint grime gathered at the foot of the skirt
        rgb *= (1 - 0.10 * (1 - occl))[..., None]
    else:
        base = srgb("ffa42a")
        albedo = base[None, None, :] * (0.97 + 0.008 * grain[..., None])
        light = 0.52 + 0.55 * diff
        rgb = albedo * light[..., None]
        # light from inside the cap: strongest in the middle of the face, warm and slightly yellow
        cy = np.clip((Y - 11) / (SIZE - 37), 0, 1)
        glow = face * (0.55 + 0.45 * np.sin(np.pi * cy)) * smoothstep(0, 40, -d_face)
        rgb += glow[..., None] * np.array([0.16, 0.16, 0.05], np.float32)[None, None, :]
        rgb += (0.10 * spec + 0.04 * sheen * face)[..., None]
        rgb *= (0.86 + 0.14 * occl)[..., None]
    alpha = np.clip(0.5 - d_out * SS, 0, 1)
    rgb = np.clip(rgb, 0, 1)
    rgb = downsample(rgb * alpha[..., None], SS)
    alpha = downsample(alpha, SS)
    rgb = np.where(alpha[..., None] > 1e-4, rgb / np.maximum(alpha[..., None], 1e-4), 0)
    # spread: left slice, the centre column repeated, right slice
    centre = rgb[:, SLICE:SLICE + 1], alpha[:, SLICE:SLICE + 1]
    rgb = np.concatenate([rgb[:, :SLICE], np.repeat(centre[0], MID, axis=1), rgb[:, SLICE:]], axis=1)
    alpha = np.concatenate([alpha[:, :SLICE], np.repeat(centre[1], MID, axis=1), alpha[:, SLICE:]], axis=1)
    return rgb, alpha


def main():
    for lit, path in ((False, sys.argv[1]), (True, sys.argv[2])):
        rgb, a = render(lit)
        save_rgba(path, rgb, a)


if __name__ == "__main__":
    main()
