// ScreenText: glyph matching of text-mode frames (see screen_text.h).
#include "support/screen_text.h"

#include <array>
#include <cstdint>
#include <map>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "video/font_8x16.h"
#include "video/font_8x8.h"

namespace testsupport {

namespace {

constexpr int COLUMNS = 80, ROWS = 25, CELL_HEIGHT = 16;
// Rows 14 and 15 are left out: the cursor underline lives there.
constexpr int MATCH_ROWS = 14;

// The character whose glyph has exactly these set pixels in the first
// MATCH_ROWS rows; printable ASCII wins a tie.
char match_glyph(const std::array<uint8_t, CELL_HEIGHT>& rows) {
  int found = -1;
  for (int code = 0; code < 256; code++) {
    bool same = true;
    for (int r = 0; r < MATCH_ROWS && same; r++) same = int10_font_16[code * 16 + r] == rows[size_t(r)];
    if (!same) continue;
    if (code >= 0x20 && code < 0x7f) return char(code);
    if (found < 0) found = code;
  }
  if (found >= 0) return char(found);
  // The CGA, Tandy and PCjr draw the 8x8 font with every line doubled:
  // all 16 lines tell "." from ",", the first 14 do where the cursor is.
  for (int lines : {CELL_HEIGHT, MATCH_ROWS}) {
    for (int code = 0; code < 256; code++) {
      bool same = true;
      for (int r = 0; r < lines && same; r++) same = int10_font_08[code * 8 + r / 2] == rows[size_t(r)];
      if (!same) continue;
      if (code >= 0x20 && code < 0x7f) return char(code);
      if (found < 0) found = code;
    }
    if (found >= 0) return char(found);
  }
  return '?';
}

}  // namespace

std::vector<std::string> ScreenText(const std::string& png_path) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(png_path.c_str(), &width, &height, &channels, 3);
  if (!pixels) return {};
  const int cell_width = width / COLUMNS;
  const int scale_y = height / (ROWS * CELL_HEIGHT);
  std::vector<std::string> screen;
  if (cell_width < 8 || scale_y < 1) {
    stbi_image_free(pixels);
    return {};
  }
  auto pixel = [&](int x, int y) {
    const stbi_uc* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  for (int row = 0; row < ROWS; row++) {
    std::string text;
    for (int col = 0; col < COLUMNS; col++) {
      // The background is the cell's most common colour.
      std::map<uint32_t, int> counts;
      for (int y = 0; y < MATCH_ROWS; y++)
        for (int x = 0; x < 8; x++) counts[pixel(col * cell_width + x, (row * CELL_HEIGHT + y) * scale_y)]++;
      uint32_t background = 0;
      int most = -1;
      for (auto const& [colour, n] : counts)
        if (n > most) most = n, background = colour;
      std::array<uint8_t, CELL_HEIGHT> rows{};
      for (int y = 0; y < CELL_HEIGHT; y++)
        for (int x = 0; x < 8; x++)
          if (pixel(col * cell_width + x, (row * CELL_HEIGHT + y) * scale_y) != background)
            rows[size_t(y)] = uint8_t(rows[size_t(y)] | (0x80 >> x));
      char c = match_glyph(rows);
      if (c == '?') {
        for (uint8_t& r : rows) r = uint8_t(~r);  // a glyph that covers most of its cell
        c = match_glyph(rows);
      }
      text += c;
    }
    screen.push_back(text);
  }
  stbi_image_free(pixels);
  return screen;
}

std::string ScreenTextJoined(const std::string& png_path) {
  std::string joined;
  for (std::string row : ScreenText(png_path)) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    joined += row + "\n";
  }
  return joined;
}

}  // namespace testsupport
