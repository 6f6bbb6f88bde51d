// Random traffic on the OPL ports for every mode and back end, from fixed
// seeds: random registers (both banks, holes included) and values, status
// reads, random steps of fake time with the mixer pulling frames. Nothing
// may crash (the sanitizer builds watch memory and undefined behaviour) and
// every pull gets its frames.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "machine/inout.h"
#include "sound/adlib.h"
#include "support/sb_card.h"

namespace {

struct FuzzCase {
  const char* oplmode;
  const char* oplemu;
};

class OplFuzz : public ::testing::TestWithParam<FuzzCase> {};

TEST_P(OplFuzz, RandomPortTrafficIsHarmless) {
  const FuzzCase f = GetParam();
  SbCard card("sb16", {std::string("sblaster:oplmode=") + f.oplmode, std::string("sblaster:oplemu=") + f.oplemu});
  ASSERT_NE(Adlib::CurrentModule(), nullptr);
  static constexpr Bitu PORTS[] = {0x388, 0x389, 0x38a, 0x38b, 0x220, 0x221, 0x222, 0x223, 0x228, 0x229};
  for (uint32_t seed = 1; seed <= 3; seed++) {
    std::mt19937 rng(seed);
    auto next = [&rng] { return uint32_t(rng()); };
    for (int round = 0; round < 200; round++) {
      for (int i = 0; i < 40; i++) {
        const Bitu port = PORTS[next() % std::size(PORTS)];
        if (next() % 4 == 0) {
          IO_ReadB(port);
        } else if (port & 1) {
          IO_WriteB(port, next() & 0xff);
        } else {
          // Mostly registers that exist, now and then anything.
          const uint32_t pick = next() % 8;
          const uint8_t reg = pick == 0 ? uint8_t(next()) : uint8_t(0x20 + next() % 0xe0);
          IO_WriteB(port, reg);
        }
      }
      // Key-ons now and then so the envelopes and rhythm run.
      if (next() % 3 == 0) {
        IO_WriteB(0x388, uint8_t(0xb0 + next() % 9));
        IO_WriteB(0x389, uint8_t(0x20 | (next() & 0x1f)));
      }
      const std::vector<int16_t> out = card.sound.Play(1000.0 / 60.0 * double(1 + next() % 3));
      ASSERT_FALSE(out.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndBackends, OplFuzz,
    ::testing::Values(FuzzCase{"opl2", "fast"}, FuzzCase{"opl2", "compat"}, FuzzCase{"opl2", "mame"},
                      FuzzCase{"dualopl2", "fast"}, FuzzCase{"dualopl2", "compat"}, FuzzCase{"dualopl2", "mame"},
                      FuzzCase{"opl3", "fast"}, FuzzCase{"opl3", "compat"}, FuzzCase{"opl3", "mame"},
                      FuzzCase{"opl3gold", "fast"}, FuzzCase{"opl3gold", "compat"}, FuzzCase{"opl3gold", "mame"}),
    [](const auto& info) { return std::string(info.param.oplmode) + "_" + info.param.oplemu; });

}  // namespace
