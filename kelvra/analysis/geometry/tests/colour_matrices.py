#!/usr/bin/env python3
"""numpy float32 colour matrices for the geometry tests.

Reads lines "name w0 w2 p1 p2" and prints, per line, the 16 floats of the
matrix the display's colour operations should give, built from their
definitions with float32 arithmetic (matrices act on row vectors: v' = v M).
"""
import sys

import numpy as np

F = np.float32


def rot(axis, s, c):
    m = np.eye(4, dtype=F)
    s, c = F(s), F(c)
    if axis == "x":
        m[1, 1], m[1, 2], m[2, 1], m[2, 2] = c, s, -s, c
    elif axis == "y":
        m[0, 0], m[0, 2], m[2, 0], m[2, 2] = c, -s, s, c
    else:
        m[0, 0], m[0, 1], m[1, 0], m[1, 1] = c, s, -s, c
    return m


def shear_z(hx, hy):
    m = np.eye(4, dtype=F)
    m[0, 2], m[1, 2] = hx, hy
    return m


def saturation(s, w0, w2):
    w = np.array([w0, 1 - w0 - w2, w2], dtype=F)
    m = np.eye(4, dtype=F)
    m[:3, :3] = np.outer(w, np.ones(3, F)) * (F(1) - F(s)) + np.eye(3, dtype=F) * F(s)
    return m


def contrast(k):
    s = F(k) + F(1)
    o = F(0.5) - F(0.5) * s
    m = np.diag([s, s, s, F(1)]).astype(F)
    m[3, :3] = o
    return m


def ycbcr(invert, w0, w2, full):
    L = F(1) if full else F(219) / F(255)
    C = F(1) if full else F(224) / F(255)
    w0, w2 = F(w0), F(w2)
    w1 = F(1) - w0 - w2
    # Y = L (w . c); Cb = C/2 (c2 - Y/L) / (1 - w2); Cr = C/2 (c0 - Y/L) / (1 - w0)
    q = np.zeros((3, 3), F)
    w = [w0, w1, w2]
    for i in range(3):
        q[i, 0] = L * w[i]
        q[i, 1] = C / F(2) * ((F(1) if i == 2 else F(0)) - w[i]) / (F(1) - w2)
        q[i, 2] = C / F(2) * ((F(1) if i == 0 else F(0)) - w[i]) / (F(1) - w0)
    if invert:
        q = np.linalg.inv(q.astype(np.float64)).astype(F)
    m = np.eye(4, dtype=F)
    m[:3, :3] = q
    return m


def hue(angle, w0, w2):
    r2, r3 = np.sqrt(2.0), np.sqrt(3.0)
    m = rot("x", 1 / r2, 1 / r2) @ rot("y", -1 / r3, r2 / r3)
    lum = np.array([w0, 1 - w0 - w2, w2, 0], dtype=F) @ m
    zsx, zsy = lum[0] / lum[2], lum[1] / lum[2]
    m = m @ shear_z(zsx, zsy)
    m = m @ rot("z", np.sin(np.float64(F(angle))), np.cos(np.float64(F(angle))))
    m = m @ shear_z(-zsx, -zsy)
    m = m @ rot("y", 1 / r3, r2 / r3)
    return m @ rot("x", -1 / r2, 1 / r2)


def build(name, w0, w2, p1, p2):
    w0, w2 = F(w0), F(w2)
    if name == "saturation":
        return saturation(p1, w0, w2)
    if name == "contrast":
        return contrast(p1)
    if name == "ycbcr":
        return ycbcr(p1 != 0, w0, w2, p2 != 0)
    if name == "hue":
        return hue(p1, w0, w2)
    if name == "video":
        # What a video window loads: YCbCr to colour, hue, saturation, contrast, gain.
        m = ycbcr(True, w0, w2, False) @ hue(p1, w0, w2) @ saturation(p2, w0, w2) @ contrast(F(0.2))
        return m @ np.diag([F(1.1), F(1.1), F(1.1), F(1)]).astype(F)
    raise ValueError(name)


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    m = build(parts[0], *[float(x) for x in parts[1:]])
    print(" ".join("%.9g" % x for x in m.astype(F).flatten()))
