#!/usr/bin/python3
"""A model of what the monitor windows show, for the windows' screenshot tests.

  monitor_model.py frame WIDTH HEIGHT OUT     writes a YUY2 test frame
  monitor_model.py bars OUT                   writes a 720 x 576 YUY2 frame of
                                              six colour bars
  monitor_model.py graticule W H OUT          writes an RGBA graticule PNG
  monitor_model.py check SPEC.json            compares screenshots with the model
  monitor_model.py ygolden GOLDEN.png         checks the luma waveform model
                                              against a scope golden picture

The check reads a JSON list of cases (what the test drew and the PNG it
grabbed) and draws each one with numpy from the monitor's rules: where the view
port puts the picture, the "YA14" texels the YUY2 frame is uploaded as,
bilinear sampling with 8-bit weights, the pixel program (zebra stripes, Rec.
601 studio-range colour matrix with gain, saturation, hue and contrast), the
guide overlays blended over it; for a scope window, the graticule and the
trace in the fill colour; the trace is the renderer's picture from a file, or
the luma waveform modelled here from a YUY2 frame ("traceFrame"). It prints "OK name" or "FAIL name ..." per case and
exits 1 when any failed. A pixel may differ by 2 levels; at most 0.1 % of the
pixels (edges) may differ by more.

Shares no code with the program: the rules are written again here.
"""
import json
import math
import sys

import numpy as np
from PIL import Image

F = np.float32
K = F(1.0) / F(255.0)


def f32(x):
    return np.asarray(x, dtype=np.float32)


# ---- inputs ----

def make_frame(w, h):
    """Luma ramps with noise, dark and super-white patches, moving chroma."""
    rng = np.random.default_rng(w * 7919 + h)
    x = np.arange(w)[None, :]
    y = np.arange(h)[:, None]
    luma = 16 + 219 * x / (w - 1) + 18 * np.sin(y / 23.0) + rng.integers(-6, 7, (h, w))
    luma[h // 8: h // 4, w // 10: w // 3] = 8          # below black
    luma[h // 2: h // 2 + h // 10, w // 2: w - w // 8] = 245  # above white
    luma = np.clip(np.rint(luma), 0, 255).astype(np.uint8)
    k = np.arange(w // 2)[None, :]
    cb = np.clip(np.rint(128 + 90 * np.sin(2 * np.pi * k / (w / 2) * 1.5 + y / 40.0)), 16, 240).astype(np.uint8)
    cr = np.clip(np.rint(128 + 90 * np.cos(2 * np.pi * k / (w / 2) * 0.8 - y / 55.0)), 16, 240).astype(np.uint8)
    out = np.empty((h, w * 2), dtype=np.uint8)
    out[:, 0::4] = luma[:, 0::2]
    out[:, 1::4] = cb
    out[:, 2::4] = luma[:, 1::2]
    out[:, 3::4] = cr
    return out


def make_bars():
    """Six 120-pixel bars of 75 % colours (Y, Cb, Cr), 720 x 576."""
    bars = [(162, 44, 142), (131, 156, 44), (112, 72, 58), (84, 184, 198), (65, 100, 212), (35, 212, 114)]
    out = np.empty((576, 1440), dtype=np.uint8)
    for i, (yy, cb, cr) in enumerate(bars):
        seg = out[:, i * 240:(i + 1) * 240]
        seg[:, 0::4] = yy
        seg[:, 1::4] = cb
        seg[:, 2::4] = yy
        seg[:, 3::4] = cr
    return out


def make_graticule(w, h):
    """A scale picture: a frame, lines every tenth, translucent fill."""
    img = np.zeros((h, w, 4), dtype=np.uint8)
    img[..., :3] = (40, 60, 50)
    img[..., 3] = 90
    for i in range(11):
        xx = round(i * (w - 1) / 10)
        yy = round(i * (h - 1) / 10)
        img[:, xx] = (200, 180, 60, 230)
        img[yy, :] = (200, 180, 60, 230)
    return img


# ---- the luma waveform ----

def y_waveform(yuy2, gain):
    """The luma waveform renderer's 256 x 256 picture of a YUY2 frame.

    Pair k of a row counts both of its luma samples in column k * step >> 8
    (step = 65280 // pairs); each column's counts are scaled so that its
    largest becomes 255 (factor 65280 // largest, 16-bit product >> 8); row r
    (1..254) shows level 256 - r through the gain curve."""
    h, w2 = yuy2.shape
    pairs = w2 // 4
    step = 65280 // pairs
    cols = np.repeat((np.arange(pairs) * step) >> 8, 2)
    luma = yuy2[:, 0::2][:, : pairs * 2].astype(np.int64)
    counts = np.zeros((256, 256), dtype=np.int64)
    np.add.at(counts, (luma.ravel(), np.tile(cols, h)), 1)
    largest = counts.max(axis=0)
    factor = np.where(largest > 0, 65280 // np.maximum(largest, 1), 1)
    scaled = np.minimum(((counts * factor) & 0xFFFF) >> 8, 255)
    level = np.arange(256)
    if gain == 0:
        table = level
    elif gain == 1:
        table = np.where(level > 0, 255, 0)
    else:
        table = np.where(level > 0, np.clip(np.rint(255.0 * (level / 255.0) ** (1.0 - gain)), 0, 255), 0)
    out = np.zeros((256, 256), dtype=np.uint8)
    for r in range(1, 255):
        out[r] = table[scaled[256 - r]]
    return out


def make_test_card():
    """The scope goldens' 720 x 576 card: a luma ramp above, six fields below."""
    fields = [(210, 16, 146), (170, 166, 16), (145, 54, 34), (106, 202, 222), (81, 90, 240), (41, 240, 110)]
    out = np.empty((576, 1440), dtype=np.uint8)
    k = np.arange(360)
    out[:288, 0::4] = 16 + (2 * k) * 219 // 719
    out[:288, 2::4] = 16 + (2 * k + 1) * 219 // 719
    out[:288, 1::4] = 128
    out[:288, 3::4] = 128
    for i, (yy, cb, cr) in enumerate(fields):
        seg = out[288:, i * 240:(i + 1) * 240]
        seg[:, 0::4] = yy
        seg[:, 2::4] = yy
        seg[:, 1::4] = cb
        seg[:, 3::4] = cr
    return out


def check_golden(path):
    want = np.asarray(Image.open(path).convert("L"), dtype=np.uint8)
    got = y_waveform(make_test_card(), 0)
    differ = int((got != want).sum())
    print(("OK" if differ == 0 else "FAIL") + f" luma waveform model against {path}: {differ} pixels differ")
    return 0 if differ == 0 else 1


# ---- the device's rules ----

def snap(v):
    """Positions snap to 1/256 pixel, half to even; vertices sit half a pixel left and up."""
    return np.rint(np.float64(F(F(v) - F(0.5))) * 256.0) / 256.0


def cover(x0, x1):
    """Pixel columns whose centres lie in [x0, x1) after snapping, as a slice."""
    a, b = snap(x0), snap(x1)
    return int(math.ceil(a)), int(math.ceil(b)), a, b


def plane(c, a, b, v0, v1):
    """An attribute across columns c of a rectangle from a to b (snapped)."""
    A = (np.float64(v1) - np.float64(v0)) / (b - a)
    start = F(np.float64(v0) + A * (0.0 - a))
    return (start + (F(A) * c.astype(F))).astype(F)


def sample(tex, u, v):
    """Bilinear with 8-bit weights and clamped addressing; tex is H x W x C bytes."""
    h, w = tex.shape[:2]
    s = np.clip((u * F(w)).astype(F) - F(0.5), F(-1), F(w))
    t = np.clip((v * F(h)).astype(F) - F(0.5), F(-1), F(h))
    S = np.rint((s * F(256)).astype(F)).astype(np.int64)
    T = np.rint((t * F(256)).astype(F)).astype(np.int64)
    x0 = np.clip(S >> 8, 0, w - 1)
    x1 = np.clip((S >> 8) + 1, 0, w - 1)
    y0 = np.clip(T >> 8, 0, h - 1)
    y1 = np.clip((T >> 8) + 1, 0, h - 1)
    wx = (S & 255)[..., None]
    wy = (T & 255)[..., None]
    t64 = tex.astype(np.int64)
    top = t64[y0, x0] * (256 - wx) + t64[y0, x1] * wx
    bottom = t64[y1, x0] * (256 - wx) + t64[y1, x1] * wx
    return ((top * (256 - wy) + bottom * wy).astype(F) * F(1.0 / (255.0 * 65536.0))).astype(F)


def store(c):
    c = np.nan_to_num(c.astype(F), nan=0.0)
    return np.clip(c, 0, 1)


def to_bytes(c):
    return np.floor(store(c) * F(255) + F(0.5)).astype(np.uint8)


# ---- colour ----

def ycbcr_to_rgb():
    kr, kb = 0.299, 0.114
    L, C = 219.0 / 255.0, 224.0 / 255.0
    kg = 1 - kr - kb
    # Rows per input R, G, B; columns Y, Cb, Cr (row vectors), then inverted.
    fwd = np.array([[L * kr, -kr * C / 2 / (1 - kb), C / 2],
                    [L * kg, -kg * C / 2 / (1 - kb), -kg * C / 2 / (1 - kr)],
                    [L * kb, C / 2, -kb * C / 2 / (1 - kr)]])
    m = np.eye(4)
    m[:3, :3] = np.linalg.inv(fwd)
    return m


def hue_rotation(angle, kr=0.299, kb=0.114):
    """Turns colours about the grey axis keeping the luma (rotate grey onto z,
    shear planes of equal luma flat, rotate, undo)."""
    def rot_x(s, c):
        return np.array([[1, 0, 0, 0], [0, c, s, 0], [0, -s, c, 0], [0, 0, 0, 1]])

    def rot_y(s, c):
        return np.array([[c, 0, -s, 0], [0, 1, 0, 0], [s, 0, c, 0], [0, 0, 0, 1]])

    def rot_z(s, c):
        return np.array([[c, s, 0, 0], [-s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])

    def shear(hx, hy):
        return np.array([[1, 0, hx, 0], [0, 1, hy, 0], [0, 0, 1, 0], [0, 0, 0, 1]])

    r2, r3 = math.sqrt(2), math.sqrt(3)
    m = rot_x(1 / r2, 1 / r2) @ rot_y(-1 / r3, r2 / r3)
    l = np.array([kr, 1 - kr - kb, kb, 0]) @ m
    zx, zy = l[0] / l[2], l[1] / l[2]
    return (m @ shear(zx, zy) @ rot_z(math.sin(angle), math.cos(angle)) @ shear(-zx, -zy)
            @ rot_y(1 / r3, r2 / r3) @ rot_x(-1 / r2, 1 / r2))


def colour_matrix(e):
    gain = e["gain"] / 25.0
    sat = e["saturation"] / 25.0
    hue = -e["hue"] * math.pi / 180.0
    k = e["contrast"] / 50.0 - 1.0
    w = np.array([0.299, 0.587, 0.114])
    s = np.eye(4)
    s[:3, :3] = (1 - sat) * w[:, None] + sat * np.eye(3)
    c = np.eye(4) * (k + 1)
    c[3, :3] = 0.5 - 0.5 * (k + 1)
    c[3, 3] = 1
    g = np.diag([gain, gain, gain, 1.0])
    return (ycbcr_to_rgb() @ hue_rotation(hue) @ s @ c @ g).astype(F)


def program(r0, t0u, t0v, flags, m, zebra, alpha_scale=1.0, fill=(1, 1, 1)):
    """The effect's pixel program on sampled texels r0 (... x 4 floats)."""
    r0 = r0.astype(F).copy()
    if flags & 6:
        phase, freq, duty = F(zebra["phase"]), F(32), F(0.3)
        r3x = (t0u * freq).astype(F) + (t0v * freq).astype(F)
        r3x = (r3x + phase).astype(F)
        r3x = (r3x - np.floor(r3x)).astype(F) - duty
        bright = r0.copy()
        bright[..., 0] = (bright[..., 0] * F(2.5)).astype(F)
        dark = r0.copy()
        dark[..., 0] = (dark[..., 0] * F(0.5)).astype(F)
        stripe = (r3x >= 0)[..., None]
        r7 = np.where(stripe, r0, bright)
        r6 = np.where(stripe, r0, dark)
        out = r0
        for bit, level, direction in ((2, zebra["level1"], zebra["dir1"]), (4, zebra["level2"], zebra["dir2"])):
            if flags & bit:
                r1 = ((F(level) - r0[..., 0]) * F(direction)).astype(F)
                r8 = r6 if direction >= 0 else r7
                out = np.where((r1 >= 0)[..., None], out, r8)
        r0 = out
    if not flags & 0x800:
        x = r0[..., 0] - F(0.0625)
        y = r0[..., 1] - F(0.5)
        z = r0[..., 2] - F(0.5)
        w = r0[..., 3]
        r1 = x[..., None] * m[0]
        r1 = (y[..., None] * m[1]).astype(F) + r1
        r1 = (z[..., None] * m[2]).astype(F) + r1
        r0 = ((w[..., None] * m[3]).astype(F) + r1).astype(F)
    if flags & 32:
        r0[..., 3] = 1
    if flags & 0x400:
        r0[..., 0], r0[..., 1], r0[..., 2] = fill
    if flags & 16:
        mx = np.maximum(np.maximum(r0[..., 0], r0[..., 1]), r0[..., 2])
        with np.errstate(divide="ignore", invalid="ignore"):
            rc = (F(1) / mx).astype(F)
            for k in range(3):
                r0[..., k] = (r0[..., k] * rc).astype(F)
        r0[..., 3] = (r0[..., 3] * F(alpha_scale)).astype(F)
    return r0


# ---- drawing ----

class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = np.zeros((h, w, 3), dtype=np.uint8)

    def span(self, x0, x1, limit):
        a, b, sa, sb = cover(max(x0, 0.0), min(x1, float(limit)))
        return max(a, 0), min(b, limit), sa, sb

    def blend(self, ys, xs, rgba):
        """rgba: float colour with alpha, blended source-alpha over what is there."""
        dst = self.px[ys, xs].astype(F) * K
        a = store(rgba[..., 3:4])
        c = store(rgba[..., :3])
        out = (c * a).astype(F) + (dst * (F(1) - a)).astype(F)
        self.px[ys, xs] = to_bytes(out)

    def fill(self, rect, argb):
        x0, y0, x1, y1 = rect
        c0, c1, _, _ = self.span(x0, x1, self.w)
        r0, r1, _, _ = self.span(y0, y1, self.h)
        if c0 >= c1 or r0 >= r1:
            return
        colour = np.array([(argb >> 16) & 255, (argb >> 8) & 255, argb & 255, (argb >> 24) & 255], dtype=F) * K
        self.blend(slice(r0, r1), slice(c0, c1), np.broadcast_to(colour, (r1 - r0, c1 - c0, 4)))

    def textured(self, dest, src, tex, shade):
        """A quad from texels src of tex into dest; shade maps (texel, u, v) to rgba."""
        dest = [F(v) for v in dest]
        src = [F(v) for v in src]
        x0, y0, x1, y1 = dest
        # Cut to the window as the surface does: source edges move in proportion.
        cx = [max(x0, F(0)), max(y0, F(0)), min(x1, F(self.w)), min(y1, F(self.h))]
        s = list(src)
        if cx[0] != x0:
            s[0] = F(src[0] + (src[2] - src[0]) * (cx[0] - x0) / (x1 - x0))
        if cx[2] != x1:
            s[2] = F(src[0] + (src[2] - src[0]) * (cx[2] - x0) / (x1 - x0))
        if cx[1] != y0:
            s[1] = F(src[1] + (src[3] - src[1]) * (cx[1] - y0) / (y1 - y0))
        if cx[3] != y1:
            s[3] = F(src[1] + (src[3] - src[1]) * (cx[3] - y0) / (y1 - y0))
        th, tw = tex.shape[:2]
        su, sv = F(1) / F(tw), F(1) / F(th)
        u0, u1, v0, v1 = F(s[0] * su), F(s[2] * su), F(s[1] * sv), F(s[3] * sv)
        c0, c1, a, b = cover(cx[0], cx[2])
        r0, r1, ay, by = cover(cx[1], cx[3])
        c0, r0 = max(c0, 0), max(r0, 0)
        c1, r1 = min(c1, self.w), min(r1, self.h)
        if c0 >= c1 or r0 >= r1:
            return
        cols = np.arange(c0, c1)
        rows = np.arange(r0, r1)
        u = plane(cols, a, b, u0, u1)[None, :].repeat(len(rows), 0)
        v = plane(rows, ay, by, v0, v1)[:, None].repeat(len(cols), 1)
        texel = sample(tex, u, v)
        self.blend(slice(r0, r1), slice(c0, c1), shade(texel, u, v))


def layout(case):
    """Where the view port puts the picture: picture and source rectangles, display size."""
    W, H = F(case["window"][0]), F(case["window"][1])
    fw, fh, aspect = F(case["frame"][0]), F(case["frame"][1]), F(case["aspect"])
    zoom = case["zoom"]
    if zoom <= 0:
        pic = [F(0), F(0), W, H]
        if W / H > aspect:
            e = W - H * aspect
            pic[0], pic[2] = F(e * F(0.5)), F(W - e * F(0.5))
        else:
            e = H - W / aspect
            pic[1], pic[3] = F(e * F(0.5)), F(H - e * F(0.5))
        src = [F(0), F(0), fw, fh]
        if zoom == 0:
            m = (F(1) - F(0.9)) / F(2)
            src = [m * fw, m * fh, fw - m * fw, fh - m * fh]
        return pic, src, (pic[2] - pic[0], pic[3] - pic[1])
    z = F(zoom)
    dh = fh * z
    dw = dh * aspect
    assert dw > W and dh > H, "the test zooms beyond the window"
    # Scrolled: the window shows the displayed picture from the pan position on.
    sx, sy = fw * pan(case)[0] / dw, pan(case)[1] / z
    return [F(0), F(0), W, H], [sx, sy, sx + fw * W / dw, sy + H / z], (dw, dh)


def pan(case):
    """The scroll position of a zoomed picture, in displayed pixels."""
    p = case.get("pan", [0, 0])
    return F(p[0]), F(p[1])


def overlay(canvas, ov, pic, size, scroll=(F(0), F(0))):
    w, h = F(size[0]), F(size[1])
    px, py = pic[0] - scroll[0], pic[1] - scroll[1]
    cx, cy = px + w / 2, py + h / 2
    lw, lc = F(ov["lineWidth"]), ov["lineColour"]

    def band(c):
        return (c, c + 1) if lw == 1 else (c - lw / 2, c + lw / 2)

    def vline(x, ya, yb):
        a, b = band(F(x))
        canvas.fill((a, min(ya, yb), b, max(ya, yb)), lc)

    def hline(xa, xb, y):
        a, b = band(F(y))
        canvas.fill((min(xa, xb), a, max(xa, xb), b), lc)

    flags = ov["flags"]
    if flags & 4:
        d = w / h
        ma = F(ov["maskAspect"])
        if ma >= d:
            b = (h - w / ma) / 2
            canvas.fill((pic[0], py, pic[2], py + b), ov["maskColour"])
            canvas.fill((pic[0], py + h - b, pic[2], py + h), ov["maskColour"])
        else:
            b = (w - h * ma) / 2
            canvas.fill((px, pic[1], px + b, pic[3]), ov["maskColour"])
            canvas.fill((px + w - b, pic[1], px + w, pic[3]), ov["maskColour"])
    a = F(ov["thirdsOffset"])
    if flags & 1:
        for x in (cx - a * w + 1, cx + a * w - 1):
            vline(x, pic[1], pic[1] + h)
        for y in (cy - a * h + 1, cy + a * h - 1):
            hline(pic[0], pic[0] + w, y)
    if flags & 8:
        s = F(ov["safeAreaHalf"])
        vline(cx - s * w + 1, cy - s * h, cy + s * h)
        vline(cx + s * w - 1, cy - s * h, cy + s * h)
        hline(cx - s * w, cx + s * w, cy - s * h + 1)
        hline(cx - s * w, cx + s * w, cy + s * h - 1)
        vline(cx - 1, cy - F(0.04) * h, cy + F(0.04) * h)
        hline(cx - F(0.04) * w, cx + F(0.04) * w, cy - 1)
    if flags & 16:
        fr = [F(v) for v in ov["frameRect"]]
        X1, X2 = px + fr[0] * w, px + fr[2] * w
        Y1, Y2 = py + fr[1] * h, py + fr[3] * h
        Xc, Yc = X1 + (X2 - X1) / 2, Y1 + (Y2 - Y1) / 2
        t, u = F(0.04) * w, F(0.04) * h
        vline(X1, Y1, Y1 + u), hline(X1, X1 + t, Y1)
        vline(X2, Y1, Y1 + u), hline(X2, X2 - t, Y1)
        vline(X1, Y2, Y2 - u), hline(X1, X1 + t, Y2)
        vline(X2, Y2, Y2 - u), hline(X2, X2 - t, Y2)
        vline(X1, Yc - u / 2, Yc + u / 2), hline(X1, X1 + u / 4, Yc)
        vline(X2, Yc - u / 2, Yc + u / 2), hline(X2, X2 - u / 4, Yc)
        hline(Xc - t / 2, Xc + t / 2, Y1), vline(Xc, Y1, Y1 + u / 4)
        hline(Xc - t / 2, Xc + t / 2, Y2), vline(Xc, Y2, Y2 - u / 4)
        hline(Xc - t / 2, Xc - t / 4, Yc), hline(Xc + t / 2, Xc + t / 4, Yc)
        vline(Xc, Yc - u / 2, Yc - u / 4), vline(Xc, Yc + u / 2, Yc + u / 4)
        hline(Xc - t / 4, Xc + t / 4, Yc - u / 4), hline(Xc - t / 4, Xc + t / 4, Yc + u / 4)
        vline(Xc - t / 4, Yc - u / 4, Yc + u / 4), vline(Xc + t / 4, Yc - u / 4, Yc + u / 4)
    if flags & 32:
        vline(px + F(ov["verticalLine"]) * w, py, py + h)
    if flags & 64:
        hline(px, px + w, py + F(ov["horizontalLine"]) * h)


def ya14(yuy2):
    """The texels a YUY2 frame is uploaded as: luma, Cb, Cr, 255 per pixel."""
    h, w2 = yuy2.shape
    w = w2 // 2
    t = np.empty((h, w, 4), dtype=np.uint8)
    t[:, :, 0] = yuy2[:, 0::2]
    t[:, 0::2, 1] = yuy2[:, 1::4]
    t[:, 1::2, 1] = yuy2[:, 1::4]
    t[:, 0::2, 2] = yuy2[:, 3::4]
    t[:, 1::2, 2] = yuy2[:, 3::4]
    t[:, :, 3] = 255
    return t


def model_video(case):
    fw, fh = case["frame"]
    yuy2 = np.fromfile(case["frameFile"], dtype=np.uint8).reshape(fh, fw * 2)
    tex = ya14(yuy2)
    canvas = Canvas(*case["window"])
    pic, src, size = layout(case)
    e = case["effect"]
    m = colour_matrix(e)
    canvas.textured(pic, src, tex, lambda texel, u, v: program(texel, u, v, e["flags"], m, case["zebra"]))
    overlay(canvas, case["overlay"], pic, size, pan(case))
    return canvas.px


def model_scope(case):
    """Graticule stretched over the picture, then the trace in the fill colour."""
    canvas = Canvas(*case["window"])
    grat = np.asarray(Image.open(case["graticuleFile"]).convert("RGBA"), dtype=np.uint8)
    pic = [F(v) for v in case["pictureRect"]]
    opacity = F(case["opacity"]) * K
    gh, gw = grat.shape[:2]

    def graticule(texel, u, v):
        out = texel.copy()
        out[..., 3] = (texel[..., 3] * opacity).astype(F)
        return out

    canvas.textured(pic, [0, 0, gw, gh], grat, graticule)
    if "traceFrame" in case:
        fw, fh = case["frame"]
        yuy2 = np.fromfile(case["traceFrame"], dtype=np.uint8).reshape(fh, fw * 2)
        trace = y_waveform(yuy2, case["gain"])
    else:
        trace = np.fromfile(case["traceFile"], dtype=np.uint8).reshape(256, 256)
    # A8 texels sample as (0, 0, 0, a).
    tex = np.zeros((256, 256, 4), dtype=np.uint8)
    tex[..., 3] = trace
    e = case["effect"]
    m = colour_matrix(e)
    canvas.textured(case["traceRect"], [0, 0, 256, 256], tex,
                    lambda texel, u, v: program(texel, u, v, e["flags"], m, None, e["alphaScale"], e["fill"]))
    return canvas.px


def check(spec_path):
    cases = json.load(open(spec_path))
    failed = 0
    for case in cases:
        want = model_scope(case) if case.get("kind") == "scope" else model_video(case)
        got = np.asarray(Image.open(case["screenshot"]).convert("RGB"), dtype=np.uint8)
        if got.shape != want.shape:
            print(f"FAIL {case['name']}: screenshot {got.shape}, model {want.shape}")
            failed += 1
            continue
        diff = np.abs(got.astype(np.int32) - want.astype(np.int32)).max(axis=2)
        bad = diff > 2
        share = bad.mean()
        if share > 0.001:
            ys, xs = np.nonzero(bad)
            first = ", ".join(f"({x},{y}) got {tuple(got[y, x])} want {tuple(want[y, x])}"
                              for y, x in list(zip(ys, xs))[:6])
            print(f"FAIL {case['name']}: {share * 100:.3f} % of pixels beyond 2 levels; {first}")
            Image.fromarray(want).save(case["screenshot"].replace(".png", "-model.png"))
            failed += 1
        else:
            print(f"OK {case['name']} ({share * 100:.4f} % beyond 2 levels, max {diff.max()})")
    return 1 if failed else 0


def main(argv):
    if argv[1] == "frame":
        make_frame(int(argv[2]), int(argv[3])).tofile(argv[4])
    elif argv[1] == "bars":
        make_bars().tofile(argv[2])
    elif argv[1] == "graticule":
        Image.fromarray(make_graticule(int(argv[2]), int(argv[3])), "RGBA").save(argv[4])
    elif argv[1] == "check":
        return check(argv[2])
    elif argv[1] == "ygolden":
        return check_golden(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
