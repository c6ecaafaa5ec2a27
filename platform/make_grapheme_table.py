#!/usr/bin/env python3
"""Writes the table of platform/grapheme_clusters.cpp from the Unicode data.

Reads the Grapheme_Cluster_Break property (GraphemeBreakProperty.txt) and
Extended_Pictographic (emoji-data.txt), as Debian's unicode-data package
installs them, and prints every range of code points whose class is not
Other, adjacent ranges of one class joined. The Hangul syllables are one
range: their class (LV or LVT) follows from the code point.
Run: python3 platform/make_grapheme_table.py [UNICODE_DATA_DIR]
"""
import re
import sys

DATA = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/unicode'
CLASSES = {
    'CR': 'kCr', 'LF': 'kLf', 'Control': 'kControl', 'Extend': 'kExtend',
    'ZWJ': 'kZwj', 'Regional_Indicator': 'kRegionalIndicator',
    'Prepend': 'kPrepend', 'SpacingMark': 'kSpacingMark', 'L': 'kL',
    'V': 'kV', 'T': 'kT', 'LV': 'kHangulSyllable', 'LVT': 'kHangulSyllable',
}
LINE = re.compile(r'^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*(\w+)')


def read(path, wanted):
    version = None
    found = []
    with open(path, encoding='utf-8') as data:
        for line in data:
            if version is None:
                version = re.search(r'-(\d+\.\d+\.\d+)\.txt|Emoji Version '
                                    r'(\d+\.\d+)', line)
            match = LINE.match(line)
            if match and match.group(3) in wanted:
                first = int(match.group(1), 16)
                last = int(match.group(2) or match.group(1), 16)
                found.append((first, last, match.group(3)))
    return version.group(1) or version.group(2), found


def classes():
    version, breaks = read(f'{DATA}/auxiliary/GraphemeBreakProperty.txt',
                           CLASSES)
    emoji_version, pictographic = read(f'{DATA}/emoji/emoji-data.txt',
                                       {'Extended_Pictographic'})
    of = {}
    for first, last, name in breaks:
        for code in range(first, last + 1):
            of[code] = CLASSES[name]
    for first, last, _ in pictographic:
        for code in range(first, last + 1):
            if code in of:
                sys.exit(f'U+{code:04X} is Extended_Pictographic and '
                         f'{of[code]}: the rules take them apart')
            of[code] = 'kExtendedPictographic'
    return version, emoji_version, of


def ranges(of):
    found = []
    for code in sorted(of):
        if found and found[-1][2] == of[code] and found[-1][1] == code - 1:
            found[-1][1] = code
        else:
            found.append([code, code, of[code]])
    return found


version, emoji_version, of = classes()
rows = [f'{{0x{a:05X}, 0x{b:05X}, {c}}}' for a, b, c in ranges(of)]
print(f'// Unicode {version} (emoji data {emoji_version}), by '
      'platform/make_grapheme_table.py.')
print('constexpr ClassRange kClassRanges[] = {')
line = '   '
for row in rows:
    if len(line) + len(row) + 2 > 80:
        print(line)
        line = '   '
    line += ' ' + row + ','
print(line)
print('};')
