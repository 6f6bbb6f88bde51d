// The walk every simple line scaler shares, as templates over the scaler
// family, the source format, the target format and the set (_L or _R).
//
// A family gives its x and y scale and how one converted source pixel is
// written into its output rows (Put, for the target format); the normal
// families repeat it on every row and column, the effect families of
// scalers/ write other values on some of them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "video/render.h"
#include "video/render_scalers.h"

namespace scaler {

// Source formats. The group is the pixels one 8-byte comparison covers;
// the changed-palette row compares 4 indices and also redraws any whose
// palette entry changed.
template <typename P, int Bits, Bitu Group, bool Palette = false>
struct SourceFormat {
  using Pixel = P;
  static constexpr int bits = Bits;
  static constexpr Bitu group = Group;
  static constexpr bool palette = Palette;
};
using Src8 = SourceFormat<uint8_t, 8, 8>;
using Src15 = SourceFormat<uint16_t, 15, 4>;
using Src16 = SourceFormat<uint16_t, 16, 4>;
using Src32 = SourceFormat<uint32_t, 32, 2>;
using Src8Pal = SourceFormat<uint8_t, 8, 4, true>;

// Target formats.
template <typename P, int Bits>
struct TargetFormat {
  using Pixel = P;
  static constexpr int bits = Bits;
};
using Dst8 = TargetFormat<uint8_t, 8>;
using Dst15 = TargetFormat<uint16_t, 15>;
using Dst16 = TargetFormat<uint16_t, 16>;
using Dst32 = TargetFormat<uint32_t, 32>;

// The largest run redrawn at a time, in source pixels.
constexpr Bitu RUN_PIXELS = 32;

template <typename T>
inline T Load(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// One source pixel in the target format.
template <class S, class D>
inline typename D::Pixel Convert(typename S::Pixel p) {
  if constexpr (S::bits == 8) {
    if constexpr (D::bits == 8) return p;
    else if constexpr (D::bits == 32) return render.pal.lut.b32[p];
    else return render.pal.lut.b16[p];
  } else if constexpr (S::bits == D::bits) {
    return p;
  } else if constexpr (S::bits == 15 && D::bits == 16) {
    return uint16_t(((p & 0x7fe0) << 1) | (p & 0x1f) | ((p >> 4) & 0x20));
  } else if constexpr (S::bits == 15 && D::bits == 32) {
    uint32_t r = (p >> 10) & 0x1f, g = (p >> 5) & 0x1f, b = p & 0x1f;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
  } else if constexpr (S::bits == 16 && D::bits == 15) {
    return uint16_t(((p >> 6) << 5) | (p & 0x1f));
  } else if constexpr (S::bits == 16 && D::bits == 32) {
    uint32_t r = (p >> 11) & 0x1f, g = (p >> 5) & 0x3f, b = p & 0x1f;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
  } else if constexpr (S::bits == 32 && D::bits == 15) {
    return uint16_t(((p >> 9) & 0x7c00) | ((p >> 6) & 0x03e0) | ((p >> 3) & 0x001f));
  } else {
    static_assert(S::bits == 32 && D::bits == 16);
    return uint16_t(((p >> 8) & 0xf800) | ((p >> 5) & 0x07e0) | ((p >> 3) & 0x001f));
  }
}

// Whether the next `count` source pixels (at most a group) equal the cache.
template <class S>
inline bool GroupEqual(const uint8_t* src, const uint8_t* cache, Bitu count) {
  constexpr Bitu bytes = S::group * sizeof(typename S::Pixel);
  bool same;
  if constexpr (bytes == 8) {
    same = count == S::group ? Load<uint64_t>(src) == Load<uint64_t>(cache)
                             : std::memcmp(src, cache, count * sizeof(typename S::Pixel)) == 0;
  } else {
    same = count == S::group ? Load<uint32_t>(src) == Load<uint32_t>(cache) : std::memcmp(src, cache, count) == 0;
  }
  if constexpr (S::palette) {
    if (same) {
      uint8_t touched = 0;
      for (Bitu i = 0; i < count; i++) touched |= render.pal.modified[src[i]];
      same = touched == 0;
    }
  }
  return same;
}

// Whether the next four 8-byte groups equal the cache.
inline bool WideEqual(const uint8_t* src, const uint8_t* cache) {
  const uint64_t d = (Load<uint64_t>(src) ^ Load<uint64_t>(cache)) | (Load<uint64_t>(src + 8) ^ Load<uint64_t>(cache + 8)) |
                     (Load<uint64_t>(src + 16) ^ Load<uint64_t>(cache + 16)) |
                     (Load<uint64_t>(src + 24) ^ Load<uint64_t>(cache + 24));
  return d == 0;
}

// Converts n source pixels and has the family write them on its rows.
template <class Family, class S, class D, Bitu Y>
inline void ConvertRun(const uint8_t* src, typename D::Pixel* const (&rows)[Y], Bitu n) {
  using SP = typename S::Pixel;
#pragma GCC unroll 8
  for (Bitu i = 0; i < n; i++)
    Family::template Put<D>(rows, i * Family::xscale, Convert<S, D>(Load<SP>(src + i * sizeof(SP))));
}

// Redraws a run of n source pixels: stores them in the cache, converts
// them and has the family write them on all its rows. _L stages the lower
// rows in scalerWriteCache and copies them out after the run; _R writes
// them straight into the output. A whole run has a fixed length, which
// lets the compiler unroll and vectorise it.
template <class Family, class S, class D, bool Linear>
inline void DrawRun(const uint8_t* src, uint8_t* cache, uint8_t* out, Bitu pitch, Bitu n) {
  using SP = typename S::Pixel;
  using DP = typename D::Pixel;
  constexpr Bitu X = Family::xscale, Y = Family::yscale;
  DP* rows[Y];
  rows[0] = reinterpret_cast<DP*>(out);
  for (Bitu k = 1; k < Y; k++)
    rows[k] = Linear ? reinterpret_cast<DP*>(scalerWriteCache + (k - 1) * SCALER_MAX_WIDTH * sizeof(DP))
                     : reinterpret_cast<DP*>(out + k * pitch);
  if (n == RUN_PIXELS) {
    std::memcpy(cache, src, RUN_PIXELS * sizeof(SP));
    ConvertRun<Family, S, D, Y>(src, rows, RUN_PIXELS);
  } else {
    std::memcpy(cache, src, n * sizeof(SP));
    ConvertRun<Family, S, D, Y>(src, rows, n);
  }
  if constexpr (Linear)
    for (Bitu k = 1; k < Y; k++) std::memcpy(out + k * pitch, rows[k], n * X * sizeof(DP));
}

// Walks a line group by group and redraws the groups that differ; true
// when anything was redrawn.
template <class Family, class S, class D, bool Linear>
inline bool WalkLine(const uint8_t* src, uint8_t* cache, uint8_t* out, Bitu pitch, Bitu width) {
  constexpr Bitu SB = sizeof(typename S::Pixel), DB = sizeof(typename D::Pixel), G = S::group;
  constexpr Bitu X = Family::xscale;
  bool changed = false;
  Bitu x = 0;
  while (x < width) {
    Bitu left = width - x;
    if (GroupEqual<S>(src, cache, left < G ? left : G)) {
      if (left <= G) break;
      src += G * SB;
      cache += G * SB;
      out += G * X * DB;
      x += G;
      // After an equal group, four more at a time while they are equal
      // too: the next run still starts at the first group that differs.
      if constexpr (!S::palette && G * SB == 8) {
        while (width - x > 4 * G && WideEqual(src, cache)) {
          src += 4 * G * SB;
          cache += 4 * G * SB;
          out += 4 * G * X * DB;
          x += 4 * G;
        }
      }
      continue;
    }
    Bitu n = left < RUN_PIXELS ? left : RUN_PIXELS;
    DrawRun<Family, S, D, Linear>(src, cache, out, pitch, n);
    changed = true;
    if (left == n) break;
    src += n * SB;
    cache += n * SB;
    out += n * X * DB;
    x += n;
  }
  return changed;
}

// Whether the frame still has a cache line for the next source line; a
// line function called for more lines than the frame has does nothing.
inline bool CacheLineFits() {
  return render.cacheRead && scalerCacheLimit - render.cacheRead >= Bits(render.cachePitch);
}

// _R: a line given more output lines than its rows repeats its last row on
// the others, over the whole output width.
inline void RepeatLastRow(uint8_t* out, Bitu pitch, Bitu rows, Bitu lines, Bitu row_bytes) {
  for (Bitu k = rows; k < lines; k++) std::memcpy(out + k * pitch, out + (rows - 1) * pitch, row_bytes);
}

// Adds a source line's output lines to the change list.
inline void AddChangedLines(bool changed, Bitu lines) {
  if (bool(Scaler_ChangedLineIndex & 1) == changed) {
    Scaler_ChangedLines[Scaler_ChangedLineIndex] = uint16_t(Scaler_ChangedLines[Scaler_ChangedLineIndex] + lines);
  } else {
    Scaler_ChangedLines[++Scaler_ChangedLineIndex] = uint16_t(lines);
  }
}

// Whether a source line equals the last line of this frame, whose rows are
// complete (the rows of lines not redrawn hold the last frame's, which the
// cache describes) and may be copied: for families whose rows are all the
// same, and sources converted without a changed palette.
template <class Family, class S>
inline bool SameAsLastLine(const uint8_t* src) {
  if constexpr (S::palette || !Family::same_rows) {
    return false;
  } else {
    return render.lastOut && std::memcmp(src, render.lastCache, render.cachePitch) == 0;
  }
}

// One line function: a member of a family's table.
template <class Family, class S, class D, bool Linear>
void ScaleLine(const void* line) {
  using DP = typename D::Pixel;
  constexpr Bitu X = Family::xscale, Y = Family::yscale;
  if (!CacheLineFits()) return;
  uint8_t* cache = render.cacheRead;
  render.cacheRead += render.cachePitch;
  Bitu lines = Y;
  if constexpr (!Linear) lines = Scaler_Aspect[render.outLine++];
  bool changed = false;
  const auto* src = static_cast<const uint8_t*>(line);
  uint8_t* out = render.outWrite;
  // A line equal to the cache as a whole skips the walk.
  if (src && (S::palette || std::memcmp(src, cache, render.cachePitch) != 0)) {
    const Bitu pitch = render.outPitch, width = render.width;
    const Bitu row_bytes = X * width * sizeof(DP);
    if (SameAsLastLine<Family, S>(src)) {
      // A line repeated (double scan) gets the rows of the last one.
      std::memcpy(cache, src, render.cachePitch);
      for (Bitu k = 0; k < Y; k++) std::memcpy(out + k * pitch, render.lastOut, row_bytes);
      changed = true;
    } else {
      changed = WalkLine<Family, S, D, Linear>(src, cache, out, pitch, width);
    }
    if constexpr (!Linear) {
      if (changed) RepeatLastRow(out, pitch, Y, lines, row_bytes);
    }
  }
  AddChangedLines(changed, lines);
  render.lastOut = lines ? out : nullptr;
  render.lastCache = cache;
  render.outWrite += render.outPitch * lines;
}

// A family's table of line functions for one set; families without an
// 8-bit target leave that column empty.
template <class Family, bool Linear>
constexpr ScalerLineFunction Line8To8() {
  if constexpr (Family::can8) return ScaleLine<Family, Src8, Dst8, Linear>;
  else return nullptr;
}

template <class Family, bool Linear>
constexpr LineHandlerTable LineTable() {
  return {{
      {Line8To8<Family, Linear>(), ScaleLine<Family, Src8, Dst15, Linear>,
       ScaleLine<Family, Src8, Dst16, Linear>, ScaleLine<Family, Src8, Dst32, Linear>},
      {nullptr, ScaleLine<Family, Src15, Dst15, Linear>, ScaleLine<Family, Src15, Dst16, Linear>,
       ScaleLine<Family, Src15, Dst32, Linear>},
      {nullptr, ScaleLine<Family, Src16, Dst15, Linear>, ScaleLine<Family, Src16, Dst16, Linear>,
       ScaleLine<Family, Src16, Dst32, Linear>},
      {nullptr, ScaleLine<Family, Src32, Dst15, Linear>, ScaleLine<Family, Src32, Dst16, Linear>,
       ScaleLine<Family, Src32, Dst32, Linear>},
      {Line8To8<Family, Linear>(), ScaleLine<Family, Src8Pal, Dst15, Linear>,
       ScaleLine<Family, Src8Pal, Dst16, Linear>, ScaleLine<Family, Src8Pal, Dst32, Linear>},
  }};
}

// The normal families: pixel replication, x times across and y times down.
template <Bitu X, Bitu Y>
struct Normal {
  static constexpr Bitu xscale = X, yscale = Y;
  static constexpr bool can8 = true;
  static constexpr bool same_rows = true;  // every output row of a line is the same
  template <class D, typename P>
  static inline void Put(P* const (&rows)[Y], Bitu x, P value) {
    for (Bitu k = 0; k < Y; k++)
      for (Bitu j = 0; j < X; j++) rows[k][x + j] = value;
  }
};

}  // namespace scaler
