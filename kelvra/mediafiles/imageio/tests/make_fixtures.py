#!/usr/bin/python3
"""Makes the still-image fixtures of the codec tests with outside tools
(ImageMagick, PIL, ffmpeg, netpbm, libtiff and libjpeg tools) and writes, for
each, the pixels PIL (or djpeg) reads as top-down RGBA bytes.

usage: make_fixtures.py GROUP OUTDIR

The manifest OUTDIR/manifest.txt has one line per fixture:
    name file reference width height tolerance note...
"""
import os
import struct
import subprocess
import sys
import zlib

import numpy as np
from PIL import Image

group, out = sys.argv[1], sys.argv[2]
manifest = []


def run(*args):
    subprocess.run(args, check=True, cwd=out, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def picture(w, h, alpha=False, seed=1):
    """A gradient with noise, so every filter and run kind shows up."""
    rng = np.random.default_rng(seed)
    x = np.arange(w)[None, :].repeat(h, 0)
    y = np.arange(h)[:, None].repeat(w, 1)
    r = (x * 255 // max(1, w - 1)).astype(np.uint8)
    g = (y * 255 // max(1, h - 1)).astype(np.uint8)
    b = rng.integers(0, 256, (h, w), dtype=np.uint8)
    b[: h // 2, : w // 2] = 77  # a flat area for runs
    planes = [r, g, b]
    if alpha:
        planes.append(((x + y) * 7 % 256).astype(np.uint8))
    return np.dstack(planes)


def grey(w, h, seed=2):
    return picture(w, h, seed=seed)[..., 0] // 2 + picture(w, h, seed=seed)[..., 2] // 2


def rgba_of(im):
    """What PIL reads, as RGBA bytes; 16-bit grey by its high byte."""
    im.load()
    if im.mode in ("I", "I;16", "I;16B", "I;16L"):
        g = (np.array(im).astype(np.uint32) >> 8).astype(np.uint8)
        return np.dstack([g, g, g, np.full_like(g, 255)])
    return np.array(im.convert("RGBA"))


def add(name, path, rgba, tolerance=0, note=""):
    ref = "-"
    if rgba is not None:
        ref = name + ".rgba"
        with open(os.path.join(out, ref), "wb") as f:
            f.write(np.ascontiguousarray(rgba, dtype=np.uint8).tobytes())
        h, w = rgba.shape[:2]
    else:
        w = h = 0
    manifest.append(f"{name} {path} {ref} {w} {h} {tolerance} {note}")


def png_ihdr(path):
    data = open(os.path.join(out, path), "rb").read()
    w, h, depth, ct, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    chunks = []
    pos = 8
    while pos + 8 <= len(data):
        n, kind = struct.unpack(">I4s", data[pos : pos + 8])
        chunks.append(kind.decode("latin-1"))
        pos += 12 + n
    return ct, depth, interlace, chunks


def make_png():
    w, h = 37, 23
    Image.fromarray(picture(w, h)).save(os.path.join(out, "src_rgb.png"))
    Image.fromarray(picture(w, h, alpha=True)).save(os.path.join(out, "src_rgba.png"))
    Image.fromarray(grey(w, h)).save(os.path.join(out, "src_grey.png"))
    la = np.dstack([grey(w, h), picture(w, h, alpha=True)[..., 3]])
    Image.fromarray(la, "LA").save(os.path.join(out, "src_la.png"))
    for d in (1, 2, 4):
        levels = (grey(w, h) >> (8 - d)) * (255 // ((1 << d) - 1))
        Image.fromarray(levels.astype(np.uint8)).save(os.path.join(out, f"src_grey{d}.png"))
        Image.fromarray(picture(w, h)).quantize(1 << d).convert("RGB").save(os.path.join(out, f"src_pal{d}.png"))
    # Every colour type and depth, plain and interlaced, by ImageMagick.
    variants = [
        (0, 1, "src_grey1.png"), (0, 2, "src_grey2.png"), (0, 4, "src_grey4.png"), (0, 8, "src_grey.png"),
        (0, 16, "src_grey.png"), (2, 8, "src_rgb.png"), (2, 16, "src_rgb.png"), (3, 1, "src_pal1.png"),
        (3, 2, "src_pal2.png"), (3, 4, "src_pal4.png"), (3, 8, "src_rgb.png"), (4, 8, "src_la.png"),
        (4, 16, "src_la.png"), (6, 8, "src_rgba.png"), (6, 16, "src_rgba.png"),
    ]
    for ct, depth, src in variants:
        for interlace in (0, 1):
            name = f"png_ct{ct}_d{depth}_i{interlace}"
            path = name + ".png"
            colours = ["-colors", "256"] if (ct, depth) == (3, 8) else []
            # ImageMagick refuses some pairs of settings that it reaches from one of them alone.
            for defines in ([f"png:color-type={ct}", f"png:bit-depth={depth}"], [f"png:bit-depth={depth}"],
                            [f"png:color-type={ct}"]):
                args = [a for d in defines for a in ("-define", d)]
                run("convert", src, *colours, "-define",
                    "png:exclude-chunk=gAMA,cHRM,bKGD,tEXt,zTXt,tIME,sRGB,pHYs,vpAg", *args,
                    "-interlace", "PNG" if interlace else "none", path)
                got = png_ihdr(path)
                if got[:3] == (ct, depth, interlace):
                    break
            if got[:3] != (ct, depth, interlace):
                raise SystemExit(f"{path}: ImageMagick wrote {got}, wanted {(ct, depth, interlace)}")
            add(name, path, rgba_of(Image.open(os.path.join(out, path))), note=f"colour type {ct} depth {depth}")
    # Colour keys and palette transparency, written by PIL.
    g2 = (grey(w, h) >> 6).astype(np.uint8)  # levels 0..3
    Image.fromarray(g2 * 85).save(os.path.join(out, "png_key_grey8.png"), transparency=170)
    Image.fromarray(picture(w, h)).save(os.path.join(out, "png_key_rgb.png"), transparency=(77, 77, 77))
    pal = Image.fromarray(picture(w, h)).quantize(16)
    pal.save(os.path.join(out, "png_trns_palette.png"), transparency=bytes(range(0, 256, 16)))
    for name in ("png_key_grey8", "png_key_rgb", "png_trns_palette"):
        im = Image.open(os.path.join(out, name + ".png"))
        rgba = rgba_of(im)
        if im.mode in ("L", "RGB"):
            rgba[rgba[..., 3] == 0] = 0  # a keyed pixel is transparent black
        add(name, name + ".png", rgba, note="tRNS")
    # A 2-bit grey file keyed on level 2, by hand (PIL writes no 2-bit keys):
    # every pixel of level 2 (0xAA) turns transparent black.
    raw = b"".join(b"\0" + bytes(int("".join(f"{v:02b}" for v in row[i:i + 4]).ljust(8, "0"), 2)
                                  for i in range(0, w, 4)) for row in g2)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 2, 0, 0, 0, 0)) +
            chunk(b"tRNS", struct.pack(">H", 2)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    open(os.path.join(out, "png_key_grey2.png"), "wb").write(data)
    v = g2 * 85
    rgba = np.dstack([v, v, v, np.full_like(v, 255)])
    rgba[g2 == 2] = 0
    add("png_key_grey2", "png_key_grey2.png", rgba, note="tRNS key of a 2-bit grey")
    # ImageMagick's usual gAMA 0.45455: the reader applies the gamma table.
    run("convert", "src_rgb.png", "-define", "png:color-type=2", "png_gamma.png")
    assert "gAMA" in png_ihdr("png_gamma.png")[3]
    rgba = rgba_of(Image.open(os.path.join(out, "png_gamma.png")))
    table = np.array([int((i / 256.0) ** (1.0 / (45455 / 100000.0 * 2.2)) * 255) for i in range(256)], np.uint8)
    rgba[..., :3] = table[rgba[..., :3]]
    add("png_gamma", "png_gamma.png", rgba, note="gAMA 0.45455")
    # Sizes at the reader's limit.
    Image.fromarray(picture(2879, 1)).save(os.path.join(out, "png_2879.png"))
    add("png_2879", "png_2879.png", rgba_of(Image.open(os.path.join(out, "png_2879.png"))), note="widest accepted")
    Image.fromarray(picture(2880, 1)).save(os.path.join(out, "png_2880.png"))
    add("png_2880", "png_2880.png", None, note="too wide")
    # Files of ffmpeg.
    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x40", "-frames:v", "1", "-pix_fmt", "rgb24",
        "png_ffmpeg_rgb.png")
    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x40", "-frames:v", "1", "-pix_fmt",
        "rgba64be", "png_ffmpeg_rgba64.png")
    for name in ("png_ffmpeg_rgb", "png_ffmpeg_rgba64"):
        add(name, name + ".png", rgba_of(Image.open(os.path.join(out, name + ".png"))), note="ffmpeg")


makers = {"png": make_png}
makers[group]()
with open(os.path.join(out, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
