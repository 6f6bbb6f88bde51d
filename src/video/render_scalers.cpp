// The state the line scalers share and the five normal scaler blocks.
#include "video/render_scalers.h"

#include "video/render_host.h"
#include "video/render_templates.h"

// Holds the buffers and counters that successive ScaleLine calls read and advance, and
// instantiates the shared line walk once per normal scale, source format, target format and set.
uint8_t Scaler_Aspect[SCALER_MAX_HEIGHT + 1];
uint16_t Scaler_ChangedLines[SCALER_MAX_HEIGHT + 1];
// Parity is the state: from index 0, a changed line of two rows moves to entry 1 and stores 2.
Bitu Scaler_ChangedLineIndex = 0;
alignas(64) uint8_t scalerSourceCache[SCALER_SOURCE_CACHE_BYTES];
alignas(64) uint8_t scalerWriteCache[SCALER_WRITE_CACHE_BYTES];
// Starting at the cache's first byte leaves no room for a line, so CacheLineFits refuses it.
uint8_t* scalerCacheLimit = scalerSourceCache;

namespace {

constexpr Bitu NORMAL_FLAGS = GFX_CAN_8 | GFX_CAN_15 | GFX_CAN_16 | GFX_CAN_32;

template <Bitu X, Bitu Y>
constexpr SimpleScalerBlock NormalBlock(const char* name) {
  using Family = scaler::Normal<X, Y>;
  // True fills Linear, with exactly Y lines; false fills Random, whose counts come from
  // Scaler_Aspect.
  return {name, NORMAL_FLAGS, X, Y, scaler::LineTable<Family, true>(), scaler::LineTable<Family, false>()};
}

}  // namespace

constinit const SimpleScalerBlock ScaleNormal1x = NormalBlock<1, 1>("Normal");
constinit const SimpleScalerBlock ScaleNormalDw = NormalBlock<2, 1>("Normal");
constinit const SimpleScalerBlock ScaleNormalDh = NormalBlock<1, 2>("Normal");
constinit const SimpleScalerBlock ScaleNormal2x = NormalBlock<2, 2>("Normal2x");
constinit const SimpleScalerBlock ScaleNormal3x = NormalBlock<3, 3>("Normal3x");
