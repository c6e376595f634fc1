#!/usr/bin/python3
# An independent model of the audio peak strip for its tests.
#   peak_model.py make FOLDER      writes 8,224-byte histories made with struct
#                                  (hN.bin) and lists "N live name" per case
#   peak_model.py check FOLDER     compares each painted texture tN.bin with
#                                  the model: "bad-pixels name [at row col]"
#   peak_model.py strip SPEC.json  compares a strip screenshot with the model
#                                  of its peaks, alerts, position and shading
import json, random, struct, sys
import numpy as np

def record(overview, recent, used):
    ov = [v for e in overview for v in e] + [0] * (4096 - 4 * len(overview))
    rv = [v for e in recent for v in e] + [0] * (4096 - 4 * len(recent))
    return struct.pack('<4096b4096b4b5Iq', *ov, *rv, 0, 0, 0, 0, 0, 1, used, 0, 0, 0)

def rnd(n):
    return [[random.randint(-128, 127) for _ in range(4)] for _ in range(n)]

def cases():
    random.seed(7)
    return {
        'empty': (record([], [], 0), False, 0),
        'three hundred': (record(rnd(300), [], 300), False, 300),
        'count above 1024': (record(rnd(1024), [], 5000), False, 1024),
        'silence': (record([[0, 0, 0, 0]] * 10, [], 10), False, 10),
        'extremes': (record([[127, -128, 127, -128], [-128, 127, -128, 127], [127, 0, 0, -128]], [], 3), False, 3),
        'live': (record(rnd(40), rnd(1024), 40), True, 629),
    }

def S(v):
    v = np.asarray(v, dtype=np.int64)
    t = np.trunc((v - 2) * (44 - 128) / 125).astype(np.int64)
    return ((t + 128) * v) >> 8

def peak_texture(data, live, cols):
    f = np.frombuffer(data[:8192], dtype=np.int8).astype(np.int64).reshape(2, 1024, 4)
    entries = f[1][395:] if live else f[0][:cols]
    tex = np.zeros((44, 1024), dtype=np.uint8)
    if cols == 0:
        return tex
    m = 22
    top = np.minimum(S(entries[:, 0]), m)
    bottom = np.maximum(S(entries[:, 3]), 1 - m)
    rows = np.arange(44)[:, None]
    above = np.maximum(m - top - 1, 0)[None, :]
    body = np.maximum(top - 1 - bottom, 0)[None, :]
    col = np.where(rows < above, 0, np.where(rows == above, 16, np.where(rows <= above + body, 255, 0)))
    tex[:, :len(entries)] = col
    return tex

def over(picture, rgb, alpha, region):
    a = alpha[..., None] if np.ndim(alpha) else alpha
    picture[region] = picture[region] * (1 - a) + np.asarray(rgb, dtype=float) * a

def strip(spec):
    from PIL import Image
    shot = np.asarray(Image.open(spec['screenshot']).convert('RGB'), dtype=float)
    h, w = shot.shape[:2]
    cols = spec['columns']
    assert w == cols, 'the model draws one column per pixel'
    data = open(spec['history'], 'rb').read()
    pic = np.zeros((h, w, 3))
    tex = peak_texture(data, False, cols)[:, :cols] / 255.0
    over(pic, (0x4B, 0xF3, 0xA7), tex, np.s_[:, :])
    for x, y, width, height, colour in spec['alerts']:
        a = (colour >> 24) / 255.0
        rgb = ((colour >> 16) & 255, (colour >> 8) & 255, colour & 255)
        over(pic, rgb, a, np.s_[max(y, 0):y + height, max(x, 0):x + width])
    pic[:, spec['position']] = (255, 0, 0)
    over(pic, (255, 255, 255), 64 / 255.0, np.s_[:, :spec['inColumn']])
    over(pic, (255, 255, 255), 64 / 255.0, np.s_[:, spec['outColumn']:])
    diff = np.abs(shot - pic).max(axis=2)
    bad = np.argwhere(diff > 4)
    print(len(bad), 'pixels differ by more than 4', *(['first at row/column', *bad[0], shot[tuple(bad[0])], pic[tuple(bad[0])]] if len(bad) else []))
    return 0 if len(bad) == 0 else 1

def main():
    mode = sys.argv[1]
    if mode == 'strip':
        return strip(json.load(open(sys.argv[2])))
    folder = sys.argv[2]
    for i, (name, (data, live, cols)) in enumerate(cases().items()):
        if mode == 'make':
            open('%s/h%d.bin' % (folder, i), 'wb').write(data)
            print(i, int(live), name)
        else:
            ours = np.frombuffer(open('%s/t%d.bin' % (folder, i), 'rb').read(), dtype=np.uint8).reshape(44, 1024)
            want = peak_texture(data, live, cols)
            span = max(cols, 629)
            bad = np.argwhere(ours[:, :span] != want[:, :span])
            print(len(bad), name, *(['at row/column', *bad[0]] if len(bad) else []))
    return 0

sys.exit(main())
