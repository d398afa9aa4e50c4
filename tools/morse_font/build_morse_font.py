#!/usr/bin/env python3
"""Builds app/assets/fonts/MorseCodePro.ttf: a TrueType font whose glyph for each letter, digit
and common sign is that character's Morse code, dots as round marks and dashes as bars (Latin and
the Russian alphabet). Our own font, under the SIL Open Font License; run by hand when the table
changes (the font is checked in):  python3 tools/morse_font/build_morse_font.py
"""
import os
import struct
import time

UNITS = 1000
MID = 300          # the marks' centre line
DOT = 130          # a dot's diameter; a bar is as thick
DASH = 390         # a bar's length
GAP = 90           # between the marks of one character
SIDE = 70          # side bearing on each side
SPACE = 520        # the word space's advance

CODES = {
    'A': '.-', 'B': '-...', 'C': '-.-.', 'D': '-..', 'E': '.', 'F': '..-.', 'G': '--.', 'H': '....',
    'I': '..', 'J': '.---', 'K': '-.-', 'L': '.-..', 'M': '--', 'N': '-.', 'O': '---', 'P': '.--.',
    'Q': '--.-', 'R': '.-.', 'S': '...', 'T': '-', 'U': '..-', 'V': '...-', 'W': '.--', 'X': '-..-',
    'Y': '-.--', 'Z': '--..',
    '0': '-----', '1': '.----', '2': '..---', '3': '...--', '4': '....-', '5': '.....', '6': '-....',
    '7': '--...', '8': '---..', '9': '----.',
    '.': '.-.-.-', ',': '--..--', '?': '..--..', "'": '.----.', '!': '-.-.--', '/': '-..-.',
    '(': '-.--.', ')': '-.--.-', '&': '.-...', ':': '---...', ';': '-.-.-.', '=': '-...-',
    '+': '.-.-.', '-': '-....-', '_': '..--.-', '"': '.-..-.', '$': '...-..-', '@': '.--.-.',
    'А': '.-', 'Б': '-...', 'В': '.--', 'Г': '--.', 'Д': '-..', 'Е': '.', 'Ж': '...-', 'З': '--..',
    'И': '..', 'Й': '.---', 'К': '-.-', 'Л': '.-..', 'М': '--', 'Н': '-.', 'О': '---', 'П': '.--.',
    'Р': '.-.', 'С': '...', 'Т': '-', 'У': '..-', 'Ф': '..-.', 'Х': '....', 'Ц': '-.-.', 'Ч': '---.',
    'Ш': '----', 'Щ': '--.-', 'Ъ': '--.--', 'Ы': '-.--', 'Ь': '-..-', 'Э': '..-..', 'Ю': '..--',
    'Я': '.-.-', 'Ё': '.',
}


def dot(x):
    """A round mark from x: four off-curve corners, the on-curve points implied between them
    (clockwise, y up)."""
    r = DOT // 2
    cx, cy = x + r, MID
    return [(cx - r, cy, True), (cx - r, cy + r, False), (cx, cy + r, True), (cx + r, cy + r, False),
            (cx + r, cy, True), (cx + r, cy - r, False), (cx, cy - r, True), (cx - r, cy - r, False)]


def bar(x):
    h = DOT // 2
    return [(x, MID - h, True), (x, MID + h, True), (x + DASH, MID + h, True), (x + DASH, MID - h, True)]


def glyph_for(code):
    contours, x = [], SIDE
    for i, mark in enumerate(code):
        if i:
            x += GAP
        contours.append(dot(x) if mark == '.' else bar(x))
        x += DOT if mark == '.' else DASH
    return contours, x + SIDE


def notdef():
    outer = [(50, 0, True), (50, 700, True), (450, 700, True), (450, 0, True)]
    inner = [(100, 50, True), (400, 50, True), (400, 650, True), (100, 650, True)]
    return [outer, inner], 500


def encode_glyph(contours):
    if not contours:
        return b'', (0, 0, 0, 0), 0
    points = [p for c in contours for p in c]
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    bbox = (min(xs), min(ys), max(xs), max(ys))
    data = struct.pack('>hhhhh', len(contours), *bbox)
    end = -1
    for c in contours:
        end += len(c)
        data += struct.pack('>H', end)
    data += struct.pack('>H', 0)
    data += bytes(1 if p[2] else 0 for p in points)
    px = py = 0
    xdata = ydata = b''
    for x, y, _ in points:
        xdata += struct.pack('>h', x - px)
        ydata += struct.pack('>h', y - py)
        px, py = x, y
    data += xdata + ydata
    while len(data) % 4:
        data += b'\0'
    return data, bbox, len(points)


def checksum(data):
    data += b'\0' * (-len(data) % 4)
    return sum(struct.unpack('>%dI' % (len(data) // 4), data)) & 0xFFFFFFFF


def name_table(names):
    records, strings = b'', b''
    for name_id, text in names:
        encoded = text.encode('utf-16-be')
        records += struct.pack('>HHHHHH', 3, 1, 0x0409, name_id, len(encoded), len(strings))
        strings += encoded
    return struct.pack('>HHH', 0, len(names), 6 + 12 * len(names)) + records + strings


def cmap_table(mapping):
    codes = sorted(mapping)
    ends = codes + [0xFFFF]
    seg = len(ends)
    search = 2 ** (seg.bit_length() - 1) * 2
    body = struct.pack('>HHHH', seg * 2, search, search.bit_length() - 2, seg * 2 - search)
    body += b''.join(struct.pack('>H', c) for c in ends) + b'\0\0'
    body += b''.join(struct.pack('>H', c) for c in ends)
    body += b''.join(struct.pack('>H', (mapping[c] - c) % 65536) for c in codes) + struct.pack('>H', 1)
    body += b'\0\0' * seg
    sub = struct.pack('>HHH', 4, 6 + len(body), 0) + body
    return struct.pack('>HHHHI', 0, 1, 3, 1, 12) + sub


def build(path):
    glyphs = [notdef(), ([], SPACE)]
    mapping = {0x20: 1, 0xA0: 1}
    for char, code in CODES.items():
        mapping[ord(char)] = len(glyphs)
        glyphs.append(glyph_for(code))
        lower = char.lower()
        if lower != char:
            mapping[ord(lower)] = len(glyphs) - 1

    glyf, loca, hmtx = b'', [], b''
    boxes, max_points, max_contours = [], 0, 0
    for contours, advance in glyphs:
        loca.append(len(glyf))
        data, bbox, count = encode_glyph(contours)
        glyf += data
        if contours:
            boxes.append(bbox)
        max_points, max_contours = max(max_points, count), max(max_contours, len(contours))
        hmtx += struct.pack('>Hh', advance, bbox[0])
    loca.append(len(glyf))
    loca_data = b''.join(struct.pack('>I', o) for o in loca)
    x_min, y_min = min(b[0] for b in boxes), min(b[1] for b in boxes)
    x_max, y_max = max(b[2] for b in boxes), max(b[3] for b in boxes)
    advances = [a for _, a in glyphs]
    stamp = int(time.mktime((2026, 1, 1, 0, 0, 0, 0, 0, 0))) + 2082844800

    head = struct.pack('>IIIIHHqqhhhhHHhhh', 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, UNITS,
                       stamp, stamp, x_min, y_min, x_max, y_max, 0, 8, 2, 1, 0)
    hhea = struct.pack('>IhhhHhhhhhhhhhhhH', 0x00010000, 800, -200, 0, max(advances), 0, 0, x_max,
                       1, 0, 0, 0, 0, 0, 0, 0, len(glyphs))
    maxp = struct.pack('>IHHHHHHHHHHHHHH', 0x00010000, len(glyphs), max_points, max_contours, 0, 0,
                       2, 0, 0, 0, 0, 0, 0, 0, 0)
    os2 = struct.pack('>HhHHHhhhhhhhhhhh10sIIII4sHHHhhhHHIIhhHHH', 4, sum(advances) // len(advances),
                      400, 5, 0, 650, 700, 0, 140, 650, 700, 0, 480, 50, 250, 0, bytes(10),
                      (1 << 0) | (1 << 9), 0, 0, 0, b'TRVL', 0x40, 0x20, 0x451, 800, -200, 0, 800, 200,
                      (1 << 0) | (1 << 2), 0, 500, 700, 0, 0x20, 1)
    post = struct.pack('>IIhhIIIII', 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    name = name_table([
        (0, 'Copyright 2026 the Tarvel authors. Licensed under the SIL Open Font License 1.1.'),
        (1, 'MorseCodePro'), (2, 'Regular'), (3, 'Tarvel: MorseCodePro Regular: 1.0'),
        (4, 'MorseCodePro Regular'), (5, 'Version 1.0'), (6, 'MorseCodePro-Regular'),
        (13, 'This Font Software is licensed under the SIL Open Font License, Version 1.1.'),
    ])
    tables = {'OS/2': os2, 'cmap': cmap_table(mapping), 'glyf': glyf, 'head': head, 'hhea': hhea,
              'hmtx': hmtx, 'loca': loca_data, 'maxp': maxp, 'name': name, 'post': post}

    tags = sorted(tables)
    count = len(tags)
    search = 2 ** (count.bit_length() - 1) * 16
    font = struct.pack('>IHHHH', 0x00010000, count, search, count.bit_length() - 1, count * 16 - search)
    offset = 12 + 16 * count
    directory, body = b'', b''
    head_at = 0
    for tag in tags:
        data = tables[tag]
        if tag == 'head':
            head_at = offset
        directory += struct.pack('>4sIII', tag.encode('ascii'), checksum(data), offset, len(data))
        padded = data + b'\0' * (-len(data) % 4)
        body += padded
        offset += len(padded)
    font += directory + body
    adjustment = (0xB1B0AFBA - checksum(font)) & 0xFFFFFFFF
    font = font[:head_at + 8] + struct.pack('>I', adjustment) + font[head_at + 12:]
    with open(path, 'wb') as out:
        out.write(font)


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    build(os.path.join(here, '..', '..', 'app', 'assets', 'fonts', 'MorseCodePro.ttf'))
