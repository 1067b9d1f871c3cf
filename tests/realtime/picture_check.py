#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""picture_check.py WINDOW.png FRAME.png: the window's shot shows the frame, whole and in place.

The window's picture is the frame at 4:3 in the middle of the window; at the centre of each
source pixel's box the window must show that pixel's colour (the crisp scaler blends only at
box edges). Prints the first differing pixels and fails if any differ."""
import struct
import sys
import zlib

PALETTE = [(0, 0, 0), (85, 255, 255), (255, 85, 255), (255, 255, 255)]


def read_png(path):
    data = open(path, "rb").read()
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    if colour == 2 and depth == 8:
        channels = 3
    elif colour == 3 and depth in (1, 2, 4, 8):
        channels = 1  # palette indices, packed several to a byte below 8 bits
    else:
        raise SystemExit(f"{path}: unsupported PNG")
    stride = (width * channels * depth + 7) // 8
    step = max(1, channels * depth // 8)  # the filters' distance to the pixel before, in bytes
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = prev[i]
            c = prev[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    if channels == 1:
        per_byte, mask = 8 // depth, (1 << depth) - 1
        def indices(row):
            return [(row[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & mask
                    for x in range(width)]
        return width, height, [[palette[v] for v in indices(row)] for row in rows]
    return width, height, [[tuple(row[i:i + 3]) for i in range(0, stride, 3)] for row in rows]


def main():
    ww, wh, window = read_png(sys.argv[1])
    fw, fh, frame = read_png(sys.argv[2])
    pw = min(ww, wh * 4 // 3)
    ph = pw * 3 // 4
    x0, y0 = (ww - pw) // 2, (wh - ph) // 2
    bad = []
    for y in range(fh):
        for x in range(fw):
            wx = x0 + int((x + 0.5) * pw / fw)
            wy = y0 + int((y + 0.5) * ph / fh)
            if window[wy][wx] != frame[y][x]:
                bad.append((x, y, frame[y][x], window[wy][wx]))
    for x, y, want, got in bad[:5]:
        print(f"pixel ({x},{y}): frame {want}, window {got}")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
