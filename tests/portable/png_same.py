#!/usr/bin/env python3
"""Compares two PNG files pixel for pixel (8-bit, non-interlaced: what Tamsel writes).
Exit 0 when every pixel is equal, 1 with the first difference otherwise."""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    at, idat, head = 8, b"", None
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        at += 12 + size
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = head
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise SystemExit(f"{path}: only 8-bit, non-interlaced grey/RGB/RGBA pictures are compared")
    raw, stride, bpp = zlib.decompress(idat), width * channels, channels
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], (prev[i - bpp] if i >= bpp else 0)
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
    return width, height, channels, rows


def main():
    a, b = pixels(sys.argv[1]), pixels(sys.argv[2])
    if a[:3] != b[:3]:
        print(f"sizes differ: {a[:3]} and {b[:3]}")
        return 1
    for y, (ra, rb) in enumerate(zip(a[3], b[3])):
        if ra != rb:
            x = next(i for i in range(len(ra)) if ra[i] != rb[i]) // a[2]
            print(f"first different pixel at x={x}, y={y}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
