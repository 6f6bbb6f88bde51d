#include "video/vga_fixture.h"

#include <cstdlib>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "cpu/cpu.h"
#include "machine/inout.h"
#include "machine/pic.h"
#include "video/font_8x16.h"
#include "video/render.h"

RecordingRender* recorder = nullptr;

// Standard register sets of the VGA BIOS modes.
const ModeRegisters kMode03 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5f, 0x4f, 0x50, 0x82, 0x55, 0x81, 0xbf, 0x1f, 0x00, 0x4f, 0x0d, 0x0e, 0x00,
     0x00, 0x00, 0x00, 0x9c, 0x8e, 0x8f, 0x28, 0x1f, 0x96, 0xb9, 0xa3, 0xff},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0e, 0x00, 0xff},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
     0x0c, 0x00, 0x0f, 0x08, 0x00},
};
const ModeRegisters kMode12 = {
    0xe3,
    {0x03, 0x01, 0x0f, 0x00, 0x06},
    {0x5f, 0x4f, 0x50, 0x82, 0x54, 0x80, 0x0b, 0x3e, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xea, 0x8c, 0xdf, 0x28, 0x00, 0xe7, 0x04, 0xe3, 0xff},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0f, 0xff},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
     0x01, 0x00, 0x0f, 0x00, 0x00},
};
const ModeRegisters kMode13 = {
    0x63,
    {0x03, 0x01, 0x0f, 0x00, 0x0e},
    {0x5f, 0x4f, 0x50, 0x82, 0x54, 0x80, 0xbf, 0x1f, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9c, 0x8e, 0x8f, 0x28, 0x40, 0x96, 0xb9, 0xa3, 0xff},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0f, 0xff},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
     0x41, 0x00, 0x0f, 0x00, 0x00},
};

const ModeRegisters kMode10 = {
    0xa7,
    {0x03, 0x01, 0x0f, 0x00, 0x06},
    {0x5b, 0x4f, 0x53, 0x37, 0x52, 0x00, 0x6c, 0x1f, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x5e, 0x2b, 0x5d, 0x28, 0x0f, 0x5f, 0x0a, 0xe3, 0xff},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0f, 0xff},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
     0x01, 0x00, 0x0f, 0x00, 0x00},
};

Bitu RecordingRender::line_bytes() const {
  if (sizes.empty()) return 0;
  const RecordedSize& s = sizes.back();
  return s.width * ((s.bpp + 1) / 8);
}

namespace {

void ignore_line(const void*) {}

void record_line(const void* src) {
  const Bitu bytes = recorder->line_bytes();
  auto const* p = static_cast<uint8_t const*>(src);
  recorder->lines.emplace_back(p, p + bytes);
}

void fake_set_size(Bitu width, Bitu height, Bitu bpp, float fps, double ratio, bool dblw, bool dblh) {
  recorder->sizes.push_back({width, height, bpp, fps, ratio, dblw, dblh});
  recorder->updating = false;
  RENDER_DrawLine = ignore_line;
}

bool fake_start_update() {
  if (!recorder->accept || recorder->updating || recorder->sizes.empty()) return false;
  recorder->updating = true;
  recorder->starts++;
  recorder->lines.clear();
  recorder->frame_count = vga.frame.cursor.count;
  RENDER_DrawLine = record_line;
  return true;
}

void fake_end_update(bool abort) {
  recorder->end_calls++;
  if (!recorder->updating) return;
  recorder->updating = false;
  RENDER_DrawLine = ignore_line;
  if (abort) {
    recorder->aborted++;
  } else {
    recorder->completed++;
    recorder->last_frame = recorder->lines;
    recorder->last_count = recorder->frame_count;
  }
}

void fake_set_pal(uint8_t entry, uint8_t red, uint8_t green, uint8_t blue) {
  recorder->pal[entry] = {red, green, blue};
  recorder->pal_writes++;
}

}  // namespace

void VgaTest::Start(MachineType m, SVGACards card) {
  saved_machine = machine;
  saved_card = svgaCard;
  saved_front = vga_render;
  machine = m;
  svgaCard = card;
  memory = std::make_unique<GuestMemory>();
  board = std::make_unique<TestBoard>();
  render = RecordingRender{};
  recorder = &render;
  vga_render = {fake_set_size, fake_start_update, fake_end_update, fake_set_pal};
  RENDER_DrawLine = ignore_line;
  section = std::make_unique<Section_prop>("cpu");
  VGA_Init(section.get());
}

void VgaTest::TearDown() {
  if (!section) return;
  section.reset();  // the adapter's destroy functions
  board.reset();
  memory.reset();
  vga_render = saved_front;
  recorder = nullptr;
  machine = saved_machine;
  svgaCard = saved_card;
}

// Port accesses here cost no emulated time.
void VgaTest::Out(Bitu port, uint8_t val) {
  const int32_t cycles = CPU_Cycles;
  IO_WriteB(port, val);
  CPU_Cycles = cycles;
}

uint8_t VgaTest::In(Bitu port) {
  const int32_t cycles = CPU_Cycles;
  const uint8_t val = IO_ReadB(port);
  CPU_Cycles = cycles;
  return val;
}

void VgaTest::Seq(uint8_t index, uint8_t val) { Out(0x3c4, index), Out(0x3c5, val); }
void VgaTest::Crtc(uint8_t index, uint8_t val) { Out(0x3d4, index), Out(0x3d5, val); }
void VgaTest::Gfx(uint8_t index, uint8_t val) { Out(0x3ce, index), Out(0x3cf, val); }
void VgaTest::Attr(uint8_t index, uint8_t val) {
  In(0x3da);
  Out(0x3c0, index);
  Out(0x3c0, val);
}
uint8_t VgaTest::ReadSeq(uint8_t index) { return Out(0x3c4, index), In(0x3c5); }
uint8_t VgaTest::ReadCrtc(uint8_t index) { return Out(0x3d4, index), In(0x3d5); }
uint8_t VgaTest::ReadGfx(uint8_t index) { return Out(0x3ce, index), In(0x3cf); }
uint8_t VgaTest::ReadAttr(uint8_t index) {
  In(0x3da);
  Out(0x3c0, index | 0x20);
  const uint8_t val = In(0x3c1);
  In(0x3da);
  return val;
}

void VgaTest::Dac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  Out(0x3c8, index);
  Out(0x3c9, r);
  Out(0x3c9, g);
  Out(0x3c9, b);
}

void VgaTest::SetLineCompare(Bitu line) {
  const uint8_t protect = ReadCrtc(0x11);
  Crtc(0x11, protect & 0x7f);
  Crtc(0x07, uint8_t((ReadCrtc(0x07) & ~0x10) | ((line >> 4) & 0x10)));
  Crtc(0x09, uint8_t((ReadCrtc(0x09) & ~0x40) | ((line >> 3) & 0x40)));
  Crtc(0x18, uint8_t(line));
  Crtc(0x11, protect);
}

void VgaTest::SetMode(ModeRegisters const& m) {
  Seq(0, 0x01);  // synchronous reset while the clock changes
  Out(0x3c2, m.misc);
  for (uint8_t i = 0; i < 5; i++) Seq(i, i == 0 ? 0x01 : m.seq[i]);
  Seq(0, m.seq[0]);
  Crtc(0x11, m.crtc[0x11] & 0x7f);  // unprotect 00h-07h
  for (uint8_t i = 0; i < 25; i++) Crtc(i, m.crtc[i]);
  for (uint8_t i = 0; i < 9; i++) Gfx(i, m.gfx[i]);
  for (uint8_t i = 0; i < 21; i++) Attr(i, m.attr[i]);
  In(0x3da);
  Out(0x3c0, 0x20);  // the display owns the palette again
  RunMs(60);
}

void VgaTest::LoadTextPalette() {
  for (uint8_t c = 0; c < 64; c++) {
    auto bit = [c](unsigned b) { return uint8_t((c >> b) & 1); };
    Dac(c, uint8_t(42 * bit(2) + 21 * bit(5)), uint8_t(42 * bit(1) + 21 * bit(4)), uint8_t(42 * bit(0) + 21 * bit(3)));
  }
}

void VgaTest::LoadFont8x16() {
  for (Bitu c = 0; c < 256; c++) std::memcpy(vga.frame.font + c * 32, int10_font_16 + c * 16, 16);
}

void VgaTest::RunFrames(int frames) {
  const int target = render.completed + frames;
  for (int ms = 0; ms < 2000 && render.completed < target; ms++) RunMs(1);
  ASSERT_GE(render.completed, target) << "frames did not complete";
}

std::vector<uint8_t> VgaTest::FrameRgb(Bitu& width, Bitu& height) const {
  const RecordedSize& s = render.sizes.back();
  const Bitu xs = s.double_width ? 2 : 1, ys = s.double_height ? 2 : 1;
  width = s.width * xs;
  height = render.last_frame.size() * ys;
  std::vector<uint8_t> rgb(width * height * 3);
  for (Bitu y = 0; y < render.last_frame.size(); y++) {
    auto const& line = render.last_frame[y];
    for (Bitu x = 0; x < s.width; x++) {
      uint8_t r, g, b;
      if (s.bpp == 8) {
        r = render.pal[line[x]][0], g = render.pal[line[x]][1], b = render.pal[line[x]][2];
      } else if (s.bpp == 15 || s.bpp == 16) {
        const unsigned v = line[2 * x] | line[2 * x + 1] << 8;
        const unsigned gbits = s.bpp == 16 ? 6 : 5;
        const unsigned rv = v >> (5 + gbits), gv = (v >> 5) & ((1u << gbits) - 1), bv = v & 31;
        r = uint8_t(rv * 255 / 31), g = uint8_t(gv * 255 / ((1u << gbits) - 1)), b = uint8_t(bv * 255 / 31);
      } else {
        r = line[4 * x + 2], g = line[4 * x + 1], b = line[4 * x];
      }
      for (Bitu dy = 0; dy < ys; dy++)
        for (Bitu dx = 0; dx < xs; dx++) {
          uint8_t* p = &rgb[((y * ys + dy) * width + x * xs + dx) * 3];
          p[0] = r, p[1] = g, p[2] = b;
        }
    }
  }
  return rgb;
}

void VgaTest::ExpectGolden(std::string const& name) {
  Bitu width = 0, height = 0;
  const std::vector<uint8_t> rgb = FrameRgb(width, height);
  ASSERT_GT(width * height, 0u);
  const std::string golden = std::string(VORLEN_TEST_DATA_DIR) + "/" + name;
  if (const char* w = std::getenv("VORLEN_WRITE_GOLDEN"); w && *w == '1') {
    ASSERT_TRUE(stbi_write_png(golden.c_str(), int(width), int(height), 3, rgb.data(), int(width * 3)));
  }
  int w = 0, h = 0, n = 0;
  stbi_uc* want = stbi_load(golden.c_str(), &w, &h, &n, 3);
  ASSERT_NE(nullptr, want) << golden;
  EXPECT_EQ(Bitu(w), width);
  EXPECT_EQ(Bitu(h), height);
  size_t differ = 0;
  if (Bitu(w) == width && Bitu(h) == height)
    for (size_t i = 0; i < rgb.size(); i++) differ += rgb[i] != want[i];
  stbi_image_free(want);
  EXPECT_EQ(0u, differ) << name;
}
