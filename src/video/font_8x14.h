// The 8x14 ROM font of code page 437.
#pragma once

#include <cstdint>

// 256 glyphs of 14 bytes, top row first, bit 7 the leftmost dot.
extern const uint8_t int10_font_14[256 * 14];
