#!/usr/bin/env python3
"""Writes the table of platform/display_width.cpp from Python's Unicode data.

Zero columns: combining and enclosing marks and format characters (but the
soft hyphen), and the Hangul medial and final jamo; two columns: East Asian
wide and fullwidth characters, and the unassigned code points of the CJK
ideograph blocks. Unassigned code points between two ranges of one width
join them. Run: python3 platform/make_display_width_table.py
"""
import unicodedata

CJK_BLOCKS = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF),
              (0x20000, 0x2FFFD), (0x30000, 0x3FFFD)]


def width(code):
    if 0xD800 <= code <= 0xDFFF:
        return None
    char = chr(code)
    category = unicodedata.category(char)
    if category == 'Cn':
        return 2 if any(a <= code <= b for a, b in CJK_BLOCKS) else None
    if code == 0xAD:
        return 1
    if category in ('Mn', 'Me', 'Cf') or 0x1160 <= code <= 0x11FF:
        return 0
    if unicodedata.east_asian_width(char) in ('W', 'F'):
        return 2
    return 1


def ranges():
    found = []
    last = None  # last code point with a width
    for code in range(0x300, 0x110000):
        w = width(code)
        if w is None:
            continue
        if w != 1:
            if found and found[-1][2] == w and last == found[-1][1]:
                found[-1][1] = code
            else:
                found.append([code, code, w])
        last = code
    return found


rows = [f'{{0x{a:05X}, 0x{b:05X}, {w}}}' for a, b, w in ranges()]
print(f'// Unicode {unicodedata.unidata_version}, by '
      'platform/make_display_width_table.py.')
print('constexpr WidthRange kWidthRanges[] = {')
for i in range(0, len(rows), 3):
    print('    ' + ', '.join(rows[i:i + 3]) + ',')
print('};')
