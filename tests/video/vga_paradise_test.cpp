// The Paradise PVGA1A registers PR0A-PR5 through the graphics controller:
// the PR5 lock, the 4 KB bank of PR0A and the dual-bank bit, the start
// address bits, the memory size, the clocks.
#include "machine/mem.h"
#include "video/vga_fixture.h"

namespace {

constexpr uint32_t KB = 1024;

// Each test gets a freshly started chip from SetUp. PR0A-PR4 are still locked at that point, so a
// test that needs them calls Unlock first.
class VgaParadise : public VgaTest {
protected:
  void SetUp() override { StartChip(); }
  // Mode 13h's registers: packed bytes through a 64 KB window at A0000h.
  void StartChip(uint32_t preset = 0) {
    // SetUp has already started a chip when a test calls StartChip again for another size, so that
    // one is torn down first. The preset has to be in place before Start, which settles the memory
    // size from it; 0 gives the default of 512 KB.
    TearDown();
    vga.vmem_size = preset;
    Start(MCH_VGA, SVGA_ParadisePVGA1A);
    SetMode(kMode13);
  }
  static void Unlock() { Gfx(0x0f, 0x05); }
};

// A preset between two sizes is moved to a supported one: 300 KB becomes 256 KB, 600 KB becomes
// 1024 KB. The top two bits of PR1 report the result: 01 for 256 KB, 10 for 512 KB, 11 for 1024
// KB.
struct SizeCase {
  uint32_t preset, size;
  uint8_t pr1;
};

class ParadiseMemorySize : public VgaParadise, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ParadiseMemorySize, SizeAndPr1FromThePresetSize) {
  StartChip(GetParam().preset);
  EXPECT_EQ(GetParam().size, vga.vmem_size);
  Unlock();
  EXPECT_EQ(GetParam().pr1, ReadGfx(0x0b));
}

INSTANTIATE_TEST_SUITE_P(Vga, ParadiseMemorySize,
                         ::testing::Values(SizeCase{0, 512 * KB, 0x80}, SizeCase{300 * KB, 256 * KB, 0x40},
                                           SizeCase{512 * KB, 512 * KB, 0x80}, SizeCase{600 * KB, 1024 * KB, 0xc0}));

TEST_F(VgaParadise, Pr5LocksPr0aToPr4) {
  EXPECT_EQ(0x00, ReadGfx(0x0f));
  Gfx(0x09, 0x10);
  EXPECT_EQ(0x00, ReadGfx(0x09));
  EXPECT_EQ(0, vga.banks.bank_write);
  for (uint8_t index = 0x09; index <= 0x0e; index++) EXPECT_EQ(0x00, ReadGfx(index)) << int(index);
  // Lands at offset 0, so the locked write of 10h moved no bank.
  mem_writeb(0xa0000, 0x5a);
  EXPECT_EQ(0x5a, vga.memory.linear[0]);

  Unlock();
  EXPECT_EQ(0x05, ReadGfx(0x0f));
  Gfx(0x09, 0x10);
  EXPECT_EQ(0x10, ReadGfx(0x09));
  mem_writeb(0xa0000, 0xa5);  // 16 x 4 KB
  EXPECT_EQ(0xa5, vga.memory.linear[0x10000]);
  // Stored directly in video memory, so the read below tests the read bank apart from the write
  // bank.
  vga.memory.linear[0x10001] = 0x3c;
  EXPECT_EQ(0x3c, mem_readb(0xa0001));
  for (uint8_t index : {0x0c, 0x0e}) {
    Gfx(index, 0x6b);
    EXPECT_EQ(0x6b, ReadGfx(index)) << int(index);
  }
  // 0Dh is 1101b, whose low three bits are still 5, so the registers stay open.
  Gfx(0x0f, 0x0d);  // only bits 0-2 count
  EXPECT_EQ(0x10, ReadGfx(0x09));
  Gfx(0x0f, 0x00);
  EXPECT_EQ(0x00, ReadGfx(0x09));
  EXPECT_EQ(0x00, ReadGfx(0x0c));
}

TEST_F(VgaParadise, DualBankBitStopsPr0aBanking) {
  Unlock();
  Gfx(0x09, 0x10);
  // Reads back as 88h: bit 3 plus the 80h that reports 512 KB, which a write can't change.
  Gfx(0x0b, 0xff);  // only bit 3 is taken
  EXPECT_EQ(0x88, ReadGfx(0x0b));
  Gfx(0x09, 0x20);
  EXPECT_EQ(0x20, ReadGfx(0x09));
  EXPECT_EQ(0x10, vga.banks.bank_read) << "banks stay while bit 3 is set";
  Gfx(0x0a, 0x30);
  EXPECT_EQ(0x10, vga.banks.bank_write);
  // Clearing bit 3 applies the PR0A value stored meanwhile, 20h, to both reads and writes; the 30h
  // in PR0B is not used.
  Gfx(0x0b, 0x00);
  EXPECT_EQ(0x80, ReadGfx(0x0b));
  EXPECT_EQ(0x20, vga.banks.bank_read);
  EXPECT_EQ(0x20, vga.banks.bank_write);
  EXPECT_EQ(4 * KB, vga.banks.bank_size);
  Gfx(0x0a, 0x40);  // PR0B sets up the single bank from PR0A again
  EXPECT_EQ(0x40, ReadGfx(0x0a));
  EXPECT_EQ(0x20, vga.banks.bank_read);
}

TEST_F(VgaParadise, Pr3StartAndCursorAddressBits) {
  Crtc(0x0c, 0x12);
  Crtc(0x0d, 0x34);
  Crtc(0x0f, 0x56);
  Unlock();
  // Bits 3-4 become address bits 16-17 of both addresses: 18h >> 3 = 3, giving 30000h + 1234h.
  Gfx(0x0d, 0x18);
  EXPECT_EQ(0x31234u, vga.derived.start_address);
  EXPECT_EQ(0x30056u, vga.derived.cursor_address);
  EXPECT_EQ(0x18, ReadGfx(0x0d));
  Gfx(0x0d, 0x08);
  EXPECT_EQ(0x11234u, vga.derived.start_address);
}

// A bank beyond the memory wraps inside it: 255 x 4 KB of 512 KB.
TEST_F(VgaParadise, LastBankWrapsInsideTheMemory) {
  Unlock();
  // FFh x 4 KB = FF000h, so offset FFFh reaches FFFFFh, which wraps to 7FFFFh, and the next byte
  // wraps to 0.
  Gfx(0x09, 0xff);
  mem_writeb(0xa0fff, 0x11);
  EXPECT_EQ(0x11, vga.memory.linear[0x7ffff]);
  mem_writeb(0xa1000, 0x22);
  EXPECT_EQ(0x22, vga.memory.linear[0]);
  mem_writed(0xafffc, 0x33445566);
  EXPECT_EQ(0x66, vga.memory.linear[(0xff000 + 0xfffc) & 0x7ffff]);
}

TEST_F(VgaParadise, FourClocks) {
  const Bitu clocks[4] = {25175000, 28322000, 32400000, 35900000};
  for (uint8_t i = 0; i < 4; i++) {
    // Bits 2-3 of the miscellaneous output register select the clock.
    Out(0x3c2, uint8_t(0x63 | i << 2));
    EXPECT_EQ(clocks[i], svga.clock_query()) << int(i);
  }
  VGA_SetClock(4, 50000);  // no such clock
  // Clock 3 is still selected from the loop, so its new rate, given in kHz, shows at once in Hz.
  VGA_SetClock(3, 40000);
  EXPECT_EQ(40000000u, svga.clock_query());
  Out(0x3c2, 0x63);
  EXPECT_EQ(25175000u, svga.clock_query());
}

TEST_F(VgaParadise, RandomRegisterAndMemoryTrafficStaysInside) {
  StartChip(256 * KB);
  // A fixed seed repeats the same sequence on every run.
  uint32_t seed = 777;
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 8; };
  for (int i = 0; i < 20000; i++) {
    const uint32_t r = next();
    const uint8_t v = uint8_t(r >> 8);
    switch (r % 5) {
      case 0: Gfx(uint8_t(0x09 + (r >> 16) % 7), v); break;
      // Half of these writes unlock outright, so that the PR writes of case 0 often take effect.
      case 1: Gfx(0x0f, (r >> 16) & 1 ? 0x05 : v); break;
      case 2: Gfx(uint8_t((r >> 16) % 9), v); break;
      case 3: mem_writed(PhysAddr(0xa0000 + (r >> 12) % 0x20000) & ~PhysAddr(3), r); break;
      default: (void)mem_readd(PhysAddr(0xa0000 + (r >> 12) % 0x20000) & ~PhysAddr(3)); break;
    }
  }
  EXPECT_LE(vga.vmem_wrap, vga.vmem_size);
}

}  // namespace
