// The pattern scalers' row driver, the second stage after the change cache
// (pattern_cache.h), as one template over the pixel kernel and the set.
//
// The change cache calls it after each source line it stored. It runs one
// frame row behind: once line L is in the frame cache, every neighbourhood
// of line L - 1 (frame row L) is complete, so it scales the marked pixels
// of that row straight into the output, consumes the row's marks, and books
// the row's output lines. Its first call in a frame only sets outLine to
// row 1; the call after the frame's last line scales the last two rows.
//
// A kernel has a Pixel type, a scale S and
//   static void Apply(Pixel* const (&lines)[S], const Pixel* cell);
// which writes the S output pixels of the source pixel at `cell` (in the
// frame cache, rows SCALER_FRAME_PITCH pixels apart) on each of its S lines.
#pragma once

#include <cstring>
#include <type_traits>

#include "scalers/pattern_cache.h"
#include "video/render.h"
#include "video/render_templates.h"

namespace scaler {

// One source pixel x of the row: its lines in the output at `out`.
template <class K>
inline void ScalePixel(uint8_t* out, Bitu pitch, const typename K::Pixel* frame, Bitu x) {
  using P = typename K::Pixel;
  constexpr Bitu S = K::scale;
  P* lines[S];
  for (Bitu k = 0; k < S; k++) lines[k] = reinterpret_cast<P*>(out + k * pitch) + x * S;
  K::Apply(lines, frame + x);
}

// The n pixels of a block from x0 on, through the kernel's ApplyRun when
// it has one. _L assembles the lower lines in scalerWriteCache and copies
// them out after the block.
template <class K, bool Linear>
inline void ScaleBlock(uint8_t* out, Bitu pitch, const typename K::Pixel* frame, Bitu x0, Bitu n) {
  using P = typename K::Pixel;
  constexpr Bitu S = K::scale;
  P* lines[S];
  for (Bitu k = 0; k < S; k++)
    lines[k] = Linear && k ? reinterpret_cast<P*>(scalerWriteCache + (k - 1) * SCALER_MAX_WIDTH * sizeof(P))
                           : reinterpret_cast<P*>(out + k * pitch) + x0 * S;
  if constexpr (requires { K::ApplyRun(lines, frame, n); }) {
    K::ApplyRun(lines, frame + x0, n);
  } else {
    for (Bitu i = 0; i < n; i++) {
      P* at[S];
      for (Bitu k = 0; k < S; k++) at[k] = lines[k] + i * S;
      K::Apply(at, frame + x0 + i);
    }
  }
  if constexpr (Linear)
    for (Bitu k = 1; k < S; k++) std::memcpy(out + k * pitch + x0 * S * sizeof(P), lines[k], n * S * sizeof(P));
}

// Frame row r: the marked pixels of each block, then the bookkeeping.
template <class K, bool Linear>
inline void ScaleRow(Bitu r) {
  using P = typename K::Pixel;
  constexpr Bitu S = K::scale, BLOCK = 16;
  uint8_t* map = scalerChangeCache[r];
  const Bitu lines = Linear ? S : Scaler_Aspect[r];
  const bool changed = map[0] != 0;
  uint8_t* out = render.outWrite;
  const Bitu pitch = render.outPitch;
  if (changed) {
    map[0] = 0;
    const P* frame = SCALER_FrameCacheRow<P>(r) + 1;
    const Bitu width = render.width;
    for (Bitu b = 0, x0 = 0; x0 < width; b++, x0 += BLOCK) {
      const uint8_t marks = map[1 + b];
      if (!marks) continue;
      map[1 + b] = 0;
      const Bitu n = width - x0 < BLOCK ? width - x0 : BLOCK;
      if (marks & SCALER_MARK_BLOCK) {
        ScaleBlock<K, Linear>(out, pitch, frame, x0, n);
      } else {
        if (marks & SCALER_MARK_FIRST) ScalePixel<K>(out, pitch, frame, x0);
        if (marks & SCALER_MARK_LAST) ScalePixel<K>(out, pitch, frame, x0 + n - 1);
      }
    }
    if constexpr (!Linear) RepeatLastRow(out, pitch, S, lines, width * S * sizeof(P));
  }
  AddChangedLines(changed, lines);
  render.outWrite += lines * pitch;
  render.outLine++;
}

// <family>_<dst>_<L|R>: the row driver the render front installs as
// complexHandler.
template <class K, bool Linear>
void RowDriver() {
  if (render.outLine == 0) {
    render.outLine = 1;
    if (render.frameLines != 1) return;
  }
  ScaleRow<K, Linear>(render.outLine);
  if (render.outLine == render.frameLines) ScaleRow<K, Linear>(render.outLine);
}

template <class K, bool Linear>
constexpr ScalerRowFunction DriverFor() {
  if constexpr (std::is_void_v<K>) return nullptr;
  else return RowDriver<K, Linear>;
}

// A pattern scaler block from the kernels of its targets 8, 15, 16 and 32
// (void: no such target).
template <class K8, class K15, class K16, class K32>
constexpr ComplexScalerBlock PatternBlock(const char* name, Bitu flags, Bitu scale) {
  return {name,
          flags,
          scale,
          scale,
          {DriverFor<K8, true>(), DriverFor<K15, true>(), DriverFor<K16, true>(), DriverFor<K32, true>()},
          {DriverFor<K8, false>(), DriverFor<K15, false>(), DriverFor<K16, false>(), DriverFor<K32, false>()}};
}

}  // namespace scaler
