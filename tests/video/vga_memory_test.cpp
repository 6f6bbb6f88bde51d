// Video memory through the guest memory functions: which handler answers
// each window, the chain-4 and planar layouts, the write modes and the
// latches, banks, the linear frame buffer and the MMIO window.
#include <cstring>

#include "machine/mem.h"
#include "video/vga_fixture.h"

namespace {

class VgaMemory : public VgaTest {
protected:
  static uint32_t PlaneDword(Bitu d) {
    uint32_t v;
    std::memcpy(&v, vga.memory.linear + 4 * d, 4);
    return v;
  }
  static void SetPlaneDword(Bitu d, uint32_t v) { std::memcpy(vga.memory.linear + 4 * d, &v, 4); }
  // Mode 12h with registers left as a test sets them.
  void Planar() {
    Start();
    SetMode(kMode12);
  }
};

TEST_F(VgaMemory, CompatibleChain4SpreadsOverThePlanes) {
  Start(MCH_VGA, SVGA_S3Trio);
  SetMode(kMode13);
  Crtc(0x31, 0x00);
  ASSERT_TRUE(vga.derived.chain4_compatible);
  mem_writeb(0xa0005, 0x5a);
  EXPECT_EQ(0x5a, vga.memory.linear[0x11]);
  EXPECT_EQ(0x5a, vga.fast_copy[0x5]);
  EXPECT_EQ(0x5a, vga.fast_copy[0x10005]);
  EXPECT_EQ(0x5a, mem_readb(0xa0005));
  mem_writeb(0xa0200, 0xa5);
  EXPECT_EQ(0xa5, vga.memory.linear[0x800]);
  EXPECT_EQ(0xa5, vga.fast_copy[0x200]);
  EXPECT_EQ(0x00, vga.fast_copy[0x10200]);
  // Aligned words and dwords move whole, others byte by byte.
  mem_writed(0xa0010, 0x44332211);
  EXPECT_EQ(0x44332211u, PlaneDword(0x10));
  mem_writew(0xa0021, 0x6655);
  EXPECT_EQ(0x55, vga.memory.linear[0x81]);
  EXPECT_EQ(0x66, vga.memory.linear[0x82]);
  EXPECT_EQ(0x6655, mem_readw(0xa0021));
  EXPECT_EQ(0x44332211u, mem_readd(0xa0010));
}

// Far banks with the 256 KB wrap of compatible chain-4 stay inside video
// memory (512 KB here, where four times the offset would not fit).
TEST_F(VgaMemory, Chain4SpreadStaysInsideVideoMemory) {
  vga.vmem_size = 512 * 1024;  // preset: the S3 takes 512 KB
  Start(MCH_VGA, SVGA_S3Trio);
  ASSERT_EQ(512u * 1024, vga.vmem_size);
  SetMode(kMode13);
  Crtc(0x31, 0x00);
  Crtc(0x38, 0x48);
  Crtc(0x6a, 0x03);
  mem_writeb(0xaffff, 0x77);
  const Bitu p = (0x30000 + 0xffff) & (256 * 1024 - 1);
  EXPECT_EQ(0x77, vga.memory.linear[((p & ~Bitu(3)) << 2 | (p & 3)) & (256 * 1024 - 1)]);
  EXPECT_EQ(0x77, mem_readb(0xaffff));
}

TEST_F(VgaMemory, PlainVgaChain4IsPlainBytes) {
  Start();
  SetMode(kMode13);
  mem_writeb(0xa0005, 0x42);
  EXPECT_EQ(0x42, vga.memory.linear[5]);
  mem_writed(0xaff00, 0x01020304);
  EXPECT_EQ(0x01020304u, PlaneDword(0xff00 / 4));
}

TEST_F(VgaMemory, SetResetFillsPlanesWhateverTheCpuByte) {
  Planar();
  Gfx(1, 0x0f);
  Gfx(0, 0x05);
  for (uint8_t v : {0x00, 0x5a, 0xff}) {
    mem_writeb(0xa0100, v);
    EXPECT_EQ(0x00ff00ffu, PlaneDword(0x100)) << int(v);
  }
  // The fast copy holds colour 5 for all eight pixels.
  for (int i = 0; i < 8; i++) EXPECT_EQ(5, vga.fast_copy[0x100 * 8 + i]);
}

TEST_F(VgaMemory, WriteModesRotateAndAlu) {
  Planar();
  struct Case {
    const char* name;
    uint8_t mode, rotate, bitmask, enable, setreset, cpu;
    uint32_t latch, want;
  } cases[] = {
      {"mode0 replace", 0x00, 0x00, 0xff, 0x00, 0x00, 0x3c, 0x11223344, 0x3c3c3c3c},
      {"mode0 rotate 4", 0x00, 0x04, 0xff, 0x00, 0x00, 0x3c, 0, 0xc3c3c3c3},
      {"mode0 bit mask", 0x00, 0x00, 0x0f, 0x00, 0x00, 0xff, 0xa0a0a0a0, 0xafafafaf},
      {"mode0 AND", 0x00, 0x08, 0xff, 0x00, 0x00, 0x0f, 0xffff00ff, 0x0f0f000f},
      {"mode0 OR", 0x00, 0x10, 0xff, 0x00, 0x00, 0x0f, 0x10203040, 0x1f2f3f4f},
      {"mode0 XOR", 0x00, 0x18, 0xff, 0x00, 0x00, 0xff, 0x0f0f0f0f, 0xf0f0f0f0},
      {"mode0 set/reset planes 1 and 3", 0x00, 0x00, 0xff, 0x0a, 0x08, 0x55, 0, 0xff550055},
      {"mode1 latch copy", 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x89abcdef, 0x89abcdef},
      {"mode2 colour 0Ah", 0x02, 0x00, 0xf0, 0x00, 0x00, 0x0a, 0, 0xf000f000},
      {"mode3 set/reset through data", 0x03, 0x00, 0xff, 0x00, 0x06, 0x81, 0xffffffff, 0x7effff7e},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    SetPlaneDword(0x200, c.latch);
    mem_readb(0xa0200);  // load the latches
    EXPECT_EQ(c.latch, vga.latch);
    Gfx(5, c.mode);
    Gfx(3, c.rotate);
    Gfx(8, c.bitmask);
    Gfx(1, c.enable);
    Gfx(0, c.setreset);
    mem_writeb(0xa0200, c.cpu);
    EXPECT_EQ(c.want, PlaneDword(0x200));
  }
}

TEST_F(VgaMemory, MapMaskPicksPlanes) {
  Planar();
  Seq(2, 0x06);
  SetPlaneDword(0x10, 0x11111111);
  mem_readb(0xa0010);
  mem_writeb(0xa0010, 0xee);
  EXPECT_EQ(0x11eeee11u, PlaneDword(0x10));
}

TEST_F(VgaMemory, ReadModes) {
  Planar();
  SetPlaneDword(0x40, 0x44332211);
  for (uint8_t plane = 0; plane < 4; plane++) {
    Gfx(4, plane);
    EXPECT_EQ(0x11 * (plane + 1), mem_readb(0xa0040));
  }
  // Colour compare: a 1 where every counted plane matches.
  Gfx(5, 0x08);
  Gfx(7, 0x00);
  EXPECT_EQ(0xff, mem_readb(0xa0040)) << "no plane counts";
  SetPlaneDword(0x41, 0x00ff00f0);  // pixels 0-3 colour 5, 4-7 colour 4
  Gfx(7, 0x0f);
  Gfx(2, 0x05);
  EXPECT_EQ(0xf0, mem_readb(0xa0041));
  Gfx(7, 0x01);  // only plane 0: colour 4 and 5 differ there
  EXPECT_EQ(0xf0, mem_readb(0xa0041));
  Gfx(7, 0x04);  // only plane 2: both match
  EXPECT_EQ(0xff, mem_readb(0xa0041));
}

TEST_F(VgaMemory, WordReadLoadsTheLatchTwice) {
  Planar();
  SetPlaneDword(0x80, 0x04030201);
  SetPlaneDword(0x81, 0x08070605);
  Gfx(4, 1);
  EXPECT_EQ(0x0602, mem_readw(0xa0080));
  EXPECT_EQ(0x08070605u, vga.latch);
  SetPlaneDword(0x82, 0x0c0b0a09);
  SetPlaneDword(0x83, 0x100f0e0d);
  EXPECT_EQ(0x0e0a0602u, mem_readd(0xa0080));
  EXPECT_EQ(0x100f0e0du, vga.latch);
}

TEST_F(VgaMemory, PlanarWritesKeepTheFastCopy) {
  Planar();
  Seq(2, 0x01);
  mem_writeb(0xa0003, 0x81);  // plane 0: pixels 0 and 7
  Seq(2, 0x08);
  mem_writeb(0xa0003, 0x80);  // plane 3: pixel 0
  const uint8_t want[8] = {9, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 8; i++) EXPECT_EQ(want[i], vga.fast_copy[3 * 8 + i]) << i;
}

TEST_F(VgaMemory, TextFontLoadingWrapsInsidePlaneTwo) {
  Start();
  SetMode(kMode03);
  // The BIOS font path: plane 2 only, odd/even off, A0000h-BFFFFh.
  Seq(2, 0x04);
  Seq(4, 0x06);
  Gfx(4, 0x02);
  Gfx(5, 0x00);
  Gfx(6, 0x00);
  mem_writeb(0xa1234, 0x3c);
  EXPECT_EQ(0x3c, vga.frame.font[0x1234]);
  uint8_t* const tables[2] = {vga.frame.font_table[0], vga.frame.font_table[1]};
  mem_writeb(0xb1235, 0x7e);  // 64 KB up: wraps onto font byte 1235h
  EXPECT_EQ(0x7e, vga.frame.font[0x1235]);
  EXPECT_EQ(tables[0], vga.frame.font_table[0]) << "the record past the font is untouched";
  EXPECT_EQ(tables[1], vga.frame.font_table[1]);
  EXPECT_EQ(0x7e, mem_readb(0xb1235));
  Gfx(4, 0x03);
  EXPECT_EQ(0x00, mem_readb(0xa1234));
  // Map mask with the text planes too: the pair of bytes gets it.
  Seq(2, 0x07);
  mem_writeb(0xa0010, 0x41);
  EXPECT_EQ(0x41, vga.frame.font[0x10]);
  EXPECT_EQ(0x41, vga.memory.linear[0x10]);
  EXPECT_EQ(0x41, vga.memory.linear[0x11]);
}

TEST_F(VgaMemory, WindowsByMemoryMap) {
  Start();
  SetMode(kMode03);  // B8000h, 32 KB, odd/even through plain bytes
  mem_writew(0xb8000, 0x1f41);
  EXPECT_EQ(0x41, vga.memory.linear[0]);
  EXPECT_EQ(0x1f, vga.memory.linear[1]);
  EXPECT_EQ(0xff, mem_readb(0xa0000));
  EXPECT_EQ(0xffff, mem_readw(0xb0000));
  EXPECT_EQ(0xffffffffu, mem_readd(0xa8000));
  mem_writeb(0xb0000, 0x12);  // dropped
  EXPECT_EQ(0x1f41, mem_readw(0xb8000));
}

TEST_F(VgaMemory, TsengMirrorsTheLowerWindow) {
  Start(MCH_VGA, SVGA_TsengET4K);
  ModeRegisters m = kMode13;
  m.gfx[6] = 0x01;  // memory map 0: A0000h-BFFFFh
  SetMode(m);
  mem_writeb(0xb0000, 0x99);
  EXPECT_EQ(0x99, mem_readb(0xa0000));
}

TEST_F(VgaMemory, HerculesPagesMirrorTheFirstFourKilobytes) {
  Start(MCH_HERC);
  vga.hercules.enable_bits = 0x00;
  VGA_SetupHandlers();
  mem_writeb(0xb0000, 0x31);
  EXPECT_EQ(0x31, mem_readb(0xb1000));
  EXPECT_EQ(0xff, mem_readb(0xb8000));
  vga.hercules.enable_bits = 0x02;  // both pages
  VGA_SetupHandlers();
  mem_writeb(0xb8000, 0x32);
  EXPECT_EQ(0x32, vga.memory.linear[0x8000]);
}

TEST_F(VgaMemory, S3BanksAndLinearFrameBuffer) {
  Start(MCH_VGA, SVGA_S3Trio);
  Out(0x3c2, 0xe3);
  Crtc(0x38, 0x48);
  Crtc(0x31, 0x08);
  Crtc(0x59, 0xc0);
  Crtc(0x5a, 0x00);
  ModeRegisters m = kMode13;
  m.crtc[0x13] = 0x50;
  SetMode(m);
  ASSERT_EQ(M_LIN8, vga.mode);
  Crtc(0x6a, 0x05);
  mem_writeb(0xa0010, 0x55);
  EXPECT_EQ(0x55, vga.memory.linear[5 * 0x10000 + 0x10]);
  mem_writed(0xc0000000u + 0x1ffffc, 0xdeadbeef);  // the last dword of 2 MB
  EXPECT_EQ(0xdeadbeefu, PlaneDword(0x1ffffc / 4));
  EXPECT_EQ(0x55, mem_readb(0xc0000000u + 5 * 0x10000 + 0x10));
  // CR35 selects the low four bank bits only while CR38 unlocks it.
  Crtc(0x38, 0x00);
  Crtc(0x35, 0x02);
  EXPECT_EQ(5, vga.banks.bank_write);
  Crtc(0x38, 0x48);
  Crtc(0x35, 0x02);
  EXPECT_EQ(2, vga.banks.bank_write);
  EXPECT_EQ(2, vga.banks.bank_read);
}

TEST_F(VgaMemory, MmioWindowCoversTheLowerWindow) {
  Start(MCH_VGA, SVGA_S3Trio);
  ModeRegisters m = kMode13;
  m.gfx[6] = 0x01;  // A0000h-BFFFFh
  SetMode(m);
  Crtc(0x53, 0x10);
  mem_writeb(0xa8100, 0x12);  // to the accelerator, not to memory
  EXPECT_EQ(0, vga.memory.linear[0x8100]);
  EXPECT_EQ(0, vga.memory.linear[0x8100 * 4]);
  mem_writeb(0xb0000, 0x34);  // the upper window is still memory
  EXPECT_EQ(0x34, mem_readb(0xb0000));
  Crtc(0x53, 0x00);
  mem_writeb(0xa8100, 0x12);
  EXPECT_EQ(0x12, mem_readb(0xa8100));
}

}  // namespace
