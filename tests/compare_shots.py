#!/usr/bin/env python3
"""Compares grabs of the same window at two screen densities.

compare_shots.py BASE.xwd SCALED.xwd FACTOR WIDTHxHEIGHT [X,Y,W,H ...]

BASE is the window at 96 dpi and must be WIDTHxHEIGHT; SCALED the same window at FACTOR times
the density, which must be WIDTHxHEIGHT times FACTOR (rounded either way). Both are cut into
blocks of 16 by 16 of the base's pixels (FACTOR times as many of the scaled one's), and the
mean colour of each block must be the same in both within a tolerance: text drawn at another
size differs in its pixels, and is hinted differently; a control a few pixels out of place,
text that kept its size or a picture missing shows in whole blocks.
Blocks that meet one of the rectangles given (the animation) are left out. Writes both grabs
as PNG beside SCALED for a look.
"""
import struct
import sys
import zlib

BLOCK = 16
# Mean difference of a block's colour, in 0..255 per channel, above which it counts as changed.
# Under Wine the main window differs by up to 19 between densities and the port dialog by up to
# 24 (the focus frame); the main window moved by 3 pixels differs by 42 and more.
BLOCK_TOLERANCE = 28


def read_xwd(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields = struct.unpack('>25I', data[:100])
    header_size, _, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel != 32:
        sys.exit(f'{path}: only 32-bit ZPixmap grabs are read')
    start = header_size + 12 * ncolors
    order = '<' if byte_order == 0 else '>'
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        values = struct.unpack(f'{order}{width}I', line)
        rows.append([tuple((v & m) >> s for m, s in zip(masks, shifts)) for v in values])
    return width, height, rows


def write_png(path, rows):
    raw = b''.join(b'\0' + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

    header = struct.pack('>IIBBBBB', len(rows[0]), len(rows), 8, 2, 0, 0, 0)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
                  chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))


def block_mean(rows, x0, y0, x1, y1):
    total = [0, 0, 0]
    for y in range(y0, y1):
        for p in rows[y][x0:x1]:
            for c in range(3):
                total[c] += p[c]
    count = (x1 - x0) * (y1 - y0)
    return [t / count for t in total]


def main():
    base_path, scaled_path, factor, size = sys.argv[1:5]
    factor = float(factor)
    width, height = (int(v) for v in size.split('x'))
    masks = [tuple(int(v) for v in m.split(',')) for m in sys.argv[5:]]

    bw, bh, base = read_xwd(base_path)
    sw, sh, scaled = read_xwd(scaled_path)
    write_png(base_path.rsplit('.', 1)[0] + '.png', base)
    write_png(scaled_path.rsplit('.', 1)[0] + '.png', scaled)
    if (bw, bh) != (width, height):
        sys.exit(f'FAIL: {base_path} is {bw}x{bh}, not {width}x{height}')
    if abs(sw - width * factor) > 0.5 or abs(sh - height * factor) > 0.5:
        sys.exit(f'FAIL: {scaled_path} is {sw}x{sh}, not {width}x{height} times {factor}')

    def masked(x, y):
        return any(x < mx + mw and mx < x + BLOCK and y < my + mh and my < y + BLOCK
                   for mx, my, mw, mh in masks)

    differences = []
    changed = []
    for y in range(0, height, BLOCK):
        for x in range(0, width, BLOCK):
            if masked(x, y):
                continue
            right, bottom = min(x + BLOCK, width), min(y + BLOCK, height)
            a = block_mean(base, x, y, right, bottom)
            b = block_mean(scaled, round(x * factor), round(y * factor),
                           round(right * factor), round(bottom * factor))
            difference = sum(abs(p - q) for p, q in zip(a, b)) / 3
            differences.append(difference)
            if difference > BLOCK_TOLERANCE:
                changed.append((x, y, round(difference)))
    mean = sum(differences) / len(differences)
    print(f'{scaled_path}: {sw}x{sh}, {len(differences)} blocks of {BLOCK} px, mean difference '
          f'{mean:.1f}, largest {max(differences):.1f}, {len(changed)} above {BLOCK_TOLERANCE}')
    if changed:
        sys.exit(f'FAIL: blocks that differ (left, top, difference): {changed[:20]}')


if __name__ == '__main__':
    main()
