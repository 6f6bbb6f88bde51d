// Pixel-expansion tables: each entry holds four pixel bytes, the first
// pixel in the lowest-addressed byte. The fixed ones are computed at
// compile time; the CGA and text background tables change at run time.
#include <array>

#include "video/vga.h"

namespace {

constexpr uint32_t repeat4(uint32_t byte) { return byte * 0x01010101u; }

}  // namespace

uint32_t CGA_2_Table[16];
uint32_t CGA_4_Table[256];
uint32_t CGA_4_HiRes_Table[256];
uint32_t TXT_BG_Table[16];

// The byte in all four planes.
constexpr std::array<uint32_t, 256> ExpandTable = [] {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) t[i] = repeat4(i);
  return t;
}();

// Byte p is FFh for every set bit p: a 4-bit plane mask as a dword mask.
constexpr std::array<uint32_t, 16> FillTable = [] {
  std::array<uint32_t, 16> t{};
  for (uint32_t i = 0; i < 16; i++)
    for (uint32_t p = 0; p < 4; p++)
      if (i & (1u << p)) t[i] |= 0xffu << (8 * p);
  return t;
}();

// Four font bits, leftmost pixel (bit 3) first.
constexpr std::array<uint32_t, 16> TXT_Font_Table = [] {
  std::array<uint32_t, 16> t{};
  for (uint32_t i = 0; i < 16; i++)
    for (uint32_t p = 0; p < 4; p++)
      if (i & (8u >> p)) t[i] |= 0xffu << (8 * p);
  return t;
}();

constexpr std::array<uint32_t, 16> TXT_FG_Table = [] {
  std::array<uint32_t, 16> t{};
  for (uint32_t i = 0; i < 16; i++) t[i] = repeat4(i);
  return t;
}();

// Table p, entry i: byte k is 2^p when bit (3 - k) of the nibble i is set;
// OR-ing the four tables over the planes' nibbles gives four 4-bit pixels.
constexpr std::array<std::array<uint32_t, 16>, 4> Expand16Table = [] {
  std::array<std::array<uint32_t, 16>, 4> t{};
  for (uint32_t p = 0; p < 4; p++)
    for (uint32_t i = 0; i < 16; i++)
      for (uint32_t k = 0; k < 4; k++)
        if (i & (8u >> k)) t[p][i] |= (1u << p) << (8 * k);
  return t;
}();

void VGA_ResetTables() {
  for (uint32_t i = 0; i < 16; i++) TXT_BG_Table[i] = repeat4(i);
  for (auto& e : CGA_2_Table) e = 0;
  for (auto& e : CGA_4_Table) e = 0;
  for (auto& e : CGA_4_HiRes_Table) e = 0;
}
