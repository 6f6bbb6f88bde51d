// The pattern scalers' pixel kernels on crafted neighbourhoods: the worked
// cells of AdvMame and AdvInterp, the hq colour table and test with their
// thresholds, the hq cases 00h, FFh, 49h and 0Ah, the corner tests the
// cases need, hq output turning and mirroring with its input, the SaI
// windows, and flat neighbourhoods staying flat in every kernel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scalers/advmame_kernels.h"
#include "scalers/hq_kernels.h"
#include "scalers/sai_kernels.h"

namespace {

using namespace scaler;

// A 4x4 window P(dx, dy), dx and dy from -1 to 2, as rows.
template <typename P>
using Window = std::array<std::array<P, 4>, 4>;
template <typename P>
using Block = std::vector<std::vector<P>>;

// The kernel's cell for the source pixel at P(0,0) of the window, placed
// in a frame cache of its own.
template <class K>
Block<typename K::Pixel> Scaled(Window<typename K::Pixel> const& w) {
  using P = typename K::Pixel;
  constexpr Bitu S = K::scale;
  std::vector<P> frame(5 * SCALER_FRAME_PITCH, P(0x5a5a5a5a));
  for (int dy = -1; dy <= 2; dy++)
    for (int dx = -1; dx <= 2; dx++) frame[size_t(2 + dy) * SCALER_FRAME_PITCH + size_t(2 + dx)] = w[size_t(dy + 1)][size_t(dx + 1)];
  P out[S][S];
  P* lines[S];
  for (Bitu k = 0; k < S; k++) lines[k] = out[k];
  K::Apply(lines, &frame[2 * SCALER_FRAME_PITCH + 2]);
  Block<P> block(S, std::vector<P>(S));
  for (Bitu k = 0; k < S; k++)
    for (Bitu j = 0; j < S; j++) block[k][j] = out[k][j];
  return block;
}

// A 3x3 neighbourhood A..I (row by row) in a window whose outer row and
// column hold `rest`.
template <typename P>
Window<P> Nine(std::array<P, 9> const& n, P rest = 0) {
  Window<P> w;
  for (auto& row : w) row.fill(rest);
  for (size_t i = 0; i < 9; i++) w[i / 3][i % 3] = n[i];
  return w;
}

// Channels of a format for reference means.
struct Format {
  int shift[3], bits[3];
};
constexpr Format F555{{10, 5, 0}, {5, 5, 5}}, F565{{11, 5, 0}, {5, 6, 5}}, F32{{16, 8, 0}, {8, 8, 8}};
// sum(weights[i] * p[i]) / total per channel, the remainder dropped.
uint32_t Mean(Format const& f, std::vector<uint32_t> const& p, std::vector<uint32_t> const& weights) {
  uint32_t total = 0, out = 0;
  for (uint32_t w : weights) total += w;
  for (int c = 0; c < 3; c++) {
    uint32_t sum = 0;
    for (size_t i = 0; i < p.size(); i++) sum += weights[i] * ((p[i] >> f.shift[c]) & ((1u << f.bits[c]) - 1));
    out |= (sum / total) << f.shift[c];
  }
  return out;
}

// ---- AdvMame and AdvInterp

TEST(AdvMameKernel, WorkedCells) {
  using K2 = AdvMameKernel<uint32_t, 2>;
  using K3 = AdvMameKernel<uint32_t, 3>;
  const uint32_t X = 0x00aa0000, Y = 0x000000bb, Z = 0x0000cc00;
  // Flat, an isolated pixel, a checkerboard: plain enlargements.
  EXPECT_EQ((Scaled<K2>(Nine<uint32_t>({X, X, X, X, X, X, X, X, X}))), (Block<uint32_t>{{X, X}, {X, X}}));
  EXPECT_EQ((Scaled<K2>(Nine<uint32_t>({X, X, X, X, Y, X, X, X, X}))), (Block<uint32_t>{{Y, Y}, {Y, Y}}));
  EXPECT_EQ((Scaled<K3>(Nine<uint32_t>({X, Y, X, Y, X, Y, X, Y, X}))), (Block<uint32_t>(3, {X, X, X})));
  // A diagonal edge.
  EXPECT_EQ((Scaled<K2>(Nine<uint32_t>({Z, X, Z, X, Y, Y, Z, Y, Z}))), (Block<uint32_t>{{X, Y}, {Y, Y}}));
  EXPECT_EQ((Scaled<K3>(Nine<uint32_t>({X, X, X, X, Y, Y, Y, Y, Y}))), (Block<uint32_t>{{X, X, Y}, {Y, Y, Y}, {Y, Y, Y}}));
  // E1 stays E when E equals C and B differs from F.
  const Block<uint32_t> e1 = Scaled<K3>(Nine<uint32_t>({Z, X, Y, X, Y, Y, Z, Y, Z}));
  EXPECT_EQ(e1[0][0], X);
  EXPECT_EQ(e1[0][1], Y);
  // Palette indices compare as indices.
  EXPECT_EQ((Scaled<AdvMameKernel<uint8_t, 2>>(Nine<uint8_t>({9, 1, 9, 1, 2, 2, 9, 2, 9}))), (Block<uint8_t>{{1, 2}, {2, 2}}));
}

TEST(AdvInterpKernel, BlendsAndWorkedCells) {
  struct Blend {
    int bits;
    uint32_t n, e, want;
  };
  const Blend blends[] = {
      {16, 0xffff, 0x0000, 19u << 11 | 39u << 5 | 19}, {16, 0x0000, 0xffff, 11u << 11 | 23u << 5 | 11},
      {15, 0x7fff, 0x0000, 19u << 10 | 19u << 5 | 19}, {15, 0x0000, 0x7fff, 11u << 10 | 11u << 5 | 11},
      {32, 0xffffff, 0x000000, 0x9f9f9f},              {32, 0x000000, 0xffffff, 0x5f5f5f},
      {32, 0xffffffff, 0xff000000, 0x9f9f9f},          {15, 0xffff, 0x8000, 19u << 10 | 19u << 5 | 19},
  };
  for (Blend const& b : blends) {
    const uint32_t got = b.bits == 16 ? BlendCorner<16>::Corner(uint16_t(b.n), uint16_t(b.e))
                         : b.bits == 15 ? BlendCorner<15>::Corner(uint16_t(b.n), uint16_t(b.e))
                                        : BlendCorner<32>::Corner(b.n, b.e);
    EXPECT_EQ(got, b.want) << b.bits << " " << std::hex << b.n << " on " << b.e;
  }
  using K2 = AdvInterpKernel<32, 2>;
  using K3 = AdvInterpKernel<32, 3>;
  const uint32_t W = 0xffffff, K = 0, T = 0xff112233;
  EXPECT_EQ((Scaled<K2>(Nine<uint32_t>({K, W, K, W, K, K, K, K, K}))), (Block<uint32_t>{{0x9f9f9f, K}, {K, K}}));
  EXPECT_EQ((Scaled<K3>(Nine<uint32_t>({W, W, W, W, K, K, K, K, K}))),
            (Block<uint32_t>{{0x9f9f9f, W, K}, {K, K, K}, {K, K, K}}));
  // The blend of E with itself clears the top byte; a copy keeps it.
  const Block<uint32_t> self = Scaled<K2>(Nine<uint32_t>({K, T, K, T, T, K, K, K, K}));
  EXPECT_EQ(self[0][0], 0x00112233u);
  EXPECT_EQ(self[0][1], T);
  EXPECT_EQ((Scaled<K3>(Nine<uint32_t>({W, K, W, K, T, K, W, K, W}))[1][1]), T) << "an isolated pixel";
}

// ---- The hq colour table and test

TEST(HqColour, TableEntriesAndTheirLanes) {
  struct Entry {
    uint32_t rgb565, y, u, v;
  };
  const Entry entries[] = {{0x0000, 0, 128, 128}, {0xffff, 187, 128, 129}, {0xf800, 62, 190, 97},
                           {0x07e0, 63, 128, 191}, {0x001f, 62, 66, 97}};
  for (Entry const& e : entries) {
    EXPECT_EQ(HQ_YUV(e.rgb565), e.y << 16 | e.u << 8 | e.v) << std::hex << e.rgb565;
    EXPECT_EQ(HqColour::ToYUV(RGBtoYUV[e.rgb565]), e.y << 16 | e.u << 8 | e.v) << std::hex << e.rgb565;
  }
  for (uint32_t c = 0; c < 65536; c++) {
    const uint32_t yuv = HQ_YUV(c);
    ASSERT_EQ(yuv >> 8 & 1, 0u) << "U is even";
    ASSERT_EQ(HqColour::ToYUV(RGBtoYUV[c]), yuv) << std::hex << c;
  }
  EXPECT_EQ(HqColourIndex<uint32_t>(0xfff8fcf8), 0xffffu);
  EXPECT_EQ(HqColourIndex<uint32_t>(0x00070307), 0x0000u) << "the bits RGB565 drops";
  EXPECT_EQ(HqColourIndex<uint16_t>(0x1234), 0x1234u);
}

TEST(HqColour, ThresholdsAndTheLaneTest) {
  auto yuv = [](uint32_t y, uint32_t u, uint32_t v) { return y << 16 | u << 8 | v; };
  struct Pair {
    uint32_t a, b;
    bool different;
  };
  const Pair pairs[] = {
      {yuv(100, 128, 128), yuv(148, 128, 128), false}, {yuv(100, 128, 128), yuv(149, 128, 128), true},
      {yuv(149, 128, 128), yuv(100, 128, 128), true},  {yuv(100, 128, 128), yuv(100, 128, 134), false},
      {yuv(100, 128, 128), yuv(100, 128, 135), true},  {yuv(100, 128, 135), yuv(100, 128, 128), true},
      {yuv(100, 128, 128), yuv(100, 134, 128), false}, {yuv(100, 128, 128), yuv(100, 136, 128), true},
      {yuv(100, 136, 128), yuv(100, 128, 128), true},  {yuv(0, 66, 66), yuv(187, 190, 191), true},
      {yuv(187, 190, 191), yuv(187, 190, 191), false},
  };
  for (Pair const& p : pairs) {
    EXPECT_EQ(diffYUV(p.a, p.b), p.different) << std::hex << p.a << " " << p.b;
    const uint32_t a = HqColour::FromYUV(p.a), b = HqColour::FromYUV(p.b);
    EXPECT_EQ(HqColour::Different(a + HqColour::BIAS, b), p.different) << std::hex << p.a << " " << p.b;
  }
  // The lane test is diffYUV for colours of the table, across the range.
  std::mt19937 rng(7);
  for (int i = 0; i < 1000000; i++) {
    const uint32_t c1 = rng() & 0xffff;
    uint32_t c2 = rng() & 0xffff;
    if (i & 1) c2 = (c1 + (rng() & 0x0841) - (rng() & 0x0841)) & 0xffff;  // near colours
    ASSERT_EQ(HqColour::Different(RGBtoYUV[c1] + HqColour::BIAS, RGBtoYUV[c2]), diffYUV(HQ_YUV(c1), HQ_YUV(c2)))
        << std::hex << c1 << " " << c2;
  }
}

// ---- hq cases

// The nine pixels w1..w9 as a window.
template <typename P>
Window<P> Hood(std::array<P, 9> const& w) {
  return Nine<P>(w);
}

constexpr uint16_t Rgb565(unsigned r, unsigned g, unsigned b) { return uint16_t(r << 11 | g << 5 | b); }
// K is a dark grey; k1, k2 and k3 are greys similar to it (Y within 48);
// W, R, G and B differ from it and from one another.
constexpr uint16_t K = Rgb565(8, 16, 8), k1 = Rgb565(16, 32, 16), k2 = Rgb565(12, 24, 12), k3 = Rgb565(4, 8, 4);
constexpr uint16_t W = 0xffff, R = 0xf800, G = 0x07e0, B = 0x001f;

uint32_t Mix16(std::vector<uint32_t> const& p, std::vector<uint32_t> const& weights) { return Mean(F565, p, weights); }

TEST(HqKernels, Case00) {
  // All similar: corners mix211 of w5 and the corner's edge neighbours.
  const std::array<uint16_t, 9> w = {k3, k1, k3, k2, K, k3, k1, k2, k1};
  const Block<uint16_t> two = Scaled<HqKernel<uint16_t, 2>>(Hood(w));
  EXPECT_EQ(two[0][0], Mix16({K, k1, k2}, {2, 1, 1}));
  EXPECT_EQ(two[0][1], Mix16({K, k1, k3}, {2, 1, 1}));
  EXPECT_EQ(two[1][0], Mix16({K, k2, k2}, {2, 1, 1}));
  EXPECT_EQ(two[1][1], Mix16({K, k2, k3}, {2, 1, 1}));
  // hq3x: edges mix31 of w5 and their neighbour.
  const Block<uint16_t> three = Scaled<HqKernel<uint16_t, 3>>(Hood(w));
  EXPECT_EQ(three, (Block<uint16_t>{{uint16_t(Mix16({K, k1, k2}, {2, 1, 1})), uint16_t(Mix16({K, k1}, {3, 1})),
                                      uint16_t(Mix16({K, k1, k3}, {2, 1, 1}))},
                                     {uint16_t(Mix16({K, k2}, {3, 1})), K, uint16_t(Mix16({K, k3}, {3, 1}))},
                                     {uint16_t(Mix16({K, k2, k2}, {2, 1, 1})), uint16_t(Mix16({K, k2}, {3, 1})),
                                      uint16_t(Mix16({K, k2, k3}, {2, 1, 1}))}}));
}

TEST(HqKernels, CaseFF) {
  // Every corner test different: w5 everywhere.
  const std::array<uint16_t, 9> apart = {W, W, W, R, K, G, W, B, W};
  EXPECT_EQ((Scaled<HqKernel<uint16_t, 2>>(Hood(apart))), (Block<uint16_t>(2, {K, K})));
  EXPECT_EQ((Scaled<HqKernel<uint16_t, 3>>(Hood(apart))), (Block<uint16_t>(3, {K, K, K})));
  // Every corner test similar: hq2x corners mix1411, hq3x corners mix211
  // and edges w5.
  const uint16_t w2 = 0xfffe, w4 = 0xffdf, w6 = 0xf7ff, w8 = 0xfffd;
  const std::array<uint16_t, 9> close = {W, w2, W, w4, K, w6, W, w8, W};
  EXPECT_EQ((Scaled<HqKernel<uint16_t, 2>>(Hood(close))),
            (Block<uint16_t>{{uint16_t(Mix16({K, w2, w4}, {14, 1, 1})), uint16_t(Mix16({K, w2, w6}, {14, 1, 1}))},
                             {uint16_t(Mix16({K, w8, w4}, {14, 1, 1})), uint16_t(Mix16({K, w8, w6}, {14, 1, 1}))}}));
  EXPECT_EQ((Scaled<HqKernel<uint16_t, 3>>(Hood(close))),
            (Block<uint16_t>{{uint16_t(Mix16({K, w2, w4}, {2, 1, 1})), K, uint16_t(Mix16({K, w2, w6}, {2, 1, 1}))},
                             {K, K, K},
                             {uint16_t(Mix16({K, w8, w4}, {2, 1, 1})), K, uint16_t(Mix16({K, w8, w6}, {2, 1, 1}))}}));
}

TEST(HqKernels, Case49OfHq2x) {
  // w1, w4, w8 different; the test of w4 and w8 both ways.
  for (bool apart : {true, false}) {
    SCOPED_TRACE(apart);
    const uint16_t w4 = W, w8 = apart ? R : 0xffde;
    const std::array<uint16_t, 9> w = {G, k1, k2, w4, K, k3, k2, w8, k1};
    const Block<uint16_t> got = Scaled<HqKernel<uint16_t, 2>>(Hood(w));
    EXPECT_EQ(got[0][0], apart ? Mix16({K, k1}, {3, 1}) : Mix16({K, w4, k1}, {5, 2, 1}));
    EXPECT_EQ(got[0][1], Mix16({K, k1, k3}, {2, 1, 1}));
    EXPECT_EQ(got[1][0], apart ? Mix16({K, k2}, {3, 1}) : Mix16({K, w8, w4}, {2, 3, 3}));
    EXPECT_EQ(got[1][1], Mix16({K, k3, k1}, {2, 1, 1}));
  }
}

TEST(HqKernels, Case0AOfHq3x) {
  for (bool apart : {true, false}) {
    SCOPED_TRACE(apart);
    const uint16_t w2 = W, w4 = apart ? R : 0xffde;
    const std::array<uint16_t, 9> w = {k1, w2, k2, w4, K, k3, k1, k2, k3};
    const Block<uint16_t> got = Scaled<HqKernel<uint16_t, 3>>(Hood(w));
    if (apart) {
      EXPECT_EQ(got[0][0], Mix16({K, k1}, {3, 1}));
      EXPECT_EQ(got[0][1], K);
      EXPECT_EQ(got[1][0], K);
    } else {
      EXPECT_EQ(got[0][0], Mix16({K, w2, w4}, {2, 7, 7}));
      EXPECT_EQ(got[0][1], Mix16({K, w2}, {7, 1}));
      EXPECT_EQ(got[1][0], Mix16({K, w4}, {7, 1}));
    }
    EXPECT_EQ(got[0][2], Mix16({K, k2}, {3, 1}));
    EXPECT_EQ(got[1][2], Mix16({K, k3}, {3, 1}));
    EXPECT_EQ(got[2][0], Mix16({K, k1}, {3, 1}));
    EXPECT_EQ(got[2][1], Mix16({K, k2}, {3, 1}));
    EXPECT_EQ(got[2][2], Mix16({K, k3, k2}, {2, 1, 1}));
    EXPECT_EQ(got[1][1], K);
  }
}

// 112 cases need no corner test, 88 one, 46 two, 4 three and 6 all four,
// in both kernels.
TEST(HqKernels, CornerTestsTheCasesNeed) {
  auto counts = [](auto const& cases) {
    std::vector<int> by_tests(5);
    for (auto const& rules : cases.rule) {
      std::set<int> tests;
      for (HqRule const& rule : rules)
        if (rule.test != HqRule::HQ_NO_TEST) tests.insert(rule.test);
      by_tests[tests.size()]++;
    }
    return by_tests;
  };
  EXPECT_EQ(counts(HQ_CASES<4>), (std::vector<int>{112, 88, 46, 4, 6}));
  EXPECT_EQ(counts(HQ_CASES<8>), (std::vector<int>{112, 88, 46, 4, 6}));
}

// A 32-bit neighbour that differs from w5 only in its top byte or the bits
// RGB565 drops is similar; blends clear the top byte, copies keep it.
TEST(HqKernels, ThirtyTwoBitPixels) {
  const uint32_t c = 0xff808080, near = 0x00838183;
  const Block<uint32_t> flat = Scaled<HqKernel<uint32_t, 3>>(Nine<uint32_t>({near, c, near, c, c, c, near, c, near}));
  for (int k = 0; k < 3; k++)
    for (int j = 0; j < 3; j++)
      if (k != 1 || j != 1) {
        EXPECT_EQ(flat[size_t(k)][size_t(j)] >> 24, 0u) << k << "," << j;
      }
  EXPECT_EQ(flat[1][1], c);
  EXPECT_EQ(flat[0][1], Mean(F32, {c, c}, {3, 1}));
  const uint32_t k = 0xff000000;
  EXPECT_EQ((Scaled<HqKernel<uint32_t, 2>>(Nine<uint32_t>({0xffffff, 0xffffff, 0xffffff, 0xff0000, k, 0x00ff00, 0xffffff,
                                                       0x0000ff, 0xffffff}))),
            (Block<uint32_t>(2, {k, k})));
}

// Turning or mirroring the neighbourhood turns or mirrors the output the
// same way, for every case and many outcomes of the corner tests.
template <typename P, Bitu S>
void ExpectSymmetric(std::vector<P> const& apart, std::vector<P> const& near) {
  std::mt19937 rng(S * 100 + sizeof(P));
  auto turn = [](int t, int r, int c, int n) {
    const int m = n - 1;
    if (t & 4) std::swap(r, c);
    if (t & 1) c = m - c;
    if (t & 2) r = m - r;
    return std::pair<int, int>{r, c};
  };
  for (unsigned pattern = 0; pattern < 256; pattern++)
    for (int sample = 0; sample < 24; sample++) {
      std::array<P, 9> w;
      w[4] = near[0];
      constexpr int neighbours[8] = {0, 1, 2, 3, 5, 6, 7, 8};
      for (int j = 0; j < 8; j++) {
        auto const& pool = (pattern >> j & 1) ? apart : near;
        w[size_t(neighbours[j])] = pool[rng() % pool.size()];
      }
      const Block<P> out = Scaled<HqKernel<P, S>>(Nine<P>(w));
      for (int t = 1; t < 8; t++) {
        std::array<P, 9> turned;
        for (int i = 0; i < 9; i++) {
          const auto [r, c] = turn(t, i / 3, i % 3, 3);
          turned[size_t(r * 3 + c)] = w[size_t(i)];
        }
        const Block<P> got = Scaled<HqKernel<P, S>>(Nine<P>(turned));
        for (int k = 0; k < int(S); k++)
          for (int j = 0; j < int(S); j++) {
            const auto [r, c] = turn(t, k, j, int(S));
            ASSERT_EQ(got[size_t(r)][size_t(c)], out[size_t(k)][size_t(j)])
                << "hq" << S << "x " << 8 * sizeof(P) << "-bit case " << std::hex << pattern << " symmetry " << t
                << " pixel " << k << "," << j;
          }
      }
    }
}

TEST(HqKernels, OutputTurnsAndMirrorsWithTheNeighbourhood) {
  const std::vector<uint16_t> apart16 = {W, R, G, B, 0xc618, 0xfd20, 0x8010}, near16 = {K, k1, k2, k3, 0x4209};
  const std::vector<uint32_t> apart32 = {0xffffff, 0xff0000, 0x00ff00, 0x0000ff, 0xc0c0c0, 0xffa500, 0x800080},
                              near32 = {0x404040, 0x808080, 0x606060, 0x202020, 0xff404040, 0x434243};
  ExpectSymmetric<uint16_t, 2>(apart16, near16);
  ExpectSymmetric<uint16_t, 3>(apart16, near16);
  ExpectSymmetric<uint32_t, 2>(apart32, near32);
  ExpectSymmetric<uint32_t, 3>(apart32, near32);
}

// ---- SaI

template <typename P>
Window<P> Fill(P v) {
  Window<P> w;
  for (auto& row : w) row.fill(v);
  return w;
}

TEST(SaiKernels, WorkedWindows) {
  using Sai = TwoXSaIKernel<uint32_t>;
  using Super = Super2xSaIKernel<uint32_t>;
  using Eagle = SuperEagleKernel<uint32_t>;
  const uint32_t X = 0x00f00000, Y = 0x0000f000, Z = 0x000000f0, T = 0xff445566;
  const uint32_t XY = Mean(F32, {X, Y}, {1, 1}), XZ = Mean(F32, {X, Z}, {1, 1}), YZ = Mean(F32, {Y, Z}, {1, 1});
  // One colour: copies, but SuperEagle's TR and BL are means.
  EXPECT_EQ((Scaled<Sai>(Fill(T))), (Block<uint32_t>(2, {T, T})));
  EXPECT_EQ((Scaled<Super>(Fill(T))), (Block<uint32_t>(2, {T, T})));
  EXPECT_EQ((Scaled<Eagle>(Fill(T))), (Block<uint32_t>{{T, 0x00445566}, {0x00445566, T}}));
  // c = e = X, r = d = Y in a surround of neither, and a checkerboard.
  Window<uint32_t> cross = Fill(Z);
  cross[1][1] = cross[2][2] = X;
  cross[1][2] = cross[2][1] = Y;
  Window<uint32_t> checker;
  for (int dy = 0; dy < 4; dy++)
    for (int dx = 0; dx < 4; dx++) checker[size_t(dy)][size_t(dx)] = (dx + dy) % 2 ? Y : X;
  for (Window<uint32_t> const& w : {cross, checker}) {
    EXPECT_EQ((Scaled<Sai>(w)), (Block<uint32_t>{{X, XY}, {XY, XY}}));
    EXPECT_EQ((Scaled<Super>(w)), (Block<uint32_t>{{X, XY}, {Y, XY}}));
    EXPECT_EQ((Scaled<Eagle>(w)), (Block<uint32_t>{{X, Y}, {Y, X}}));
  }
  // A falling diagonal of X on Z, a rising one of Y on Z.
  Window<uint32_t> falling = Fill(Z), rising = Fill(Z);
  for (int d = 0; d < 4; d++) falling[size_t(d)][size_t(d)] = X;
  for (int dy = 0; dy < 4; dy++)
    for (int dx = 0; dx < 4; dx++)
      if ((dx - 1) + (dy - 1) == 1) rising[size_t(dy)][size_t(dx)] = Y;
  EXPECT_EQ((Scaled<Super>(falling)), (Block<uint32_t>{{X, X}, {Z, X}}));
  EXPECT_EQ((Scaled<Sai>(falling)), (Block<uint32_t>{{X, XZ}, {XZ, X}}));
  EXPECT_EQ((Scaled<Eagle>(falling)), (Block<uint32_t>{{X, XZ}, {XZ, X}}));
  EXPECT_EQ((Scaled<Super>(rising)), (Block<uint32_t>{{Z, Y}, {Y, Y}}));
  EXPECT_EQ((Scaled<Sai>(rising)), (Block<uint32_t>{{Z, YZ}, {YZ, Y}}));
  EXPECT_EQ((Scaled<Eagle>(rising)), (Block<uint32_t>{{YZ, Y}, {Y, YZ}}));
}

TEST(SaiKernels, MeansDropRemainders) {
  // Neither diagonal: 2xSaI's TR is the even mean of c and r.
  Window<uint16_t> w = Fill<uint16_t>(4);
  w[1][1] = 1, w[1][2] = 0, w[2][1] = 2, w[2][2] = 3;
  EXPECT_EQ((Scaled<TwoXSaIKernel<uint16_t>>(w)[0][1]), 0);
  // RGB555 pixels are blended as RGB565: red's lowest bit goes with green.
  w[1][1] = 0x0400;
  EXPECT_EQ((Scaled<TwoXSaIKernel<uint16_t>>(w)[0][1]), 0x0200);
  // SuperEagle's 3:1 mean of blue 3 and black.
  Window<uint32_t> e = Fill<uint32_t>(7);
  e[1][1] = e[2][2] = e[0][1] = 3, e[1][2] = 0, e[2][1] = 5;
  EXPECT_EQ((Scaled<SuperEagleKernel<uint32_t>>(e)[0][1]), 2u);
}

// 2xSaI never reads P(2,2), SuperEagle never the window's corners: the
// output does not change with them.
TEST(SaiKernels, PixelsOutsideTheirWindows) {
  std::mt19937 rng(3);
  const uint32_t colours[] = {0x000000, 0xffffff, 0xff0000, 0x00ff00};
  for (int i = 0; i < 20000; i++) {
    Window<uint32_t> w;
    for (auto& row : w)
      for (auto& p : row) p = colours[rng() % 4];
    Window<uint32_t> v = w;
    v[3][3] = colours[rng() % 4] ^ 0x010101;
    ASSERT_EQ((Scaled<TwoXSaIKernel<uint32_t>>(w)), Scaled<TwoXSaIKernel<uint32_t>>(v));
    v[0][0] ^= 0x020202, v[0][3] ^= 0x020202, v[3][0] ^= 0x020202;
    ASSERT_EQ((Scaled<SuperEagleKernel<uint32_t>>(w)), Scaled<SuperEagleKernel<uint32_t>>(v));
  }
}

// ---- Every kernel

// A window of one colour comes out as that colour in every output pixel.
template <class K>
void ExpectFlat(typename K::Pixel v, const char* name) {
  const Block<typename K::Pixel> out = Scaled<K>(Fill(v));
  EXPECT_EQ(out, (Block<typename K::Pixel>(K::scale, std::vector<typename K::Pixel>(K::scale, v)))) << name;
}

TEST(PatternKernels, AFlatNeighbourhoodStaysFlat) {
  for (uint32_t v : {0x000000u, 0x123456u, 0xffffffu}) {
    const uint16_t v16 = uint16_t(v * 7);
    ExpectFlat<AdvMameKernel<uint8_t, 2>>(uint8_t(v), "AdvMame2x 8");
    ExpectFlat<AdvMameKernel<uint16_t, 3>>(v16, "AdvMame3x 16");
    ExpectFlat<AdvMameKernel<uint32_t, 2>>(v, "AdvMame2x 32");
    ExpectFlat<AdvInterpKernel<15, 2>>(uint16_t(v16 & 0x7fff), "AdvInterp2x 15");
    ExpectFlat<AdvInterpKernel<16, 3>>(v16, "AdvInterp3x 16");
    ExpectFlat<AdvInterpKernel<32, 3>>(v, "AdvInterp3x 32");
    ExpectFlat<HqKernel<uint16_t, 2>>(v16, "HQ2x 16");
    ExpectFlat<HqKernel<uint16_t, 3>>(v16, "HQ3x 16");
    ExpectFlat<HqKernel<uint32_t, 2>>(v, "HQ2x 32");
    ExpectFlat<HqKernel<uint32_t, 3>>(v, "HQ3x 32");
    ExpectFlat<TwoXSaIKernel<uint16_t>>(v16, "2xSaI 16");
    ExpectFlat<TwoXSaIKernel<uint32_t>>(v, "2xSaI 32");
    ExpectFlat<Super2xSaIKernel<uint16_t>>(v16, "Super2xSaI 16");
    ExpectFlat<Super2xSaIKernel<uint32_t>>(v, "Super2xSaI 32");
    ExpectFlat<SuperEagleKernel<uint16_t>>(v16, "SuperEagle 16");
    ExpectFlat<SuperEagleKernel<uint32_t>>(v, "SuperEagle 32");
  }
}

// An hq run over a row gives the pixels one call each would.
TEST(HqKernels, ARunEqualsSingleCalls) {
  std::mt19937 rng(11);
  const uint32_t colours[] = {0x000000, 0x080808, 0xffffff, 0xff0000, 0x00ff00, 0x0000ff, 0x7f7f7f};
  std::vector<uint32_t> frame(5 * SCALER_FRAME_PITCH);
  for (auto& p : frame) p = colours[rng() % 7];
  for (Bitu x = 0; x < 40; x += 3) frame[2 * SCALER_FRAME_PITCH + x] = frame[2 * SCALER_FRAME_PITCH + x + 1];
  const uint32_t* cell = &frame[2 * SCALER_FRAME_PITCH + 1];
  std::vector<uint32_t> run(3 * 3 * 64), single(3 * 3 * 64);
  uint32_t* lines[3] = {&run[0], &run[192], &run[384]};
  HqKernel<uint32_t, 3>::ApplyRun(lines, cell, 64);
  for (Bitu i = 0; i < 64; i++) {
    uint32_t* at[3] = {&single[i * 3], &single[192 + i * 3], &single[384 + i * 3]};
    HqKernel<uint32_t, 3>::Apply(at, cell + i);
  }
  EXPECT_EQ(run, single);
}

}  // namespace
