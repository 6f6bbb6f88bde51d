// The kernels of 2xSaI, Super2xSaI and SuperEagle: each source pixel into a
// 2x2 block TL TR / BL BR, from a window of up to 4x4 pixels P(dx, dy),
// dx and dy from -1 to 2, around the centre c = P(0,0), with
//   r = P(1,0), d = P(0,1), e = P(1,1).
// The decisions follow the diagonals of the 2x2 square c r / d e, broken
// by a vote over pairs of the outer pixels. Equality compares whole pixels;
// means drop their remainders and clear the bits outside the channels.
//
// The window reaches two rows below the centre: when the driver scales
// line y, line y + 2 of the frame cache still holds the last frame's
// picture, and a change two lines below or two pixels right of a pixel
// does not by itself mark it for redrawing.
#pragma once

#include "scalers/pattern_cache.h"
#include "scalers/scaler_pixels.h"

namespace scaler {

namespace sai {

// -1 when p and q both equal a, +1 when both equal b and differ from a,
// else 0.
template <typename P>
inline int GetResult(P a, P b, P p, P q) {
  constexpr int rmap[3][3] = {{0, 0, -1}, {0, 0, -1}, {1, 1, 0}};
  const int x = (p == a) + (q == a);
  const int y = (p == b && p != a) + (q == b && q != a);
  return rmap[y][x];
}

template <typename P>
struct Window {
  const P* cell;
  P at(int dx, int dy) const { return cell[Bits(dy) * Bits(SCALER_FRAME_PITCH) + dx]; }
};

// The vote of Super2xSaI and SuperEagle over the four pairs of outer
// pixels beside the 2x2 square: +1 a pair of b's that are not a, -1 a pair
// of a's.
template <typename P>
inline int Votes(P a, P b, const Window<P>& w) {
  return GetResult(a, b, w.at(-1, 1), w.at(0, 2)) + GetResult(a, b, w.at(-1, 0), w.at(0, -1)) +
         GetResult(a, b, w.at(1, 2), w.at(2, 1)) + GetResult(a, b, w.at(1, -1), w.at(2, 0));
}

template <typename P>
using C = ChannelsOf<P>;
template <typename P>
inline P Mean(P a, P b) {
  return Mix<C<P>, 1, 1, 1>(a, b);
}
template <typename P>
inline P Mean31(P a, P b) {
  return Mix<C<P>, 2, 3, 1>(a, b);
}
template <typename P>
inline P Mean1111(P a, P b, P c, P d) {
  return Mix<C<P>, 2, 1, 1, 1, 1>(a, b, c, d);
}
template <typename P>
inline P Mean611(P a, P b, P c) {
  return Mix<C<P>, 3, 6, 1, 1>(a, b, c);
}

template <typename P>
struct KernelBase {
  using Pixel = P;
  static constexpr Bitu scale = 2;
};

}  // namespace sai

// _2xSaI_16, _2xSaI_32.
template <typename P>
struct TwoXSaIKernel : sai::KernelBase<P> {
  static inline void Apply(P* const (&line)[2], const P* cell) {
    using namespace sai;
    const Window<P> w{cell};
    const P c = w.at(0, 0), r = w.at(1, 0), d = w.at(0, 1), e = w.at(1, 1);
    P tr, bl, br;
    if (c == e && r == d && c == r) {
      tr = bl = br = c;
    } else if (c == e && r == d) {
      tr = Mean(c, r);
      bl = Mean(c, d);
      const int s = GetResult(c, r, w.at(-1, 0), w.at(0, -1)) - GetResult(r, c, w.at(2, 0), w.at(1, -1)) -
                    GetResult(r, c, w.at(-1, 1), w.at(0, 2)) + GetResult(c, r, w.at(2, 1), w.at(1, 2));
      br = s > 0 ? c : s < 0 ? r : Mean(c, r);
    } else if (c == e) {
      br = c;
      tr = (c == w.at(0, -1) && r == w.at(2, 1)) ||
                   (c == d && c == w.at(1, -1) && r != w.at(0, -1) && r == w.at(2, -1))
               ? c
               : Mean(c, r);
      bl = (c == w.at(-1, 0) && d == w.at(1, 2)) ||
                   (c == r && c == w.at(-1, 1) && w.at(-1, 0) != d && d == w.at(-1, 2))
               ? c
               : Mean(c, d);
    } else if (r == d) {
      br = r;
      tr = (r == w.at(1, -1) && c == w.at(-1, 1)) ||
                   (r == w.at(0, -1) && r == e && c != w.at(1, -1) && c == w.at(-1, -1))
               ? r
               : Mean(c, r);
      bl = (d == w.at(-1, 1) && c == w.at(1, -1)) ||
                   (d == w.at(-1, 0) && d == e && c != w.at(-1, 1) && c == w.at(-1, -1))
               ? d
               : Mean(c, d);
    } else {
      br = Mean1111(c, r, d, e);
      if (c == d && c == w.at(1, -1) && r != w.at(0, -1) && r == w.at(2, -1)) tr = c;
      else if (r == w.at(0, -1) && r == e && c != w.at(1, -1) && c == w.at(-1, -1)) tr = r;
      else tr = Mean(c, r);
      if (c == r && c == w.at(-1, 1) && w.at(-1, 0) != d && d == w.at(-1, 2)) bl = c;
      else if (d == w.at(-1, 0) && d == e && c != w.at(-1, 1) && c == w.at(-1, -1)) bl = d;
      else bl = Mean(c, d);
    }
    line[0][0] = c, line[0][1] = tr;
    line[1][0] = bl, line[1][1] = br;
  }
};

// Super2xSaI_16, Super2xSaI_32.
template <typename P>
struct Super2xSaIKernel : sai::KernelBase<P> {
  static inline void Apply(P* const (&line)[2], const P* cell) {
    using namespace sai;
    const Window<P> w{cell};
    const P c = w.at(0, 0), r = w.at(1, 0), d = w.at(0, 1), e = w.at(1, 1);
    P tr, br;
    if (d == r && c != e) {
      tr = br = d;
    } else if (c == e && d != r) {
      tr = br = c;
    } else if (c == e) {
      const int s = Votes(r, c, w);
      tr = br = s > 0 ? r : s < 0 ? c : Mean(c, r);
    } else {
      if (r == e && e == w.at(0, 2) && d != w.at(1, 2) && e != w.at(-1, 2)) br = Mean31(e, d);
      else if (c == d && d == w.at(1, 2) && w.at(0, 2) != e && d != w.at(2, 2)) br = Mean31(d, e);
      else br = Mean(d, e);
      if (r == e && r == w.at(0, -1) && c != w.at(1, -1) && r != w.at(-1, -1)) tr = Mean31(r, c);
      else if (c == d && c == w.at(1, -1) && w.at(0, -1) != r && c != w.at(2, -1)) tr = Mean31(c, r);
      else tr = Mean(c, r);
    }
    const bool bl_mean = (c == e && d != r && w.at(-1, 0) == c && c != w.at(1, 2)) ||
                         (c == w.at(-1, 1) && r == c && w.at(-1, 0) != d && c != w.at(-1, 2));
    const bool tl_mean = (d == r && c != e && w.at(-1, 1) == d && d != w.at(1, -1)) ||
                         (w.at(-1, 0) == d && e == d && w.at(-1, 1) != c && d != w.at(-1, -1));
    line[0][0] = tl_mean ? Mean(c, d) : c, line[0][1] = tr;
    line[1][0] = bl_mean ? Mean(c, d) : d, line[1][1] = br;
  }
};

// SuperEagle_16, SuperEagle_32.
template <typename P>
struct SuperEagleKernel : sai::KernelBase<P> {
  static inline void Apply(P* const (&line)[2], const P* cell) {
    using namespace sai;
    const Window<P> w{cell};
    const P c = w.at(0, 0), r = w.at(1, 0), d = w.at(0, 1), e = w.at(1, 1);
    P tl, tr, bl, br;
    if (c == e && d == r) {
      const int s = Votes(d, c, w);
      if (s > 0) {
        tr = bl = d;
        tl = br = Mean(c, r);
      } else if (s < 0) {
        tl = br = c;
        tr = bl = Mean(c, r);
      } else {
        tl = br = c;
        tr = bl = d;
      }
    } else if (c == e) {
      tl = br = c;
      tr = w.at(0, -1) == c || e == w.at(2, 1) ? Mean31(c, r) : Mean(c, r);
      bl = e == w.at(1, 2) || w.at(-1, 0) == c ? Mean31(c, d) : Mean(d, e);
    } else if (d == r) {
      tr = bl = d;
      tl = w.at(-1, 1) == d || r == w.at(1, -1) ? Mean31(d, c) : Mean(c, r);
      br = r == w.at(2, 0) || d == w.at(0, 2) ? Mean31(d, e) : Mean(d, e);
    } else {
      tl = Mean611(c, d, r);
      tr = Mean611(r, c, e);
      bl = Mean611(d, c, e);
      br = Mean611(e, d, r);
    }
    line[0][0] = tl, line[0][1] = tr;
    line[1][0] = bl, line[1][1] = br;
  }
};

}  // namespace scaler
