// The pattern scalers' change cache: the first of their two stages.
//
// A pattern scaler computes each output pixel from a neighbourhood that
// reaches into the lines above and below, so a line cannot be scaled when
// it arrives. The line functions of ScalerCache (Cache_<src>_<dst>) compare
// each source line with the last frame's in 16-pixel blocks, copy the
// changed pixels into scalerSourceCache and, converted to the target
// format, into the frame cache (the frame with a one-pixel border), mark in
// scalerChangeCache which pixels of which frame rows must be scaled again,
// and then call the scaler's row driver (complexHandler, pattern_driver.h),
// which scales the rows whose neighbourhood is complete.
//
// Departures from the plain scheme, each for a fault it would have:
// - The srcWidth mod 16 pixels after the last whole block form a last,
//   shorter block that is compared, copied, marked and scaled like the
//   others; left out, a 360-pixel mode kept a strip of old output at its
//   right edge.
// - SCALER_ClearPatternCaches empties the frame cache and the change map
//   when the render front installs a pattern scaler: the border is read as
//   the neighbours of edge pixels, and held whatever an earlier picture or
//   a simple scaler's large frame left in the shared storage.
#pragma once

#include <cstdint>

#include "video/render_scalers.h"

// Largest source a pattern scaler takes.
constexpr Bitu SCALER_PATTERN_MAX_WIDTH = 783;
constexpr Bitu SCALER_PATTERN_MAX_HEIGHT = 583;

// The frame cache: source pixel x of line y at row y + 1, column x + 1, in
// the target format, inside scalerSourceCache from this offset on.
constexpr Bitu SCALER_FRAME_CACHE_OFFSET = 2048000;
constexpr Bitu SCALER_FRAME_ROWS = 600;
constexpr Bitu SCALER_FRAME_PITCH = 800;  // pixels from one row to the next
static_assert(SCALER_FRAME_CACHE_OFFSET + SCALER_FRAME_ROWS * SCALER_FRAME_PITCH * 4 <= SCALER_SOURCE_CACHE_BYTES);
// The source lines of a pattern-scaled picture stay below the frame cache.
static_assert(SCALER_PATTERN_MAX_WIDTH * 4 * SCALER_PATTERN_MAX_HEIGHT <= SCALER_FRAME_CACHE_OFFSET);
// The SaI kernels read two rows and columns past the picture.
static_assert(SCALER_PATTERN_MAX_HEIGHT + 3 <= SCALER_FRAME_ROWS);
static_assert(SCALER_PATTERN_MAX_WIDTH + 3 <= SCALER_FRAME_PITCH);

template <typename P>
inline P* SCALER_FrameCacheRow(Bitu row) {
  return reinterpret_cast<P*>(scalerSourceCache + SCALER_FRAME_CACHE_OFFSET) + row * SCALER_FRAME_PITCH;
}

// The change map, one row per frame row. Byte 0: something in the row must
// be scaled again. Byte 1 + b: what of block b (pixels 16b to 16b + 15, the
// last block possibly shorter): SCALER_MARK_FIRST its first pixel,
// SCALER_MARK_LAST its last, SCALER_MARK_BLOCK all of it, combined.
constexpr uint8_t SCALER_MARK_FIRST = 1, SCALER_MARK_LAST = 2, SCALER_MARK_BLOCK = 4;
constexpr Bitu SCALER_MAX_BLOCKS = (SCALER_PATTERN_MAX_WIDTH + 15) / 16;
// Room for the mark a last block makes on the block after it.
constexpr Bitu SCALER_CHANGE_ROW_BYTES = SCALER_MAX_BLOCKS + 3;
extern uint8_t scalerChangeCache[SCALER_FRAME_ROWS][SCALER_CHANGE_ROW_BYTES];

// The line functions Cache_<src>_<dst>, by source row and target column.
extern const LineHandlerTable ScalerCache;

// Empties the frame cache and the change map.
void SCALER_ClearPatternCaches();
