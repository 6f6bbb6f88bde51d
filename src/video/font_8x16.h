// The 8x16 ROM font of code page 437.
#pragma once

#include <cstdint>

// 256 glyphs of 16 bytes, top row first, bit 7 the leftmost dot.
extern const uint8_t int10_font_16[256 * 16];
