// The S3 Trio64 extension registers through the CRTC and sequencer ports.
#include "machine/mem.h"
#include "video/vga_fixture.h"

namespace {

// Programs the S3 card's extension registers and checks both what reads back and the state derived
// from them in vga. Values spread over several registers are built up write by write, so most
// tests depend on their order: later expectations include bits left by earlier writes. CR35 and
// the sequencer's PLL registers also ignore writes until their unlock register is set. The fixture
// selects the colour CRTC addresses through misc output bit 0, with clock select 0.
class VgaS3 : public VgaTest {
protected:
  void SetUp() override {
    Start(MCH_VGA, SVGA_S3Trio);
    Out(0x3c2, 0x63);
  }
};

TEST_F(VgaS3, IdentificationAndMemorySize) {
  EXPECT_EQ(0x88, ReadCrtc(0x2d));
  EXPECT_EQ(0x11, ReadCrtc(0x2e));
  EXPECT_EQ(0xe1, ReadCrtc(0x30));
  EXPECT_EQ(0x9a, ReadCrtc(0x36));
  EXPECT_EQ(2u << 20, vga.vmem_size);
}

struct SizeCase {
  uint32_t preset, size;
  uint8_t code;
};

class S3MemorySize : public VgaTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(S3MemorySize, FromThePresetSize) {
  // Start does the sizing, so the preset has to be in place before it; a fixture that starts the
  // card in SetUp would be too late.
  vga.vmem_size = GetParam().preset;
  Start(MCH_VGA, SVGA_S3Trio);
  EXPECT_EQ(GetParam().size, vga.vmem_size);
  EXPECT_EQ(GetParam().code, vga.s3.reg_36);
}

constexpr uint32_t MB = 1u << 20;
// Zero means the 2 MB default, 300 KB rounds up to 512 KB, 2 MB + 5 rounds down and 8 MB is capped
// at 4 MB. The code's top three bits carry the size (000b 4 MB, 100b 2 MB, 110b 1 MB, 111b 512 KB)
// above a constant 1Ah.
INSTANTIATE_TEST_SUITE_P(Vga, S3MemorySize,
                         ::testing::Values(SizeCase{0, 2 * MB, 0x9a}, SizeCase{300 * 1024, 512 * 1024, 0xfa},
                                           SizeCase{1 * MB, 1 * MB, 0xda}, SizeCase{2 * MB + 5, 2 * MB, 0x9a},
                                           SizeCase{8 * MB, 4 * MB, 0x1a}));

TEST_F(VgaS3, BankRegisters) {
  Crtc(0x35, 0x05);  // locked
  EXPECT_EQ(0, vga.banks.bank_read);
  Crtc(0x38, 0x48);
  Crtc(0x35, 0x05);
  EXPECT_EQ(5, vga.banks.bank_read);
  EXPECT_EQ(0x05, ReadCrtc(0x35));
  // Bit 2 here becomes bank bit 4, so the 5 from CR35 turns into 15h.
  Crtc(0x51, 0x04);  // bank bits 4-5
  EXPECT_EQ(0x15, vga.banks.bank_write);
  EXPECT_EQ(0x04, ReadCrtc(0x51) & 0x0c);
  // Replaces the whole bank number, including the bit set through CR51; bit 7 is dropped.
  Crtc(0x6a, 0x85);
  EXPECT_EQ(5, vga.banks.bank_read);
  EXPECT_EQ(5, vga.banks.bank_write);
  EXPECT_EQ(0x05, ReadCrtc(0x6a));
}

TEST_F(VgaS3, StartAddressAndOffsetHighBits) {
  // Bits 4-5 are 11b, giving 3 << 16; bit 3 is the enhanced mapping, which widens the wrap from
  // 256 KB to all 2 MB.
  Crtc(0x31, 0x38);  // start bits 16-17, enhanced mapping
  EXPECT_EQ(0x30000u, vga.derived.start_address);
  EXPECT_EQ(2u << 20, vga.vmem_wrap);
  EXPECT_FALSE(vga.derived.chain4_compatible);
  Crtc(0x31, 0x00);
  EXPECT_EQ(256u * 1024, vga.vmem_wrap);
  EXPECT_TRUE(vga.derived.chain4_compatible);
  Crtc(0x51, 0x31);  // start bit 18, offset bits 8-9
  EXPECT_EQ(0x40000u, vga.derived.start_address);
  EXPECT_EQ(0x300u, vga.derived.row_offset);
  EXPECT_EQ(0x31, ReadCrtc(0x51) & 0x33) << "a read-modify-write keeps the start address";
  Crtc(0x69, 0x1f);
  EXPECT_EQ(0x1f0000u, vga.derived.start_address);
  EXPECT_EQ(0x1f, ReadCrtc(0x69));
  // Clears offset bits 8-9, so the 100h below can come from CR43 alone.
  Crtc(0x51, 0x00);
  Crtc(0x43, 0x04);  // offset bit 8 again
  EXPECT_EQ(0x100u, vga.derived.row_offset);
  EXPECT_EQ(0x04, ReadCrtc(0x43));
  Crtc(0x5e, 0x40);
  EXPECT_EQ(0x400u, vga.derived.line_compare & 0x400);
}

TEST_F(VgaS3, HardwareCursorRegisters) {
  Crtc(0x45, 0x01);
  Crtc(0x4a, 0x11);
  Crtc(0x4a, 0x22);
  // 01h reads back with A0h added. The two writes before it filled entries 0 and 1, and the reset
  // makes the next CR4A read return entry 0, 11h.
  EXPECT_EQ(0xa1, ReadCrtc(0x45));  // also resets both stack positions
  EXPECT_EQ(0x11, ReadCrtc(0x4a));
  for (uint8_t v : {0x33, 0x44, 0x55, 0x66}) Crtc(0x4b, v);  // the fourth write wraps to entry 0
  EXPECT_EQ(0x66, vga.s3.hgc.backstack[0]);
  EXPECT_EQ(0x44, vga.s3.hgc.backstack[1]);
  Crtc(0x46, 0x02);
  Crtc(0x47, 0x80);
  Crtc(0x48, 0x01);
  Crtc(0x49, 0x10);
  EXPECT_EQ(0x280, vga.s3.hgc.originx);
  EXPECT_EQ(0x110, vga.s3.hgc.originy);
  Crtc(0x4e, 0xff);
  EXPECT_EQ(0x3f, vga.s3.hgc.posx);
  // The pattern must fit: 0F00h KB + 1 KB is past 2 MB.
  Crtc(0x4d, 0x12);
  Crtc(0x4c, 0x0f);
  EXPECT_EQ(0x0012, vga.s3.hgc.startaddr);
  // 0712h is 1810 KB, which leaves room for the 1 KB pattern below 2048 KB, so this high byte is
  // accepted where 0Fh was not.
  Crtc(0x4c, 0x07);
  EXPECT_EQ(0x0712, vga.s3.hgc.startaddr);
}

TEST_F(VgaS3, SequencerPllRegisters) {
  EXPECT_EQ(0x1c, ReadSeq(0x1c));  // locked: the index
  EXPECT_EQ(0x00, ReadSeq(0x12));
  Seq(0x12, 0x45);
  EXPECT_EQ(0, vga.s3.clk[3].n);
  Seq(0x08, 0x06);
  EXPECT_EQ(0x06, ReadSeq(0x08));
  Seq(0x12, 0x00);
  Seq(0x13, 0x00);
  EXPECT_EQ(0x00, ReadSeq(0x1c));
  Out(0x3c2, 0x63 | 0x0c);  // clock select 3
  // With all PLL fields zero the clock is the 14.318 MHz reference times (0 + 2) / (0 + 2). SR15
  // bit 4 then halves it.
  EXPECT_EQ(14318000u, SVGA_S3_GetClock());
  Seq(0x15, 0x10);
  EXPECT_EQ(7159000u, SVGA_S3_GetClock());
  Seq(0x12, 0x45);  // n 5, r 2
  Seq(0x13, 0x7f);
  EXPECT_EQ(0x45, ReadSeq(0x12));
  EXPECT_EQ(0x7f, ReadSeq(0x13));
  // Clock select 1 is the fixed 28.322 MHz clock; the PLL values no longer matter, but the halving
  // from SR15 still applies.
  Out(0x3c2, 0x67);
  EXPECT_EQ(28322000u / 2, SVGA_S3_GetClock());
}

TEST_F(VgaS3, AcceleratorModeAndWidth) {
  Crtc(0x50, 0x40 | 0x10);
  EXPECT_EQ(640u, vga.s3.xga_screen_width);
  EXPECT_EQ(M_LIN16, vga.s3.xga_color_mode);
  Crtc(0x50, 0x20 | 0xc0);  // colour mode 10b: unchanged
  EXPECT_EQ(1280u, vga.s3.xga_screen_width);
  EXPECT_EQ(M_LIN16, vga.s3.xga_color_mode);
}

TEST_F(VgaS3, LinearWindowMoves) {
  SetMode(kMode13);
  Crtc(0x31, 0x08);
  // CR59 and CR5A are the high and low byte of the window address's upper 16 bits: E000h gives
  // E0000000h.
  Crtc(0x59, 0xe0);
  Crtc(0x5a, 0x00);
  mem_writeb(0xe0000010u, 0x5a);
  EXPECT_EQ(0x5a, vga.memory.linear[0x10]);
  EXPECT_EQ(0xe0000000u, vga.lfb.addr);
  // The window moves but the video memory does not: the same byte appears at the new base, and the
  // old one reads as no memory.
  Crtc(0x59, 0xd0);
  EXPECT_EQ(0x5a, mem_readb(0xd0000010u));
  EXPECT_EQ(0xff, mem_readb(0xe0000010u));
}

TEST_F(VgaS3, PixelFormatRegisterPicksTheModeType) {
  SetMode(kMode13);
  for (auto [cr67, mode] : {std::pair{0x50, M_LIN16}, std::pair{0xd0, M_LIN32}, std::pair{0x30, M_LIN15}}) {
    Crtc(0x67, uint8_t(cr67));
    EXPECT_EQ(mode, vga.mode) << std::hex << cr67;
  }
}

}  // namespace
