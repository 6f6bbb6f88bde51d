// The line-scaler scheme: scaler blocks and their tables of line functions,
// the state all line scalers share, and the five normal families (1x,
// double width, double height, 2x, 3x).
//
// A line function turns one source line into one or more output lines in
// the host's format. It redraws only the 8-byte groups that differ from the
// same line of the last drawn frame (kept in scalerSourceCache), in runs of
// at most 32 source pixels, and records which output lines it changed in
// Scaler_ChangedLines.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/types.h"

using ScalerLineFunction = void (*)(const void* line);
using ScalerRowFunction = void (*)();

// Widest output line the scalers handle, in pixels, and the most source
// lines a frame has.
constexpr Bitu SCALER_MAX_WIDTH = 3840;
constexpr Bitu SCALER_MAX_HEIGHT = 1024;

// Rows by source: 8, 15, 16, 32-bit, 8-bit with a changed palette; columns
// by target: 8, 15, 16, 32-bit. 15, 16 and 32-bit sources have no 8-bit
// target.
enum ScalerSourceRow { SCALER_SRC_8 = 0, SCALER_SRC_15 = 1, SCALER_SRC_16 = 2, SCALER_SRC_32 = 3, SCALER_SRC_8_PALETTE = 4 };
using LineHandlerTable = std::array<std::array<ScalerLineFunction, 4>, 5>;

struct SimpleScalerBlock {
  const char* name;
  Bitu gfxFlags;  // output formats, in the bits of the shim's output flag word
  Bitu xscale, yscale;
  LineHandlerTable Linear;  // the _L set: exactly yscale lines, never reads the output
  LineHandlerTable Random;  // the _R set: lines from Scaler_Aspect
};

struct ComplexScalerBlock {
  const char* name;
  Bitu gfxFlags;
  Bitu xscale, yscale;
  std::array<ScalerRowFunction, 4> Linear;  // row drivers by target 8, 15, 16, 32
  std::array<ScalerRowFunction, 4> Random;
};

extern const SimpleScalerBlock ScaleNormal1x;
extern const SimpleScalerBlock ScaleNormalDw;
extern const SimpleScalerBlock ScaleNormalDh;
extern const SimpleScalerBlock ScaleNormal2x;
extern const SimpleScalerBlock ScaleNormal3x;

// Output lines per source line; pattern scalers' tables lead with one 0.
extern uint8_t Scaler_Aspect[SCALER_MAX_HEIGHT + 1];
// The frame's output lines as runs: even entries unchanged, odd changed.
// One more entry than source lines, for a frame that alternates.
extern uint16_t Scaler_ChangedLines[SCALER_MAX_HEIGHT + 1];
extern Bitu Scaler_ChangedLineIndex;  // last entry in use

// The last drawn frame's source lines (1024 lines of 1280 4-byte pixels).
constexpr Bitu SCALER_SOURCE_CACHE_BYTES = SCALER_MAX_HEIGHT * 1280 * 4;
extern uint8_t scalerSourceCache[SCALER_SOURCE_CACHE_BYTES];
// Staging rows of the _L set for lower output lines.
constexpr Bitu SCALER_WRITE_CACHE_BYTES = 4 * SCALER_MAX_WIDTH * 4;
extern uint8_t scalerWriteCache[SCALER_WRITE_CACHE_BYTES];
// End of the cache lines of the current geometry: a line function called
// for more lines than the frame has draws nothing.
extern uint8_t* scalerCacheLimit;
