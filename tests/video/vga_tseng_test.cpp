// The Tseng ET4000 and ET3000 extension registers through the ports: the
// segment select register and the banks it maps, the memory configuration
// wrap, the address and overflow bits, the stored registers, the clocks
// and the modes the chips take.
#include "machine/mem.h"
#include "video/vga_fixture.h"

namespace {

// Each test brings up one chip in a chosen memory size, writes its registers through the ports,
// and checks the result in up to three places: the value read back, the state the core derived
// from it, and the bytes in video memory. The chip lives in the global vga and svga state, so the
// size preset has to be in place before Start, and a second chip in the same test needs the first
// torn down. StartChip keeps that order for the fixtures built on VgaTseng. Register writes build
// on each other within a test, so the order of the steps matters.
constexpr uint32_t KB = 1024;

class VgaTseng : public VgaTest {
protected:
  // The chip in mode 13h's registers: packed bytes through a 64 KB window
  // at A0000h (the mode finish never ran, so compatible chain-4 is off).
  void StartChip(SVGACards card, uint32_t preset = 0) {
    // The framework runs TearDown again when the test ends, so the fixture's TearDown must bear
    // being called repeatedly, and before the first Start.
    TearDown();  // a chip before
    // Start settles the memory size from this preset; 0 asks for the chip's default, 1024 KB on
    // the ET4000 and 512 KB on the ET3000.
    vga.vmem_size = preset;
    Start(MCH_VGA, card);
    SetMode(kMode13);
  }
};

struct SizeCase {
  SVGACards card;
  uint32_t preset, size;
};

// Built on VgaTest directly, since the size is settled by Start and needs no mode.
// WithParamInterface adds the parameter without a second ::testing::Test base.
class TsengMemorySize : public VgaTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TsengMemorySize, FromThePresetSize) {
  vga.vmem_size = GetParam().preset;
  Start(MCH_VGA, GetParam().card);
  EXPECT_EQ(GetParam().size, vga.vmem_size);
}

// ET4000 presets round down to 256, 512 or 1024 KB: 300 gives 256, 1000 gives 512, and 4096 is
// capped at 1024.
INSTANTIATE_TEST_SUITE_P(Vga, TsengMemorySize,
                         ::testing::Values(SizeCase{SVGA_TsengET4K, 0, 1024 * KB},
                                           SizeCase{SVGA_TsengET4K, 300 * KB, 256 * KB},
                                           SizeCase{SVGA_TsengET4K, 512 * KB, 512 * KB},
                                           SizeCase{SVGA_TsengET4K, 1000 * KB, 512 * KB},
                                           SizeCase{SVGA_TsengET4K, 4096 * KB, 1024 * KB},
                                           SizeCase{SVGA_TsengET3K, 0, 512 * KB},
                                           SizeCase{SVGA_TsengET3K, 2048 * KB, 512 * KB}));

TEST_F(VgaTseng, SegmentSelectReadsBackWhatTheChipKeeps) {
  StartChip(SVGA_TsengET4K);
  // The ET4000 keeps the write bank in the low four bits and the read bank in the high four, so
  // 21h writes to bank 1 and reads from bank 2.
  Out(0x3cd, 0x21);
  EXPECT_EQ(1, vga.banks.bank_write);
  EXPECT_EQ(2, vga.banks.bank_read);
  EXPECT_EQ(0x21, In(0x3cd));
  Out(0x3cd, 0xaa);
  EXPECT_EQ(0xaa, In(0x3cd));

  StartChip(SVGA_TsengET3K);
  EXPECT_EQ(0x40, In(0x3cd)) << "64 KB banks after start-up";
  // The ET3000 has three bits a bank: 0Ah is 001 010, read bank 1 and write bank 2. Bit 6 is
  // clear, which makes the banks 128 KB.
  Out(0x3cd, 0x0a);
  EXPECT_EQ(2, vga.banks.bank_write);
  EXPECT_EQ(1, vga.banks.bank_read);
  EXPECT_EQ(128 * KB, vga.banks.bank_size);
  EXPECT_EQ(0x0a, In(0x3cd));
  // Only bit 6 differs from 0Ah, so the bank numbers stay and the size drops to 64 KB.
  Out(0x3cd, 0x4a);
  EXPECT_EQ(64 * KB, vga.banks.bank_size);
  EXPECT_EQ(0x4a, In(0x3cd));
  Out(0x3cd, 0xaa);  // bit 7 is not kept
  EXPECT_EQ(0x2a, In(0x3cd));
}

// The expected offsets are bank x bank size + window, modulo the memory size. With different read
// and write banks, a mix-up of the two shows.
struct BankCase {
  const char* name;
  SVGACards card;
  uint32_t preset;
  uint8_t select;     // 3CDh
  Bitu window;        // offset in the A0000h window
  Bitu write, read;   // where in video memory the bytes go and come from
};

class TsengBanks : public VgaTseng, public ::testing::WithParamInterface<BankCase> {};

// Banks beyond the memory wrap inside it.
TEST_P(TsengBanks, WindowThroughTheBanks) {
  const BankCase& c = GetParam();
  StartChip(c.card, c.preset);
  Out(0x3cd, c.select);
  mem_writeb(PhysAddr(0xa0000 + c.window), 0x5a);
  EXPECT_EQ(0x5a, vga.memory.linear[c.write]);
  // Planted straight into memory with a value other than the 5Ah written above, so the read is
  // proved even where both banks are the same.
  vga.memory.linear[c.read] = 0xa5;
  EXPECT_EQ(0xa5, mem_readb(PhysAddr(0xa0000 + c.window)));
  // Little-endian, so the low byte 44h lands at the offset itself. Window FFFCh is the last dword
  // that fits in the 64 KB window.
  mem_writed(PhysAddr(0xa0000 + c.window), 0x11223344);  // no wider than its byte's page
  EXPECT_EQ(0x44, vga.memory.linear[c.write]);
}

// For et3000_beyond, 3Fh selects bank 7 for both: 7 x 20000h + FFFCh = EFFFCh, which wraps in 512
// KB (80000h) to 6FFFCh.
INSTANTIATE_TEST_SUITE_P(
    Vga, TsengBanks,
    ::testing::Values(BankCase{"et4000", SVGA_TsengET4K, 0, 0x21, 0x10, 0x10010, 0x20010},
                      BankCase{"et4000_last", SVGA_TsengET4K, 0, 0xff, 0xfffc, 0xffffc, 0xffffc},
                      BankCase{"et4000_256k_wraps", SVGA_TsengET4K, 256 * KB, 0xff, 0xfffc, 0x3fffc, 0x3fffc},
                      BankCase{"et3000_128k", SVGA_TsengET3K, 0, 0x0a, 0x10, 0x40010, 0x20010},
                      BankCase{"et3000_64k", SVGA_TsengET3K, 0, 0x4a, 0x10, 0x20010, 0x10010},
                      BankCase{"et3000_beyond", SVGA_TsengET3K, 0, 0x3f, 0xfffc, 0x6fffc, 0x6fffc}),
    [](auto const& info) { return std::string(info.param.name); });

struct WrapCase {
  uint8_t cr37;
  uint32_t preset, wrap;
};

class TsengWrap : public VgaTseng, public ::testing::WithParamInterface<WrapCase> {};

// 64 KB x (4 with bit 3) x the bus width in bytes; a width of 0 counts as
// 8 bits; never more than the memory.
TEST_P(TsengWrap, MemoryConfigurationSetsTheWrap) {
  const WrapCase& c = GetParam();
  StartChip(SVGA_TsengET4K, c.preset);
  // Without this write the 00h case would change nothing and would not exercise the wrap
  // calculation.
  Crtc(0x37, 0xff);  // a change takes effect, and CR37 starts at 0
  Crtc(0x37, c.cr37);
  EXPECT_EQ(c.wrap, vga.vmem_wrap);
  EXPECT_EQ(c.cr37, ReadCrtc(0x37));
  // The last bank lands inside the wrap.
  Out(0x3cd, 0x0f);
  // Write bank 15 and the window's last byte make the linear address FFFFFh, the top of 1 MB. The
  // mask below works because the wraps are powers of two; a 64 KB wrap gives FFFFh.
  mem_writeb(0xaffff, 0x77);
  EXPECT_EQ(0x77, vga.memory.linear[(0xfffff) & (c.wrap - 1)]);
}

// 0Eh has bit 3 set and width 2, so 64 KB x 4 x 2 = 512 KB; width 3 counts as four bytes, so 0Fh
// gives 1024 KB. The last two rows are capped by the memory.
INSTANTIATE_TEST_SUITE_P(Vga, TsengWrap,
                         ::testing::Values(WrapCase{0x0f, 0, 1024 * KB}, WrapCase{0x0e, 0, 512 * KB},
                                           WrapCase{0x0d, 0, 256 * KB}, WrapCase{0x0c, 0, 256 * KB},
                                           WrapCase{0x08, 0, 256 * KB}, WrapCase{0x07, 0, 256 * KB},
                                           WrapCase{0x05, 0, 64 * KB}, WrapCase{0x04, 0, 64 * KB},
                                           WrapCase{0x00, 0, 64 * KB}, WrapCase{0x0f, 512 * KB, 512 * KB},
                                           WrapCase{0x0e, 256 * KB, 256 * KB}));

TEST_F(VgaTseng, Et4000AddressAndOverflowBits) {
  StartChip(SVGA_TsengET4K);
  Crtc(0x0c, 0x12);
  Crtc(0x0d, 0x34);
  Crtc(0x0e, 0x05);
  Crtc(0x0f, 0x06);
  // 0Bh is 10 11: bits 0-1 (3) become start address bits 16-17, and bits 2-3 (2) become cursor
  // address bits 16-17.
  Crtc(0x33, 0x0b);
  EXPECT_EQ(0x31234u, vga.derived.start_address);
  EXPECT_EQ(0x20506u, vga.derived.cursor_address);
  EXPECT_EQ(0x0b, ReadCrtc(0x33));
  Crtc(0x33, 0x00);
  EXPECT_EQ(0x1234u, vga.derived.start_address);

  // CR35 in the S3 form: bit 0 -> 2, 1 -> 0, 2 -> 1, 3 -> 4, 4 -> 6.
  const uint8_t bits[5][2] = {{0x01, 0x04}, {0x02, 0x01}, {0x04, 0x02}, {0x08, 0x10}, {0x10, 0x40}};
  for (auto [tseng, s3] : bits) {
    Crtc(0x35, tseng);
    EXPECT_EQ(s3, vga.s3.ex_ver_overflow) << int(tseng);
  }
  // CR35 still holds 10h from the last turn of the loop; that bit supplies bit 10 of the line
  // compare.
  EXPECT_EQ(0x400u, vga.derived.line_compare & 0x400);
  Crtc(0x35, 0x00);
  EXPECT_EQ(0u, vga.derived.line_compare & 0x400);
  // Three bits reach the derived overflow field (15h), while the register itself reads back all
  // eight.
  Crtc(0x3f, 0xff);
  EXPECT_EQ(0x15, vga.s3.ex_hor_overflow);
  EXPECT_EQ(0xff, ReadCrtc(0x3f));
}

TEST_F(VgaTseng, OverflowBitsZeroAndOneRequestARetiming) {
  StartChip(SVGA_TsengET4K);
  // Lets the retiming requested by the mode set run out, so a pending flag seen later comes from
  // the writes below.
  RunMs(100);
  ASSERT_FALSE(vga.frame.resize_pending);
  Crtc(0x35, 0x04);
  EXPECT_FALSE(vga.frame.resize_pending);
  // Differs from the previous value in bit 0 alone, so that bit is what raises the request.
  Crtc(0x35, 0x05);
  EXPECT_TRUE(vga.frame.resize_pending);
  RunMs(100);
  Crtc(0x3f, 0x04);
  EXPECT_FALSE(vga.frame.resize_pending);
  Crtc(0x3f, 0x05);
  EXPECT_TRUE(vga.frame.resize_pending);
}

TEST_F(VgaTseng, Et3000AddressAndOverflowBits) {
  StartChip(SVGA_TsengET3K);
  Crtc(0x0c, 0x12);
  Crtc(0x0d, 0x34);
  Crtc(0x0f, 0x06);
  // Bit 0 extends the cursor address and bit 1 the start address, each as bit 16; the write of 02h
  // below drops only the cursor's.
  Crtc(0x23, 0x03);
  EXPECT_EQ(0x11234u, vga.derived.start_address);
  EXPECT_EQ(0x10006u, vga.derived.cursor_address);
  Crtc(0x23, 0x02);
  EXPECT_EQ(0x00006u, vga.derived.cursor_address);
  // Bits 0 and 4 move to bits 2 and 6, the same places the ET4000's CR35 gives them.
  Crtc(0x25, 0x11);
  EXPECT_EQ(0x44, vga.s3.ex_ver_overflow);
  EXPECT_EQ(0x400u, vga.derived.line_compare & 0x400);
}

struct StoredCase {
  SVGACards card;
  char unit;  // 'c' CRTC, 's' sequencer, 'a' attribute
  uint8_t index;
  bool stored;
};

class TsengStored : public VgaTseng, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(TsengStored, RegistersKeepTheirValueOrReadZero) {
  const StoredCase& c = GetParam();
  StartChip(c.card);
  const uint8_t value = 0x5c;  // no address or overflow meaning worth noting
  uint8_t got = 0;
  switch (c.unit) {
    case 'c': Crtc(c.index, value), got = ReadCrtc(c.index); break;
    case 's': Seq(c.index, value), got = ReadSeq(c.index); break;
    default: Attr(c.index, value), got = ReadAttr(c.index); break;
  }
  // An index the chip does not keep must read 0 even just after a write.
  EXPECT_EQ(c.stored ? value : 0, got);
}

// The rows that read 0 include registers of the other chip: CR23 belongs to the ET3000 and CR33 to
// the ET4000.
INSTANTIATE_TEST_SUITE_P(
    Vga, TsengStored,
    ::testing::Values(StoredCase{SVGA_TsengET4K, 'c', 0x31, true}, StoredCase{SVGA_TsengET4K, 'c', 0x32, true},
                      StoredCase{SVGA_TsengET4K, 'c', 0x34, true}, StoredCase{SVGA_TsengET4K, 'c', 0x36, true},
                      StoredCase{SVGA_TsengET4K, 'c', 0x30, false}, StoredCase{SVGA_TsengET4K, 'c', 0x38, false},
                      StoredCase{SVGA_TsengET4K, 'c', 0x23, false}, StoredCase{SVGA_TsengET4K, 's', 0x06, true},
                      StoredCase{SVGA_TsengET4K, 's', 0x07, true}, StoredCase{SVGA_TsengET4K, 's', 0x08, false},
                      StoredCase{SVGA_TsengET4K, 'a', 0x16, true}, StoredCase{SVGA_TsengET4K, 'a', 0x17, true},
                      StoredCase{SVGA_TsengET4K, 'a', 0x15, false}, StoredCase{SVGA_TsengET3K, 'c', 0x1b, true},
                      StoredCase{SVGA_TsengET3K, 'c', 0x21, true}, StoredCase{SVGA_TsengET3K, 'c', 0x24, true},
                      StoredCase{SVGA_TsengET3K, 'c', 0x22, false}, StoredCase{SVGA_TsengET3K, 'c', 0x33, false},
                      StoredCase{SVGA_TsengET3K, 's', 0x07, true}, StoredCase{SVGA_TsengET3K, 'a', 0x17, true},
                      StoredCase{SVGA_TsengET3K, 'a', 0x18, false}));

TEST_F(VgaTseng, ClockSelectBitsPickFromTheTables) {
  StartChip(SVGA_TsengET4K);
  Out(0x3c2, 0x63 | 0x0c);  // select bits 0-1 = 3
  Crtc(0x34, 0x02);
  // The entry number is built from three registers: 3C2h bits 2-3 give 3, CR34 bit 1 adds 4 and
  // CR31 bit 6 adds 8, making 15.
  Crtc(0x31, 0x40);
  EXPECT_EQ(74800000u, svga.clock_query());  // entry 15
  Out(0x3c2, 0x63 | 0x04);
  // CR31 still holds 40h, so the select is 1 + 0 + 8 = 9.
  Crtc(0x34, 0x00);
  EXPECT_EQ(56500000u, svga.clock_query());  // entry 9
  // Replaces a table entry; the rate goes in as kHz and the query answers in Hz.
  VGA_SetClock(9, 60000);
  EXPECT_EQ(60000000u, svga.clock_query());

  StartChip(SVGA_TsengET3K);
  Out(0x3c2, 0x63 | 0x0c);
  // The ET3000 takes select bit 2 from CR24 bit 1: 3 + 4 = 7, and entry 3 once it is cleared.
  Crtc(0x24, 0x02);
  EXPECT_EQ(37500000u, svga.clock_query());  // entry 7
  Crtc(0x24, 0x00);
  EXPECT_EQ(35900000u, svga.clock_query());
}

TEST_F(VgaTseng, ModesTheChipsTake) {
  StartChip(SVGA_TsengET3K);
  EXPECT_TRUE(svga.mode_supported(0x2e));
  EXPECT_TRUE(svga.mode_supported(0x13));
  EXPECT_FALSE(svga.mode_supported(0x2f)) << "whatever the memory";
  EXPECT_FALSE(svga.mode_supported(0x38));
  EXPECT_FALSE(svga.mode_supported(0x3d));
  StartChip(SVGA_TsengET4K, 256 * KB);
  EXPECT_FALSE(svga.mode_supported(0x2e)) << "307200 bytes of 256 KB";
  EXPECT_TRUE(svga.mode_supported(0x25));
  StartChip(SVGA_TsengET4K);
  EXPECT_TRUE(svga.mode_supported(0x38));
  EXPECT_TRUE(svga.mode_supported(0x3d));
}

// Random register and memory traffic must stay inside video memory (the
// sanitizer build checks every access).
TEST_F(VgaTseng, RandomRegisterAndMemoryTrafficStaysInside) {
  for (SVGACards card : {SVGA_TsengET4K, SVGA_TsengET3K}) {
    // With 256 KB, most of the sixteen ET4000 banks start beyond the memory, so the wrap is put to
    // work.
    StartChip(card, card == SVGA_TsengET4K ? 256 * KB : 0);
    uint32_t seed = 12345;
    // A fixed seed makes a failure repeatable. The product wraps modulo 2^32, and the shift drops
    // the low bits, which repeat with short periods.
    auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 8; };
    for (int i = 0; i < 20000; i++) {
      const uint32_t r = next();
      const uint8_t v = uint8_t(r >> 8);
      switch (r % 6) {
        case 0: Out(0x3cd, v); break;
        // Indices 19h to 40h: the extension registers, leaving the standard CRTC registers at
        // their mode 13h values.
        case 1: Crtc(uint8_t(0x19 + (r >> 16) % 0x28), v); break;
        case 2: Gfx(uint8_t((r >> 16) % 9), v); break;
        // Indices 1 to 8, leaving out the sequencer's reset register at 0.
        case 3: Seq(uint8_t(1 + (r >> 16) % 8), v); break;
        case 4: mem_writed(PhysAddr(0xa0000 + (r >> 12) % 0x20000) & ~PhysAddr(3), r); break;
        default: (void)mem_readd(PhysAddr(0xa0000 + (r >> 12) % 0x20000) & ~PhysAddr(3)); break;
      }
    }
    // Whatever CR37 was given, the wrap may not exceed the memory, or masked addresses could pass
    // its end.
    EXPECT_LE(vga.vmem_wrap, vga.vmem_size);
  }
}

}  // namespace
