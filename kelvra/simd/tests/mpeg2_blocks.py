#!/usr/bin/env python3
"""Writes coded MPEG-2 blocks (ISO/IEC 13818-2, 7.2 and 7.4) with the
dequantised coefficients a decoder must produce.

usage: mpeg2_blocks.py SEED COUNT OUTFILE

Each block is written as lines:
  block INTRA TABLE SCAN QUANT_SCALE HAS_MATRIX DC_SHIFT PREDICTOR START_OFFSET
  matrix W0 .. W63                       (only when HAS_MATRIX is 1)
  words N HEX0 .. HEXN-1                 (32-bit words, first bit = bit 31)
  expect LAST_INDEX PREDICTOR END_BIT C0 .. C63
END_BIT counts bits from bit 31 of the first word.
"""
import random
import sys

# Table B.12, dct_dc_size_luminance: size -> code.
DC_LUMA = ["100", "00", "01", "101", "110", "1110", "11110", "111110",
           "1111110", "11111110", "111111110", "111111111"]

# Table B.14, DCT coefficients table zero: (run, level) -> code without sign.
TABLE_ZERO = {
    (0, 1): "11", (1, 1): "011", (0, 2): "0100", (2, 1): "0101", (0, 3): "00101",
    (3, 1): "00111", (4, 1): "00110", (1, 2): "000110", (5, 1): "000111", (6, 1): "000101",
    (7, 1): "000100", (0, 4): "0000110", (2, 2): "0000100", (8, 1): "0000111", (9, 1): "0000101",
    (0, 5): "00100110", (0, 6): "00100001", (1, 3): "00100101", (3, 2): "00100100",
    (10, 1): "00100111", (11, 1): "00100011", (12, 1): "00100010", (13, 1): "00100000",
    (0, 7): "0000001010", (1, 4): "0000001100", (2, 3): "0000001011", (4, 2): "0000001111",
    (5, 2): "0000001001", (14, 1): "0000001110", (15, 1): "0000001101", (16, 1): "0000001000",
    (0, 8): "000000011101", (0, 9): "000000011000", (0, 10): "000000010011", (0, 11): "000000010000",
    (1, 5): "000000011011", (2, 4): "000000010100", (3, 3): "000000011100", (4, 3): "000000010010",
    (6, 2): "000000011110", (7, 2): "000000010101", (8, 2): "000000010001", (17, 1): "000000011111",
    (18, 1): "000000011010", (19, 1): "000000011001", (20, 1): "000000010111", (21, 1): "000000010110",
    (0, 12): "0000000011010", (0, 13): "0000000011001", (0, 14): "0000000011000", (0, 15): "0000000010111",
    (1, 6): "0000000010110", (1, 7): "0000000010101", (2, 5): "0000000010100", (3, 4): "0000000010011",
    (5, 3): "0000000010010", (9, 2): "0000000010001", (10, 2): "0000000010000", (22, 1): "0000000011111",
    (23, 1): "0000000011110", (24, 1): "0000000011101", (25, 1): "0000000011100", (26, 1): "0000000011011",
}
for level in range(16, 32):  # 0000 0000 01xx xx: run 0, levels 16..31, descending codes
    TABLE_ZERO[(0, level)] = "0000000001" + format(31 - level, "04b")
for level in range(32, 41):  # 0000 0000 0011 000 .. 0010 000: levels 32..40
    TABLE_ZERO[(0, level)] = "00000000001" + format(8 - (level - 32) + 16, "05b")[1:]
for level in range(8, 15):  # 0000 0000 0011 111 .. 0011 001: run 1, levels 8..14
    TABLE_ZERO[(1, level)] = "000000000011" + format(15 - level, "03b")
for level in range(15, 19):  # 0000 0000 0001 0011 .. 0001 0000: run 1, levels 15..18
    TABLE_ZERO[(1, level)] = "00000000000100" + format(18 - level, "02b")
TABLE_ZERO[(6, 3)] = "0000000000010100"
for run in range(11, 17):  # 0000 0000 0001 1010 .. 0001 0101: level 2, runs 11..16
    TABLE_ZERO[(run, 2)] = "000000000001" + format(0b1010 - (run - 11), "04b")
for run in range(27, 32):  # 0000 0000 0001 1111 .. 0001 1011: level 1, runs 27..31
    TABLE_ZERO[(run, 1)] = "000000000001" + format(0b1111 - (run - 27), "04b")

# Table B.15, DCT coefficients table one: where it differs from table zero.
TABLE_ONE = dict(TABLE_ZERO)
for key in [(0, 8), (0, 9), (0, 10), (0, 11), (1, 5), (2, 4)]:
    del TABLE_ONE[key]  # these move to codes of their own below
TABLE_ONE.update({
    (0, 1): "10", (1, 1): "010", (0, 2): "110", (0, 3): "0111", (2, 1): "00101", (1, 2): "00110",
    (3, 1): "00111", (0, 4): "11100", (0, 5): "11101", (0, 7): "000100", (0, 6): "000101",
    (4, 1): "000110", (5, 1): "000111", (7, 1): "0000100", (8, 1): "0000101", (6, 1): "0000110",
    (2, 2): "0000111", (9, 1): "1111000", (1, 3): "1111001", (10, 1): "1111010", (0, 8): "1111011",
    (0, 9): "1111100", (1, 5): "00100000", (11, 1): "00100001", (0, 11): "00100010", (0, 10): "00100011",
    (13, 1): "00100100", (12, 1): "00100101", (3, 2): "00100110", (1, 4): "00100111", (0, 12): "11111010",
    (0, 13): "11111011", (2, 3): "11111100", (4, 2): "11111101", (0, 14): "11111110", (0, 15): "11111111",
    (5, 2): "000000100", (14, 1): "000000101", (15, 1): "000000111", (2, 4): "0000001100",
    (16, 1): "0000001101",
})
END_OF_BLOCK = {0: "10", 1: "0110"}
ESCAPE = "000001"

ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20,
          13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52,
          45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]
ALTERNATE = [0, 8, 16, 24, 1, 9, 2, 10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3, 11, 4, 12, 19,
             27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5, 13, 6, 14, 21, 29, 36, 44, 52, 60, 37, 45, 53,
             61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63]


def wrap(value, bits):
    value &= (1 << bits) - 1
    return value - (1 << bits) if value >> (bits - 1) else value


def trunc32(value):
    value = wrap(value, 32)
    return -((-value) // 32) if value < 0 else value // 32


def sign(v):
    return (v > 0) - (v < 0)


def coefficient_code(table, run, level, force_escape):
    """The code of one run and level: a table code with its sign bit, or an escape."""
    code = table.get((run, abs(level)))
    if code is not None and not force_escape:
        return code + ("1" if level < 0 else "0")
    return ESCAPE + format(run, "06b") + format(level & 0xFFF, "012b")


def random_level(rng):
    roll = rng.random()
    if roll < 0.6:
        return rng.choice([-1, 1]) * rng.randint(1, 3)
    if roll < 0.85:
        return rng.choice([-1, 1]) * rng.randint(1, 40)
    return rng.choice([-1, 1]) * rng.randint(1, 2047)


def random_pairs(rng, first_index):
    """Runs and levels whose indexes stay within the block."""
    pairs = []
    index = first_index - 1
    count = rng.choice([0, 1, 2, 5, 12, 30, 63])
    for _ in range(count):
        run = rng.choice([0, 0, 0, 1, 2, rng.randint(0, 40)])
        if index + run + 1 > 63:
            break
        index += run + 1
        pairs.append((run, random_level(rng)))
    return pairs


def write_block(rng, out):
    intra = rng.random() < 0.5
    table_kind = rng.randint(0, 1) if intra else 0
    table = TABLE_ONE if table_kind else TABLE_ZERO
    scan_kind = rng.randint(0, 1)
    scan = ALTERNATE if scan_kind else ZIGZAG
    quant_scale = rng.choice([1, 2, 8, 31, 62, 112, rng.randint(1, 112)])
    has_matrix = rng.random() < 0.6 or intra
    matrix = [rng.randint(1, 255) for _ in range(64)] if has_matrix else None
    dc_shift = rng.randint(0, 3)
    predictor = rng.randint(-2048, 2047)
    start_offset = rng.randint(0, 31)
    force = rng.random() < 0.2  # escape every coefficient

    bits = "".join(rng.choice("01") for _ in range(31 - start_offset))
    coefficients = [0] * 64
    total = 0
    if intra:
        size = rng.randint(0, 11)
        if size == 0:
            differential = 0
            bits += DC_LUMA[0]
        else:
            magnitude = rng.randint(1 << (size - 1), (1 << size) - 1)
            differential = magnitude if rng.random() < 0.5 else -magnitude
            raw = differential if differential > 0 else differential + (1 << size) - 1
            bits += DC_LUMA[size] + format(raw, "0%db" % size)
        predictor_out = wrap(predictor + differential, 16)
        coefficients[0] = wrap(predictor_out << dc_shift, 16)
        total = coefficients[0]
        index = 0
        pairs = random_pairs(rng, 1)
    else:
        predictor_out = predictor
        first_run = rng.choice([0, 0, 1, 5, 63, rng.randint(0, 62)])
        first_level = random_level(rng) if rng.random() < 0.5 else rng.choice([-1, 1])
        if first_run == 0 and abs(first_level) == 1 and not force:
            bits += "1" + ("1" if first_level < 0 else "0")
        else:
            code = coefficient_code(table, first_run, first_level, force)
            if code.startswith("1"):  # table zero's "11s" cannot start a block
                code = coefficient_code(table, first_run, first_level, True)
            bits += code
        index = first_run
        weight = matrix[scan[index]] if matrix else 16
        value = wrap(trunc32((2 * first_level + sign(first_level)) * quant_scale * weight), 16)
        coefficients[scan[index]] = value
        total = value
        pairs = random_pairs(rng, index + 1)
    for run, level in pairs:
        bits += coefficient_code(table, run, level, force or rng.random() < 0.05)
        index += run + 1
        k = scan[index]
        weight = matrix[k] if matrix else 16
        if intra:
            value = wrap(trunc32(2 * level * quant_scale * weight), 16)
        else:
            value = wrap(trunc32((2 * level + sign(level)) * quant_scale * weight), 16)
        coefficients[k] = value
        total += value
    bits += END_OF_BLOCK[table_kind]
    end_bit = len(bits)
    if total % 2 == 0:
        coefficients[63] ^= 1
    last_index = index if intra or index else 1

    bits += "".join(rng.choice("01") for _ in range((-len(bits)) % 32 + 64))
    words = [int(bits[i:i + 32], 2) for i in range(0, len(bits), 32)]
    out.write("block %d %d %d %d %d %d %d %d\n" % (intra, table_kind, scan_kind, quant_scale, has_matrix,
                                                   dc_shift, predictor, start_offset))
    if has_matrix:
        out.write("matrix " + " ".join(map(str, matrix)) + "\n")
    out.write("words %d " % len(words) + " ".join("%08x" % w for w in words) + "\n")
    out.write("expect %d %d %d " % (last_index, predictor_out, end_bit) + " ".join(map(str, coefficients)) + "\n")


def check_prefix_free(table):
    codes = list(table.values()) + [ESCAPE]
    for a in codes:
        for b in codes:
            if a is not b and b.startswith(a):
                raise SystemExit("not a prefix code: %s %s" % (a, b))


def main():
    seed, count, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    assert len(TABLE_ZERO) == 111 and len(TABLE_ONE) == 111
    check_prefix_free(TABLE_ZERO)
    check_prefix_free(TABLE_ONE)
    rng = random.Random(seed)
    with open(path, "w") as out:
        for _ in range(count):
            write_block(rng, out)


if __name__ == "__main__":
    main()
