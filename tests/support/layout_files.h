// Keyboard layout and code page files written from their formats, for the
// layout tests, the fuzz test and the benchmarks: layout bodies, .KL files,
// KCF libraries and CPI font files, and a small German layout.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct LayoutKey {
  uint8_t scan;
  uint8_t row_flags;  // bits 4-7: 40h Caps Lock acts like Shift, 80h 16-bit key words
  uint8_t commands;   // bit i: entry i is a command
  std::vector<uint16_t> entries;  // 1 to 8
};
struct LayoutDiacritic {
  uint8_t own;
  std::vector<std::pair<uint8_t, uint8_t>> pairs;  // (following key, result)
};
struct LayoutSubmapping {
  uint16_t codepage;
  std::vector<LayoutKey> keys;
  std::vector<LayoutDiacritic> diacritics;
};
struct LayoutPlane {
  uint16_t required_flags = 0, forbidden_flags = 0, required_user = 0, forbidden_user = 0;
};
struct LayoutDefinition {
  std::vector<std::pair<uint16_t, std::string>> ids;  // (number, text)
  std::vector<LayoutPlane> planes;
  std::vector<LayoutSubmapping> submappings;
};

std::vector<uint8_t> LayoutBody(const LayoutDefinition& definition);
std::vector<uint8_t> KlFile(const LayoutDefinition& definition);
std::vector<uint8_t> KcfLibrary(const std::vector<LayoutDefinition>& layouts, const std::string& text = "test library");

// German keys: Y and Z swapped, an AltGr plane (Q gives @), a dead acute
// (the = key) with e, a and E, and in the 850 submapping the umlauts and
// sharp s; identifiers GR, DE and 129.
LayoutDefinition GermanLayout();

// A CPI file of screen fonts: per code page its fonts as (height, 256 x
// height glyph bytes).
struct CpiPage {
  uint16_t codepage;
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> fonts;
};
std::vector<uint8_t> CpiFile(const std::vector<CpiPage>& pages);

// A packed font file as the loader meets one: a COM program with the
// "UPX!" marker at 24h, the packer version after it, and its last jump 24
// bytes after the marker (the loader makes that byte a far return).
// CpxFile unpacks like UPX: it moves itself to 8100h, copies the CPI data
// after it (at most 31 KB) to 0100h and jumps back to that last jump.
// CpxStub's program is the code given, at most 24h bytes.
std::vector<uint8_t> CpxFile(const std::vector<uint8_t>& cpi, uint8_t version = 13);
std::vector<uint8_t> CpxStub(const std::vector<uint8_t>& code, uint8_t version = 13);

std::string AsString(const std::vector<uint8_t>& bytes);

}  // namespace testsupport
