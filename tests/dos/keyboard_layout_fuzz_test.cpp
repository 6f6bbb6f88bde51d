// The layout, library and font readers on damaged input: seeded random
// mutations of valid files (bytes changed, runs overwritten, cut short,
// grown) through the layout body reader and keys through the result, the
// library search, the CPI reader and the CPX marker search. Under the
// sanitizers any read outside the data faults.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "bios/bios_keyboard.h"
#include "dos/dos_codepage.h"
#include "dos/dos_keyboard_layout.h"
#include "machine/mem.h"
#include "support/dos_machine.h"
#include "support/layout_files.h"

namespace {

using testsupport::CpiFile;
using testsupport::GermanLayout;

// Rounds per test. The generators have fixed seeds, so a failing round comes back when the same
// build runs again.
constexpr int kRounds = 4000;

// Works on its own copy and makes one to eight edits. A cut can leave the data empty, which ends
// the loop early, so the edits that index a byte always have one.
std::vector<uint8_t> Mutate(std::vector<uint8_t> data, std::mt19937& rng) {
  auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
  const int edits = 1 + int(rng() % 8);
  for (int i = 0; i < edits && !data.empty(); i++) {
    switch (rng() % 5) {
      case 0: data[pick(data.size())] = uint8_t(rng()); break;
      case 1: data[pick(data.size())] ^= uint8_t(1u << (rng() % 8)); break;
      case 2: {  // a run of 0 or FFh, as offsets and counts
        const size_t at = pick(data.size());
        const uint8_t v = (rng() & 1) ? 0xff : 0x00;
        // The length is drawn again at each step, so a run has one to four bytes and short ones
        // are likelier.
        for (size_t j = at; j < data.size() && j < at + 1 + pick(4); j++) data[j] = v;
        break;
      }
      // The new size lies between 0 and the present one.
      case 3: data.resize(pick(data.size() + 1)); break;
      default: data.insert(data.end(), pick(64), uint8_t(rng())); break;
    }
  }
  return data;
}

TEST(LayoutReadersFuzz, DamagedLayoutBodiesAndLibraries) {
  DosMachine dosm;
  std::mt19937 rng(0x5eed);
  testsupport::LayoutDefinition definition = GermanLayout();
  definition.planes.push_back({0x0004, 0, 0x0001, 0});
  const std::vector<uint8_t> body = testsupport::LayoutBody(definition);
  const std::vector<uint8_t> library = testsupport::KcfLibrary({definition, GermanLayout()});
  for (int round = 0; round < kRounds; round++) {
    const std::vector<uint8_t> damaged = Mutate(body, rng);
    keyboard_layout layout;
    const int32_t specific = (rng() % 3) ? -1 : int32_t(rng() % 4);
    // Half the rounds ask for 850, which the German layout has, so that many bodies get past the
    // submapping search.
    const int32_t codepage = (rng() & 1) ? 850 : int32_t(rng() % 1000);
    // An accepted body may still hold damaged offsets, so random keys are sent through it.
    if (layout.read_layout_body(damaged, specific, codepage) == KEYB_NOERROR) {
      for (int k = 0; k < 16; k++)
        layout.layout_key(rng() % 0x100, uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
      // Moving the head to the tail empties the BIOS buffer, leaving room for the next round's
      // keys.
      mem_writew(BIOS_KEYBOARD_BUFFER_HEAD, mem_readw(BIOS_KEYBOARD_BUFFER_TAIL));
    }
    const std::vector<uint8_t> lib = Mutate(library, rng);
    // A first identifier, a second one, a numeric one and a name the library lacks.
    for (const char* name : {"gr", "de", "129", "x"}) {
      const size_t at = DOS_FindLibraryEntry(lib.data(), lib.size(), name, rng() & 1);
      if (at) {
        // Zero means not found; otherwise the two bytes at the returned position must lie within
        // the data.
        EXPECT_LT(at + 2, lib.size() + 1);
      }
    }
  }
}

TEST(LayoutReadersFuzz, DamagedFontFiles) {
  std::mt19937 rng(0xf0a7);
  std::vector<uint8_t> glyphs16(256 * 16, 0x3c), glyphs8(256 * 8, 0x18);
  const std::vector<uint8_t> cpi = CpiFile({{437, {{8, glyphs8}}}, {850, {{16, glyphs16}, {8, glyphs8}}}});
  std::vector<uint8_t> cpx(300, 0x90);
  // Offset 36 is within the range the marker search covers.
  std::memcpy(cpx.data() + 36, "UPX!", 4);
  for (int round = 0; round < kRounds; round++) {
    // Every fourth round damages the first 4096 bytes of a built-in file instead of the small
    // constructed one.
    const std::vector<uint8_t> damaged = Mutate(round % 4 ? cpi : std::vector<uint8_t>(dos_builtin_cpi[0].data,
                                                                                       dos_builtin_cpi[0].data + 4096),
                                                rng);
    // The constructed file has no 852, so that search has to run through all its entries.
    for (uint16_t codepage : {437, 850, 852}) {
      std::vector<CPI_Font> fonts;
      if (!CPI_FindCodepage(damaged.data(), damaged.size(), codepage, fonts)) continue;
      for (const CPI_Font& f : fonts) {
        // All 256 glyphs must fit: a font of height 16 needs 4096 bytes after its offset.
        ASSERT_LE(f.offset + 256 * size_t(f.height), damaged.size());
      }
    }
    const std::vector<uint8_t> packed = Mutate(cpx, rng);
    const size_t marker = CPX_FindMarker(packed.data(), packed.size());
    if (marker) {
      ASSERT_LE(marker + 4, packed.size());
    }
  }
}

}  // namespace
