#!/usr/bin/env python3
"""Compares PNG pictures by their pixels: 8-bit RGB or RGBA, not interlaced, every
filter type undone.
    png_pixels.py A.png B.png   exit 0 when same size and pixels; else one line and 1"""
import struct
import sys
import zlib


def pixels(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError(f"{path}: no IHDR")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: depth {depth}, colour type {colour}, interlace {interlace}: not 8-bit RGB(A)")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    if len(raw) != height * (stride + 1):
        raise ValueError(f"{path}: {len(raw)} bytes of image data for {width} x {height}")
    out, previous = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = previous[x]
            c = previous[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            elif kind != 0:
                raise ValueError(f"{path}: row {y} has filter type {kind}")
        out += line
        previous = line
    return width, height, bpp, bytes(out)


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    try:
        (wa, ha, ba, pa), (wb, hb, bb, pb) = pixels(argv[1]), pixels(argv[2])
    except (OSError, ValueError, zlib.error) as e:
        sys.exit(str(e))
    if (wa, ha) != (wb, hb):
        sys.exit(f"{wa} x {ha} against {wb} x {hb}")
    rgb_a = bytes(b for i, b in enumerate(pa) if i % ba < 3)
    rgb_b = bytes(b for i, b in enumerate(pb) if i % bb < 3)
    differ = [i // 3 for i in range(0, len(rgb_a), 3) if rgb_a[i:i + 3] != rgb_b[i:i + 3]]
    if differ:
        first = differ[0]
        xs = [p % wa for p in differ]
        ys = [p // wa for p in differ]
        sys.exit(f"{len(differ)} pixels differ, within x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)} "
                 f"(first at {first % wa},{first // wa})")


if __name__ == "__main__":
    main(sys.argv)
