// Golden pictures (see golden_picture.h).
#include "support/golden_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace testsupport {

namespace {

// Only the first character counts: "1" and "10" turn writing on, while "0", an empty value or no
// variable leave it off.
bool writing_goldens() {
  const char* w = std::getenv("VORLEN_WRITE_GOLDEN");
  return w && *w == '1';
}

}  // namespace

void ExpectMatchesGolden(const std::vector<uint8_t>& rgb, unsigned width, unsigned height, const std::string& name) {
  ASSERT_GT(width * height, 0u);
  ASSERT_EQ(rgb.size(), size_t(width) * height * 3);
  const std::string golden = std::string(VORLEN_TEST_DATA_DIR) + "/" + name;
  // A written golden is then loaded and compared like any other, so a writing run also checks that
  // the file reads back unchanged.
  if (writing_goldens()) {
    ASSERT_TRUE(stbi_write_png(golden.c_str(), int(width), int(height), 3, rgb.data(), int(width * 3))) << golden;
  }
  int w = 0, h = 0, n = 0;
  // Asking for 3 channels converts whatever the file holds to RGB, so its bytes line up with rgb.
  stbi_uc* want = stbi_load(golden.c_str(), &w, &h, &n, 3);
  ASSERT_NE(nullptr, want) << golden;
  EXPECT_EQ(unsigned(w), width) << name;
  EXPECT_EQ(unsigned(h), height) << name;
  size_t differ = 0;
  // The loaded buffer holds w * h * 3 bytes, so it may be indexed by rgb's size only when both
  // dimensions agree. Bytes are counted, not pixels: a pixel wrong in red and green adds 2.
  if (unsigned(w) == width && unsigned(h) == height)
    for (size_t i = 0; i < rgb.size(); i++) differ += rgb[i] != want[i];
  stbi_image_free(want);
  EXPECT_EQ(0u, differ) << name << ": pixel bytes that differ";
}

void ExpectPngMatchesGolden(const std::string& png, const std::string& name) {
  int w = 0, h = 0, n = 0;
  stbi_uc* got = stbi_load(png.c_str(), &w, &h, &n, 3);
  ASSERT_NE(nullptr, got) << png;
  std::vector<uint8_t> rgb(got, got + size_t(w) * size_t(h) * 3);
  stbi_image_free(got);
  ExpectMatchesGolden(rgb, unsigned(w), unsigned(h), name);
}

}  // namespace testsupport
