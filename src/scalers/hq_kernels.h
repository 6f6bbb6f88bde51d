// The hq2x and hq3x kernels (HQ2x, HQ3x) and their colour test.
//
// Each of the eight neighbours w1..w9 (row by row, w5 the pixel scaled) is
// similar to w5 or different in YUV: equal pixels are similar, others by
// diffYUV of their RGBtoYUV entries. The eight answers (bit 0 w1 ... bit 3
// w4, bit 4 w6 ... bit 7 w9, 1 = different) pick one of 256 cases. A case
// gives each output pixel as w5 or a fixed blend of w5 with its
// neighbours, some of them chosen between two blends by a corner test:
// diffYUV of the two edge neighbours that flank a corner.
//
// The code tables give the top-left output pixel (and, for hq3x, the top
// one) per case, row by the case's high hex digit, column by the low one.
// One letter is a rule, three letters XYt mean X when corner test t reports
// different and Y otherwise (a: w2 and w4, b: w2 and w6, c: w4 and w8). The
// other output pixels read the same tables through a mirror image or a turn
// of the neighbourhood; the cases are decoded at compile time into rules on
// the real neighbours, per case and output pixel.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "scalers/pattern_cache.h"
#include "scalers/scaler_pixels.h"

namespace scaler {

// RGB565 colour to Y (bits 23-16), U (15-8) and V (7-0).
extern const std::array<uint32_t, 65536> RGBtoYUV;

constexpr uint32_t HQ_YUV(uint32_t c) {
  const int r = int((c >> 8) & 0xf8), g = int((c >> 3) & 0xfc), b = int((c << 3) & 0xf8);
  const int y = (r + g + b) / 4, u = 128 + (r - b) / 4, v = 128 + (2 * g - r - b) / 8;
  return uint32_t(y) << 16 | uint32_t(u) << 8 | uint32_t(v);
}

// Different when Y differs by more than 48, U by more than 7 or V by more
// than 6.
inline bool diffYUV(uint32_t a, uint32_t b) {
  auto apart = [](uint32_t x, uint32_t y) { return x > y ? x - y : y - x; };
  return apart(a >> 16 & 0xff, b >> 16 & 0xff) > 0x30 || apart(a >> 8 & 0xff, b >> 8 & 0xff) > 7 ||
         apart(a & 0xff, b & 0xff) > 6;
}

// The table index of a pixel: itself at 16 bits (read as RGB565), the top
// 5, 6 and 5 bits of red, green and blue at 32.
template <typename P>
inline uint32_t HqColourIndex(P p) {
  if constexpr (sizeof(P) == 2) return p;
  else return ((p >> 8) & 0xf800) | ((p >> 5) & 0x07e0) | ((p >> 3) & 0x001f);
}

using HqCodeTable = std::array<const char*, 256>;

// clang-format off
constexpr HqCodeTable HQ2X_CASES = {{
    /* 0 */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "V", "DEa", "CEa", "P", "V", "DNa", "CNa",
    /* 1 */ "E", "E", "L", "HRb", "E", "E", "L", "HRb", "P", "V", "CEa", "CEa", "P", "V", "D", "CEa",
    /* 2 */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "V", "DNa", "CNa", "P", "V", "DFa", "CMa",
    /* 3 */ "E", "E", "L", "HRb", "E", "E", "L", "HRb", "P", "V", "DFa", "CEa", "P", "V", "D", "CMa",
    /* 4 */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "VBc", "CEa", "CEa", "P", "VBc", "DFa", "CEa",
    /* 5 */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "V", "DFa", "CEa", "P", "V", "DFa", "CEa",
    /* 6 */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "VBc", "D", "CEa", "P", "VBc", "D", "CMa",
    /* 7 */ "E", "E", "L", "H", "E", "E", "L", "HRb", "P", "V", "DFa", "CEa", "P", "VBc", "D", "CMa",
    /* 8 */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "V", "DEa", "CEa", "P", "V", "DNa", "CNa",
    /* 9 */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "V", "DFa", "CEa", "P", "V", "DFa", "CEa",
    /* A */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "V", "DNa", "CNa", "P", "V", "DFa", "CMa",
    /* B */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "V", "DFa", "CNa", "P", "V", "D", "CMa",
    /* C */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "V", "DFa", "CEa", "P", "V", "DFa", "CNa",
    /* D */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "V", "DFa", "CEa", "P", "V", "D", "CEa",
    /* E */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "V", "DFa", "CEa", "P", "V", "D", "CMa",
    /* F */ "E", "E", "L", "H", "E", "E", "L", "H", "P", "V", "D", "CEa", "P", "V", "D", "CMa",
}};
constexpr HqCodeTable HQ3X_CORNER_CASES = {{
    /* 0 */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "V", "DSa", "CSa", "D", "V", "DAa", "CAa",
    /* 1 */ "E", "E", "D", "HEb", "E", "E", "D", "HEb", "D", "V", "CSa", "CSa", "D", "V", "D", "CSa",
    /* 2 */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "V", "DAa", "CAa", "D", "V", "DEa", "CEa",
    /* 3 */ "E", "E", "D", "HEb", "E", "E", "D", "HEb", "D", "V", "DEa", "CSa", "D", "V", "D", "CEa",
    /* 4 */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "VEc", "CSa", "CSa", "D", "VEc", "DEa", "CSa",
    /* 5 */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "V", "DEa", "CSa", "D", "V", "DEa", "CSa",
    /* 6 */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "VEc", "D", "CSa", "D", "VEc", "D", "CEa",
    /* 7 */ "E", "E", "D", "H", "E", "E", "D", "HEb", "D", "V", "DEa", "CSa", "D", "VEc", "D", "CEa",
    /* 8 */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "V", "DSa", "CSa", "D", "V", "DAa", "CAa",
    /* 9 */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "V", "DEa", "CSa", "D", "V", "DEa", "CSa",
    /* A */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "V", "DAa", "CAa", "D", "V", "DEa", "CEa",
    /* B */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "V", "DEa", "CAa", "D", "V", "D", "CEa",
    /* C */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "V", "DEa", "CSa", "D", "V", "DEa", "CAa",
    /* D */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "V", "DEa", "CSa", "D", "V", "D", "CSa",
    /* E */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "V", "DEa", "CSa", "D", "V", "D", "CEa",
    /* F */ "E", "E", "D", "H", "E", "E", "D", "H", "D", "V", "D", "CSa", "D", "V", "D", "CEa",
}};
constexpr HqCodeTable HQ3X_EDGE_CASES = {{
    /* 0 */ "Q", "Q", "C", "C", "Q", "Q", "C", "C", "Q", "Q", "COa", "COa", "Q", "Q", "CTa", "CTa",
    /* 1 */ "Q", "Q", "COb", "CTb", "Q", "Q", "COb", "CTb", "Q", "Q", "C", "COa", "Q", "Q", "COb", "C",
    /* 2 */ "Q", "Q", "C", "C", "Q", "Q", "C", "C", "Q", "Q", "CQa", "CQa", "Q", "Q", "C", "C",
    /* 3 */ "Q", "Q", "COb", "CTb", "Q", "Q", "COb", "CTb", "Q", "Q", "C", "COa", "Q", "Q", "COb", "C",
    /* 4 */ "Q", "Q", "C", "C", "Q", "Q", "C", "C", "Q", "Q", "COa", "COa", "Q", "Q", "C", "COa",
    /* 5 */ "Q", "Q", "COb", "C", "Q", "Q", "COb", "COb", "Q", "Q", "C", "COa", "Q", "Q", "COb", "C",
    /* 6 */ "Q", "Q", "C", "C", "Q", "Q", "C", "C", "Q", "Q", "C", "COa", "Q", "Q", "C", "C",
    /* 7 */ "Q", "Q", "C", "C", "Q", "Q", "COb", "CTb", "Q", "Q", "C", "COa", "Q", "Q", "COb", "COa",
    /* 8 */ "Q", "Q", "C", "C", "Q", "Q", "C", "C", "Q", "Q", "COa", "COa", "Q", "Q", "CTa", "CTa",
    /* 9 */ "Q", "Q", "CQb", "C", "Q", "Q", "CQb", "C", "Q", "Q", "C", "COa", "Q", "Q", "COb", "C",
    /* A */ "Q", "Q", "C", "C", "Q", "Q", "C", "C", "Q", "Q", "CQa", "CQa", "Q", "Q", "C", "C",
    /* B */ "Q", "Q", "CQb", "C", "Q", "Q", "CQb", "C", "Q", "Q", "C", "CQa", "Q", "Q", "CQb", "C",
    /* C */ "Q", "Q", "C", "C", "Q", "Q", "C", "C", "Q", "Q", "C", "COa", "Q", "Q", "C", "CTa",
    /* D */ "Q", "Q", "C", "C", "Q", "Q", "COb", "C", "Q", "Q", "C", "COa", "Q", "Q", "COb", "COb",
    /* E */ "Q", "Q", "C", "C", "Q", "Q", "C", "C", "Q", "Q", "C", "COa", "Q", "Q", "C", "C",
    /* F */ "Q", "Q", "C", "C", "Q", "Q", "COb", "C", "Q", "Q", "C", "COa", "Q", "Q", "COb", "C",
}};
// clang-format on

// A blend of up to three neighbours (0 = w1 ... 8 = w9) with weights adding
// up to 1 << shift; shift 0 is w5 unchanged.
struct HqMix {
  uint8_t n[3] = {4, 4, 4};
  uint8_t w[3] = {0, 0, 0};
  uint8_t shift = 0;
};
// An output pixel of one case: `different` when there is no test or the
// corner test reports different, else `similar`.
struct HqRule {
  HqMix different, similar;
  uint8_t test = HQ_NO_TEST;
  static constexpr uint8_t HQ_NO_TEST = 4;
};

// The corner tests by id, as neighbour pairs: w2-w4, w2-w6, w4-w8, w6-w8.
constexpr uint8_t HQ_CORNER_A[4] = {1, 1, 3, 5}, HQ_CORNER_B[4] = {3, 5, 7, 7};

// Where an output pixel reads the tables: the real neighbour that plays
// each of w1, w2, w3, w4, w6, w7, w8, w9 (numbered 1 to 9).
using HqRoles = std::array<uint8_t, 8>;
constexpr HqRoles HQ_AS_IS = {1, 2, 3, 4, 6, 7, 8, 9};
constexpr HqRoles HQ_LEFT_RIGHT = {3, 2, 1, 6, 4, 9, 8, 7};
constexpr HqRoles HQ_TOP_BOTTOM = {7, 8, 9, 4, 6, 1, 2, 3};
constexpr HqRoles HQ_TURNED = {9, 8, 7, 6, 4, 3, 2, 1};
constexpr HqRoles HQ_LEFT_EDGE = {1, 4, 7, 2, 8, 3, 6, 9};
constexpr HqRoles HQ_RIGHT_EDGE = {3, 6, 9, 2, 8, 1, 4, 7};

namespace hq {

constexpr int RoleBit(int w) { return w < 5 ? w - 1 : w - 2; }  // the pattern bit of neighbour w

// The real neighbour (numbered 1 to 9) that plays neighbour w.
constexpr int Actor(const HqRoles& roles, int w) { return w == 5 ? 5 : roles[size_t(RoleBit(w))]; }

// A rule letter's blend, with its neighbours played by `roles`.
constexpr HqMix Letter(char letter, const HqRoles& roles) {
  struct Term {
    int w, weight;
  };
  struct Blend {
    char letter;
    int shift;
    Term terms[3];
  };
  constexpr Blend blends[] = {
      {'C', 0, {}},
      {'D', 2, {{5, 3}, {1, 1}}},          {'V', 2, {{5, 3}, {2, 1}}},          {'H', 2, {{5, 3}, {4, 1}}},
      {'E', 2, {{5, 2}, {2, 1}, {4, 1}}},  {'P', 2, {{5, 2}, {1, 1}, {2, 1}}},  {'L', 2, {{5, 2}, {1, 1}, {4, 1}}},
      {'R', 3, {{5, 5}, {2, 2}, {4, 1}}},  {'B', 3, {{5, 5}, {4, 2}, {2, 1}}},  {'F', 3, {{5, 6}, {2, 1}, {4, 1}}},
      {'N', 3, {{5, 2}, {2, 3}, {4, 3}}},  {'M', 4, {{5, 14}, {2, 1}, {4, 1}}}, {'S', 4, {{5, 2}, {2, 7}, {4, 7}}},
      {'A', 1, {{2, 1}, {4, 1}}},          {'Q', 2, {{5, 3}, {2, 1}}},          {'O', 3, {{5, 7}, {2, 1}}},
      {'T', 2, {{2, 3}, {5, 1}}},
  };
  for (const Blend& blend : blends) {
    if (blend.letter != letter) continue;
    HqMix mix;
    mix.shift = uint8_t(blend.shift);
    for (int i = 0; i < 3; i++) {
      if (!blend.terms[i].weight) continue;
      mix.n[i] = uint8_t(Actor(roles, blend.terms[i].w) - 1);
      mix.w[i] = uint8_t(blend.terms[i].weight);
    }
    return mix;
  }
  throw "no such rule letter";
}

// The corner test a letter names, with the roles played.
constexpr uint8_t Test(char letter, const HqRoles& roles) {
  const int pairs[3][2] = {{2, 4}, {2, 6}, {4, 8}};
  if (letter < 'a' || letter > 'c') throw "no such corner test";
  int a = Actor(roles, pairs[letter - 'a'][0]) - 1, b = Actor(roles, pairs[letter - 'a'][1]) - 1;
  if (a > b) std::swap(a, b);
  for (uint8_t id = 0; id < 4; id++)
    if (HQ_CORNER_A[id] == a && HQ_CORNER_B[id] == b) return id;
  throw "not a corner pair";
}

// The rule of one output pixel in case `pattern`: the case its roles see,
// read in their table.
constexpr HqRule Decode(const HqCodeTable& table, const HqRoles& roles, unsigned pattern) {
  unsigned seen = 0;
  for (int j = 0; j < 8; j++)
    if (pattern >> RoleBit(roles[size_t(j)]) & 1) seen |= 1u << j;
  const char* code = table[seen];
  HqRule rule;
  rule.different = Letter(code[0], roles);
  if (code[1]) {
    rule.similar = Letter(code[1], roles);
    rule.test = Test(code[2], roles);
  }
  return rule;
}

}  // namespace hq

// The output pixels of a kernel in the order it writes them, each with
// its table and roles, and the decoded rules per case.
template <size_t N>
struct HqCases {
  struct Pixel {
    uint8_t line, column;
    const HqCodeTable* table;
    HqRoles roles;
  };
  std::array<std::array<HqRule, N>, 256> rule{};
  constexpr explicit HqCases(const std::array<Pixel, N>& pixels) {
    for (unsigned p = 0; p < 256; p++)
      for (size_t i = 0; i < N; i++) rule[p][i] = hq::Decode(*pixels[i].table, pixels[i].roles, p);
  }
};

constexpr std::array<HqCases<4>::Pixel, 4> HQ2X_PIXELS = {{
    {0, 0, &HQ2X_CASES, HQ_AS_IS},
    {0, 1, &HQ2X_CASES, HQ_LEFT_RIGHT},
    {1, 0, &HQ2X_CASES, HQ_TOP_BOTTOM},
    {1, 1, &HQ2X_CASES, HQ_TURNED},
}};
constexpr std::array<HqCases<8>::Pixel, 8> HQ3X_PIXELS = {{
    {0, 0, &HQ3X_CORNER_CASES, HQ_AS_IS},
    {0, 2, &HQ3X_CORNER_CASES, HQ_LEFT_RIGHT},
    {2, 0, &HQ3X_CORNER_CASES, HQ_TOP_BOTTOM},
    {2, 2, &HQ3X_CORNER_CASES, HQ_TURNED},
    {0, 1, &HQ3X_EDGE_CASES, HQ_AS_IS},
    {1, 0, &HQ3X_EDGE_CASES, HQ_LEFT_EDGE},
    {1, 2, &HQ3X_EDGE_CASES, HQ_RIGHT_EDGE},
    {2, 1, &HQ3X_EDGE_CASES, HQ_TOP_BOTTOM},
}};

template <size_t N>
constexpr const auto& HqPixels() {
  if constexpr (N == 4) return HQ2X_PIXELS;
  else return HQ3X_PIXELS;
}
template <size_t N>
inline constexpr HqCases<N> HQ_CASES = HqCases<N>(HqPixels<N>());

template <typename P>
inline P HqBlend(const P (&w)[9], const HqMix& m) {
  using C = ChannelsOf<P>;
  if (m.shift == 0) return w[4];
  const uint32_t rb = m.w[0] * (w[m.n[0]] & C::rb) + m.w[1] * (w[m.n[1]] & C::rb) + m.w[2] * (w[m.n[2]] & C::rb);
  const uint32_t g =
      m.w[0] * (w[m.n[0]] & C::green) + m.w[1] * (w[m.n[1]] & C::green) + m.w[2] * (w[m.n[2]] & C::green);
  return P(((rb >> m.shift) & C::rb) | ((g >> m.shift) & C::green));
}

// Hq2x_16, Hq2x_32 (S = 2) and Hq3x_16, Hq3x_32 (S = 3) for P of 16 or 32
// bits.
template <typename P, Bitu S>
struct HqKernel {
  using Pixel = P;
  static constexpr Bitu scale = S;
  static constexpr size_t OUTER = S == 2 ? 4 : 8;

  static inline void Apply(P* const (&line)[S], const P* cell) {
    constexpr Bits R = Bits(SCALER_FRAME_PITCH);
    const P w[9] = {cell[-R - 1], cell[-R], cell[-R + 1], cell[-1], cell[0], cell[1], cell[R - 1], cell[R], cell[R + 1]};
    uint32_t yuv[9];
    yuv[4] = RGBtoYUV[HqColourIndex(w[4])];
    unsigned pattern = 0;
    constexpr int neighbours[8] = {0, 1, 2, 3, 5, 6, 7, 8};
    for (int j = 0; j < 8; j++) {
      const int n = neighbours[j];
      if (w[n] == w[4]) {
        yuv[n] = yuv[4];
      } else {
        yuv[n] = RGBtoYUV[HqColourIndex(w[n])];
        if (diffYUV(yuv[4], yuv[n])) pattern |= 1u << j;
      }
    }
    const auto& rules = HQ_CASES<OUTER>.rule[pattern];
    const auto& pixels = HqPixels<OUTER>();
    unsigned made = 0, different = 0;  // corner tests made and their answers, by bit
    for (size_t i = 0; i < OUTER; i++) {
      const HqRule& rule = rules[i];
      const HqMix* mix = &rule.different;
      if (rule.test != HqRule::HQ_NO_TEST) {
        const unsigned bit = 1u << rule.test;
        if (!(made & bit)) {
          made |= bit;
          if (diffYUV(yuv[HQ_CORNER_A[rule.test]], yuv[HQ_CORNER_B[rule.test]])) different |= bit;
        }
        if (!(different & bit)) mix = &rule.similar;
      }
      line[pixels[i].line][pixels[i].column] = HqBlend(w, *mix);
    }
    if constexpr (S == 3) line[1][1] = w[4];
  }
};

}  // namespace scaler
