// The hq2x and hq3x kernels (HQ2x, HQ3x) and their colour test.
//
// Each of the eight neighbours w1..w9 (row by row, w5 the pixel scaled) is
// similar to w5 or different in YUV: diffYUV of their RGBtoYUV entries
// (equal pixels have equal entries and are similar). The eight answers
// (bit 0 w1 ... bit 3 w4, bit 4 w6 ... bit 7 w9, 1 = different) pick one
// of 256 cases. A case gives each output pixel as w5 or a fixed blend of
// w5 with its neighbours, some of them chosen between two blends by a
// corner test: diffYUV of the two edge neighbours that flank a corner.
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

// An RGB565 colour as Y (bits 23-16), U (15-8) and V (7-0).
constexpr uint32_t HQ_YUV(uint32_t c) {
  const int r = int((c >> 8) & 0xf8), g = int((c >> 3) & 0xfc), b = int((c << 3) & 0xf8);
  const int y = (r + g + b) / 4, u = 128 + (r - b) / 4, v = 128 + (2 * g - r - b) / 8;
  return uint32_t(y) << 16 | uint32_t(u) << 8 | uint32_t(v);
}

// Different when Y differs by more than 48, U by more than 7 or V by more
// than 6. Equal entries are similar.
inline bool diffYUV(uint32_t a, uint32_t b) {
  auto apart = [](uint32_t x, uint32_t y) { return x > y ? x - y : y - x; };
  return apart(a >> 16 & 0xff, b >> 16 & 0xff) > 0x30 || apart(a >> 8 & 0xff, b >> 8 & 0xff) > 7 ||
         apart(a & 0xff, b & 0xff) > 6;
}

// The kernels' form of the colour table, RGBtoYUV: each colour's Y, U and
// V in lanes of one word that diffYUV can test all at once. U is always
// even and is kept halved (its threshold becomes 3). Lanes from bit 0: V
// (10 bits), U / 2 (9 bits), Y (10 bits). In (a + BIAS) - b every lane
// holds its bias + a - b, where the bias is a power of two (256, 128, 256)
// plus the lane's threshold t: no lane borrows from the next, its top bit
// but one is clear exactly when a is more than t below b, and adding
// ABOVE carries into its top bit exactly when a is more than t above b.
constexpr uint32_t HqLanes(uint32_t v, uint32_t u, uint32_t y) { return v | u << 10 | y << 19; }

struct HqColour {
  static constexpr uint32_t FromYUV(uint32_t yuv) {
    return HqLanes(yuv & 0xff, (yuv >> 8 & 0xff) / 2, yuv >> 16 & 0xff);
  }
  static constexpr uint32_t ToYUV(uint32_t key) {
    return (key >> 19 & 0x3ff) << 16 | (key >> 10 & 0x1ff) * 2 << 8 | (key & 0x3ff);
  }
  static constexpr uint32_t BIAS = HqLanes(256 + 6, 128 + 3, 256 + 0x30);
  static constexpr uint32_t BELOW = HqLanes(0x100, 0x80, 0x100);
  static constexpr uint32_t ABOVE = HqLanes(511 - 256 - 12, 255 - 128 - 6, 511 - 256 - 0x60);
  static constexpr uint32_t ABOVE_BITS = HqLanes(0x200, 0x100, 0x200);

  // diffYUV of the colours of keys a and b, a_biased being a + BIAS.
  static bool Different(uint32_t a_biased, uint32_t b) {
    const uint32_t x = a_biased - b;
    return ((~x & BELOW) | ((x + ABOVE) & ABOVE_BITS)) != 0;
  }
};

// RGBtoYUV by RGB565 colour, in HqColour's lanes.
extern const std::array<uint32_t, 65536> RGBtoYUV;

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
// up to 1 << shift. A copy of w5 is w5 with weight 1 and `copy` set, which
// keeps the bits outside its channels too.
struct HqMix {
  uint8_t n[3] = {4, 4, 4};
  uint8_t w[3] = {1, 0, 0};
  uint8_t shift = 0;
  uint8_t copy = 1;
};
// An output pixel of one case: `different` when there is no test or the
// corner test reports different, else `similar`.
struct alignas(16) HqRule {
  uint8_t test = HQ_NO_TEST;
  HqMix different, similar;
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
    if (blend.letter == 'C') return mix;
    mix.shift = uint8_t(blend.shift);
    mix.copy = 0;
    mix.w[0] = 0;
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

// A pixel with its channel groups apart, so that one weighted sum with
// weights up to 16 serves every channel: RGB565 green in the upper half of
// a 32-bit word, the 32-bit pixel's green in the upper half of a 64-bit
// one. Pack masks the channels and joins them again.
template <typename P>
struct HqSpread;
template <>
struct HqSpread<uint16_t> {
  using Word = uint32_t;
  static constexpr Word MASK = 0x07e0f81f;
  static Word Spread(uint16_t p) { return (p | Word(p) << 16) & MASK; }
  static uint16_t Pack(Word s) { return uint16_t((s & MASK) | (s & MASK) >> 16); }
};
template <>
struct HqSpread<uint32_t> {
  using Word = uint64_t;
  static constexpr Word MASK = 0x000000ff00ff00ff;
  static Word Spread(uint32_t p) { return (p & 0xff00ff) | Word(p & 0xff00) << 24; }
  static uint32_t Pack(Word s) { return uint32_t(s & MASK) | uint32_t((s & MASK) >> 24); }
};

template <typename P>
inline P HqBlend(P centre, const typename HqSpread<P>::Word (&spread)[9], const HqMix& m) {
  const auto sum = m.w[0] * spread[m.n[0]] + m.w[1] * spread[m.n[1]] + m.w[2] * spread[m.n[2]];
  // The bits outside the channels: only 32-bit pixels have them.
  constexpr P OUTSIDE = sizeof(P) == 4 ? P(0xff000000) : P(0);
  return P(HqSpread<P>::Pack(sum >> m.shift) | (centre & OUTSIDE & P(0 - P(m.copy))));
}

// Hq2x_16, Hq2x_32 (S = 2) and Hq3x_16, Hq3x_32 (S = 3) for P of 16 or 32
// bits.
template <typename P, Bitu S>
struct HqKernel {
  using Pixel = P;
  static constexpr Bitu scale = S;
  static constexpr size_t OUTER = S == 2 ? 4 : 8;

  static inline void Apply(P* const (&line)[S], const P* cell) { ApplyRun(line, cell, 1); }

  // n source pixels from `cell` on, their output pixels S apart on each
  // line. The neighbourhood slides along the row one column a pixel, so
  // each pixel is looked up in the colour table once per run and row, and
  // the colour tests two neighbouring pixels share are made once: w4 of a
  // pixel is w6 of the one before, its w1 and w7 that pixel's right-hand
  // corner tests, its left-hand corner tests that pixel's w3 and w9.
  static inline void ApplyRun(P* const (&line)[S], const P* cell, Bitu n) {
    Neighbourhood w;
    Load(w, 0, cell - 1);
    Load(w, 1, cell);
    Load(w, 2, cell + 1);
    const uint32_t(&yuv)[9] = w.yuv;
    auto different = [&](int a, int b) { return unsigned(HqColour::Different(yuv[a] + HqColour::BIAS, yuv[b])); };
    // Carried from pixel to pixel: w1, w4 and w7 and the top-left and
    // bottom-left corner tests.
    unsigned w1 = different(4, 0), w4 = different(4, 3), w7 = different(4, 6);
    unsigned top_left = different(1, 3), bottom_left = different(3, 7);
    P* out[S];
    for (Bitu k = 0; k < S; k++) out[k] = line[k];
    for (Bitu i = 0;;) {
      // Nine equal pixels: every colour test is similar and every blend
      // the centre's colour.
      P same = 0;
      for (int k = 0; k < 9; k++) same |= w.pixel[k] ^ w.pixel[4];
      if (same == 0) {
        Flat(w.pixel[4], out);
        w1 = w4 = w7 = top_left = bottom_left = 0;
        if (++i == n) break;
        Slide(w, cell + i + 1, out);
        continue;
      }
      const unsigned w2 = different(4, 1), w3 = different(4, 2), w6 = different(4, 5), w8 = different(4, 7),
                     w9 = different(4, 8);
      const unsigned top_right = different(1, 5), bottom_right = different(5, 7);
      const unsigned pattern = w1 | w2 << 1 | w3 << 2 | w4 << 3 | w6 << 4 | w7 << 5 | w8 << 6 | w9 << 7;
      // The corner tests by id, and a bit for the rules without one.
      const unsigned tests = top_left | top_right << 1 | bottom_left << 2 | bottom_right << 3 | 1u << HqRule::HQ_NO_TEST;
      Scale(w, pattern, tests, out);
      if (++i == n) break;
      w1 = top_right, w4 = w6, w7 = bottom_right;
      top_left = w3, bottom_left = w9;
      Slide(w, cell + i + 1, out);
    }
  }

private:
  struct Neighbourhood {
    P pixel[9];
    uint32_t yuv[9];  // RGBtoYUV entries
    typename HqSpread<P>::Word spread[9];
  };

  // Column `column` of the neighbourhood (0 left, 1 centre, 2 right) from
  // the frame cache pixel at `at` and the rows above and below it.
  static inline void Load(Neighbourhood& w, int column, const P* at) {
    constexpr Bits R = Bits(SCALER_FRAME_PITCH);
    w.pixel[column] = at[-R], w.pixel[3 + column] = at[0], w.pixel[6 + column] = at[R];
    for (int i = column; i < 9; i += 3) {
      w.yuv[i] = RGBtoYUV[HqColourIndex(w.pixel[i])];
      w.spread[i] = HqSpread<P>::Spread(w.pixel[i]);
    }
  }

  // On to the next pixel, whose right-hand column is at `at`.
  static inline void Slide(Neighbourhood& w, const P* at, P* (&out)[S]) {
    for (int row = 0; row < 9; row += 3)
      for (int column = 0; column < 2; column++) {
        w.pixel[row + column] = w.pixel[row + column + 1];
        w.yuv[row + column] = w.yuv[row + column + 1];
        w.spread[row + column] = w.spread[row + column + 1];
      }
    Load(w, 2, at);
    for (Bitu k = 0; k < S; k++) out[k] += S;
  }

  // Case 0 of nine equal pixels: the blends are the centre's channels.
  static inline void Flat(P centre, P* const (&line)[S]) {
    const P blend = HqSpread<P>::Pack(HqSpread<P>::Spread(centre));
    for (Bitu k = 0; k < S; k++)
      for (Bitu j = 0; j < S; j++) line[k][j] = blend;
    if constexpr (S == 3) line[1][1] = centre;
  }

  // The output pixels of case `pattern` with the corner tests' answers.
  static inline void Scale(const Neighbourhood& w, unsigned pattern, unsigned tests, P* const (&line)[S]) {
    const auto& rules = HQ_CASES<OUTER>.rule[pattern];
    const auto& pixels = HqPixels<OUTER>();
#pragma GCC unroll 8
    for (size_t i = 0; i < OUTER; i++) {
      const HqRule& rule = rules[i];
      const HqMix& mix = (tests >> rule.test & 1) ? rule.different : rule.similar;
      line[pixels[i].line][pixels[i].column] = HqBlend(w.pixel[4], w.spread, mix);
    }
    if constexpr (S == 3) line[1][1] = w.pixel[4];
  }
};

}  // namespace scaler
