#!/usr/bin/env python3
"""Builds the built-in code page fonts: three CPI files (the layout DOS's
EGA.CPI, EGA3.CPI and EGA5.CPI use) with 8x16, 8x14 and 8x8 screen fonts,
written as the C++ table dos_builtin_cpi of src/dos/dos_codepage.h.

  tools/gen_codepage_fonts.py --fonts /usr/share/consolefonts \\
      --rom src/video --out dos_codepage_fonts.cpp

Each code page is mapped byte by byte to Unicode (Python's codecs, else
glibc's iconv); bytes 00h-1Fh and 7Fh carry the IBM PC graphics every DOS
code page shows there. Each character's glyph comes from the first source
whose table holds it:
  1. the project's code page 437 ROM fonts (src/video/font_8x*.cpp), so
     that characters code page 437 shares look as the ROM draws them;
  2. Debian's Linux console fonts, package console-setup-linux, files
     <charset>-VGA8/VGA14/VGA16.psf.gz with their Unicode tables.
A code page that no codec knows, or with a character no source draws in
some height, is left out and reported on standard error. A byte the code
page leaves undefined gets an empty glyph.

Licences: the console-setup fonts are public domain ("All console fonts are
public domain by nature", /usr/share/doc/console-setup-linux/copyright);
their BDF sources are under permissive licences listed in copyright.fonts.
The ROM fonts come from the VGA BIOS of Debian's seabios package (LGPL-3),
see tools/gen_font.py.
"""
import argparse
import codecs
import glob
import gzip
import os
import re
import struct
import subprocess
import sys

# The built-in files and the code pages each should hold.
FILES = [
    ("EGA", [437, 850, 852, 853, 857, 858]),
    ("EGA3", [771, 772, 808, 855, 866, 872]),
    ("EGA5", [737, 851, 869]),
]
HEIGHTS = [16, 14, 8]

# What the ROM draws at 00h-1Fh and 7Fh (00h is blank).
LOW = [0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
       0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
       0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
       0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC]
DEL = 0x2302

# Console fonts in order of preference (the Unicode sets first).
PREFERENCE = ["Uni2", "Uni1", "Lat15", "Lat2", "Lat38", "Lat7", "CyrSlav",
              "FullCyrSlav", "CyrKoi", "Greek", "FullGreek", "Hebrew", "Arabic"]

UNDEFINED = -1


def decode_byte(codepage, byte):
    """The Unicode code point of one byte, UNDEFINED for a byte the code
    page leaves out, None when no codec knows the code page."""
    if byte < 0x20:
        return LOW[byte]
    if byte == 0x7F:
        return DEL
    try:
        text = bytes([byte]).decode("cp%d" % codepage)
        return ord(text) if len(text) == 1 else UNDEFINED
    except LookupError:
        pass
    except UnicodeDecodeError:
        return UNDEFINED
    run = subprocess.run(["iconv", "-f", "CP%d" % codepage, "-t", "UTF-32LE"],
                         input=bytes([byte]), capture_output=True)
    if run.returncode == 0:
        text = run.stdout.decode("utf-32-le")
        return ord(text) if len(text) == 1 else UNDEFINED
    known = subprocess.run(["iconv", "-f", "CP%d" % codepage, "-t", "UTF-32LE"],
                           input=b"A", capture_output=True)
    return UNDEFINED if known.returncode == 0 else None


def code_page_table(codepage):
    table = []
    for byte in range(256):
        point = decode_byte(codepage, byte)
        if point is None:
            return None
        table.append(point)
    return table


def read_psf(path):
    """(height, glyphs, {code point: glyph index}) of a PSF 1 or 2 font of
    8-dot glyphs."""
    data = gzip.open(path).read()
    table = {}
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        if mode & 2:
            at = 4 + count * height
            for glyph in range(count):
                sequence = False
                while True:
                    (point,) = struct.unpack_from("<H", data, at)
                    at += 2
                    if point == 0xFFFF:
                        break
                    if point == 0xFFFE:
                        sequence = True
                    elif not sequence:
                        table.setdefault(point, glyph)
        return height, glyphs, table
    magic, _, header, flags, count, size, height, width = struct.unpack_from("<8I", data, 0)
    if magic != 0x864AB572 or width != 8:
        return None
    glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
    if flags & 1:
        at = header + count * size
        for glyph in range(count):
            end = data.index(b"\xff", at)
            for point in data[at:end].split(b"\xfe")[0].decode("utf-8"):
                table.setdefault(ord(point), glyph)
            at = end + 1
    return height, glyphs, table


def read_rom_font(path, height):
    """The ROM font of tools/gen_font.py, as (glyphs, table of code page 437)."""
    text = open(path).read()
    body = text[text.index("{") + 1:text.index("};")]
    data = bytes(int(v, 16) for v in re.findall(r"0x([0-9a-fA-F]{2})", re.sub(r"//[^\n]*", "", body)))
    if len(data) != 256 * height:
        sys.exit("%s: %d bytes, not 256 glyphs of %d" % (path, len(data), height))
    glyphs = [data[i * height:(i + 1) * height] for i in range(256)]
    table = {}
    for byte, point in enumerate(code_page_table(437)):
        table.setdefault(point, byte)
    return glyphs, table


def sources(fonts_dir, rom_dir):
    by_height = {h: [] for h in HEIGHTS}
    for height in HEIGHTS:
        by_height[height].append(("ROM", *read_rom_font(os.path.join(rom_dir, "font_8x%d.cpp" % height), height)))

    def rank(path):
        name = os.path.basename(path).split("-VGA")[0]
        return (PREFERENCE.index(name) if name in PREFERENCE else len(PREFERENCE), name)

    paths = [p for p in glob.glob(os.path.join(fonts_dir, "*-VGA*.psf.gz"))
             if re.search(r"-VGA(8|14|16)\.psf\.gz$", p)]
    if not paths:
        sys.exit("no <charset>-VGA8/14/16.psf.gz fonts in %s (Debian package console-setup-linux)" % fonts_dir)
    for path in sorted(paths, key=rank):
        font = read_psf(path)
        if font and font[0] in by_height:
            by_height[font[0]].append((os.path.basename(path), font[1], font[2]))
    return by_height


def glyph_set(table, height, fonts):
    """The 256 glyphs of a height, or the first code point none draws."""
    out = []
    for point in table:
        if point == UNDEFINED:
            out.append(bytes(height))
            continue
        for _, glyphs, index in fonts:
            if point in index:
                out.append(glyphs[index[point]])
                break
        else:
            return None, point
    return b"".join(out), None


def build_cpi(codepages):
    """A CPI file of screen fonts: [(code page, {height: 256 glyphs})]."""
    header = b"\xffFONT   " + bytes(8) + struct.pack("<HBI", 1, 1, 0x17)
    out = bytearray(header + struct.pack("<H", len(codepages)))
    for i, (codepage, fonts) in enumerate(codepages):
        entry = len(out)
        font_data = b"".join(struct.pack("<BBBBH", h, 8, 0, 0, 256) + fonts[h] for h in HEIGHTS)
        info = struct.pack("<HHH", 1, len(HEIGHTS), len(font_data))
        end = entry + 28 + len(info) + len(font_data)
        following = end if i + 1 < len(codepages) else 0
        out += struct.pack("<HIH8sH6sI", 28, following, 1, b"EGA     ", codepage, bytes(6), entry + 28)
        out += info + font_data
    if len(out) > 0x10000:
        sys.exit("a built-in CPI file must fit the 64 KB work buffer")
    return bytes(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fonts", required=True)
    parser.add_argument("--rom", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    fonts = sources(args.fonts, args.rom)
    lines = ["// The built-in code page fonts. Generated by tools/gen_codepage_fonts.py",
             "// from Debian's console-setup-linux fonts and the code page 437 ROM",
             "// fonts; do not edit.", "//"]
    arrays = []
    for name, codepages in FILES:
        built = []
        for codepage in codepages:
            table = code_page_table(codepage)
            if table is None:
                why = "no codec knows it"
            else:
                sets, why = {}, None
                for height in HEIGHTS:
                    glyphs, missing = glyph_set(table, height, fonts[height])
                    if glyphs is None:
                        why = "no font draws U+%04X at 8x%d" % (missing, height)
                        break
                    sets[height] = glyphs
            if why:
                print("gen_codepage_fonts: code page %d left out of %s.CPI: %s" % (codepage, name, why),
                      file=sys.stderr)
                lines.append("// Code page %d is left out of %s.CPI: %s." % (codepage, name, why))
                continue
            built.append((codepage, sets))
        lines.append("// %s.CPI holds code pages %s." % (name, ", ".join(str(c) for c, _ in built)))
        arrays.append((name, build_cpi(built)))
    lines += ["", '#include "dos/dos_codepage.h"', "", "namespace {", ""]
    for name, data in arrays:
        lines.append("const uint8_t cpi_%s[%d] = {" % (name.lower(), len(data)))
        for at in range(0, len(data), 16):
            lines.append("    " + " ".join("0x%02x," % b for b in data[at:at + 16]))
        lines += ["};", ""]
    lines += ["}  // namespace", "", "const DOS_BuiltinCpi dos_builtin_cpi[DOS_BUILTIN_CPI_COUNT] = {"]
    for name, data in arrays:
        lines.append('    {"%s.CPI", cpi_%s, sizeof(cpi_%s)},' % (name, name.lower(), name.lower()))
    lines.append("};")
    tmp = args.out + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
