// The committed 8x8 font table against the ROM bitmap it was generated from.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "video/font_8x8.h"

namespace {

TEST(Font8x8, KnownGlyphs) {
  constexpr std::array<uint8_t, 8> smiley = {0x7e, 0x81, 0xa5, 0x81, 0xbd, 0x99, 0x81, 0x7e};
  constexpr std::array<uint8_t, 8> capital_a = {0x30, 0x78, 0xcc, 0xcc, 0xfc, 0xcc, 0xcc, 0x00};
  EXPECT_EQ(0, std::memcmp(&int10_font_08[0x01 * 8], smiley.data(), 8));
  EXPECT_EQ(0, std::memcmp(&int10_font_08[0x41 * 8], capital_a.data(), 8));
  for (int row = 0; row < 8; row++) EXPECT_EQ(0xff, int10_font_08[0xdb * 8 + row]) << "full block row " << row;
}

// The source bitmap lies in the shared data beside the checkout (or beside
// the folder of work trees) when there is one; the table must match it
// byte for byte.
TEST(Font8x8, MatchesSourceBitmap) {
  std::filesystem::path const root = std::filesystem::path(VORLEN_TEST_DATA_DIR).parent_path().parent_path();
  std::ifstream in;
  for (auto const& shared : {root.parent_path() / "shared", root.parent_path().parent_path() / "shared"}) {
    in.open(shared / "data/fonts/cp437-8x8.bin", std::ios::binary);
    if (in.is_open()) break;
  }
  if (!in.is_open()) GTEST_SKIP() << "source bitmap not present";
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), sizeof(int10_font_08));
  EXPECT_EQ(0, std::memcmp(bytes.data(), int10_font_08, bytes.size()));
}

}  // namespace
