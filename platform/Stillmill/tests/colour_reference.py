#!/usr/bin/env python3
"""Judges the image renderer's same-size conversions against the textbook
float formulas of Rec. 601 and 709 (studio-range YUV, full-range RGB), with
numpy. Shares nothing with the code it judges.

  colour_reference.py FROM TO WIDTH HEIGHT SOURCE OUTPUT

FROM and TO are yuy2, uyvy, i420, vuya (each with _601 or _709), bgra or
rgb32bu (bottom-up, fourth byte 255). Chroma of 4:2:2 and 4:2:0 sources is
shared by the pixels of its pair or block; 4:2:2 and 4:2:0 destinations take
the mean of the pair or block. Prints the share of samples within one level
of the reference and the largest difference.
"""
import sys

import numpy as np

KR_KB = {"601": (0.299, 0.114), "709": (0.2126, 0.0722)}


def planes_of(kind, raw, w, h):
    """Y, U, V (full size, float) and alpha of a YUV picture."""
    if kind == "vuya":
        p = raw[: w * h * 4].reshape(h, w, 4).astype(float)
        return p[:, :, 2], p[:, :, 1], p[:, :, 0], p[:, :, 3]
    if kind in ("yuy2", "uyvy"):
        pw = (w + 1) // 2
        p = raw[: pw * 4 * h].reshape(h, pw, 4).astype(float)
        if kind == "yuy2":
            y = np.stack([p[:, :, 0], p[:, :, 2]], -1).reshape(h, pw * 2)
            u, v = p[:, :, 1], p[:, :, 3]
        else:
            y = np.stack([p[:, :, 1], p[:, :, 3]], -1).reshape(h, pw * 2)
            u, v = p[:, :, 0], p[:, :, 2]
        return y[:, :w], np.repeat(u, 2, 1)[:, :w], np.repeat(v, 2, 1)[:, :w], np.full((h, w), 255.0)
    if kind == "i420":
        cw, ch = (w + 1) // 2, (h + 1) // 2
        y = raw[: w * h].reshape(h, w).astype(float)
        u = raw[w * h : w * h + cw * ch].reshape(ch, cw).astype(float)
        v = raw[w * h + cw * ch : w * h + 2 * cw * ch].reshape(ch, cw).astype(float)
        up = lambda c: np.repeat(np.repeat(c, 2, 0), 2, 1)[:h, :w]
        return y, up(u), up(v), np.full((h, w), 255.0)
    raise SystemExit("unknown kind " + kind)


def yuv_to_rgb(y, u, v, matrix):
    kr, kb = KR_KB[matrix]
    kg = 1 - kr - kb
    yl = (y - 16) / 219
    pb, pr = (u - 128) / 224, (v - 128) / 224
    r = yl + 2 * (1 - kr) * pr
    b = yl + 2 * (1 - kb) * pb
    g = (yl - kr * r - kb * b) / kg
    return [np.clip(c * 255, 0, 255) for c in (b, g, r)]


def rgb_to_yuv(b, g, r, matrix):
    kr, kb = KR_KB[matrix]
    kg = 1 - kr - kb
    b, g, r = b / 255, g / 255, r / 255
    yl = kr * r + kg * g + kb * b
    return 16 + 219 * yl, 128 + 224 * (b - yl) / (2 * (1 - kb)), 128 + 224 * (r - yl) / (2 * (1 - kr))


def main():
    src_kind, dst_kind, w, h, src_path, out_path = sys.argv[1:7]
    w, h = int(w), int(h)
    src = np.fromfile(src_path, np.uint8)
    out = np.fromfile(out_path, np.uint8)
    s_name, _, s_matrix = src_kind.partition("_")
    d_name, _, d_matrix = dst_kind.partition("_")
    if s_name != "bgra":
        y, u, v, _ = planes_of(s_name, src, w, h)
        ref = np.stack(yuv_to_rgb(y, u, v, s_matrix), -1)
        got = out[: w * h * 4].reshape(h, w, 4)
        if d_name == "rgb32bu":
            got = got[::-1]
            assert (got[:, :, 3] == 255).all(), "fourth byte not 255"
        got = got[:, :, :3].astype(float)
    else:
        p = src[: w * h * 4].reshape(h, w, 4).astype(float)
        y, u, v = rgb_to_yuv(p[:, :, 0], p[:, :, 1], p[:, :, 2], d_matrix)
        if d_name in ("yuy2", "uyvy"):
            pair = lambda c: np.repeat((c[:, 0::2] + c[:, 1::2]) / 2, 2, 1)
            u, v = pair(u), pair(v)
        elif d_name == "i420":
            block = lambda c: np.repeat(np.repeat((c[0::2, 0::2] + c[0::2, 1::2] + c[1::2, 0::2] + c[1::2, 1::2]) / 4, 2, 0), 2, 1)
            u, v = block(u), block(v)
        gy, gu, gv, _ = planes_of(d_name, out, w, h)
        ref = np.stack([y, u, v], -1)
        got = np.stack([gy, gu, gv], -1)
    diff = np.abs(got - ref)
    print("%.6f %.4f" % ((diff <= 1.0).mean(), diff.max()))


main()
