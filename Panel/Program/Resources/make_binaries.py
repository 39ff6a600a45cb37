#!/usr/bin/env python3
# Writes the panel's binary resources beside this script, as a resource
# compiler would store them: the version resource (VS_VERSIONINFO, English
# strings), the program icon and the two drag cursors (a group directory and
# one 32x32 image each), and the skin's two images (PNG, straight alpha): the
# combo boxes' arrow and the check box's mark. Run it again after changing a
# text or a shape below.
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
COMPANY = "Zarn"
PRODUCT = "Tavra"
VERSION = (1, 0, 0, 0)
TRANSLATION = (0x0409, 1200)


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def block(key, value=b"", text=False, children=b""):
    """One version block: length, value length, type, key, value, children."""
    key_bytes = pad4(b"\0" * 6 + (key + "\0").encode("utf-16-le"))[6:]
    value_length = len(value) // 2 if text else len(value)
    body = key_bytes + pad4(value) + children
    header = struct.pack("<HHH", 6 + len(body), value_length, 1 if text else 0)
    return pad4(header + body)


def string(key, value):
    return block(key, (value + "\0").encode("utf-16-le"), text=True)


def version_resource():
    major, minor, patch, build = VERSION
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, (major << 16) | minor, (patch << 16) | build,
                        (major << 16) | minor, (patch << 16) | build, 0x3F, 0, 0x40004, 1, 0, 0, 0)
    table = "%04X%04X" % TRANSLATION
    strings = string("CompanyName", COMPANY) + string("ProductName", PRODUCT) + \
        string("ProductVersion", "%d.%d.%d" % VERSION[:3])
    string_info = block("StringFileInfo", children=block(table, text=True, children=strings))
    var_info = block("VarFileInfo", children=block("Translation", struct.pack("<HH", *TRANSLATION)))
    return block("VS_VERSION_INFO", fixed, children=string_info + var_info)


def image(colour, mask_shape):
    """A 32x32 DIB of 4 bpp: 16-colour palette, pixels, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, 32 * 16 + 32 * 4, 0, 0, 16, 0)
    palette = struct.pack("<I", 0) + struct.pack("<I", colour) + b"\0" * 56
    pixels = bytearray()
    mask = bytearray()
    for y in range(32):
        row = 0
        for x in range(32):
            inside = mask_shape(x, 31 - y)
            row = (row << 1) | (0 if inside else 1)
        pixels += bytes(0x11 if mask_shape(2 * i, 31 - y) else 0 for i in range(16))
        mask += struct.pack(">I", row)
    return header + palette + bytes(pixels) + bytes(mask)


def group(kind, entries):
    """GRPICONDIR: reserved, type (1 icon, 2 cursor), count, then entries."""
    data = struct.pack("<HHH", 0, kind, len(entries))
    for image_id, size, hotspot in entries:
        if kind == 1:
            data += struct.pack("<BBBBHHIH", 32, 32, 16, 0, 1, 4, size, image_id)
        else:
            data += struct.pack("<HHHHIH", 32, 64, 1, 4, size + 4, image_id)
    return data


def png(width, height, alpha, colour):
    """An RGBA PNG of one colour whose alpha at (x, y) is alpha(x, y), 0..255."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    red, green, blue = colour
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in (red, green, blue, alpha(x, y)))
                    for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + \
        chunk(b"IEND", b"")


def coverage(inside, x, y, samples=4):
    """The share of pixel (x, y) that inside(px, py) covers, as 0..255."""
    hits = sum(inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples)
               for i in range(samples) for j in range(samples))
    return round(255 * hits / (samples * samples))


def arrow(px, py):
    """A downward triangle in a 9 x 5 box."""
    return 0 <= py <= 5 and abs(px - 4.5) <= 4.5 * (1 - py / 5)


def check_mark(px, py):
    """Two strokes 2 pixels thick through (2, 6), (4.5, 8.5) and (9, 2.5)."""
    def near(ax, ay, bx, by):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        return (px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2 <= 1.1
    return near(2, 6, 4.5, 8.5) or near(4.5, 8.5, 9, 2.5)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


write("Version.bin", version_resource())
icon = image(0x003366CC, lambda x, y: 4 <= x < 28 and 4 <= y < 28)
write("Icon128.bin", icon)
write("IconGroup128.bin", group(1, [(1, len(icon), None)]))
for image_id, name, colour in ((2, "DropMove", 0x00000000), (3, "DropCopy", 0x00008000)):
    cursor = image(colour, lambda x, y: x < 16 and y < 16 and x <= y + 2)
    write(name + "Cursor.bin", struct.pack("<HH", 0, 0) + cursor)
    write(name + "CursorGroup.bin", group(2, [(image_id, len(cursor), (0, 0))]))
write("ComboArrow.png", png(9, 5, lambda x, y: coverage(arrow, x, y), (0xC8, 0xD6, 0xE4)))
write("CheckMark.png", png(11, 11, lambda x, y: coverage(check_mark, x, y), (0xE8, 0xF1, 0xFA)))
