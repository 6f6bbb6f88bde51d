// The S3 accelerator's register file: each xxE8h port and its MMIO twin,
// the dword forms of the MMIO pairs, the colour registers' 16/32-bit halves,
// the multifunction indexes and read select, the status the way drivers
// poll it, the CRTC alias in the window, and no answer without an S3.
#include <string>

#include "cpu/cycles.h"
#include "runtime/host.h"
#include "video/xga_fixture.h"

namespace {

class XgaRegisters : public XgaTest {};

// A register reached by a port and by an MMIO offset with a 16-bit access.
struct RegisterCase {
  const char* name;
  Bitu port, mmio;
  uint32_t port_mask, mmio_mask;  // what a 16-bit write of FFFFh leaves
  uint32_t XGA_Type::*field32;
  uint16_t XGA_Type::*field16;
};

uint32_t read_field(RegisterCase const& c) { return c.field32 ? xga.*(c.field32) : xga.*(c.field16); }

// In LIN8 the port side of a colour or mask register keeps 8 bits, the
// MMIO twin the whole value.
const RegisterCase kRegisters[] = {
    {"current_y", 0x82e8, 0x8100, 0x0fff, 0x0fff, nullptr, &XGA_Type::cur_y},
    {"current_x", 0x86e8, 0x8102, 0x0fff, 0x0fff, nullptr, &XGA_Type::cur_x},
    {"destination_y", 0x8ae8, 0x8108, 0x3fff, 0x3fff, nullptr, &XGA_Type::dest_y},
    {"destination_x", 0x8ee8, 0x810a, 0x3fff, 0x3fff, nullptr, &XGA_Type::dest_x},
    {"error_term", 0x92e8, 0x8110, 0x3fff, 0x3fff, nullptr, &XGA_Type::err_term},
    {"major_count", 0x96e8, 0x814a, 0x0fff, 0x0fff, nullptr, &XGA_Type::major_count},
    {"background_colour", 0xa2e8, 0x8120, 0x00ff, 0xffff, &XGA_Type::back_color, nullptr},
    {"foreground_colour", 0xa6e8, 0x8124, 0x00ff, 0xffff, &XGA_Type::fore_color, nullptr},
    {"write_mask", 0xaae8, 0x8128, 0x00ff, 0xffff, &XGA_Type::write_mask, nullptr},
    {"read_mask", 0xaee8, 0x812c, 0x00ff, 0xffff, &XGA_Type::read_mask, nullptr},
    {"background_mix", 0xb6e8, 0x8134, 0xffff, 0xffff, nullptr, &XGA_Type::back_mix},
    {"foreground_mix", 0xbae8, 0x8136, 0xffff, 0xffff, nullptr, &XGA_Type::fore_mix},
};

class XgaRegisterDecode : public XgaTest, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(XgaRegisterDecode, PortAndMmioTwinReachTheSameRegister) {
  const RegisterCase& c = GetParam();
  OutW(c.port, 0xffff);
  EXPECT_EQ(c.port_mask, read_field(c)) << "port";
  OutW(c.port, 0x0000);
  EXPECT_EQ(0u, read_field(c));
  MmioOn();
  MmioW(c.mmio, 0xffff);
  EXPECT_EQ(c.mmio_mask, read_field(c)) << "MMIO at A0000h";
  MmioW(c.mmio, 0x1234);
  EXPECT_EQ(0x1234u & c.mmio_mask, read_field(c));
  mem_writew(kLfbMmio + LinearAddr(c.mmio), 0x0421);
  EXPECT_EQ(0x0421u & c.mmio_mask, read_field(c)) << "MMIO above the frame buffer";
}

INSTANTIATE_TEST_SUITE_P(Xga, XgaRegisterDecode, ::testing::ValuesIn(kRegisters),
                         [](auto const& info) { return std::string(info.param.name); });

// MMIO offsets whose dword write sets two registers: the low word's and,
// from bits 16 up, the second one's.
struct PairCase {
  const char* name;
  Bitu mmio;
  uint16_t XGA_Type::*low;
  uint16_t XGA_Type::*high;
  uint32_t low_mask, high_mask;
};

const PairCase kPairs[] = {
    {"current_y_x", 0x8100, &XGA_Type::cur_y, &XGA_Type::cur_x, 0x0fff, 0x0fff},
    {"destination_y_x", 0x8108, &XGA_Type::dest_y, &XGA_Type::dest_x, 0x3fff, 0x3fff},
    {"minor_major", 0x8148, &XGA_Type::minor_count, &XGA_Type::major_count, 0x0fff, 0x0fff},
    {"mixes", 0x8134, &XGA_Type::back_mix, &XGA_Type::fore_mix, 0xffff, 0xffff},
    {"scissor_top_left", 0x8138, &XGA_Type::scissor_top, &XGA_Type::scissor_left, 0x0fff, 0x0fff},
    {"scissor_bottom_right", 0x813c, &XGA_Type::scissor_bottom, &XGA_Type::scissor_right, 0x0fff, 0x0fff},
    {"pixel_control_control2", 0x8140, &XGA_Type::pix_cntl, &XGA_Type::control2, 0xffff, 0x0fff},
    {"control1_read_select", 0x8144, &XGA_Type::control1, &XGA_Type::read_sel, 0xffff, 0x0007},
};

class XgaPairDecode : public XgaTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(XgaPairDecode, DwordWriteSetsBothWordWriteOnlyTheFirst) {
  const PairCase& c = GetParam();
  MmioOn();
  MmioD(c.mmio, 0xffffffff);
  EXPECT_EQ(c.low_mask, uint32_t(xga.*(c.low)));
  EXPECT_EQ(c.high_mask, uint32_t(xga.*(c.high)));
  MmioD(c.mmio, 0x00320064);
  EXPECT_EQ(0x64u & c.low_mask, uint32_t(xga.*(c.low)));
  EXPECT_EQ(0x32u & c.high_mask, uint32_t(xga.*(c.high)));
  MmioW(c.mmio, 0x0005);
  EXPECT_EQ(0x05u, uint32_t(xga.*(c.low)));
  EXPECT_EQ(0x32u & c.high_mask, uint32_t(xga.*(c.high))) << "a word write leaves the second register";
}

INSTANTIATE_TEST_SUITE_P(Xga, XgaPairDecode, ::testing::ValuesIn(kPairs),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(XgaRegisters, ScissorHalvesHaveTheirOwnMmioWords) {
  MmioOn();
  MmioW(0x813a, 0x0123);
  MmioW(0x813e, 0x0456);
  EXPECT_EQ(0x123, xga.scissor_left);
  EXPECT_EQ(0x456, xga.scissor_right);
}

TEST_F(XgaRegisters, ColourHalvesIn32BitColour) {
  AccelMode(0x70);  // LIN32, 640 wide
  OutW(0xa6e8, 0x5678);
  OutW(0xa6e8, 0x1234);
  EXPECT_EQ(0x12345678u, xga.fore_color);
  EXPECT_EQ(0x5678, InW(0xa6e8));
  EXPECT_EQ(0x1234, InW(0xa6e8));
  // Each half access toggles control 1 bit 4; it can be set to start high.
  Multi(0xe, 0x010);
  OutW(0xa2e8, 0xbeef);
  OutW(0xa2e8, 0xdead);
  EXPECT_EQ(0xbeefdeadu, xga.back_color);
  // Bit 9: every access takes the whole 32 bits.
  Multi(0xe, 0x200);
  OutD(0xaae8, 0xcafef00d);
  EXPECT_EQ(0xcafef00du, xga.write_mask);
  EXPECT_EQ(0xcafef00du, IO_ReadD(0xaae8));
  EXPECT_EQ(0x200, xga.control1) << "no toggling with bit 9";
}

TEST_F(XgaRegisters, ColourRegistersByColourMode) {
  AccelMode(0x50);  // LIN16
  OutD(0xa6e8, 0x12345678);
  EXPECT_EQ(0x5678u, xga.fore_color);
  EXPECT_EQ(0x5678, InW(0xa6e8));
  AccelMode(0x40);  // LIN8
  OutW(0xa6e8, 0x1234);
  EXPECT_EQ(0x34u, xga.fore_color);
  EXPECT_EQ(0x34, InW(0xa6e8));
}

TEST(XgaColourModes, NoColourModeYetLeavesTheColoursAlone) {
  RecordingRender render;
  RecordingFront front(render);
  VgaBoard adapter(MCH_VGA, SVGA_S3Trio);  // CR50 never written
  IO_WriteW(0xa6e8, 0x1234);
  EXPECT_EQ(0u, xga.fore_color);
  EXPECT_EQ(0, IO_ReadW(0xa6e8));
}

// Multifunction indexes and what each sets.
struct MultiCase {
  unsigned index;
  uint16_t XGA_Type::*field;
};

TEST_F(XgaRegisters, MultifunctionIndexes) {
  const MultiCase cases[] = {
      {0x0, &XGA_Type::minor_count},    {0x1, &XGA_Type::scissor_top}, {0x2, &XGA_Type::scissor_left},
      {0x3, &XGA_Type::scissor_bottom}, {0x4, &XGA_Type::scissor_right}, {0xa, &XGA_Type::pix_cntl},
      {0xd, &XGA_Type::control2},       {0xe, &XGA_Type::control1},    {0xf, &XGA_Type::read_sel},
  };
  for (auto const& c : cases) {
    OutW(0xbee8, uint16_t(c.index << 12 | 0x123));
    EXPECT_EQ(0x123, xga.*(c.field)) << "index " << c.index;
  }
  const XGA_Type before = xga;
  for (unsigned index : {5u, 6u, 7u, 8u, 9u, 0xbu, 0xcu}) OutW(0xbee8, uint16_t(index << 12 | 0x777));
  OutD(0xbee8, 0x00011000);  // above FFFFh
  EXPECT_EQ(0, std::memcmp(&before, &xga, sizeof(xga))) << "unlisted indexes and wide values change nothing";
}

TEST_F(XgaRegisters, ReadSelectWalksTheRegisters) {
  Multi(0, 0x011);
  Scissors(0x033, 0x022, 0x055, 0x044);
  Multi(0xa, 0x0c0);
  Multi(0xd, 0x0dd);
  Multi(0xe, 0x0ee);
  OutW(0xbee8, 0xf000);
  const uint16_t expected[] = {0x011, 0x022, 0x033, 0x044, 0x055, 0x0c0, 0x0ee, 0, 0, 0, 0x0dd, 0, 0};
  for (uint16_t want : expected) EXPECT_EQ(want, InW(0xbee8));
  // The MMIO dword at 8144h sets read select too.
  MmioOn();
  MmioD(0x8144, 0x000300ee);
  EXPECT_EQ(0x044, InW(0xbee8));
}

TEST_F(XgaRegisters, StatusAsDriversPollIt) {
  // The engine is never busy and its FIFO never full: every wait ends at
  // the first read.
  int reads = 0;
  while ((InW(0x9ae8) & 0x0200) && reads < 100) reads++;  // graphics engine busy
  EXPECT_EQ(0, reads);
  while ((InW(0x9ae8) & 0x00ff) && reads < 100) reads++;  // FIFO slots taken
  EXPECT_EQ(0, reads);
  EXPECT_EQ(0x0400, InW(0x9ae8));
  EXPECT_EQ(0x00, InB(0x9ae8));
  MmioOn();
  EXPECT_EQ(0x0400, MmioReadW(0x8118));
  EXPECT_EQ(0x7000, MmioReadW(0x81ec));
  // 9AE9h tells whether a rectangle waits for CPU data.
  EXPECT_EQ(0x00, InB(0x9ae9));
  OutW(0xbae8, 0x47);  // colour from CPU data
  Size(4, 1);
  OutW(0x9ae8, 0x4331);  // rectangle from CPU data
  EXPECT_EQ(0x04, InB(0x9ae9));
  OutW(0xe2e8, 0x0101);
  EXPECT_EQ(0x04, InB(0x9ae9));
  OutW(0x9ae8, 0x40b1);  // the next rectangle command ends it
  EXPECT_EQ(0x00, InB(0x9ae9));
}

TEST_F(XgaRegisters, OtherReadsAnswerAllOnes) {
  for (Bitu port : {0x82e8, 0x86e8, 0x96e8, 0xbae8, 0xe2e8, 0x42e8}) EXPECT_EQ(0xffff, InW(port)) << std::hex << port;
  EXPECT_EQ(0xffffffffu, IO_ReadD(0x82e8));
  EXPECT_EQ(0xff, InB(0x9ee8));
  MmioOn();
  EXPECT_EQ(0xffff, MmioReadW(0x8100));
  EXPECT_EQ(0xffffffffu, mem_readd(kMmio + 0x4100));
}

TEST_F(XgaRegisters, InputStatusThroughMmioCostsTime) {
  MmioOn();
  const int32_t saved_max = CPU_CycleMax, saved_cycles = CPU_Cycles;
  const int64_t saved_removed = CPU_IODelayRemoved;
  CPU_CycleMax = 50000;  // 10 cycles a read
  CPU_Cycles = 1000;
  const uint8_t status = mem_readb(kMmio + 0x83da);
  EXPECT_EQ(990, CPU_Cycles);
  EXPECT_EQ(saved_removed + 10, CPU_IODelayRemoved);
  EXPECT_EQ(In(0x3da) & 0x08, status & 0x08);
  CPU_Cycles = 29;  // fewer than three delays left: no charge
  mem_readb(kMmio + 0x83da);
  EXPECT_EQ(29, CPU_Cycles);
  CPU_CycleMax = saved_max;
  CPU_Cycles = saved_cycles;
  CPU_IODelayRemoved = saved_removed;
}

TEST_F(XgaRegisters, CrtcAliasServesEveryWidth) {
  MmioOn();
  mem_writeb(kMmio + 0x83d4, 0x13);
  mem_writeb(kMmio + 0x83d5, 0x40);
  EXPECT_EQ(0x40, ReadCrtc(0x13));
  MmioW(0x83d4, 0x5311);  // index 11h, data 53h
  EXPECT_EQ(0x53, ReadCrtc(0x11) & 0x7f);
  // Wider accesses once stopped the emulation; each byte lane goes to its
  // port and 83D6h/83D7h are nothing.
  EXPECT_NO_THROW(MmioD(0x83d4, 0xffff3c13));
  EXPECT_EQ(0x3c, ReadCrtc(0x13));
  EXPECT_NO_THROW(MmioW(0x83d5, 0xff28));
  EXPECT_EQ(0x28, ReadCrtc(0x13));
  Out(0x3d4, 0x13);
  EXPECT_EQ(0x13, mem_readb(kMmio + 0x83d4));
  EXPECT_EQ(0x28, mem_readb(kMmio + 0x83d5));
  EXPECT_EQ(0x2813, MmioReadW(0x83d4));
  EXPECT_EQ(0xffff2813u, mem_readd(kMmio + 0x83d4));
  EXPECT_EQ(0xff28, MmioReadW(0x83d5));
}

// Chipsets without the engine leave every accelerator port unclaimed.
class XgaAbsent : public VgaTest, public ::testing::WithParamInterface<SVGACards> {};

TEST_P(XgaAbsent, PortsDoNotAnswer) {
  Start(MCH_VGA, GetParam());
  xga.cur_x = 0;
  IO_WriteW(0x86e8, 0x0123);
  EXPECT_EQ(0, xga.cur_x);
  EXPECT_EQ(0xffff, IO_ReadW(0x9ae8));
  EXPECT_EQ(0xffff, IO_ReadW(0xbee8));
  EXPECT_EQ(0xff, IO_ReadB(0x9ae9));
}

INSTANTIATE_TEST_SUITE_P(Xga, XgaAbsent,
                         ::testing::Values(SVGA_None, SVGA_TsengET4K, SVGA_TsengET3K, SVGA_ParadisePVGA1A));

TEST(XgaMachines, EgaHasNoEngine) {
  RecordingRender render;
  RecordingFront front(render);
  VgaBoard adapter(MCH_EGA, SVGA_S3Trio);
  EXPECT_EQ(0xffff, IO_ReadW(0x9ae8));
}

}  // namespace
