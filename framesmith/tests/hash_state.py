"""The foundation library's hash state as python3-xxhash reads it: four
32-bit words, the fourth counting the bytes mixed in; each mix is the low
96 bits of XXH3-128 over the first three words and the data."""
import struct

import xxhash


def mix(w, data):
    w[3] = (w[3] + len(data)) & 0xFFFFFFFF
    h = xxhash.xxh3_128_intdigest(struct.pack('<3I', w[0], w[1], w[2]) + data)
    w[0], w[1], w[2] = h & 0xFFFFFFFF, (h >> 32) & 0xFFFFFFFF, (h >> 64) & 0xFFFFFFFF


def guid_bytes(w):
    """The state as the 16 bytes of a GUID in memory."""
    return (struct.pack('<IHH', w[0], w[1] >> 16, w[1] & 0xFFFF) + w[2].to_bytes(4, 'big') +
            w[3].to_bytes(4, 'big'))


def guid_text(g):
    d1, d2, d3 = struct.unpack('<IHH', g[:8])
    return '{%08X-%04X-%04X-%s-%s}' % (d1, d2, d3, g[8:10].hex().upper(), g[10:].hex().upper())


def guid(w):
    return guid_text(guid_bytes(w))
