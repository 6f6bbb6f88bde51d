// The TV, Scan and RGB families and their six blocks. Each family says only
// which value goes to each pixel of a source pixel's X by Y cell; the walk
// over the line, the change detection, the sets and the bookkeeping are
// the line-scaler scheme's.
#include "scalers/effect_scalers.h"

#include "runtime/host.h"
#include "scalers/scaler_pixels.h"
#include "video/render_templates.h"

namespace {

using scaler::Channels;
using scaler::Mix;

constexpr Bitu EFFECT_FLAGS = GFX_CAN_15 | GFX_CAN_16 | GFX_CAN_32 | GFX_RGBONLY;

// What every effect family shares: a square cell, no 8-bit target, rows
// that differ from one another.
template <Bitu S>
struct EffectFamily {
  static constexpr Bitu xscale = S, yscale = S;
  static constexpr bool can8 = false;
  static constexpr bool same_rows = false;
};

// TV: the pixel on the first line, five eighths of it on the second, five
// sixteenths on the third.
template <Bitu S>
struct TV : EffectFamily<S> {
  template <class D, typename P>
  static inline void Put(P* const (&rows)[S], Bitu x, P c) {
    using C = Channels<D::bits>;
    const P d1 = Mix<C, 3, 5>(c);
    for (Bitu j = 0; j < S; j++) rows[0][x + j] = c;
    for (Bitu j = 0; j < S; j++) rows[1][x + j] = d1;
    if constexpr (S == 3) {
      const P d2 = Mix<C, 4, 5>(c);
      for (Bitu j = 0; j < S; j++) rows[2][x + j] = d2;
    }
  }
};

// Scan: the pixel on every line but the last, which is black.
template <Bitu S>
struct Scan : EffectFamily<S> {
  template <class D, typename P>
  static inline void Put(P* const (&rows)[S], Bitu x, P c) {
    for (Bitu k = 0; k + 1 < S; k++)
      for (Bitu j = 0; j < S; j++) rows[k][x + j] = c;
    for (Bitu j = 0; j < S; j++) rows[S - 1][x + j] = 0;
  }
};

// RGB: the pixel's red, green and blue parts beside the whole pixel.
//   2x:  R G     3x:  P G B
//        B P          G R P
//                     P B R
template <Bitu S>
struct RGB : EffectFamily<S> {
  template <class D, typename P>
  static inline void Put(P* const (&rows)[S], Bitu x, P c) {
    using C = Channels<D::bits>;
    const P r = P(c & C::red), g = P(c & C::green), b = P(c & C::blue);
    if constexpr (S == 2) {
      rows[0][x] = r, rows[0][x + 1] = g;
      rows[1][x] = b, rows[1][x + 1] = c;
    } else {
      rows[0][x] = c, rows[0][x + 1] = g, rows[0][x + 2] = b;
      rows[1][x] = g, rows[1][x + 1] = r, rows[1][x + 2] = c;
      rows[2][x] = c, rows[2][x + 1] = b, rows[2][x + 2] = r;
    }
  }
};

template <class Family>
constexpr SimpleScalerBlock EffectBlock(const char* name) {
  return {name,
          EFFECT_FLAGS,
          Family::xscale,
          Family::yscale,
          scaler::LineTable<Family, true>(),
          scaler::LineTable<Family, false>()};
}

}  // namespace

constinit const SimpleScalerBlock ScaleTV2x = EffectBlock<TV<2>>("TV2x");
constinit const SimpleScalerBlock ScaleTV3x = EffectBlock<TV<3>>("TV3x");
constinit const SimpleScalerBlock ScaleScan2x = EffectBlock<Scan<2>>("Scan2x");
constinit const SimpleScalerBlock ScaleScan3x = EffectBlock<Scan<3>>("Scan3x");
constinit const SimpleScalerBlock ScaleRGB2x = EffectBlock<RGB<2>>("RGB2x");
constinit const SimpleScalerBlock ScaleRGB3x = EffectBlock<RGB<3>>("RGB3x");
