#!/usr/bin/env python3
"""Draws the window's pictures and the program icon; run it here after changing a picture.

Only the standard library: PNGs through zlib, XPM as text, the animation through a small GIF
encoder.
"""
import math
import struct
import zlib

# 5x7 capitals and digits, enough for the texts drawn below.
GLYPHS = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'F': ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'Q': ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    '3': ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    '5': ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    '_': ["00000", "00000", "00000", "00000", "00000", "00000", "11111"],
}


class Canvas:
    """A picture drawn in the window's pixels at scale times as many of its own: each shape is
    drawn at the finer size, so a picture for a density of 2 gains detail rather than blocks."""

    def __init__(self, width, height, fill, scale=1):
        self.scale = scale
        self.width, self.height = width * scale, height * scale
        self.pixels = [[fill] * self.width for _ in range(self.height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def fill(self, x, y, w, h, colour):
        for j in range(y, y + h):
            for i in range(x, x + w):
                self.set(i, j, colour)

    def point(self, v):
        """The picture's own pixel at the centre of the window pixel v."""
        return v * self.scale + (self.scale - 1) / 2

    def rect(self, x, y, w, h, colour):
        s = self.scale
        self.fill(int(x * s), int(y * s), int(w * s), int(h * s), colour)

    def disc(self, cx, cy, r, colour):
        cx, cy, r = self.point(cx), self.point(cy), r * self.scale
        for j in range(int(cy - r) - 1, int(cy + r) + 2):
            for i in range(int(cx - r) - 1, int(cx + r) + 2):
                if (i - cx) ** 2 + (j - cy) ** 2 <= r * r:
                    self.set(i, j, colour)

    def line(self, x0, y0, x1, y1, colour, thick=1):
        x0, y0, x1, y1 = self.point(x0), self.point(y0), self.point(x1), self.point(y1)
        thick *= self.scale
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) * 2 + 1
        for s in range(steps + 1):
            t = s / steps
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            self.fill(int(round(x - thick / 2)), int(round(y - thick / 2)), thick, thick, colour)

    def text(self, x, y, text, colour, scale=1):
        for ch in text:
            if ch != ' ':
                for j, row in enumerate(GLYPHS[ch]):
                    for i, bit in enumerate(row):
                        if bit == '1':
                            self.rect(x + i * scale, y + j * scale, scale, scale, colour)
            x += 6 * scale


def text_width(text, scale):
    return len(text) * 6 * scale - scale


def png_chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))


def rgba_rows(canvas, palette=None):
    """The canvas's RGBA pixels, or with palette indices into it (as the animation's canvases
    hold), and its colours in order."""
    if palette is not None:
        rows = [[tuple(palette[i]) + (255,) * (4 - len(palette[i])) for i in row]
                for row in canvas.pixels]
    else:
        rows = canvas.pixels
    return rows, sorted(set(p for row in rows for p in row))


def png_bytes(canvas, palette=None, indexed=True):
    """A picture of few colours is written with a palette: a quarter of the bytes to inflate
    at every start, and the same pixels once read."""
    canvas_rgba, colours = rgba_rows(canvas, palette)
    if indexed and len(colours) <= 256:
        index = {c: i for i, c in enumerate(colours)}
        raw = b''.join(b'\0' + bytes(index[p] for p in row) for row in canvas_rgba)
        header = struct.pack('>IIBBBBB', canvas.width, canvas.height, 8, 3, 0, 0, 0)
        chunks = png_chunk(b'PLTE', b''.join(bytes(c[:3]) for c in colours))
        if any(c[3] != 255 for c in colours):
            alphas = [c[3] for c in colours]
            while alphas and alphas[-1] == 255:
                alphas.pop()
            chunks += png_chunk(b'tRNS', bytes(alphas))
    else:
        raw = b''.join(b'\0' + b''.join(bytes(p) for p in row) for row in canvas_rgba)
        header = struct.pack('>IIBBBBB', canvas.width, canvas.height, 8, 6, 0, 0, 0)
        chunks = b''
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) + chunks +
            png_chunk(b'IDAT', zlib.compress(raw, 9)) + png_chunk(b'IEND', b''))


def write_png(path, canvas, palette=None):
    with open(path, 'wb') as out:
        out.write(png_bytes(canvas, palette))


# One character a pixel; none that a C string would have to escape.
XPM_KEYS = ' .+@#$%&*=-;>,)!~{]^/(_:<[}|1234567890abcdefghijklmnopqrstuvwxyz'


def write_xpm(path, name, canvas, palette=None):
    """The picture as XPM, which is C source as well: compiled into the program, Qt parses it
    without an image reader. Only fully opaque and fully transparent pixels, as drawn here."""
    rows, colours = rgba_rows(canvas, palette)
    assert len(colours) <= len(XPM_KEYS) and all(c[3] in (0, 255) for c in colours)
    keys = dict(zip(colours, XPM_KEYS))
    lines = [f'{canvas.width} {canvas.height} {len(colours)} 1']
    lines += [keys[c] + (' c None' if c[3] == 0 else ' c #%02x%02x%02x' % c[:3]) for c in colours]
    lines += [''.join(keys[p] for p in row) for row in rows]
    with open(path, 'w') as out:
        out.write(f'/* XPM */\nstatic const char *const {name}[] = {{\n')
        out.write(',\n'.join(f'"{line}"' for line in lines))
        out.write('};\n')


def lzw_codes(indices, min_size):
    """Variable-width LZW as GIF wants it, packed little-endian into bytes."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, acc, bits = bytearray(), 0, 0

    def emit(code, width):
        nonlocal acc, bits
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    def fresh():
        return {(i,): i for i in range(clear)}, end + 1, min_size + 1

    table, next_code, width = fresh()
    emit(clear, width)
    run = ()
    for index in indices:
        longer = run + (index,)
        if longer in table:
            run = longer
            continue
        emit(table[run], width)
        table[longer] = next_code
        next_code += 1
        # The decoder learns each code one step later, so widen once the code just made
        # no longer fits.
        if next_code > (1 << width) and width < 12:
            width += 1
        if next_code == 4096:
            emit(clear, width)
            table, next_code, width = fresh()
        run = (index,)
    emit(table[run], width)
    emit(end, width)
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def write_gif(path, size, palette, frames):
    """frames: (canvas of palette indices, delay in hundredths of a second)."""
    width, height = size
    depth = max(1, (len(palette) - 1).bit_length())
    colours = b''.join(bytes(c) for c in palette) + b'\0\0\0' * ((1 << depth) - len(palette))
    data = bytearray(b'GIF89a' + struct.pack('<HHBBB', width, height, 0x80 | (depth - 1), 0, 0))
    data += colours
    data += b'\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'  # repeat forever
    for canvas, delay in frames:
        data += b'\x21\xf9\x04' + struct.pack('<BHBB', 0x04, delay, 0, 0)
        data += b'\x2c' + struct.pack('<HHHHB', 0, 0, width, height, 0)
        min_size = max(2, depth)
        packed = lzw_codes([p for row in canvas.pixels for p in row], min_size)
        data.append(min_size)
        for start in range(0, len(packed), 255):
            block = packed[start:start + 255]
            data += bytes([len(block)]) + block
        data.append(0)
    data.append(0x3B)
    with open(path, 'wb') as out:
        out.write(data)


CLEAR = (0, 0, 0, 0)
NAVY = (24, 48, 104, 255)
SCREEN = (16, 28, 44, 255)
GRID = (40, 64, 88, 255)
GREEN = (64, 200, 96, 255)
AMBER = (240, 176, 32, 255)
RED = (176, 32, 40, 255)
GREY = (112, 112, 120, 255)


def scada_logo(scale):
    c = Canvas(105, 81, CLEAR, scale)
    c.rect(2, 2, 101, 56, NAVY)
    c.rect(6, 6, 93, 48, SCREEN)
    for x in range(6, 99, 12):
        c.rect(x, 6, 1, 48, GRID)
    for y in range(6, 54, 12):
        c.rect(6, y, 93, 1, GRID)
    points = [(6 + i, 30 - 14 * math.sin(i / 9) * math.exp(-i / 120)) for i in range(0, 93, 3)]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        c.line(x0, y0, x1, y1, GREEN, 2)
    c.rect(46, 58, 13, 4, NAVY)
    c.rect(34, 62, 37, 2, NAVY)
    c.text((105 - text_width("SCADA", 2)) // 2, 67, "SCADA", NAVY, 2)
    return c


def maker_logo(scale):
    c = Canvas(150, 82, CLEAR, scale)
    c.text((150 - text_width("KORVANE", 3)) // 2, 14, "KORVANE", RED, 3)
    c.rect(14, 42, 122, 3, GREY)
    c.text((150 - text_width("Q35 CONFIG", 2)) // 2, 52, "Q35 CONFIG", NAVY, 2)
    return c


def animation(scale):
    # Palette indices: a packet travels down the serial line from the computer to the device,
    # the device's lamp answers, and the picture rests before it starts again.
    palette = [(255, 255, 255), NAVY[:3], SCREEN[:3], GREEN[:3], AMBER[:3], GREY[:3], RED[:3]]
    white, navy, screen, green, amber, grey, red = range(7)

    def scene(packet, lamp):
        c = Canvas(100, 100, white, scale)
        c.rect(8, 8, 34, 26, navy)       # computer
        c.rect(11, 11, 28, 20, screen)
        c.rect(20, 34, 10, 4, navy)
        c.rect(14, 38, 22, 3, navy)
        c.rect(60, 44, 32, 30, navy)     # device
        c.rect(64, 48, 24, 10, screen)
        c.disc(84, 66, 3, red if lamp else grey)
        c.line(25, 41, 25, 59, grey, 2)  # cable
        c.line(25, 59, 60, 59, grey, 2)
        if packet is not None:
            x, y = packet
            c.rect(int(x) - 3, int(y) - 3, 7, 7, amber)
        c.rect(14, 16, 4 + (8 if lamp else 0), 2, green)
        return c

    path = [(25, 41 + 6 * i) for i in range(4)] + [(25 + 7 * i, 59) for i in range(1, 6)]
    frames = [(scene(p, False), 8) for p in path]
    frames.append((scene(None, True), 30))
    frames.append((scene(None, False), 60))
    return palette, frames


def icon(size):
    c = Canvas(size, size, CLEAR)
    s = size / 32
    c.rect(int(2 * s), int(4 * s), int(28 * s), int(20 * s), NAVY)
    c.rect(int(4 * s), int(6 * s), int(24 * s), int(16 * s), SCREEN)
    for i in range(4):  # the pins of a serial connector
        c.disc(7 * s + 6 * s * i, 11 * s, 1.6 * s, AMBER)
    for i in range(3):
        c.disc(10 * s + 6 * s * i, 17 * s, 1.6 * s, AMBER)
    c.rect(int(12 * s), int(24 * s), int(8 * s), int(3 * s), NAVY)
    c.rect(int(7 * s), int(27 * s), int(18 * s), max(1, int(2 * s)), NAVY)
    return c


def icon_svg():
    """The icon again, as shapes for the scalable size."""
    def hexa(c):
        return '#%02x%02x%02x' % c[:3]
    pins = ''.join(f'<circle cx="{7 + 6 * i}" cy="11" r="1.6" fill="{hexa(AMBER)}"/>' for i in range(4))
    pins += ''.join(f'<circle cx="{10 + 6 * i}" cy="17" r="1.6" fill="{hexa(AMBER)}"/>' for i in range(3))
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">'
            f'<rect x="2" y="4" width="28" height="20" rx="1" fill="{hexa(NAVY)}"/>'
            f'<rect x="4" y="6" width="24" height="16" fill="{hexa(SCREEN)}"/>{pins}'
            f'<rect x="12" y="24" width="8" height="3" fill="{hexa(NAVY)}"/>'
            f'<rect x="7" y="27" width="18" height="2" fill="{hexa(NAVY)}"/></svg>\n')


def write_ico(path, pictures):
    """A Windows icon file holding the given pictures as 32-bit PNGs, as Windows Vista and
    later read them."""
    images = []
    for picture in pictures:
        data = png_bytes(picture, indexed=False)
        width, height = struct.unpack('>II', data[16:24])
        images.append((width, height, data))
    offset = 6 + 16 * len(images)
    header = struct.pack('<HHH', 0, 1, len(images))
    entries = b''
    for width, height, data in images:
        entries += struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32,
                               len(data), offset)
        offset += len(data)
    with open(path, 'wb') as out:
        out.write(header + entries + b''.join(data for _, _, data in images))


if __name__ == '__main__':
    # Each picture also as name@2x, drawn at twice the size for screens of twice the density:
    # Qt reads its device pixel ratio from that name.
    # The pictures that the window shows before its first frame, and the window icon's sizes,
    # go into the program as XPM; the logos' PNGs beside them are the same pixels, which the
    # tests read with Qt's own reader.
    for scale, suffix in ((1, ''), (2, '@2x')):
        for name, draw in (('scada_logo', scada_logo), ('maker_logo', maker_logo)):
            canvas = draw(scale)
            write_png(f'{name}{suffix}.png', canvas)
            write_xpm(f'{name}{suffix}.xpm', name + suffix.replace('@', '_'), canvas)
        palette, frames = animation(scale)
        write_gif(f'link{suffix}.gif', (100 * scale, 100 * scale), palette, frames)
        # The animation's first picture alone, which the window shows until the animation
        # takes over: shown without the GIF plugin, before the first frame.
        write_xpm(f'link-first{suffix}.xpm', 'link_first' + suffix.replace('@', '_'),
                  frames[0][0], palette)
    for size in (16, 32, 48, 64, 128, 256):
        write_png(f'icon-{size}.png', icon(size))
    for size in (16, 32, 64):
        write_xpm(f'icon-{size}.xpm', f'icon_{size}', icon(size))
    with open('icon.svg', 'w') as out:
        out.write(icon_svg())
    write_ico('icon.ico', [icon(size) for size in (16, 32, 48, 256)])
