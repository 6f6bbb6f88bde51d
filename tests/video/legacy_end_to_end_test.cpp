// The adapters of the older machine types on the real core through
// vorlen-run: test-card programs (tests/guest/cga_card.asm, tandy_card.asm,
// herc_card.asm, ega_card.asm) run as content, a key moving each on to its
// next card, the frames compared with committed pictures
// (VORLEN_WRITE_GOLDEN=1 rewrites them). The CGA's composite colours are
// checked against the colour model computed here from the card's bytes;
// composite output and the Hercules palette follow their options and hot
// keys (F12, F11).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "support/golden_picture.h"
#include "support/guest_program.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"
#include "video/composite_reference.h"

namespace {

struct Rgb {
  int r, g, b;
  bool operator<(Rgb const& o) const { return std::array{r, g, b} < std::array{o.r, o.g, o.b}; }
  bool operator==(Rgb const&) const = default;
};
void PrintTo(Rgb const& c, std::ostream* os) { *os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

class Png {
public:
  explicit Png(const std::string& path) { data = stbi_load(path.c_str(), &width, &height, &channels, 3); }
  ~Png() { stbi_image_free(data); }
  Png(const Png&) = delete;
  Png& operator=(const Png&) = delete;
  bool ok() const { return data != nullptr; }
  Rgb at(int x, int y) const {
    const stbi_uc* p = data + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {p[0], p[1], p[2]};
  }
  std::set<Rgb> Colours() const {
    std::set<Rgb> all;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) all.insert(at(x, y));
    return all;
  }
  int width = 0, height = 0, channels = 0;

private:
  stbi_uc* data = nullptr;
};

// Runs `program` (a guest binary) as content on `machine_type` for
// `frames` frames with the vorlen-run options `more`, writing the frames
// `pngs` as Frame(n). The programs count the cards they have drawn at
// 0000:04F0h; Frame checks that count, read at the same frame.
class LegacyEndToEnd : public ::testing::Test {
protected:
  void Run(const std::string& program, const std::string& machine_type, long frames, std::vector<long> pngs,
           std::vector<std::string> more = {}) {
    std::filesystem::create_directories(dir.file("work"));
    std::filesystem::copy_file(GuestProgramPath(program), dir.file("work/CARD.COM"),
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> args = {"--out", "out", "--wav", "none", "--fast-forward", "--frames", std::to_string(frames),
                                     "--set", "vorlen_zuv_machine_type=" + machine_type};
    std::string list;
    for (long n : pngs) {
      list += (list.empty() ? "" : ",") + std::to_string(n);
      args.insert(args.end(), {"--memory", std::to_string(n) + ":0x4f0:2:cards-" + std::to_string(n) + ".bin"});
    }
    args.insert(args.end(), {"--png", list});
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("work/CARD.COM");
    const auto run = testsupport::RunVorlen(dir.path(), args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    report = run.report;
  }
  // The PNG of frame n, on which the program had drawn `cards` cards.
  std::string Frame(long n, int cards) const {
    const std::string count = dir.read("cards-" + std::to_string(n) + ".bin");
    EXPECT_EQ(2u, count.size()) << "frame " << n;
    if (count.size() == 2) {
      EXPECT_EQ(cards, uint8_t(count[0]) | uint8_t(count[1]) << 8)
          << "cards drawn by frame " << n << " (a host too slow for the program?)";
    }
    char name[32];
    std::snprintf(name, sizeof(name), "out/frame-%06ld.png", n);
    return dir.file(name);
  }
  testsupport::TempDir dir;
  std::map<std::string, std::string> report;  // of the last Run
};

// ---------------------------------------------------------------- CGA

// The composite colour of palette entry `index` (30h-3Fh, 70h-7Fh,
// 80h-FFh) for a card model, colour select and mode control, hue 0: chroma
// square waves per colour plus RGBI luminance, sampled at four carrier
// phases, decoded as YIQ and turned into gamma-corrected RGB.
Rgb CompositeColour(bool late, uint8_t colour_select, uint8_t mode_control, unsigned index) {
  const double tau = 6.28318531;
  const double saturation = late ? 0.7 : 0.6, chroma_gain = late ? 0.29 : 0.72;
  const double weights[4] = {late ? 0.07 : 0.0, late ? 0.22 : 0.0, late ? 0.1 : 0.0, late ? 0.32 : 0.28};
  auto luma = [&](unsigned colour) {
    double sum = 0;
    for (unsigned bit = 0; bit < 4; bit++)
      if (colour & (1u << bit)) sum += weights[bit];
    return sum;
  };
  const unsigned overscan = colour_select & 0x0f;
  const bool palette1 = colour_select & 0x20, intense = colour_select & 0x10;
  const bool burst_off = mode_control & 0x04, one_bit = mode_control & 0x10;
  const double delays[8] = {0, 45.10227272727273, 57.34431818181818, 50.90113636363636,
                            57.34431818181818, 50.90113636363636, 57.34431818181818, 50.90113636363636};
  double delay = -7.731818181818181;
  if (overscan != 8) {
    const unsigned n = overscan ? overscan : 15;
    delay = (delays[n & 7] * chroma_gain + 19.973863636363635 * luma(n)) / (chroma_gain + luma(n)) - 27.705681818181816;
  }
  const double hue = (delay - 57) * tau / 360;
  const double phases[7] = {0, 270, 124.69090909090909, 180, 0, 304.69090909090909, 90};
  auto chroma = [&](unsigned colour, unsigned position) {
    if (colour == 0) return 0.0;
    if (colour == 7) return 1.0;
    const double x = position * 0.25 + (delay + phases[colour]) / 360;
    return 0.4928409090909091 + 0.6362977969227187 * std::sin(x * tau) + 0.014313353359571858 * std::cos(x * tau) +
           0.0006436246355529065 * std::sin(2 * x * tau);
  };
  const unsigned four[4] = {overscan, 2 + ((palette1 || burst_off) ? 1u : 0u) + (intense ? 8u : 0u),
                            4 + ((palette1 && !burst_off) ? 1u : 0u) + (intense ? 8u : 0u),
                            6 + ((palette1 || burst_off) ? 1u : 0u) + (intense ? 8u : 0u)};
  unsigned x, bits;
  if (index >= 0xc0) x = 1, bits = index - 0xc0;
  else if (index >= 0x80) x = 3, bits = index - 0x80;
  else if (index >= 0x70) x = 0, bits = index - 0x70;
  else x = 2, bits = index - 0x30;
  const bool even = x % 2 == 0;
  double y = 0, i = 0, q = 0;
  for (unsigned p = 0; p < 4; p++) {
    unsigned rgbi;
    if (one_bit) rgbi = ((bits >> (3 - p)) & (even ? 1 : 2)) ? overscan : 0;
    else rgbi = four[even ? (bits >> (2 - (p & 2))) & 3 : (bits >> (4 - ((p + 1) & 6))) & 3];
    const unsigned colour = burst_off && (rgbi & 7) ? 7 : rgbi & 7;
    const double v = chroma(colour, (p + x) & 3) * chroma_gain + luma(rgbi);
    y += v;
    if (!burst_off) {
      i += 2 * v * std::cos(hue + (p + x) * tau / 4);
      q += 2 * v * std::sin(hue + (p + x) * tau / 4);
    }
  }
  y = std::clamp(y / 4, 0.0, 1.0);
  i = std::clamp(saturation * i / 4, -0.5957, 0.5957);
  q = std::clamp(saturation * q / 4, -0.5226, 0.5226);
  auto linear = [](double v) { return std::pow(std::clamp(v / 0.925, 0.0, 1.0), 2.2); };
  const double r = linear(y + 0.9563 * i + 0.621 * q - 0.075), g = linear(y - 0.2721 * i - 0.6474 * q - 0.075),
               b = linear(y - 1.1069 * i + 1.7046 * q - 0.075);
  auto byte = [](double v) { return v > 0 ? std::min(255, int(255 * std::pow(v, 1 / 2.2))) : 0; };
  return {byte(1.5073 * r - 0.3725 * g - 0.0832 * b), byte(-0.0275 * r + 0.935 * g + 0.067 * b),
          byte(-0.0272 * r - 0.0401 * g + 1.1677 * b)};
}

// The card's bytes on every line (cga_card.asm's STRIPE).
std::array<uint8_t, 80> Stripes() {
  std::array<uint8_t, 80> line;
  for (unsigned x = 0; x < 80; x++) line[x] = uint8_t(0x11 * (x / 5));
  return line;
}

// Every pixel of a composite frame (640 x 400: each line twice) within one
// step per component of the model's colour, and the number of colours the
// sixteen stripes show.
void ExpectCompositeFrame(const std::string& path, bool late, uint8_t colour_select, uint8_t mode_control,
                          size_t colours) {
  Png png(path);
  ASSERT_TRUE(png.ok()) << path;
  ASSERT_EQ(640, png.width);
  ASSERT_EQ(400, png.height);
  const auto line = Stripes();
  const auto index = CompositeEntries([&](unsigned m) { return unsigned(line[m / 4] >> (6 - 2 * (m % 4))) & 3; });
  int off = 0;
  std::set<Rgb> seen;
  for (int x = 0; x < 640; x++) {
    const Rgb want = CompositeColour(late, colour_select, mode_control, index[x]);
    for (int y : {0, 1, 199, 200, 399}) {
      const Rgb got = png.at(x, y);
      seen.insert(got);
      const bool near = std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1;
      if (!near && off++ < 8)
        ADD_FAILURE() << "pixel " << x << "," << y << " entry " << std::hex << index[x] << std::dec << ": " << got.r
                      << "," << got.g << "," << got.b << " want " << want.r << "," << want.g << "," << want.b;
    }
  }
  EXPECT_EQ(0, off) << "pixels off the model";
  EXPECT_EQ(colours, seen.size());
}

// Mode 04h; mode 06h with composite output on (colour burst off: grey), then
// with the burst on (colour), composite output off (two colours), on again
// with the early card, off again through the hot key (F12).
TEST_F(LegacyEndToEnd, CgaCardsAndCompositeColours) {
  Run("cga_card", "cga", 165, {40, 80, 110, 130, 150, 165},
      {"--key", "45:space", "--set-at", "50:vorlen_zuv_machine_cga_composite_mode=1", "--key", "85:space",
       "--set-at", "115:vorlen_zuv_machine_cga_composite_mode=2", "--set-at",
       "135:vorlen_zuv_machine_cga_composite_mode=1", "--set-at", "135:vorlen_zuv_machine_cga_model=1", "--key",
       "155:f12"});
  testsupport::ExpectPngMatchesGolden(Frame(40, 1), "cga_mode04_320x200.png");
  {
    Png mode04(Frame(40, 1));
    ASSERT_TRUE(mode04.ok());
    // Palette 1 with high intensity: black, light cyan, light magenta, white.
    EXPECT_EQ((std::set<Rgb>{{0, 0, 0}, {85, 255, 255}, {255, 85, 255}, {255, 255, 255}}), mode04.Colours());
  }
  // Burst off: a grey for each count of lit pixels in a stripe's pattern.
  ExpectCompositeFrame(Frame(80, 2), true, 0x3f, 0x1e, 5);
  // Burst on: a colour for each pattern, but patterns 5h and Ah give the
  // same grey.
  ExpectCompositeFrame(Frame(110, 3), true, 0x3f, 0x1a, 15);
  testsupport::ExpectPngMatchesGolden(Frame(110, 3), "cga_composite_640x400.png");
  testsupport::ExpectPngMatchesGolden(Frame(130, 3), "cga_mode06_640x400.png");
  ExpectCompositeFrame(Frame(150, 3), false, 0x3f, 0x1a, 15);
  // The composite hot key steps on from on to off.
  testsupport::ExpectPngMatchesGolden(Frame(165, 3), "cga_mode06_640x400.png");
}

// ------------------------------------------------------ Tandy and PCjr

class TandyCards : public LegacyEndToEnd, public ::testing::WithParamInterface<const char*> {};

// Modes 08h and 09h: sixteen bars and bands in the sixteen CGA colours, the
// same picture on both machines.
TEST_P(TandyCards, SixteenColourModes) {
  Run("tandy_card", GetParam(), 80, {40, 80}, {"--key", "45:space"});
  testsupport::ExpectPngMatchesGolden(Frame(40, 1), "tandy16_mode08_320x200.png");
  testsupport::ExpectPngMatchesGolden(Frame(80, 2), "tandy16_mode09_320x200.png");
  for (long frame : {40, 80}) {
    Png png(Frame(frame, frame == 40 ? 1 : 2));
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(16u, png.Colours().size()) << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Machines, TandyCards, ::testing::Values("tandy", "pcjr"),
                         [](auto const& info) { return std::string(info.param); });

// ------------------------------------------------------------- Hercules

// Text, the graphics page, then the palette through its option (amber) and
// its hot key (on to green).
TEST_F(LegacyEndToEnd, HerculesTextGraphicsAndPalette) {
  Run("herc_card", "hercules", 110, {40, 80, 95, 110},
      {"--key", "45:space", "--set-at", "85:vorlen_zuv_machine_hercules_palette=1", "--key", "100:f11"});
  testsupport::ExpectPngMatchesGolden(Frame(40, 1), "herc_text_640x350.png");
  testsupport::ExpectPngMatchesGolden(Frame(80, 2), "herc_graphics_720x348.png");
  Png amber(Frame(95, 2)), green(Frame(110, 2));
  ASSERT_TRUE(amber.ok() && green.ok());
  EXPECT_EQ(720, amber.width);
  EXPECT_EQ((std::set<Rgb>{{0, 0, 0}, {211, 130, 0}}), amber.Colours());
  EXPECT_EQ((std::set<Rgb>{{0, 0, 0}, {0, 154, 0}}), green.Colours());
}

// ------------------------------------------------------------------ EGA

// Modes 0Dh and 10h drawn in write mode 2: the 200-line and the 350-line
// monitor's sixteen colours.
TEST_F(LegacyEndToEnd, EgaSixteenColourModes) {
  Run("ega_card", "ega", 80, {40, 80}, {"--key", "45:space"});
  testsupport::ExpectPngMatchesGolden(Frame(40, 1), "ega_mode0d_320x200.png");
  testsupport::ExpectPngMatchesGolden(Frame(80, 2), "ega_mode10_640x350.png");
  // The 350 lines fill a 4:3 screen, as the 200 do.
  EXPECT_NEAR(std::stod(report["aspect_ratio"]), 4.0 / 3.0, 0.0002);
  Png mode0d(Frame(40, 1)), mode10(Frame(80, 2));
  ASSERT_TRUE(mode0d.ok() && mode10.ok());
  EXPECT_EQ(16u, mode0d.Colours().size());
  EXPECT_EQ(16u, mode10.Colours().size());
  EXPECT_EQ((Rgb{170, 85, 0}), mode0d.at(6 * 40 + 20, 50)) << "brown on the 200-line monitor";
  EXPECT_EQ((Rgb{85, 85, 255}), mode10.at(9 * 40 + 20, 50));
}

}  // namespace
