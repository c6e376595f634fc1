#!/usr/bin/env python3
"""Independent reference for the frame analysis: from the raw pixels of a
small picture it computes the scaled luma and RGB histograms, the vectorscope
and the six waveform images with numpy, and compares them byte for byte with
the analysis record the program wrote.

usage: video_oracle.py FORMAT WIDTH HEIGHT STRIDE PIXELS RECORD
FORMAT is YUY2, U709, uyvy, BGR8, 20 (B, G, R), 22 (B, G, R, pad) or 50 (grey).
RECORD holds the luma histogram (257 bytes), the vectorscope (65536), the Y, U,
V, R, G, B waveforms (65536 each) and the R, G, B histograms (257 each).
Exit status 0 when everything matches; otherwise the first differences are
printed.
"""
import sys

import numpy as np

MAX_WIDTH = 2048


def trunc_div(x, d):
    """Integer division rounding toward zero, as C does."""
    return np.sign(x) * (np.abs(x) // d)


def rgb_planes(fmt, rows, w):
    """B, G, R planes (int64) of an RGB or grey picture."""
    if fmt == "BGR8":
        a = rows[:, : 3 * w].reshape(-1, w, 3)
        return a[:, :, 2], a[:, :, 1], a[:, :, 0]
    if fmt == "20":
        a = rows[:, : 3 * w].reshape(-1, w, 3)
        return a[:, :, 0], a[:, :, 1], a[:, :, 2]
    if fmt == "22":
        a = rows[:, : 4 * w].reshape(-1, w, 4)
        return a[:, :, 0], a[:, :, 1], a[:, :, 2]
    if fmt == "50":
        l = rows[:, :w]
        return l, l, l
    raise ValueError(fmt)


def to_422(fmt, rows, w):
    """The Y0, U, Y1, V layout the analysis measures, as (h, pairs, 4)."""
    h = rows.shape[0]
    n = w // 2
    if fmt in ("YUY2", "U709"):
        return rows[:, : 4 * n].reshape(h, n, 4)
    if fmt == "uyvy":
        return rows[:, : 4 * n].reshape(h, n, 4)[:, :, [1, 0, 3, 2]]
    out = np.zeros((h, n, 4), dtype=np.int64)
    if fmt == "50":
        l = rows[:, : 2 * n].reshape(h, n, 2)
        out[:, :, 0] = 16 + 219 * l[:, :, 0] // 255
        out[:, :, 2] = 16 + 219 * l[:, :, 1] // 255
        out[:, :, 1] = out[:, :, 3] = 128
        return out
    b, g, r = rgb_planes(fmt, rows, w)
    b, g, r = (c[:, : 2 * n].reshape(h, n, 2) for c in (b, g, r))
    sb, sg, sr = b.sum(axis=2), g.sum(axis=2), r.sum(axis=2)
    if fmt == "22":
        # Rec. 601 factors on 4 x the channel, each term rounded down.
        def term(c, k):
            return (4 * c * k) >> 16

        def luma(i):
            return 16 + term(b[:, :, i], 1604) + term(g[:, :, i], 8259) + term(r[:, :, i], 4207)

        out[:, :, 0] = luma(0)
        out[:, :, 2] = luma(1)
        out[:, :, 1] = 128 + term(sb, 3598) + term(sg, -2383) + term(sr, -1214)
        out[:, :, 3] = 128 + term(sb, -585) + term(sg, -3012) + term(sr, 3598)
        return out
    for i in (0, 1):
        out[:, :, 2 * i] = ((16828 * r[:, :, i] + 33038 * g[:, :, i] + 6416 * b[:, :, i]) >> 16) + 16
    out[:, :, 1] = trunc_div(14392 * sb - 9535 * sg - 4856 * sr, 65536) + 128
    out[:, :, 3] = trunc_div(14392 * sr - 12051 * sg - 2340 * sb, 65536) + 128
    return out


def yuv_to_bgr(yuv, matrix, w):
    """Pair conversion of 4:2:2 to B, G, R with the +7 rounding term, or the
    16-pixel form (halved factors on 16 x the value, no rounding term) for
    Rec. 601 rows whose width is a multiple of 16."""
    y = np.stack([yuv[:, :, 0], yuv[:, :, 2]], axis=2).astype(np.int64) - 16
    u = yuv[:, :, 1].astype(np.int64)[:, :, None] - 128
    v = yuv[:, :, 3].astype(np.int64)[:, :, None] - 128
    if matrix == 601 and w % 16 == 0:
        def t(x, k):
            return (16 * x * k) >> 16

        b = t(y, 4769) + t(u, 8262)
        g = t(y, 4769) + t(u, -1604) + t(v, -3329)
        r = t(y, 4769) + t(v, 6537)
    else:
        def t(x, k):
            return ((8 * x + 7) * k) >> 16

        k = {601: (9538, 16525, 0, -3209, -6659, 0, 13074), 709: (9576, 17376, 17, -1753, -4382, 6, 14747)}[matrix]
        b = t(y, k[0]) + t(u, k[1]) + t(v, k[2])
        g = t(y, k[0]) + t(u, k[3]) + t(v, k[4])
        r = t(y, k[0]) + t(u, k[5]) + t(v, k[6])
    h = yuv.shape[0]
    clip = lambda c: np.clip(c, 0, 255).reshape(h, -1)
    return clip(b), clip(g), clip(r)


def scale_histogram(counts):
    counts = counts.astype(np.int64)
    m = int(counts.max())
    out = np.zeros(counts.shape, dtype=np.uint8)
    if m == 0:
        return out
    s = 0
    while (m >> s) >= 32768:
        s += 1
    f = 0xFF0000 // (m >> s)
    return np.minimum(255, (((counts >> s) * f) + 0xFFFF) >> 16).astype(np.uint8)


def scale_waveform(counts):
    """Each column to its own largest count, multiply-and-shift form in 16 bits."""
    counts = (counts.astype(np.int64) & 0xFFFF).reshape(256, 256)
    m = counts.max(axis=0)
    factor = np.where(m > 0, 65280 // np.maximum(m, 1), 1)
    return (((counts * factor[None, :]) & 0xFFFF) >> 8).astype(np.uint8).reshape(-1)


def with_repeat(hist):
    return np.concatenate([hist, hist[255:256]])


def main():
    fmt, w, h, stride, pixels, record = sys.argv[1:7]
    w, h, stride = int(w), int(h), int(stride)
    raw = np.fromfile(pixels, dtype=np.uint8).reshape(h, stride).astype(np.int64)
    w = min(w, MAX_WIDTH)
    yuv = to_422(fmt, raw, w)
    n = w // 2

    y = np.stack([yuv[:, :, 0], yuv[:, :, 2]], axis=2).reshape(-1)
    luma = with_repeat(scale_histogram(np.bincount(y, minlength=256)))
    vec = scale_histogram(np.bincount((yuv[:, :, 3] * 256 + yuv[:, :, 1]).reshape(-1), minlength=65536))

    col = (np.arange(n) * (65280 // n)) >> 8
    cols = np.broadcast_to(col, (h, n))

    def waveform(levels, columns):
        return scale_waveform(np.bincount((levels * 256 + columns).reshape(-1), minlength=65536))

    yw = waveform(np.concatenate([yuv[:, :, 0], yuv[:, :, 2]], axis=1), np.concatenate([cols, cols], axis=1))
    uw = waveform(yuv[:, :, 1], cols)
    vw = waveform(yuv[:, :, 3], cols)

    if fmt in ("YUY2", "uyvy"):
        b, g, r = yuv_to_bgr(yuv, 601, w)
    elif fmt == "U709":
        b, g, r = yuv_to_bgr(yuv, 709, w)
    else:
        b, g, r = rgb_planes(fmt, raw, w)
    pos = 65280 % w + (np.arange(w) + 1) * (65280 // w)
    rcols = np.broadcast_to(pos >> 8, (h, w))
    rw, gw, bw = (waveform(c, rcols) for c in (r, g, b))
    rh, gh, bh = (with_repeat(scale_histogram(np.bincount(c.reshape(-1), minlength=256))) for c in (r, g, b))

    expected = [("luma histogram", luma), ("vectorscope", vec), ("Y waveform", yw), ("U waveform", uw),
                ("V waveform", vw), ("R waveform", rw), ("G waveform", gw), ("B waveform", bw),
                ("R histogram", rh), ("G histogram", gh), ("B histogram", bh)]
    ours = np.fromfile(record, dtype=np.uint8)
    at = 0
    failed = False
    for name, want in expected:
        got = ours[at: at + want.size]
        at += want.size
        bad = np.nonzero(got != want)[0]
        if bad.size:
            failed = True
            i = bad[0]
            print(f"{fmt} {w}x{h}: {name} differs at {bad.size} places, first at {i}: ours {got[i]}, numpy {want[i]}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
