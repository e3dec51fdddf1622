#!/usr/bin/env python3
"""Turns X window dumps (xwd; TrueColor, 24 or 32 bits per pixel) into one PNG.

usage: xwd2png.py OUT.png X,Y,DUMP [X,Y,DUMP ...]
Each dump (one window, as `xwd -id` writes it) is placed at X,Y, later ones
over earlier ones (give them bottom to top); the picture is the union of
the windows. Dumping windows one by one, rather than the root window, also
catches windows the server keeps off screen. Standard library only; used
to take the README's screenshots of a run.
"""
import struct
import sys
import zlib


def read_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    (header_size, _version, _format, _depth, width, height, _xoff, byte_order, _unit,
     _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask,
     blue_mask, _bits_rgb, _entries, ncolors) = fields[:20]
    if bits_per_pixel not in (24, 32):
        sys.exit("xwd2png: 24 or 32 bits per pixel are supported, not %d" % bits_per_pixel)
    size = bits_per_pixel // 8
    offset = header_size + ncolors * 12
    order = "little" if byte_order == 0 else "big"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    masks = (red_mask, green_mask, blue_mask)
    shifts = [shift(m) for m in masks]
    rows = []
    for y in range(height):
        start = offset + y * bytes_per_line
        row = bytearray()
        for x in range(start, start + width * size, size):
            v = int.from_bytes(data[x:x + size], order)
            for m, s in zip(masks, shifts):
                row.append((v & m) >> s)
        rows.append(row)
    return width, height, rows


def write_png(path, width, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    windows = []
    for item in argv[2:]:
        x, y, path = item.split(",", 2)
        with open(path, "rb") as f:
            windows.append((int(x), int(y)) + read_xwd(f.read()))
    x0 = min(w[0] for w in windows)
    y0 = min(w[1] for w in windows)
    x1 = max(w[0] + w[2] for w in windows)
    y1 = max(w[1] + w[3] for w in windows)
    canvas = [bytearray(b"\x40" * ((x1 - x0) * 3)) for _ in range(y1 - y0)]
    for x, y, width, _height, rows in windows:
        for dy, row in enumerate(rows):
            line = canvas[y - y0 + dy]
            line[(x - x0) * 3:(x - x0 + width) * 3] = row
    write_png(argv[1], x1 - x0, canvas)


if __name__ == "__main__":
    main(sys.argv)
