// Code page fonts: CPI files (screen fonts of 8, 14 and 16 rows for each
// code page) and CPX files, DOS programs packed with UPX around a CPI file
// that are unpacked by running their own unpacker in the machine. The
// built-in fonts are CPI files generated at build time
// (tools/gen_codepage_fonts.py); the loader reads them the way it reads a
// found file. keyboard_layout::read_codepage_file (dos_keyboard_layout.h)
// is the entry point.
//
// CPI, as far as it is read (little-endian): FFh "FONT" at 0; at 13h the
// offset of the font information header: a 16-bit entry count, the first
// entry 2 bytes on. Entry: 02h next entry offset (32-bit), 06h device type
// (1 screen), 10h code page, 18h offset of the code page information
// header: font type (1 screen), font count, size, then the fonts, each a
// 6-byte header whose first byte is the height and 256 x height bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct DOS_BuiltinCpi {
  const char* name;  // the file it stands in for: EGA.CPI, EGA3.CPI, EGA5.CPI
  const uint8_t* data;
  size_t size;
};
constexpr size_t DOS_BUILTIN_CPI_COUNT = 3;
extern const DOS_BuiltinCpi dos_builtin_cpi[DOS_BUILTIN_CPI_COUNT];

// The CPI work buffer; a packed file may be at most CPX_MAX bytes.
constexpr size_t CPI_BUFFER_SIZE = 0x10000;
constexpr size_t CPX_MAX = 0xfe00;

// One screen font of a code page: 256 x height glyph bytes at `offset`.
struct CPI_Font {
  uint8_t height;
  size_t offset;
};
// The screen fonts of the first screen entry for the code page; false when
// there is none, or when the entry or one of its fonts runs past the data.
bool CPI_FindCodepage(const uint8_t* data, size_t size, uint16_t codepage, std::vector<CPI_Font>& fonts);
// Offset of the UPX marker of a packed file (searched from byte 5 as the
// loader reads it, 100 steps), 0 when there is none.
size_t CPX_FindMarker(const uint8_t* data, size_t size);
// The file "auto" names for a code page, or null.
const char* CPI_AutoFileName(uint16_t codepage);
// The built-in font file standing in for that file name, or null.
const DOS_BuiltinCpi* CPI_Builtin(const char* file_name);
