"""Model of the still source's colour bars (pattern 2, the 75 % set) and the
judge of pictures that should show them.

    colour_bars.py png FILE                     an RGB picture (a grab)
    colour_bars.py yuy2 FILE WIDTH HEIGHT PITCH a YUY2 frame (the window's)

Each prints the picture's width and height, then the largest difference from
the chart inside the bars and anywhere (at the bars' edges too), in levels.
"""
import sys

import numpy as np

TOP = [(180, 128, 128), (161, 44, 142), (131, 156, 44), (112, 72, 58), (84, 184, 198), (65, 100, 212),
       (35, 212, 114)]
BOTTOM = [(58, 182, 44), (235, 128, 128), (58, 211, 182), (16, 128, 128), (16, 128, 128), (16, 128, 128)]
SECOND = [(245, 128, 128), (235, 128, 128), (225, 128, 128)]
FIFTH = [(7, 128, 128), (16, 128, 128), (26, 128, 128)]
BLACK = (16, 128, 128)


def chart(height, width):
    """Y, Cb, Cr of every 4:2:2 word (height x width/2 x 3) and the word
    columns where a bar starts: three bands, seven bars on whole words, the
    bottom band's six parts with their thirds."""
    words = width // 2
    yuv = np.zeros((height, words, 3))
    edges = set()
    t, m = int(height * 0.67), int(height * 0.75)
    for i in range(7):
        a, b = words * i // 7, words * (i + 1) // 7
        edges.add(a)
        yuv[:t, a:b] = TOP[i]
        yuv[t:m, a:b] = BLACK if i % 2 else TOP[6 - i]
    start = 0
    for i in range(6):
        end = (i + 1) * words // 6
        k = end - start
        for j in range(3):
            a, b = start + k * j // 3, start + k * (j + 1) // 3
            edges.add(a)
            yuv[m:, a:b] = SECOND[j] if i == 1 else FIFTH[j] if i == 4 else BOTTOM[i]
        start = end
    return yuv, edges


def inner_columns(width, edges):
    """Pixel columns two pixels or more away from a bar's edge."""
    inner = np.ones(width, bool)
    for e in edges:
        inner[max(2 * e - 2, 0):2 * e + 2] = False
    return inner


def judge_png(path):
    from PIL import Image
    got = np.asarray(Image.open(path).convert('RGB')).astype(float)
    height, width = got.shape[0], got.shape[1]
    yuv, edges = chart(height, width)
    y, cb, cr = [np.repeat(yuv[:, :, c], 2, axis=1) for c in range(3)]
    want = np.stack([1.164 * (y - 16) + 1.596 * (cr - 128),
                     1.164 * (y - 16) - 0.392 * (cb - 128) - 0.813 * (cr - 128),
                     1.164 * (y - 16) + 2.017 * (cb - 128)], axis=2).clip(0, 255)
    diff = np.abs(got - want).max(axis=2)
    return width, height, diff[:, inner_columns(width, edges)].max(), diff.max()


def judge_yuy2(path, width, height, pitch):
    rows = np.fromfile(path, np.uint8)[:pitch * height].reshape(height, pitch)[:, :2 * width].astype(float)
    yuv, edges = chart(height, width)
    # Per pixel: the luma of its own sample, the chroma of its word's pair.
    got = np.stack([rows[:, 0::2],
                    np.repeat(rows[:, 1::4], 2, axis=1),
                    np.repeat(rows[:, 3::4], 2, axis=1)], axis=2)
    want = np.repeat(yuv, 2, axis=1)
    diff = np.abs(got - want).max(axis=2)
    return width, height, diff[:, inner_columns(width, edges)].max(), diff.max()


def main(argv):
    if argv[1] == 'png':
        verdict = judge_png(argv[2])
    else:
        verdict = judge_yuy2(argv[2], int(argv[3]), int(argv[4]), int(argv[5]))
    print('%d %d %d %d' % verdict)


if __name__ == '__main__':
    main(sys.argv)
