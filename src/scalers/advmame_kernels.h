// The kernels of AdvMame2x/3x and AdvInterp2x/3x: the Scale2x and Scale3x
// rules on the 3x3 neighbourhood
//   A B C
//   D E F
//   G H I
// giving the cell E0 E1 / E2 E3 (2x) or E0 E1 E2 / E3 E4 E5 / E6 E7 E8 (3x).
// Where two matching neighbours meet at a corner of E, that corner takes
// their value: AdvMame copies it, AdvInterp blends five eighths of it with
// three eighths of E. The edges between the 3x corners are copies in both.
// Pixels are equal only when every stored bit is.
#pragma once

#include "scalers/pattern_cache.h"
#include "scalers/scaler_pixels.h"

namespace scaler {

// AdvMame: the neighbour itself.
struct CopyCorner {
  template <typename P>
  static inline P Corner(P n, P) {
    return n;
  }
};

// AdvInterp: (5 n + 3 e) / 8 per channel of the target format.
template <int Bits>
struct BlendCorner {
  template <typename P>
  static inline P Corner(P n, P e) {
    return Mix<Channels<Bits>, 3, 5, 3>(n, e);
  }
};

template <typename P, Bitu S, class Corners>
struct Scale2xKernel {
  using Pixel = P;
  static constexpr Bitu scale = S;
  static_assert(S == 2 || S == 3);

  static inline void Apply(P* const (&line)[S], const P* cell) {
    constexpr Bitu R = SCALER_FRAME_PITCH;
    const P B = cell[-Bits(R)], D = cell[-1], E = cell[0], F = cell[1], H = cell[R];
    if (B == H || D == F) {
      for (Bitu k = 0; k < S; k++)
        for (Bitu j = 0; j < S; j++) line[k][j] = E;
      return;
    }
    if constexpr (S == 2) {
      line[0][0] = D == B ? Corners::Corner(D, E) : E;
      line[0][1] = B == F ? Corners::Corner(F, E) : E;
      line[1][0] = D == H ? Corners::Corner(D, E) : E;
      line[1][1] = H == F ? Corners::Corner(F, E) : E;
    } else {
      const P A = cell[-Bits(R) - 1], C = cell[-Bits(R) + 1], G = cell[R - 1], I = cell[R + 1];
      line[0][0] = D == B ? Corners::Corner(D, E) : E;
      line[0][1] = (D == B && E != C) || (B == F && E != A) ? B : E;
      line[0][2] = B == F ? Corners::Corner(F, E) : E;
      line[1][0] = (D == B && E != G) || (D == H && E != A) ? D : E;
      line[1][1] = E;
      line[1][2] = (B == F && E != I) || (H == F && E != C) ? F : E;
      line[2][0] = D == H ? Corners::Corner(D, E) : E;
      line[2][1] = (D == H && E != I) || (H == F && E != G) ? H : E;
      line[2][2] = H == F ? Corners::Corner(F, E) : E;
    }
  }
};

template <typename P, Bitu S>
using AdvMameKernel = Scale2xKernel<P, S, CopyCorner>;
template <int Bits, Bitu S>
using AdvInterpKernel = Scale2xKernel<typename Channels<Bits>::Pixel, S, BlendCorner<Bits>>;

}  // namespace scaler
