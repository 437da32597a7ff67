#!/usr/bin/env python3
"""Small hand-made seeds for the fuzzers: the corners of each format that the
public corpus reaches rarely or not at all (OS/2 headers, Huffman 1D, RLE24
deltas, 64-bit pixels, icons mixing PNG and bitmap entries, metafiles using
many record kinds). Usage: make_seeds.py <bmp|ico|wmf> <folder>"""
import struct
import sys
import zlib
from pathlib import Path


def u16(*v):
    return struct.pack("<" + "H" * len(v), *v)


def s16(*v):
    return struct.pack("<" + "h" * len(v), *v)


def u32(*v):
    return struct.pack("<" + "I" * len(v), *v)


def info(w, h, bpp, comp=0, colors=0, size=40, extra=b""):
    head = u32(size) + struct.pack("<iiHHIIiiII", w, h, 1, bpp, comp, 0, 2835, 2835, colors, 0)
    return (head + bytes(max(0, size - 40)))[:size] + extra


def bmp_file(dib, palette_and_header_len):
    return b"BM" + u32(14 + len(dib), 0, 14 + palette_and_header_len) + dib


def pal(n):
    return b"".join(bytes((i * 37 & 255, i * 91 & 255, i * 53 & 255, 0)) for i in range(n))


def bmp_seeds():
    out = {}
    # OS/2 1.x core header, 1 bit, 3-byte palette.
    core = u32(12) + u16(9, 3, 1, 1) + b"\x00\x00\x00\xff\xff\xff"
    out["core1.bmp"] = bmp_file(core + bytes(4) * 3, 18)
    # 2 bits, top-down.
    d = info(5, -2, 2, colors=4) + pal(4)
    out["pal2topdown.bmp"] = bmp_file(d + b"\x1b\x40\0\0\xe4\x80\0\0", len(d))
    # 64-bit s2.13 pixels.
    d = info(2, 2, 64)
    px = s16(8192, 4096, 0, 8192, -100, 9000, 2000, 4096) * 2
    out["rgba64.bmp"] = bmp_file(d + px, len(d))
    # BI_ALPHABITFIELDS in a 40-byte header, 16 bits.
    d = info(3, 2, 16, comp=6, extra=u32(0xF00, 0xF0, 0xF, 0xF000))
    out["abf16.bmp"] = bmp_file(d + u16(0xF123, 0x0F00, 0x1234, 0) + u16(1, 2, 3, 0), len(d))
    # RLE8 with a delta, an end of line and an end of bitmap.
    d = info(8, 4, 8, comp=1, colors=4) + pal(4)
    rle = bytes((3, 1, 0, 2, 2, 1, 2, 3, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1))
    out["rle8delta.bmp"] = bmp_file(d + rle, len(d))
    # RLE4 with an odd literal run.
    d = info(7, 2, 4, comp=2, colors=16) + pal(16)
    rle = bytes((0, 5, 0x12, 0x34, 0x50, 0, 4, 0xAB, 0, 0, 0, 1))
    out["rle4odd.bmp"] = bmp_file(d + rle, len(d))
    # OS/2 2.x: a 64-byte header, RLE24 (compression 4) and Huffman 1D (3).
    d = info(4, 2, 24, comp=4, size=64)
    rle = bytes((2, 10, 20, 30, 0, 2, 1, 0, 0, 1, 5, 6, 7, 0, 0, 0, 1))
    out["os2rle24.bmp"] = bmp_file(d + rle, len(d))
    d = info(16, 2, 1, comp=3, size=64, colors=2) + pal(2)
    # Row: 8 white (10011), 8 black (000101); twice, with an EOL before the first.
    bits = "000000000001" + ("10011" + "000101") * 2
    bits += "0" * (-len(bits) % 8)
    out["os2huffman.bmp"] = bmp_file(d + int(bits, 2).to_bytes(len(bits) // 8, "big"), len(d))
    # Embedded PNG (compression 5).
    out["png.bmp"] = bmp_file(info(1, 1, 0, comp=5) + png(1, 1), 40)
    # A V5 header with masks and colour space fields.
    d = info(2, 2, 32, comp=3, size=124)
    d = d[:40] + u32(0xFF0000, 0xFF00, 0xFF, 0xFF000000) + d[56:]
    out["v5bf.bmp"] = bmp_file(d + u32(0x80FF0000, 0xFF00FF00, 0x000000FF, 0), len(d))
    return out


def png(w, h):
    def chunk(t, data):
        return struct.pack(">I", len(data)) + t + data + struct.pack(">I", zlib.crc32(t + data))
    raw = b"".join(b"\0" + bytes((200, 100, 50, 128)) * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ico(entries):
    head = u16(0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    dirs, blobs = b"", b""
    for w, h, bpp, blob in entries:
        dirs += bytes((w & 255, h & 255, 0, 0)) + u16(1, bpp) + u32(len(blob), offset)
        offset += len(blob)
        blobs += blob
    return head + dirs + blobs


def ico_seeds():
    mono = info(16, 32, 1, colors=2) + pal(2) + bytes(range(64)) + bytes(64)
    argb = info(4, 8, 32) + u32(*[0x80FF0000] * 16) + bytes(16)
    four = info(8, 16, 4) + pal(16) + bytes(range(32)) + b"\xf0\0\0\0" * 8
    return {
        "mixed.ico": ico([(16, 16, 1, mono), (4, 4, 32, argb), (1, 1, 32, png(1, 1)), (8, 8, 4, four)]),
        "zerosize.ico": ico([(0, 0, 32, info(0, 0, 32))]),
    }


def record(func, *words):
    return u32(3 + len(words)) + u16(func) + s16(*words)


def record_bytes(func, payload):
    payload += b"\0" * (len(payload) & 1)
    return u32(3 + len(payload) // 2) + u16(func) + payload


def placeable(records, l=0, t=0, r=100, b=80, inch=96):
    head = u32(0x9AC6CDD7) + u16(0) + s16(l, t, r, b) + u16(inch) + u32(0)
    cs = 0
    for (w,) in struct.iter_unpack("<H", head[:20]):
        cs ^= w
    head += u16(cs)
    body = b"".join(records) + record(0)
    size = (18 + len(body)) // 2
    meta = u16(1, 9, 0x300) + u32(size) + u16(8) + u32(40) + u16(0)
    return head + meta + body


def wmf_seeds():
    dib = info(2, 2, 24) + bytes((0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0))
    font = s16(-12, 0, 0, 0, 400) + bytes((0, 0, 0, 0, 0, 0, 0, 0)) + b"Arial\0"
    shapes = [
        record(0x0103, 8),                      # SetMapMode anisotropic
        record(0x020B, 0, 0), record(0x020C, 80, 100),
        record(0x02FA, 0, 2, 0, 255, 0),        # CreatePenIndirect
        record(0x02FC, 0, 0x00FF, 0x0000, 0),   # CreateBrushIndirect
        record(0x012D, 0), record(0x012D, 1),
        record(0x041B, 70, 90, 10, 10),         # Rectangle
        record(0x0418, 60, 50, 20, 20),         # Ellipse
        record(0x0324, 3, 5, 5, 50, 70, 95, 5),  # Polygon
        record(0x0538, 2, 3, 3, 0, 0, 10, 0, 0, 10, 20, 20, 30, 20, 30, 30),  # PolyPolygon
        record(0x0817, 40, 60, 0, 0, 80, 100, 0, 0),  # Arc
        record(0x081A, 40, 60, 0, 0, 80, 100, 0, 0),  # Pie
        record(0x061C, 10, 10, 50, 60, 10, 10),  # RoundRect
        record(0x001E), record(0x0416, 60, 60, 5, 5), record(0x0127, -1),  # SaveDC, clip, RestoreDC
        record(0x01F0, 0),                       # DeleteObject
    ]
    text = [
        record_bytes(0x02FB, font),              # CreateFontIndirect
        record(0x012D, 0),
        record(0x0209, 0x00FF, 0), record(0x012E, 24),
        record_bytes(0x0521, u16(5) + b"Hello\0" + s16(20, 10)),  # TextOut
        record_bytes(0x0A32, s16(40, 10) + u16(5, 4) + s16(0, 0, 90, 60) + b"Clip\0" + s16(8, 8, 8, 8)),
    ]
    blits = [
        record_bytes(0x0F43, u32(0xCC0020) + u16(0) + s16(2, 2, 0, 0, 40, 40, 10, 10) + dib),  # StretchDIB
        record_bytes(0x0142, u16(0, 0) + dib),   # DibCreatePatternBrush
        record(0x012D, 0),
        record(0x061D, 0xF0, 0x21, 30, 30, 50, 50),  # PatBlt
        record_bytes(0x06FF, bytes(10) + s16(1, 30, 4, 0, 0, 50, 50) + s16(2, 0, 0, 10, 10)),  # CreateRegion
        record(0x012B, 1),                        # PaintRegion
        # A top-down DIB drawn from a mirrored source, a band of one scan line,
        # a palette with one entry made for animation, and its animation.
        record_bytes(0x0F43, u32(0xCC0020) + u16(0) + s16(-2, -2, 2, 2, 40, 40, 50, 10) + info(2, -2, 24) + dib[40:]),
        record_bytes(0x0D33, u16(0) + s16(1, 1, 0, 0, 2, 2, 60, 60) + info(2, 2, 24) + dib[40:48]),
        record_bytes(0x00F7, u16(0x300, 2) + u32(0x010000FF, 0x0000FF00)),  # CreatePalette
        record(0x0234, 2, 0),                     # SelectPalette
        record(0x0436, 0, 2, 0x7F00, 0x0100, 0x00FF, 0),  # AnimatePalette
    ]
    # Fills without a pen meeting along shared edges, in turns of two colours.
    meeting = [
        record(0x02FA, 5, 0, 0, 0, 0), record(0x012D, 0),  # null pen
        record(0x02FC, 0, 0x00FF, 0x0000, 0), record(0x02FC, 0, 0x7F00, 0x0000, 0),
        record(0x041B, 80, 100, 0, 0),
    ]
    for i in range(4):
        x = 25 * i
        meeting += [record(0x012D, 1 + i % 2), record(0x0324, 3, x, 0, x + 25, 0, x, 80),
                    record(0x012D, 2 - i % 2), record(0x0324, 4, x + 25, 0, x + 25, 80, x, 80, x + 25, 0)]
    return {
        "shapes.wmf": placeable(shapes),
        "meeting.wmf": placeable(meeting),
        "text.wmf": placeable(text),
        "blits.wmf": placeable(blits),
        "bare.wmf": placeable(shapes)[22:],
    }


def main():
    kind, folder = sys.argv[1], Path(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in {"bmp": bmp_seeds, "ico": ico_seeds, "wmf": wmf_seeds}[kind]().items():
        (folder / ("own-" + name)).write_bytes(data)


if __name__ == "__main__":
    main()
