#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes the page's link preview: a frame of the show (an indexed 320x200 PNG as the program
writes them) enlarged 5 x 6, so that its pixels have the screen's 5:6 shape and the picture is
1600x1200, 4:3, each pixel a sharp block. Link previews in chats and forums show it.

    python3 scripts/web-preview.py FRAME.png OUT.png
"""
import struct
import sys
import zlib

SCALE_X, SCALE_Y = 5, 6


def chunks(data):
    at = 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        yield data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def read_indexed(path):
    """The colour indices of an indexed PNG of 1, 2, 4 or 8 bits, row by row, and its palette."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"web-preview.py: {path}: not a PNG")
    idat, palette = b"", b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
    if colour != 3:
        sys.exit(f"web-preview.py: {path}: not an indexed PNG")
    raw = zlib.decompress(idat)
    stride = (width * depth + 7) // 8
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 1] if i else 0
            up, corner = previous[i], previous[i - 1] if i else 0
            line[i] = (line[i] + (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]) & 0xFF
        per_byte = 8 // depth
        rows.append([(line[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & ((1 << depth) - 1)
                     for x in range(width)])
        previous = line
    return width, height, rows, palette


def write_indexed(path, width, height, rows, palette):
    """An 8-bit indexed PNG of the rows."""
    raw = b"".join(b"\0" + bytes(row) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)) +
           chunk(b"PLTE", palette) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as out:
        out.write(png)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: web-preview.py FRAME.png OUT.png")
    width, height, rows, palette = read_indexed(sys.argv[1])
    wide = [[index for index in row for _ in range(SCALE_X)] for row in rows]
    tall = [row for row in wide for _ in range(SCALE_Y)]
    write_indexed(sys.argv[2], width * SCALE_X, height * SCALE_Y, tall, palette)


main()
