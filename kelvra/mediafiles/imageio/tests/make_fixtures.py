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


def bmp_header(path):
    d = open(os.path.join(out, path), "rb").read()
    return struct.unpack("<IiiHHI", d[14:34])


def rle_encode(rows, four):
    """The published RLE8 / RLE4 forms: runs of equal pixels, absolute runs
    padded to even bytes, an end-of-line record per line, an end-of-picture
    record (rows bottom line first, as stored)."""
    data = bytearray()
    for row in rows:
        x, n = 0, len(row)
        while x < n:
            run = 1
            if four:
                while x + run < n and run < 255 and row[x + run] == row[x + (run % 2)]:
                    run += 1
            else:
                while x + run < n and run < 255 and row[x + run] == row[x]:
                    run += 1
            if run >= 3 or n - x < 3:
                value = (row[x] << 4 | row[x + 1 if x + 1 < n and run > 1 else x]) if four else row[x]
                data += bytes([run, value])
                x += run
                continue
            end = x
            while end < n and end - x < 255 and not (end + 2 < n and row[end] == row[end + 1] == row[end + 2]):
                end += 1
            count = end - x
            if count < 3:
                data += bytes([1, (row[x] << 4) if four else row[x]])
                x += 1
                continue
            pixels = row[x:end]
            if four:
                packed = bytes((pixels[i] << 4) | (pixels[i + 1] if i + 1 < count else 0) for i in range(0, count, 2))
            else:
                packed = bytes(pixels)
            if len(packed) % 2:
                packed += b"\0"
            data += bytes([0, count]) + packed
            x = end
        data += b"\0\0"
    data += b"\0\1"
    return bytes(data)


def write_bmp(path, w, h, bits, compression, palette, pixel_data, top_down=False):
    header = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bits, compression, len(pixel_data),
                         2835, 2835, len(palette), 0)
    pal = b"".join(bytes([b, g, r, 0]) for r, g, b in palette)
    offset = 14 + 40 + len(pal)
    with open(os.path.join(out, path), "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(pixel_data), 0, 0, offset) + header + pal + pixel_data)


def im_rgba(path, w, h):
    """What ImageMagick reads, as RGBA bytes."""
    target = path.replace("[0]", "") + ".im"
    run("convert", path, "-depth", "8", "RGBA:" + target)
    return np.fromfile(os.path.join(out, target), np.uint8).reshape(h, w, 4)


def make_bmp():
    w, h = 37, 23
    Image.fromarray(picture(w, h)).save(os.path.join(out, "src_rgb.png"))
    Image.fromarray(picture(w, h, alpha=True)).save(os.path.join(out, "src_rgba.png"))
    made = [
        ("bmp_im_1", ["convert", "src_rgb.png", "-monochrome", "BMP3:bmp_im_1.bmp"], 1, 0),
        ("bmp_im_4", ["convert", "src_rgb.png", "-colors", "16", "-type", "palette", "-compress", "none",
                      "BMP3:bmp_im_4.bmp"], 4, 0),
        ("bmp_im_8", ["convert", "src_rgb.png", "-colors", "200", "-type", "palette", "-compress", "none",
                      "BMP3:bmp_im_8.bmp"], 8, 0),
        ("bmp_im_rle8", ["convert", "src_rgb.png", "-type", "palette", "-compress", "RLE", "BMP3:bmp_im_rle8.bmp"],
         8, 1),
        ("bmp_im_24", ["convert", "src_rgb.png", "-type", "truecolor", "BMP3:bmp_im_24.bmp"], 24, 0),
        ("bmp_im_32a", ["convert", "src_rgba.png", "-define", "bmp3:alpha=true", "BMP3:bmp_im_32a.bmp"], 32, 0),
    ]
    for fmt, bits, comp in (("monow", 1, 0), ("pal8", 8, 0), ("rgb555le", 16, 0), ("rgb565le", 16, 3),
                            ("bgr24", 24, 0), ("bgra", 32, 0)):
        name = "bmp_ff_" + fmt
        made.append((name, ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=33x21", "-frames:v", "1",
                            "-pix_fmt", fmt, name + ".bmp"], bits, comp))
    for name, command, bits, comp in made:
        run(*command)
        got = bmp_header(name + ".bmp")
        if (got[4], got[5]) != (bits, comp):
            raise SystemExit(f"{name}: {got}, wanted {bits} bits, compression {comp}")
        rgba = rgba_of(Image.open(os.path.join(out, name + ".bmp")))
        if bits == 32:
            # PIL leaves the fourth bytes out; the reader keeps them, unless all are 0.
            d = open(os.path.join(out, name + ".bmp"), "rb").read()
            off = struct.unpack("<I", d[10:14])[0]
            ww, hh = got[1], got[2]
            alpha = np.frombuffer(d[off:off + ww * hh * 4], np.uint8).reshape(hh, ww, 4)[::-1, :, 3]
            rgba[..., 3] = alpha if alpha.any() else 255
        # 5-bit fields are read to the top of the byte (low bits 0); PIL repeats the top bits.
        add(name, name + ".bmp", rgba, tolerance=7 if bits == 16 else 0, note=f"{bits} bits, compression {comp}")
    # By hand: top-down rows, a 32-bit file with no alpha, RLE4, RLE8 with a
    # delta, and a short OS/2 header.
    im = np.array(Image.open(os.path.join(out, "bmp_ff_bgr24.bmp")).convert("RGB"))
    hh, ww = im.shape[:2]
    stride = (ww * 3 + 3) & ~3
    rows = b"".join(im[y, :, ::-1].tobytes().ljust(stride, b"\0") for y in range(hh))
    write_bmp("bmp_topdown.bmp", ww, hh, 24, 0, [], rows, top_down=True)
    add("bmp_topdown", "bmp_topdown.bmp", rgba_of(Image.open(os.path.join(out, "bmp_topdown.bmp"))),
        note="top-down rows")
    rows = b"".join(np.concatenate([im[y, :, ::-1], np.zeros((ww, 1), np.uint8)], axis=1).tobytes()
                    for y in range(hh - 1, -1, -1))
    write_bmp("bmp_32_noalpha.bmp", ww, hh, 32, 0, [], rows)
    add("bmp_32_noalpha", "bmp_32_noalpha.bmp", rgba_of(Image.open(os.path.join(out, "bmp_32_noalpha.bmp"))),
        note="32 bits, alpha all 0")
    pal_im = Image.fromarray(picture(w, h)).quantize(16)
    palette = [tuple(pal_im.getpalette()[3 * i:3 * i + 3]) for i in range(16)]
    idx = np.array(pal_im)
    write_bmp("bmp_rle4.bmp", w, h, 4, 2, palette, rle_encode([list(r) for r in idx[::-1]], True))
    # PIL 9.4 misreads RLE4; ImageMagick is the judge (and of deltas below).
    add("bmp_rle4", "bmp_rle4.bmp", im_rgba("bmp_rle4.bmp", w, h), note="RLE4")
    pal_im = Image.fromarray(picture(w, h)).quantize(200)
    palette = [tuple(pal_im.getpalette()[3 * i:3 * i + 3]) for i in range(200)]
    idx = np.array(pal_im)
    # The first stored line: three pixels, then a delta 5 right and 2 down,
    # then the end of that line; the lines it passed keep entry 0.
    data = bytes([3, idx[-1][0], 0, 2, 5, 2]) + b"\0\0" + rle_encode([list(r) for r in idx[::-1][3:]], False)
    write_bmp("bmp_rle8_delta.bmp", w, h, 8, 1, palette, data)
    add("bmp_rle8_delta", "bmp_rle8_delta.bmp", im_rgba("bmp_rle8_delta.bmp", w, h), note="RLE8 with a delta")
    run("convert", "src_rgb.png", "-colors", "16", "-type", "palette", "BMP2:bmp_os2.bmp")
    add("bmp_os2", "bmp_os2.bmp", None, note="12-byte OS/2 header")


def djpeg_rgba(path):
    # djpeg warns about a cut-off file and still writes the picture.
    subprocess.run(["djpeg", "-pnm", "-outfile", path + ".pnm", path], cwd=out, stderr=subprocess.DEVNULL)
    return rgba_of(Image.open(os.path.join(out, path + ".pnm")))


def strip_app14(data):
    pos, result = 2, bytearray(data[:2])
    while pos < len(data):
        marker = data[pos + 1]
        if marker == 0xDA:
            result += data[pos:]
            break
        n = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if marker != 0xEE:
            result += data[pos:pos + 2 + n]
        pos += 2 + n
    return bytes(result)


def make_jpeg():
    w, h = 165, 93
    Image.fromarray(picture(w, h)).save(os.path.join(out, "src.ppm"))
    Image.fromarray(grey(w, h)).save(os.path.join(out, "src.pgm"))
    run("cjpeg", "-outfile", "jpeg_rgb.jpg", "src.ppm")
    run("cjpeg", "-grayscale", "-outfile", "jpeg_grey.jpg", "src.ppm")
    run("cjpeg", "-progressive", "-outfile", "jpeg_progressive.jpg", "src.ppm")
    run("cjpeg", "-sample", "1x1", "-quality", "95", "-outfile", "jpeg_444.jpg", "src.ppm")
    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x40", "-frames:v", "1", "-pix_fmt",
        "yuvj420p", "jpeg_ffmpeg.jpg")
    run("convert", "src.ppm", "-colorspace", "RGB", "-quality", "90", "jpeg_im.jpg")
    for name in ("jpeg_rgb", "jpeg_grey", "jpeg_progressive", "jpeg_444", "jpeg_ffmpeg", "jpeg_im"):
        add(name, name + ".jpg", djpeg_rgba(name + ".jpg"), note="djpeg")
    data = open(os.path.join(out, "jpeg_progressive.jpg"), "rb").read()
    for name in ("jpeg_cut", "jpeg_progressive_cut"):
        source = data if "progressive" in name else open(os.path.join(out, "jpeg_rgb.jpg"), "rb").read()
        scan = source.index(b"\xff\xda")  # cut in the middle of the first scan's data
        open(os.path.join(out, name + ".jpg"), "wb").write(source[: scan + (len(source) - scan) // 3])
        add(name, name + ".jpg", djpeg_rgba(name + ".jpg"), note="cut short, djpeg")
    # CMYK: ImageMagick writes the Adobe segment; without it the ink is plain.
    run("convert", "src.ppm", "-colorspace", "CMYK", "-quality", "92", "jpeg_cmyk_adobe.jpg")
    adobe = open(os.path.join(out, "jpeg_cmyk_adobe.jpg"), "rb").read()
    assert b"Adobe" in adobe
    open(os.path.join(out, "jpeg_cmyk_plain.jpg"), "wb").write(strip_app14(adobe))
    for name in ("jpeg_cmyk_adobe", "jpeg_cmyk_plain"):
        im = Image.open(os.path.join(out, name + ".jpg"))
        assert im.mode == "CMYK"
        # PIL inverts every CMYK JPEG's ink (the Adobe convention); the codec
        # keeps the stored bytes ("CMYB" with the Adobe segment, else "CMYK").
        add(name, name + ".jpg", 255 - np.array(im), note="CMYK ink")


def smooth(w, h):
    """Gradients only, for the lossy and subsampled forms."""
    x = np.arange(w)[None, :].repeat(h, 0)
    y = np.arange(h)[:, None].repeat(w, 1)
    return np.dstack([x * 255 // (w - 1), y * 255 // (h - 1), (x + y) * 255 // (w + h - 2)]).astype(np.uint8)


def tiff_tag(path, tag):
    out_text = subprocess.run(["tiffinfo", path], cwd=out, capture_output=True, text=True).stdout
    return tag in out_text


def write_tiff(path, w, h, tags, data, strips=1):
    """A little-endian TIFF with the given (tag, type, values), its data cut
    into `strips` strips of equal size (one per plane for separate planes)."""
    size = len(data) // strips
    placeholder = 0x5EEDF00D  # stands where the strip offsets go, until they are known
    tags = sorted(tags + [(256, 4, [w]), (257, 4, [h]), (273, 4, [placeholder] * strips), (278, 4, [h]),
                          (279, 4, [size] * strips)])
    ifd_offset = 8
    extra_offset = ifd_offset + 2 + 12 * len(tags) + 4
    entries, extra = b"", b""
    for tag, kind, values in tags:
        if kind == 5:  # rationals, as thousandths
            payload = b"".join(struct.pack("<II", int(round(v * 1000)), 1000) for v in values)
        else:
            payload = b"".join(struct.pack("<H" if kind == 3 else "<I", v) for v in values)
        if len(payload) <= 4:
            field = payload.ljust(4, b"\0")
        else:
            field = struct.pack("<I", extra_offset + len(extra))
            extra += payload
        entries += struct.pack("<HHI", tag, kind, len(values)) + field
    data_offset = extra_offset + len(extra)
    offsets = b"".join(struct.pack("<I", data_offset + i * size) for i in range(strips))
    marks = struct.pack("<I", placeholder) * strips
    if strips == 1:
        entries = entries.replace(marks, offsets)
    else:
        extra = extra.replace(marks, offsets)
    header = b"II*\0" + struct.pack("<I", ifd_offset)
    ifd = struct.pack("<H", len(tags)) + entries + b"\0" * 4
    with open(os.path.join(out, path), "wb") as f:
        f.write(header + ifd + extra + data)


def make_tiff():
    w, h = 37, 23
    rgb = picture(w, h)
    Image.fromarray(rgb).save(os.path.join(out, "src.tif"))
    Image.fromarray(rgb).save(os.path.join(out, "src.png"))
    Image.fromarray(picture(w, h, alpha=True)).save(os.path.join(out, "src_rgba.tif"))
    Image.fromarray(grey(w, h)).save(os.path.join(out, "src.pgm"))
    Image.fromarray((grey(w, h) > 127).astype(np.uint8) * 255).convert("1").save(os.path.join(out, "src.pbm"))
    Image.fromarray(smooth(64, 48)).save(os.path.join(out, "smooth.tif"))
    cases = [
        ("tiff_rgb_strips_lzw", ["tiffcp", "-c", "lzw", "-r", "5", "src.tif"]),
        ("tiff_rgb_deflate", ["tiffcp", "-c", "zip", "src.tif"]),
        ("tiff_rgb_tiles", ["tiffcp", "-t", "-w", "16", "-l", "16", "src.tif"]),
        ("tiff_rgb_planes", ["tiffcp", "-p", "separate", "-r", "7", "src.tif"]),
        ("tiff_rgb_planes_tiles", ["tiffcp", "-p", "separate", "-t", "-w", "16", "-l", "16", "-c", "lzw", "src.tif"]),
        ("tiff_rgba", ["tiffcp", "src_rgba.tif"]),
        ("tiff_rgb16", ["convert", "src.png", "-depth", "16", "-compress", "none"]),
        ("tiff_grey4", ["convert", "src.pgm", "-depth", "4", "-compress", "none"]),
        ("tiff_grey8_minwhite", ["pnmtotiff", "-miniswhite", "src.pgm"]),
        ("tiff_mono_minwhite", ["pnmtotiff", "-miniswhite", "src.pbm"]),
        ("tiff_mono_minblack", ["pnmtotiff", "src.pbm"]),
        ("tiff_ffmpeg", ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x40", "-frames:v", "1",
                         "-pix_fmt", "rgb24"]),
    ]
    for name, command in cases:
        path = name + ".tif"
        if command[0] == "pnmtotiff":
            with open(os.path.join(out, path), "wb") as f:
                subprocess.run(command, cwd=out, stdout=f, stderr=subprocess.DEVNULL, check=True)
        else:
            run(*command, path)
        add(name, path, rgba_of(Image.open(os.path.join(out, path))), note=" ".join(command[:-1]))
    # Orientations.
    for orient, tag in ((2, "TopRight"), (3, "BottomRight"), (4, "BottomLeft")):
        name = f"tiff_orient{orient}"
        run("convert", "src.png", "-orient", tag, "-compress", "none", name + ".tif")
        assert tiff_tag(name + ".tif", "Orientation")
        # PIL turns the picture as the tag says.
        add(name, name + ".tif", rgba_of(Image.open(os.path.join(out, name + ".tif"))), note=f"orientation {orient}")
    # Y'CbCr (smooth pictures; subsampled chroma is compared with a tolerance),
    # judged by libtiff's own RGBA reader.
    run("tiffcp", "-c", "jpeg:90", "-r", "16", "smooth.tif", "tiff_ycbcr_jpeg.tif")  # 2 x 2, ReferenceBlackWhite only
    run("cp", "tiff_ycbcr_jpeg.tif", "tiff_ycbcr_coeffs.tif")
    run("tiffset", "-s", "529", "0.299", "0.587", "0.114", "tiff_ycbcr_coeffs.tif")  # both tables
    run("cp", "tiff_ycbcr_jpeg.tif", "tiff_ycbcr_norbw.tif")
    run("tiffset", "-u", "532", "tiff_ycbcr_norbw.tif")
    run("convert", "smooth.tif", "-colorspace", "YCbCr", "-compress", "none", "-define", "tiff:photometric=ycbcr",
        "tiff_ycbcr_444.tif")
    for name in ("tiff_ycbcr_jpeg", "tiff_ycbcr_coeffs", "tiff_ycbcr_norbw", "tiff_ycbcr_444"):
        run("tiff2rgba", name + ".tif", name + ".rgba.tif")
        add(name, name + ".tif", rgba_of(Image.open(os.path.join(out, name + ".rgba.tif"))), tolerance=12,
            note="YCbCr")
    # Refused: a palette picture, and 16-bit grey, which the layouts take only as one-sample RGB.
    run("convert", "src.png", "-colors", "16", "-type", "palette", "-compress", "none", "tiff_palette.tif")
    add("tiff_palette", "tiff_palette.tif", None, note="palette")
    run("convert", "src.pgm", "-depth", "16", "-compress", "zip", "tiff_grey16.tif")
    add("tiff_grey16", "tiff_grey16.tif", None, note="16-bit min-is-black")
    # 16-bit one-sample RGB and a 4:2:2 Y'CbCr strip file written by hand.
    data = (grey(w, h).astype(np.uint16) * 257).astype("<u2").tobytes()
    write_tiff("tiff_rgb16_one_sample.tif", w, h, [(258, 3, [16]), (262, 3, [2]), (277, 3, [1])], data)
    add("tiff_rgb16_one_sample", "tiff_rgb16_one_sample.tif",
        np.dstack([grey(w, h)] * 3 + [np.full((h, w), 255, np.uint8)]), note="one 16-bit RGB sample")
    sm = smooth(64, 48).astype(float)
    y = (0.299 * sm[..., 0] + 0.587 * sm[..., 1] + 0.114 * sm[..., 2])
    cb = 128 + (sm[..., 2] - y) / 1.772
    cr = 128 + (sm[..., 0] - y) / 1.402
    y, cb, cr = [np.clip(np.rint(a), 0, 255).astype(np.uint8) for a in (y, cb, cr)]
    blocks = bytearray()
    for row in range(48):
        for col in range(0, 64, 2):
            blocks += bytes([y[row, col], y[row, col + 1], cb[row, col], cr[row, col]])
    write_tiff("tiff_ycbcr_422.tif", 64, 48, [(258, 3, [8, 8, 8]), (262, 3, [6]), (277, 3, [3]), (530, 3, [2, 1])],
               bytes(blocks))
    # Grey with an alpha sample: the grey layouts step over the extra sample.
    run("convert", "src.pgm", "-alpha", "on", "-channel", "A", "-evaluate", "set", "50%", "+channel",
        "-compress", "none", "tiff_grey_alpha.tif")
    assert tiff_tag("tiff_grey_alpha.tif", "Extra Samples")
    g = np.array(Image.open(os.path.join(out, "tiff_grey_alpha.tif")).convert("LA"))[..., 0]
    add("tiff_grey_alpha", "tiff_grey_alpha.tif", np.dstack([g, g, g, np.full_like(g, 255)]),
        note="grey and alpha (the alpha is dropped)")
    # Refused by hand-made directories: five separate planes, and a zero
    # subsampling factor.
    write_tiff("tiff_five_planes.tif", 4, 2, [(258, 3, [8] * 5), (262, 3, [2]), (277, 3, [5]), (284, 3, [2])],
               bytes(4 * 2 * 5), strips=5)
    add("tiff_five_planes", "tiff_five_planes.tif", None, note="five separate planes")
    write_tiff("tiff_subsampling_zero.tif", 4, 2, [(258, 3, [8, 8, 8]), (262, 3, [6]), (277, 3, [3]),
                                                   (530, 3, [0, 0])], bytes(24))
    # (libtiff itself refuses to open this one.)
    add("tiff_subsampling_zero", "tiff_subsampling_zero.tif", None, note="zero subsampling (any refusal)")
    write_tiff("tiff_ycbcr_422_tables.tif", 64, 48,
               [(258, 3, [8, 8, 8]), (262, 3, [6]), (277, 3, [3]), (530, 3, [2, 1]),
                (529, 5, [0.299, 0.587, 0.114]), (532, 5, [0, 255, 128, 255, 128, 255])], bytes(blocks))
    for name, note in (("tiff_ycbcr_422", "YCbCr 2 x 1, no ReferenceBlackWhite"),
                       ("tiff_ycbcr_422_tables", "YCbCr 2 x 1 with both colour tables")):
        run("tiff2rgba", name + ".tif", name + ".rgba.tif")
        add(name, name + ".tif", rgba_of(Image.open(os.path.join(out, name + ".rgba.tif"))), tolerance=12, note=note)


def make_psd():
    w, h = 37, 23
    Image.fromarray(picture(w, h)).save(os.path.join(out, "src.png"))
    Image.fromarray(picture(w, h, alpha=True)).save(os.path.join(out, "src_rgba.png"))
    Image.fromarray(grey(w, h)).save(os.path.join(out, "src_grey.png"))
    for source, kind, extra in (("src_grey.png", "grey", []), ("src.png", "rgb", []), ("src_rgba.png", "rgba", []),
                                ("src.png", "cmyk", ["-colorspace", "CMYK"]), ("src.png", "rgb16", ["-depth", "16"]),
                                ("src_grey.png", "grey16", ["-depth", "16"])):
        for compression in ("none", "RLE"):
            name = f"psd_{kind}_{compression.lower()}"
            run("convert", source, *extra, "-compress", compression, name + ".psd")
            if "16" in kind:  # PIL reads no 16-bit PSD; ImageMagick is the judge
                add(name, name + ".psd", im_rgba(name + ".psd[0]", w, h), tolerance=1, note=f"{kind} {compression}")
                continue
            im = Image.open(os.path.join(out, name + ".psd"))
            if im.mode == "CMYK":
                # The file stores ink inverted, as the codec keeps it ("CMYB").
                ref = 255 - np.array(im)
            else:
                ref = rgba_of(im)
            add(name, name + ".psd", ref, tolerance=1 if "16" in kind else 0, note=f"{kind} {compression}")


def make_ppm():
    w, h = 37, 23
    Image.fromarray(picture(w, h)).save(os.path.join(out, "ppm_pil.ppm"))
    add("ppm_pil", "ppm_pil.ppm", rgba_of(Image.open(os.path.join(out, "ppm_pil.ppm"))), note="PIL, 255")
    for maxval in (1023, 65535, 100):
        name = f"ppm_max{maxval}"
        with open(os.path.join(out, name + ".ppm"), "wb") as f:
            subprocess.run(["pamdepth", str(maxval), "ppm_pil.ppm"], cwd=out, stdout=f, stderr=subprocess.DEVNULL,
                           check=True)
        # Every sample scaled back to 8 bits, as the codec's 16-bit (or 8-bit) value shows it.
        data = open(os.path.join(out, name + ".ppm"), "rb").read()
        start = len(data) - w * h * 3 * (2 if maxval > 255 else 1)
        raw = np.frombuffer(data[start:], ">u2" if maxval > 255 else np.uint8).astype(np.uint64).reshape(h, w, 3)
        scaled = (raw * 65535 // maxval >> 8) if maxval > 255 else raw * 255 // maxval
        ref = np.dstack([scaled.astype(np.uint8), np.full((h, w), 255, np.uint8)])
        assert abs(ref.astype(int) - rgba_of(Image.open(os.path.join(out, name + ".ppm")))).max() <= 1
        add(name, name + ".ppm", ref, note=f"netpbm pamdepth {maxval}")
    run("convert", "ppm_pil.ppm", "-depth", "16", "ppm_im16.ppm")
    add("ppm_im16", "ppm_im16.ppm", rgba_of(Image.open(os.path.join(out, "ppm_im16.ppm"))), tolerance=1,
        note="ImageMagick, 65535")
    # Recognised, refused: a P5 and a magic followed by a blank.
    Image.fromarray(grey(w, h)).save(os.path.join(out, "ppm_p5.pgm"))
    add("ppm_p5", "ppm_p5.pgm", None, note="P5")
    data = open(os.path.join(out, "ppm_pil.ppm"), "rb").read()
    open(os.path.join(out, "ppm_blank.ppm"), "wb").write(b"P6 " + data[3:])
    add("ppm_blank", "ppm_blank.ppm", None, note="blank after the magic")
    # A comment between width and height.
    open(os.path.join(out, "ppm_comment.ppm"), "wb").write(
        f"P6\n{w} # the width\n# more\n{h}\n255\n".encode() + picture(w, h).tobytes())
    add("ppm_comment", "ppm_comment.ppm", rgba_of(Image.open(os.path.join(out, "ppm_pil.ppm"))),
        note="comments in the header")


def make_tga():
    w, h = 37, 23
    Image.fromarray(picture(w, h)).save(os.path.join(out, "src.png"))
    Image.fromarray(picture(w, h, alpha=True)).save(os.path.join(out, "src_rgba.png"))
    cases = []
    for fmt in ("bgra", "rgb555le", "rgb24", "gray", "pal8"):
        for rle in (0, 1):
            name = f"tga_ff_{fmt}_rle{rle}"
            cases.append((name, ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=33x21", "-frames:v",
                                 "1", "-pix_fmt", fmt, "-rle", str(rle), name + ".tga"]))
    for name, extra in (("tga_im_24", []), ("tga_im_rle", ["-compress", "RLE"]),
                        ("tga_im_mapped", ["-type", "palette"]), ("tga_im_32", ["-alpha", "on"])):
        source = "src_rgba.png" if name == "tga_im_32" else "src.png"
        cases.append((name, ["convert", source, *extra, name + ".tga"]))
    cases.append(("tga_pil_rle", None))
    for name, command in cases:
        if command is None:
            Image.fromarray(picture(w, h, alpha=True)).save(os.path.join(out, name + ".tga"), compression="tga_rle")
        else:
            run(*command)
        rgba = rgba_of(Image.open(os.path.join(out, name + ".tga")))
        # 5-bit fields are read to the top of the byte (low bits 0).
        add(name, name + ".tga", rgba, tolerance=7 if "555" in name else 0, note=" ".join((command or ["PIL"])[:1]))


makers = {"png": make_png, "bmp": make_bmp, "jpeg": make_jpeg, "tiff": make_tiff, "psd": make_psd, "ppm": make_ppm,
          "tga": make_tga}
makers[group]()
with open(os.path.join(out, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
