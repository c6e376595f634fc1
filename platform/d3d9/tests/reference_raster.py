#!/usr/bin/env python3
"""Reference rasteriser for the processor Direct3D 9 device's tests.

Reads scenario files written by the C++ tests (JSON: the draw's states,
vertices, texture, pixel program and the picture the device drew), draws the
same with numpy, pixel by pixel over the whole bounding box, following the
numeric rules of platform/d3d9/README.md, and reports for each scenario
"OK name" or "FAIL name" with the first differing pixels.

It shares no code with the device: coverage is decided by evaluating the
edge functions at every pixel centre, and pixel programs are interpreted
from their tokens here.
"""
import json
import struct
import sys

import numpy as np

F = np.float32
K = F(1.0) / F(255.0)

D3DFVF_XYZRHW = 0x004
D3DFVF_DIFFUSE = 0x040


def f32(x):
    return np.asarray(x, dtype=np.float32)


# ---- vertices ----

def read_vertices(sc):
    words = np.array(sc["words"], dtype=np.uint32)
    stride = sc["stride"] // 4
    fvf = sc["fvf"]
    sets = (fvf >> 8) & 0xF
    assert fvf & 0x400E == D3DFVF_XYZRHW
    off = 4
    diffuse_at = None
    if fvf & D3DFVF_DIFFUSE:
        diffuse_at = off
        off += 1
    tex_at = off
    verts = []
    for i in range(len(words) // stride):
        w = words[i * stride:(i + 1) * stride]
        fl = w.view(np.float32)
        v = {"x": float(fl[0]), "y": float(fl[1]),
             "diffuse": int(w[diffuse_at]) if diffuse_at is not None else 0xFFFFFFFF,
             "tex": [(float(fl[tex_at + 2 * s]), float(fl[tex_at + 2 * s + 1])) for s in range(sets)]}
        v["tex"] += [(0.0, 0.0)] * (8 - sets)
        verts.append(v)
    return verts


def attribute(v, index, comp):
    """An attribute as float32: texture coordinates, or a diffuse channel / 255."""
    if index < 8:
        return F(v["tex"][index][comp])
    shift = (16, 8, 0, 24)[comp]
    return F((v["diffuse"] >> shift) & 0xFF) * K


ALL_ATTRIBUTES = [(i, c) for i in range(8) for c in range(2)] + [(8, c) for c in range(4)]


def snap(x):
    return int(np.rint(np.float64(F(x)) * 256.0))


# ---- primitives: coverage masks and attribute planes ----

def triangle(vs, clip):
    """Coverage (bool array over the clip box) and plane function of a triangle."""
    x0c, y0c, x1c, y1c = clip
    s = [(snap(v["x"]), snap(v["y"])) for v in vs]
    area = (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[1][1] - s[0][1]) * (s[2][0] - s[0][0])
    if area == 0:
        return None
    order = [0, 1, 2] if area > 0 else [0, 2, 1]
    jj, ii = np.mgrid[y0c:y1c, x0c:x1c].astype(np.int64)
    inside = np.ones(ii.shape, dtype=bool)
    for e in range(3):
        px, py = s[order[e]]
        qx, qy = s[order[(e + 1) % 3]]
        dx, dy = qx - px, qy - py
        E = dx * (256 * jj - py) - dy * (256 * ii - px)
        top_left = dy < 0 or (dy == 0 and dx > 0)
        inside &= (E > 0) | ((E == 0) & top_left)
    x0, y0 = s[0][0] / 256.0, s[0][1] / 256.0
    ex1, ey1 = s[1][0] / 256.0 - x0, s[1][1] / 256.0 - y0
    ex2, ey2 = s[2][0] / 256.0 - x0, s[2][1] / 256.0 - y0
    det = ex1 * ey2 - ex2 * ey1

    def plane(index, comp):
        a0 = float(attribute(vs[0], index, comp))
        d1 = float(attribute(vs[1], index, comp)) - a0
        d2 = float(attribute(vs[2], index, comp)) - a0
        A = (d1 * ey2 - d2 * ey1) / det
        B = (d2 * ex1 - d1 * ex2) / det
        return a0 + A * (0.0 - x0), B, y0, F(A)
    return inside, plane


def rectangle(vs6, clip):
    """The merged rectangle of two triangles, or None when they do not make one."""
    s = [(snap(v["x"]), snap(v["y"])) for v in vs6]
    xs = sorted(set(p[0] for p in s))
    ys = sorted(set(p[1] for p in s))
    if len(xs) != 2 or len(ys) != 2:
        return None
    corner = [(1 if p[0] == xs[1] else 0) | (2 if p[1] == ys[1] else 0) for p in s]
    seen = [set(corner[0:3]), set(corner[3:6])]
    if len(seen[0]) != 3 or len(seen[1]) != 3 or (seen[0] | seen[1]) != {0, 1, 2, 3}:
        return None
    if seen[0] & seen[1] not in ({0, 3}, {1, 2}):
        return None
    at = {}
    for k, c in enumerate(corner):
        v = vs6[k]
        key = (v["diffuse"], tuple(struct.pack("<2f", *t) for t in v["tex"]))
        if c in at and at[c][0] != key:
            return None
        at.setdefault(c, (key, v))
    at = {c: kv[1] for c, kv in at.items()}
    for index, comp in ALL_ATTRIBUTES:
        tl, tr = attribute(at[0], index, comp), attribute(at[1], index, comp)
        bl, br = attribute(at[2], index, comp), attribute(at[3], index, comp)
        if not (F(br - bl) == F(tr - tl)):
            return None
    x0c, y0c, x1c, y1c = clip
    jj, ii = np.mgrid[y0c:y1c, x0c:x1c].astype(np.int64)
    inside = (256 * ii >= xs[0]) & (256 * ii < xs[1]) & (256 * jj >= ys[0]) & (256 * jj < ys[1])
    left, right, top, bottom = xs[0] / 256.0, xs[1] / 256.0, ys[0] / 256.0, ys[1] / 256.0

    def plane(index, comp):
        tl = float(attribute(at[0], index, comp))
        tr = float(attribute(at[1], index, comp))
        bl = float(attribute(at[2], index, comp))
        A = (tr - tl) / (right - left)
        B = (bl - tl) / (bottom - top)
        return tl + A * (0.0 - left), B, top, F(A)
    return inside, plane


def evaluate(plane_args, ii, jj):
    base, B, y0, step = plane_args
    starts = np.array([F(base + B * (float(j) - y0)) for j in jj], dtype=np.float32)
    return starts + step * ii.astype(np.float32)


# ---- sampling ----

def sample(tex, u, v):
    n = u.shape[0]
    if tex is None:
        return [np.zeros(n, F), np.zeros(n, F), np.zeros(n, F), np.ones(n, F)]
    w, h, kind = tex["width"], tex["height"], tex["kind"]
    data = tex["data"]
    wf, hf = F(w), F(h)
    s = u * wf - F(0.5)
    q = v * hf - F(0.5)
    s = np.where(s > F(-1), s, F(-1)).astype(F)
    s = np.where(s < wf, s, wf).astype(F)
    q = np.where(q > F(-1), q, F(-1)).astype(F)
    q = np.where(q < hf, q, hf).astype(F)
    # Positions in 1/256 texel (rounded half to even): whole texel and weight.
    S = np.rint((s * F(256)).astype(F)).astype(np.int64)
    Q = np.rint((q * F(256)).astype(F)).astype(np.int64)
    wx, wy = S & 255, Q & 255
    x0 = np.clip(S >> 8, 0, w - 1)
    x1 = np.clip((S >> 8) + 1, 0, w - 1)
    y0 = np.clip(Q >> 8, 0, h - 1)
    y1 = np.clip((Q >> 8) + 1, 0, h - 1)

    def channel(c):
        # Exact integer sums (below 2^24), then one float scaling.
        top = data[y0, x0, c].astype(np.int64) * (256 - wx) + data[y0, x1, c].astype(np.int64) * wx
        bottom = data[y1, x0, c].astype(np.int64) * (256 - wx) + data[y1, x1, c].astype(np.int64) * wx
        val = top * (256 - wy) + bottom * wy
        return (val.astype(F) * (F(1) / (F(255) * F(65536)))).astype(F)
    if kind == 3:
        return [np.zeros(n, F), np.zeros(n, F), np.zeros(n, F), channel(0)]
    alpha = np.ones(n, F) if kind == 2 else channel(3)
    return [channel(2), channel(1), channel(0), alpha]


# ---- pixel programs ----

def run_program(tokens, constants, inputs, textures):
    """Interprets ps_2_0 tokens over arrays of pixels; returns r, g, b, a."""
    n = inputs["n"]
    zero = np.zeros(n, F)
    regs = {}
    consts = {r: [F(constants[4 * r + c]) for c in range(4)] for r in range(32)}

    def reg_type(t):
        return ((t >> 28) & 7) | ((t >> 8) & 0x18)

    def read(t):
        typ, num = reg_type(t), t & 0x7FF
        swz = (t >> 16) & 0xFF
        neg = ((t >> 24) & 0xF) == 1
        if typ == 0:
            src = regs.get(("r", num), [zero] * 4)
        elif typ == 2:
            src = [np.full(n, x, F) for x in consts[num]]
        elif typ == 3:
            u, v = inputs["tex"][num]
            src = [u, v, zero, np.ones(n, F)]
        elif typ == 1:
            src = inputs["diffuse"] if num == 0 else [zero] * 4
        else:
            raise ValueError("source type %d" % typ)
        out = [src[(swz >> (2 * k)) & 3] for k in range(4)]
        return [(-x).astype(F) if neg else x for x in out]

    def write(t, values):
        typ, num = reg_type(t), t & 0x7FF
        mask = (t >> 16) & 0xF
        key = ("r", num) if typ == 0 else ("o", num)
        cur = list(regs.get(key, [zero] * 4))
        for k in range(4):
            if mask & (1 << k):
                cur[k] = values[k].astype(F)
        regs[key] = cur

    assert tokens[0] == 0xFFFF0200
    pos = 1
    with np.errstate(all="ignore"):
        while True:
            t = tokens[pos]
            op = t & 0xFFFF
            if op == 0xFFFF:
                break
            length = (t >> 24) & 0xF
            p = tokens[pos + 1:pos + 1 + length]
            pos += 1 + length
            if op == 81:  # def
                consts[p[0] & 0x7FF] = [F(struct.unpack("<f", struct.pack("<I", x))[0]) for x in p[1:5]]
            elif op == 31:  # dcl
                pass
            elif op == 66:  # texld
                c = read(p[1])
                write(p[0], sample(textures.get(p[2] & 0x7FF), c[0], c[1]))
            else:
                srcs = [read(x) for x in p[1:]]
                a = srcs[0]
                if op == 1:
                    r = a
                elif op == 2:
                    r = [a[k] + srcs[1][k] for k in range(4)]
                elif op == 5:
                    r = [a[k] * srcs[1][k] for k in range(4)]
                elif op == 4:
                    r = [(a[k] * srcs[1][k]).astype(F) + srcs[2][k] for k in range(4)]
                elif op == 19:
                    r = [a[k] - np.floor(a[k]) for k in range(4)]
                elif op == 88:
                    r = [np.where(a[k] >= 0, srcs[1][k], srcs[2][k]) for k in range(4)]
                elif op == 11:
                    r = [np.where(a[k] >= srcs[1][k], a[k], srcs[1][k]) for k in range(4)]
                elif op == 6:
                    r = [F(1.0) / a[0]] * 4
                else:
                    raise ValueError("opcode %d" % op)
                write(p[0], r)
    return regs.get(("o", 0), [zero] * 4)


def fixed_function(st, inputs, textures):
    n = inputs["n"]
    d = inputs["diffuse"]
    texcoord = inputs["tex"][st["texcoordIndex"] & 7]
    t = sample(textures.get(0), texcoord[0], texcoord[1])
    factor = [F((st["textureFactor"] >> s) & 0xFF) * K for s in (16, 8, 0, 24)]

    def arg(a, k):
        a &= 0xF
        if a == 2:
            return t[k]
        if a == 3:
            return np.full(n, factor[k], F)
        return d[k]
    if st["colorOp"] == 1:
        return list(d)
    out = []
    for k in range(3):
        a1, a2 = arg(st["colorArg1"], k), arg(st["colorArg2"], k)
        op = st["colorOp"]
        if op == 2:
            out.append(a1)
        elif op == 3:
            out.append(a2)
        elif op == 4:
            out.append((a1 * a2).astype(F))
        elif op == 13:
            inverse = (t[3] * F(-1) + F(1)).astype(F)
            out.append(((a1 * t[3]).astype(F) + (a2 * inverse).astype(F)).astype(F))
        else:
            out.append(d[k])
    op = st["alphaOp"]
    if op == 2:
        out.append(arg(st["alphaArg1"], 3))
    elif op == 3:
        out.append(arg(st["alphaArg2"], 3))
    elif op == 4:
        out.append((arg(st["alphaArg1"], 3) * arg(st["alphaArg2"], 3)).astype(F))
    else:
        out.append(d[3])
    return out


# ---- output ----

def to_byte(v):
    v = np.where(v > 0, v, F(0)).astype(F)
    v = np.where(v < 1, v, F(1)).astype(F)
    return (v * F(255) + F(0.5)).astype(F).astype(np.int64)


def factor_of(code, alpha):
    if code == 1:
        return np.zeros_like(alpha)
    if code == 2:
        return np.ones_like(alpha)
    if code == 5:
        return alpha
    if code == 6:
        return (F(1) - alpha).astype(F)
    raise ValueError(code)


def clamp01(v):
    v = np.where(v > 0, v, F(0)).astype(F)
    return np.where(v < 1, v, F(1)).astype(F)


def draw(sc):
    w, h = sc["width"], sc["height"]
    img = np.zeros((h, w, 4), dtype=np.int64)
    c = sc["clear"]
    img[:, :] = [c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 255]
    clip = (0, 0, w, h)
    verts = read_vertices(sc)
    textures = {}
    if sc.get("texture"):
        tx = sc["texture"]
        kind = {21: 1, 22: 2, 28: 3}[tx["format"]]
        bpp = 1 if kind == 3 else 4
        data = np.array(tx["bytes"], dtype=np.uint8).reshape(tx["height"], tx["width"], bpp)
        textures[0] = {"width": tx["width"], "height": tx["height"], "kind": kind, "data": data}
    constants = sc.get("constants", []) + [0.0] * (128 - len(sc.get("constants", [])))
    prims = []
    t = 0
    count = len(verts) // 3
    while t < count:
        if sc["cull"] == 0 and t + 1 < count:
            r = rectangle(verts[3 * t:3 * t + 6], clip)
            if r is not None:
                prims.append(r)
                t += 2
                continue
        r = triangle(verts[3 * t:3 * t + 3], clip)
        t += 1
        if r is not None:
            prims.append(r)
    for inside, plane in prims:
        jj, ii = np.nonzero(inside)
        if len(jj) == 0:
            continue
        n = len(jj)

        def interp(index, comp):
            return evaluate(plane(index, comp), ii, jj)
        inputs = {"n": n,
                  "tex": [(interp(s, 0), interp(s, 1)) for s in range(8)],
                  "diffuse": [interp(8, k) for k in range(4)]}
        if sc.get("tokens"):
            rgba = run_program(sc["tokens"], constants, inputs, textures)
        else:
            rgba = fixed_function(sc["stage"], inputs, textures)
        col = [clamp01(x) for x in (rgba[2], rgba[1], rgba[0], rgba[3])]  # b, g, r, a
        if sc["blend"]:
            alpha = col[3]
            sf, df = factor_of(sc["srcBlend"], alpha), factor_of(sc["dstBlend"], alpha)
            dst = img[jj, ii]
            col = [clamp01((col[k] * sf).astype(F) + (dst[:, k].astype(F) * K * df).astype(F)) for k in range(4)]
        for k in range(3):
            img[jj, ii, k] = to_byte(col[k])
    return img


def main():
    status = 0
    for path in sys.argv[1:]:
        with open(path) as f:
            sc = json.load(f)
        expected = draw(sc)
        got = np.array(sc["output"], dtype=np.int64).reshape(sc["height"], sc["width"], 4)
        diff = np.argwhere(np.any(got[:, :, :3] != expected[:, :, :3], axis=2))
        if len(diff) == 0:
            print("OK", sc["name"])
            continue
        status = 1
        print("FAIL", sc["name"], "%d pixels differ" % len(diff))
        for j, i in diff[:6]:
            print("  (%d,%d) device %s reference %s" % (i, j, got[j, i, :3].tolist(), expected[j, i, :3].tolist()))
    return status


if __name__ == "__main__":
    sys.exit(main())
