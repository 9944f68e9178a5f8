#!/usr/bin/env python3
"""Draws the camera pictogram: the application icon and the logo as .ico files, with an image for
each screen density, the icon as PNG files for the desktop's icon theme, and the web page's icons
(192 and 512 pixels, and a maskable one whose pictogram keeps to the safe zone of its circle).

Run from anywhere: python3 resources/draw_icons.py. Needs only the standard library.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def rounded_box(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return math.hypot(x - cx, y - cy) <= r


def shade(u, v):
    """Colour of the pictogram at (u, v) in the unit square, or None for transparent."""
    # Lens: rings from the outside in.
    d = math.hypot(u - 0.44, v - 0.57)
    if d <= 0.09:
        return (230, 240, 255) if math.hypot(u - 0.41, v - 0.54) <= 0.03 else (20, 60, 120)
    if d <= 0.15:
        return (40, 110, 190)
    if d <= 0.21:
        return (15, 15, 20)
    if d <= 0.24:
        return (200, 205, 215)
    # Record lamp.
    if math.hypot(u - 0.80, v - 0.36) <= 0.05:
        return (225, 30, 30)
    # Body and the housing on top.
    if rounded_box(u, v, 0.06, 0.26, 0.94, 0.88, 0.09):
        return (70, 76, 88) if v > 0.30 else (95, 100, 112)
    if rounded_box(u, v, 0.18, 0.14, 0.48, 0.30, 0.04):
        return (95, 100, 112)
    return None


def render(size, samples=4):
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = shade((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = samples * samples
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], 255 * acc[3] // n))
        pixels.append(row)
    return pixels


def maskable(size, background=(166, 202, 240)):
    """The pictogram at 60% of a full square of the window's colour: launchers may cut any shape
    from it and keep the middle 80%."""
    inner = render(size * 3 // 5)
    offset = (size - len(inner)) // 2
    pixels = [[background + (255,)] * size for _ in range(size)]
    for y, row in enumerate(inner):
        for x, (r, g, b, a) in enumerate(row):
            br, bg, bb, _ = pixels[offset + y][offset + x]
            pixels[offset + y][offset + x] = (
                (r * a + br * (255 - a)) // 255, (g * a + bg * (255 - a)) // 255,
                (b * a + bb * (255 - a)) // 255, 255)
    return pixels


def ico(images):
    """An .ico file of 32-bit images, each a bitmap with its AND mask."""
    header = struct.pack("<HHH", 0, 1, len(images))
    blobs = []
    for pixels in images:
        size = len(pixels)
        bmp = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
        for row in reversed(pixels):
            for r, g, b, a in row:
                bmp += struct.pack("BBBB", b, g, r, a)
        mask_row = ((size + 31) // 32) * 4
        for row in reversed(pixels):
            bits = bytearray(mask_row)
            for x, (_, _, _, a) in enumerate(row):
                if a == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            bmp += bytes(bits)
        blobs.append((size, bmp))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, bmp in blobs:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(bmp), offset)
        offset += len(bmp)
    return header + entries + b"".join(bmp for _, bmp in blobs)


def png(pixels):
    size = len(pixels)
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    images = {size: render(size) for size in (32, 48, 64, 128, 256)}
    with open(os.path.join(HERE, "mainicon.ico"), "wb") as f:
        f.write(ico([images[32], images[64], images[128]]))
    with open(os.path.join(HERE, "logo.ico"), "wb") as f:
        f.write(ico([images[64], images[128]]))
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    for size in (32, 48, 64, 128, 256):
        with open(os.path.join(HERE, "icons", f"{size}.png"), "wb") as f:
            f.write(png(images[size]))
    for size in (192, 512):
        with open(os.path.join(HERE, "icons", f"{size}.png"), "wb") as f:
            f.write(png(render(size, samples=2)))
    with open(os.path.join(HERE, "icons", "maskable-512.png"), "wb") as f:
        f.write(png(maskable(512)))


if __name__ == "__main__":
    main()
