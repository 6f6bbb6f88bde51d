// CGA composite colour: the colours an NTSC monitor shows for the CGA's
// composite output, as the 160 render palette entries the composite line
// drawer indexes (VGA_Draw_CGA16_Line).
//
// Model: each RGBI colour is a chroma square wave, delayed per colour, plus
// a luminance step per RGBI bit; the card model sets the weights. Four
// samples per colour-carrier cycle are decoded as YIQ with the burst's
// phase (the pixel clock delay plus the hue offset), saturated, and turned
// into RGB with gamma 2.2.
//
// Entries: 70h + b and 30h + b hold the 4-bit windows b of even pixels at
// carrier phases 0 and 2, C0h + b and 80h + b the 6-bit windows of odd
// pixels at phases 1 and 3.
//
// Departure: the colours of each set of inputs that matter (the card
// model, colour select bits 0-5, mode control bits 2 and 4) are computed
// once per hue offset and kept in a table, since a guest loop of colour
// select writes recomputed them, a few hundred sines and powers, at every
// OUT.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "video/vga.h"

namespace {

constexpr double TAU = 6.28318531;  // the model's 2 pi

struct Model {
  double saturation, chroma, blue, green, red, intensity;
};
constexpr Model EARLY = {0.6, 0.72, 0.0, 0.0, 0.0, 0.28};
constexpr Model LATE = {0.7, 0.29, 0.07, 0.22, 0.1, 0.32};

// Degrees each colour's chroma wave lags, by colour AND 7.
constexpr double CHROMA_PIXEL_DELAYS[8] = {
    0, 45.10227272727273, 57.34431818181818, 50.90113636363636,
    57.34431818181818, 50.90113636363636, 57.34431818181818, 50.90113636363636,
};
// Chroma phases of colours 1-6 (blue, green, cyan, red, magenta, yellow).
constexpr double CHROMA_PHASES[6] = {270, 124.69090909090909, 180, 0, 304.69090909090909, 90};

double rgbi_coefficient(Model const& m, unsigned colour) {
  return ((colour & 1) ? m.blue : 0) + ((colour & 2) ? m.green : 0) + ((colour & 4) ? m.red : 0) +
         ((colour & 8) ? m.intensity : 0);
}

uint8_t to_byte(double linear) {
  if (!(linear > 0)) return 0;
  const double v = 255.0 * std::pow(linear, 1 / 2.2);
  return v >= 255.0 ? 255 : uint8_t(v);
}

struct Entry {
  uint8_t index, red, green, blue;
};
constexpr unsigned ENTRIES = 2 * 16 + 2 * 64;
using Palette = std::array<Entry, ENTRIES>;

void compute_palette(CGA16_Inputs const& in, Palette& out) {
  const Model& m = in.late_model ? LATE : EARLY;
  const unsigned o = in.colour_select & 0x0f;
  const bool cs = (in.colour_select & 0x20) != 0;
  const unsigned bi = (in.colour_select & 0x10) ? 8 : 0;
  const bool bw = (in.mode_control & 0x04) != 0;
  const bool one = (in.mode_control & 0x10) != 0;

  double h;
  if (o == 8) {
    h = -7.731818181818181;
  } else {
    const unsigned n = o ? o : 15;
    const double k = rgbi_coefficient(m, n);
    h = (CHROMA_PIXEL_DELAYS[n & 7] * m.chroma + 19.973863636363635 * k) / (m.chroma + k) - 27.705681818181816;
  }
  const double angle = (h - 57 - in.hue_offset) * TAU / 360;

  double chroma[8][4];
  for (unsigned i = 0; i < 4; i++) {
    chroma[0][i] = 0;
    chroma[7][i] = 1;
    for (unsigned c = 1; c <= 6; c++) {
      const double x = i * 0.25 + (h + CHROMA_PHASES[c - 1]) / 360;
      chroma[c][i] = 0.4928409090909091 + 0.6362977969227187 * std::sin(x * TAU) +
                     0.014313353359571858 * std::cos(x * TAU) + 0.0006436246355529065 * std::sin(2 * x * TAU);
    }
  }
  const unsigned bright = (cs || bw) ? 1 : 0;
  const unsigned palette[4] = {o, 2 + bright + bi, 4 + ((cs && !bw) ? 1 : 0) + bi, 6 + bright + bi};

  unsigned n = 0;
  for (unsigned x = 0; x < 4; x++) {
    const bool even = (x & 1) == 0;
    const unsigned patterns = even ? 16 : 64;
    for (unsigned b = 0; b < patterns; b++) {
      double y = 0, i = 0, q = 0;
      for (unsigned p = 0; p < 4; p++) {
        unsigned r;
        if (one) r = ((b >> (3 - p)) & (even ? 1u : 2u)) ? o : 0;
        else if (even) r = palette[(b >> (2 - (p & 2))) & 3];
        else r = palette[(b >> (4 - ((p + 1) & 6))) & 3];
        unsigned c = r & 7;
        if (bw && c) c = 7;
        const unsigned phase = (p + x) & 3;
        const double v = chroma[c][phase] * m.chroma + rgbi_coefficient(m, r);
        y += v;
        if (!bw) {
          i += 2 * v * std::cos(angle + (p + x) * TAU / 4);
          q += 2 * v * std::sin(angle + (p + x) * TAU / 4);
        }
      }
      y = std::clamp(y / 4, 0.0, 1.0);
      i = std::clamp(m.saturation * i / 4, -0.5957, 0.5957);
      q = std::clamp(m.saturation * q / 4, -0.5226, 0.5226);
      auto gamma = [](double v) { return std::pow(std::clamp(v, 0.0, 1.0), 2.2); };
      const double rr = gamma((y + 0.9563 * i + 0.621 * q - 0.075) / 0.925);
      const double gg = gamma((y - 0.2721 * i - 0.6474 * q - 0.075) / 0.925);
      const double bb = gamma((y - 1.1069 * i + 1.7046 * q - 0.075) / 0.925);
      const uint8_t entry = uint8_t(b | (even ? 0x30 : 0x80) | (x < 2 ? 0x40 : 0));
      out[n++] = {entry, to_byte(1.5073 * rr - 0.3725 * gg - 0.0832 * bb),
                  to_byte(-0.0275 * rr + 0.935 * gg + 0.067 * bb), to_byte(-0.0272 * rr - 0.0401 * gg + 1.1677 * bb)};
    }
  }
}

// The palettes computed at one hue offset, by model, mode control bits 4
// and 2 and colour select bits 0-5.
struct PaletteTable {
  double hue_offset = 0;
  std::array<bool, 512> known{};
  std::array<Palette, 512> palettes;
};
std::unique_ptr<PaletteTable> table;

unsigned table_key(CGA16_Inputs const& in) {
  return (in.late_model ? 256u : 0u) | ((in.mode_control & 0x10) ? 128u : 0u) | ((in.mode_control & 0x04) ? 64u : 0u) |
         (in.colour_select & 0x3fu);
}

}  // namespace

void update_cga16_color(CGA16_Inputs const& in) {
  if (!table) table = std::make_unique<PaletteTable>();
  if (table->hue_offset != in.hue_offset) {
    table->hue_offset = in.hue_offset;
    table->known.fill(false);
  }
  const unsigned key = table_key(in);
  if (!table->known[key]) {
    compute_palette(in, table->palettes[key]);
    table->known[key] = true;
  }
  for (Entry const& e : table->palettes[key]) vga_render.SetPal(e.index, e.red, e.green, e.blue);
}
