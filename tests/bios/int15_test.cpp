// INT 15h system services as handler fixtures: A20, the keyboard
// intercept, the joystick without sticks, block moves, the configuration
// table, the pointing-device calls and unsupported functions by machine.
#include <gtest/gtest.h>

#include "bios/mouse.h"
#include "cpu/cpu.h"
#include "machine/mem.h"
#include "support/bios_machine.h"

namespace {

// Raises INT 15h on a machine that each test, or each case of the last one, builds for itself, and
// hands back the FLAGS the handler leaves; other results are read from the registers. The default
// flags have CF clear, so a carry in the result was set by the handler. ES, CX, DX and SI pass
// through untouched and must be loaded before the call.
uint16_t Int15(BiosMachine& m, uint16_t ax, uint16_t bx = 0, uint16_t flags = 0x0202) {
  reg_eax = ax;
  reg_ebx = bx;
  return m.CallInt(0x15, flags);
}

TEST(Int15, A20AndKeyboardIntercept) {
  BiosMachine m;
  EXPECT_FALSE(Int15(m, 0x2401) & FLAG_CF);
  EXPECT_TRUE(MEM_A20_Enabled());
  // AL=02h reports the gate in AX, so both switch calls are checked through the BIOS as well as
  // through MEM_A20_Enabled.
  Int15(m, 0x2402);
  EXPECT_EQ(1, reg_ax);
  Int15(m, 0x2400);
  EXPECT_FALSE(MEM_A20_Enabled());
  Int15(m, 0x2402);
  EXPECT_EQ(0, reg_ax);
  Int15(m, 0x2403);
  EXPECT_EQ(3, reg_bx);
  EXPECT_TRUE(Int15(m, 0x2404) & FLAG_CF);
  EXPECT_EQ(0x86, reg_ah);
  const uint16_t flags = Int15(m, 0x4f1e, 0, 0x0202);
  EXPECT_TRUE(flags & FLAG_CF) << "the scan code goes on";
  EXPECT_EQ(0x4f1e, reg_ax);
}

TEST(Int15, BlockMoveUsesTheDescriptorAddresses) {
  BiosMachine m;
  const PhysAddr table = 0x30000;
  for (PhysAddr i = 0; i < 0x30; i++) mem_writeb(table + i, 0);
  // Source 200000h (byte 7 = 00h, byte 6 = CFh), destination 50000h.
  mem_writed(table + 0x10 + 2, 0x200000);
  // The dword write above also zeroed byte 5, so the access byte has to come after it.
  mem_writeb(table + 0x10 + 5, 0x93);
  // Byte 6 holds limit bits and flags. Taken for address bits 24 to 31, which are in byte 7, it
  // would send the read far from 200000h.
  mem_writeb(table + 0x10 + 6, 0xcf);
  mem_writed(table + 0x18 + 2, 0x050000);
  mem_writeb(table + 0x18 + 5, 0x93);
  for (PhysAddr i = 0; i < 8; i++) mem_writeb(0x200000 + i, uint8_t(0xa0 + i));
  SegSet16(es, 0x3000);
  reg_esi = 0;
  reg_ecx = 0;
  EXPECT_FALSE(Int15(m, 0x8700) & FLAG_CF);
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(0, mem_readb(0x50000)) << "CX=0 copies nothing";
  // 3 words are 6 bytes, A0h to A5h, so the byte at 50006h has to stay 0.
  reg_ecx = 3;  // words
  reg_esi = 0;
  Int15(m, 0x8700);
  EXPECT_EQ(0, reg_ax);
  for (PhysAddr i = 0; i < 6; i++) EXPECT_EQ(0xa0 + i, mem_readb(0x50000 + i)) << i;
  EXPECT_EQ(0, mem_readb(0x50006));
  EXPECT_FALSE(MEM_A20_Enabled()) << "the gate as it was";
}

TEST(Int15, ConfigurationTableAndJoystick) {
  BiosMachine m;
  EXPECT_FALSE(Int15(m, 0xc000) & FLAG_CF);
  const PhysAddr table = PhysMake(SegValue(es), reg_bx);
  // The length word counts the bytes behind it.
  EXPECT_EQ(8, mem_readw(table));
  EXPECT_EQ(0xfc, mem_readb(table + 2));
  EXPECT_EQ(0x70, mem_readb(table + 5));
  EXPECT_EQ(0x40, mem_readb(table + 6));
  reg_edx = 0;
  EXPECT_TRUE(Int15(m, 0x8400) & FLAG_CF) << "no stick connected";
  EXPECT_EQ(0x00f0, reg_ax);
  EXPECT_EQ(0x0201, reg_dx);
  // DX=0 asks for the buttons and DX=1 for the positions. The first call changed DX, so it is
  // loaded again.
  reg_edx = 1;
  EXPECT_TRUE(Int15(m, 0x8400) & FLAG_CF);
  EXPECT_EQ(0, reg_ax);
  EXPECT_FALSE(Int15(m, 0x9000) & FLAG_CF);
  EXPECT_TRUE(Int15(m, 0xc300) & FLAG_CF);
  EXPECT_EQ(0x86, reg_ah);
}

TEST(Int15, PointingDeviceCalls) {
  BiosMachine m;
  // The rows run in order on one machine; the first relies on no callback being set yet.
  struct Case {
    uint16_t ax, bx;
    uint8_t ah;
    bool cf;
  } const cases[] = {
      {0xc200, 0x0100, 0x05, true},   // enable without a callback
      {0xc200, 0x0000, 0x00, false},  // disable
      {0xc200, 0x0200, 0x01, true},
      {0xc201, 0x0000, 0x00, false},  // reset: BX = 00AAh
      {0xc202, 0x0000, 0x00, false},  {0xc203, 0x0000, 0x00, false},
      {0xc204, 0x1234, 0x00, false},  // device type: BH = 0
      {0xc205, 0x0300, 0x00, false},  {0xc205, 0x0200, 0x02, true},
      {0xc206, 0x0100, 0x00, false},  {0xc206, 0x0000, 0x01, true},
      {0xc206, 0x0300, 0x01, true},   {0xc208, 0x0000, 0x01, true},
  };
  for (const Case& c : cases) {
    const uint16_t flags = Int15(m, c.ax, c.bx);
    EXPECT_EQ(c.ah, reg_ah) << std::hex << c.ax << " " << c.bx;
    EXPECT_EQ(c.cf, (flags & FLAG_CF) != 0) << std::hex << c.ax << " " << c.bx;
    if (c.ax == 0xc201) {
      EXPECT_EQ(0x00aa, reg_bx);
    }
    if (c.ax == 0xc204) {
      // 1234h becomes 0034h: BH is cleared and BL left alone.
      EXPECT_EQ(0x0034, reg_bx);
    }
  }
  // ES:BX = 5000:0010 becomes the callback, after which the enable call that failed in the first
  // row succeeds.
  SegSet16(es, 0x5000);
  EXPECT_FALSE(Int15(m, 0xc207, 0x0010) & FLAG_CF);
  EXPECT_TRUE(mouse.ps2_callback_init);
  EXPECT_FALSE(Int15(m, 0xc200, 0x0100) & FLAG_CF);
  EXPECT_TRUE(mouse.ps2_mode);
  Int15(m, 0xc200, 0x0000);
}

TEST(Int15, UnsupportedFunctionsAndTheZeroFlagByMachine) {
  struct Case {
    MachineType machine;
    bool zf_cleared;
  } const cases[] = {{MCH_VGA, true}, {MCH_EGA, true}, {MCH_CGA, true}, {MCH_TANDY, false}, {MCH_HERC, false}};
  for (const Case& c : cases) {
    BiosMachine m({c.machine, "false", false, false});
    // 0242h enters with ZF set and CF clear, so a clear ZF afterwards is the handler's work.
    const uint16_t flags = Int15(m, 0x5200, 0, 0x0242);
    EXPECT_EQ(0x86, reg_ah);
    EXPECT_TRUE(flags & FLAG_CF);
    EXPECT_EQ(!c.zf_cleared, (flags & FLAG_ZF) != 0) << c.machine;
  }
}

}  // namespace
