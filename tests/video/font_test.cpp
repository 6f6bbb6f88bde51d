// The committed ROM font tables against the bitmaps they were generated from.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "video/font_8x14.h"
#include "video/font_8x16.h"
#include "video/font_8x8.h"

namespace {

TEST(Font8x8, KnownGlyphs) {
  constexpr std::array<uint8_t, 8> smiley = {0x7e, 0x81, 0xa5, 0x81, 0xbd, 0x99, 0x81, 0x7e};
  constexpr std::array<uint8_t, 8> capital_a = {0x30, 0x78, 0xcc, 0xcc, 0xfc, 0xcc, 0xcc, 0x00};
  // A glyph takes eight bytes, one per row from the top, so character 0x41 starts at byte 520.
  EXPECT_EQ(0, std::memcmp(&int10_font_08[0x01 * 8], smiley.data(), 8));
  EXPECT_EQ(0, std::memcmp(&int10_font_08[0x41 * 8], capital_a.data(), 8));
  for (int row = 0; row < 8; row++) EXPECT_EQ(0xff, int10_font_08[0xdb * 8 + row]) << "full block row " << row;
}

TEST(Font8x16, FullBlockAndBlank) {
  for (int row = 0; row < 16; row++) {
    // With 16 rows to a glyph, the block fills bytes 3504 to 3519 and the space bytes 512 to 527.
    EXPECT_EQ(0xff, int10_font_16[0xdb * 16 + row]) << "full block row " << row;
    EXPECT_EQ(0x00, int10_font_16[0x20 * 16 + row]) << "space row " << row;
  }
}

TEST(Font8x14, FullBlockAndBlank) {
  for (int row = 0; row < 14; row++) {
    // Here a glyph has 14 rows, so the block starts at byte 3066 and the space at 448.
    EXPECT_EQ(0xff, int10_font_14[0xdb * 14 + row]) << "full block row " << row;
    EXPECT_EQ(0x00, int10_font_14[0x20 * 14 + row]) << "space row " << row;
  }
}

// The source bitmap lies in the shared data beside the checkout (or beside
// the folder of work trees) when there is one; the table must match it
// byte for byte.
struct FontCase {
  const char* file;
  const uint8_t* table;
  // Kept beside the pointer, which no longer knows the length of its array.
  size_t size;
};

class FontSource : public ::testing::TestWithParam<FontCase> {};

TEST_P(FontSource, MatchesSourceBitmap) {
  // Two levels up from the data directory: /a/b/repo/tests/data gives /a/b/repo, and the loop then
  // tries /a/b/shared and /a/shared.
  std::filesystem::path const root = std::filesystem::path(VORLEN_TEST_DATA_DIR).parent_path().parent_path();
  std::ifstream in;
  for (auto const& shared : {root.parent_path() / "shared", root.parent_path().parent_path() / "shared"}) {
    // A failed open leaves the stream closed, so the same object can try the next folder; a later
    // successful open clears the error state.
    in.open(shared / "data/fonts" / GetParam().file, std::ios::binary);
    if (in.is_open()) break;
  }
  if (!in.is_open()) GTEST_SKIP() << "source bitmap not present";
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This has to stop the test on a mismatch, because the comparison below reads that many bytes
  // from both sides.
  ASSERT_EQ(bytes.size(), GetParam().size);
  EXPECT_EQ(0, std::memcmp(bytes.data(), GetParam().table, bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontSource,
                         ::testing::Values(FontCase{"cp437-8x8.bin", int10_font_08, sizeof(int10_font_08)},
                                           FontCase{"cp437-8x14.bin", int10_font_14, sizeof(int10_font_14)},
                                           FontCase{"cp437-8x16.bin", int10_font_16, sizeof(int10_font_16)}));

}  // namespace
