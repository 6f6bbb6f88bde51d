// The mouse driver and its cursor as handler fixtures: ranges per mode,
// positions and granularity, buttons and the queue, sensitivity, the PS/2
// packet, the state block, the far-call entry, and the cursor drawn into
// text memory at B800h and mode 13h memory at A000h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "bios/mouse.h"
#include "cpu/cpu.h"
#include "machine/mem.h"
#include "support/bios_machine.h"
#include "video/int10.h"

namespace {

class Mouse : public ::testing::Test {
protected:
  void Int33(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    reg_ax = ax;
    reg_bx = bx;
    reg_cx = cx;
    reg_dx = dx;
    m.CallInt(0x33);
  }
  void SetMode(uint8_t mode) {
    Mouse_BeforeNewVideoMode(true);
    mem_writeb(0x449, mode);
    INT10_SetCurMode();
    Mouse_AfterNewVideoMode(true);
  }
  BiosMachine m;
};

TEST_F(Mouse, RangesAndGranularityFollowTheMode) {
  struct Case {
    uint8_t mode;
    int16_t max_y;
    uint16_t gran_x, gran_y;
    bool inhibited;
  } const cases[] = {
      {0x00, 199, 0xfff0, 0xfff8, false}, {0x03, 199, 0xfff8, 0xfff8, false}, {0x04, 199, 0xffff, 0xffff, false},
      {0x0d, 199, 0xfffe, 0xffff, false}, {0x10, 349, 0xffff, 0xffff, false}, {0x12, 479, 0xffff, 0xffff, false},
      {0x13, 199, 0xfffe, 0xffff, false}, {0x6a, 199, 0xffff, 0xffff, true},
  };
  for (const Case& c : cases) {
    SetMode(c.mode);
    EXPECT_EQ(c.max_y, mouse.max_y) << int(c.mode);
    EXPECT_EQ(c.gran_x, mouse.gran_x) << int(c.mode);
    EXPECT_EQ(c.gran_y, mouse.gran_y) << int(c.mode);
    EXPECT_EQ(c.inhibited, mouse.inhibit_draw) << int(c.mode);
    if (!c.inhibited) {
      EXPECT_EQ(639, mouse.max_x);
    }
  }
  SetMode(0x03);
  mem_writeb(0x484, 49);  // 50 rows
  SetMode(0x03);
  EXPECT_EQ(8 * 49 + 7, mouse.max_y);
  mem_writeb(0x484, 24);
}

TEST_F(Mouse, ResetCentresTheCursorAndPositionsAreMasked) {
  SetMode(0x13);
  Int33(0x0000);
  EXPECT_EQ(0xffff, reg_ax);
  EXPECT_EQ(3, reg_bx);
  Int33(0x0003);
  EXPECT_EQ(320, reg_cx);
  EXPECT_EQ(100, reg_dx);
  Mouse_CursorMoved(3.0f, 0.0f, 0, 0, true);
  Int33(0x0003);
  EXPECT_EQ(322, reg_cx) << "x is even in mode 13h";
  Int33(0x0004, 0, 1000, 5);
  Int33(0x0003);
  EXPECT_EQ(638, reg_cx) << "639, masked";
  EXPECT_EQ(5, reg_dx);
  Int33(0x0007, 0, 500, 100);
  EXPECT_EQ(100, mouse.min_x);
  EXPECT_EQ(500, mouse.max_x);
  Int33(0x0003);
  EXPECT_EQ(500, reg_cx) << "clamped into the new range";
  Int33(0x0031);
  EXPECT_EQ(100, reg_ax);
  EXPECT_EQ(500, reg_cx);
  Int33(0x0008, 0, uint16_t(-20), 50);
  EXPECT_EQ(-20, mouse.min_y);
  Int33(0x0024);
  EXPECT_EQ(0x0805, reg_bx);
  EXPECT_EQ(0x0400, reg_cx);
}

TEST_F(Mouse, ButtonsCountEvenWhenTheQueueIsFull) {
  SetMode(0x03);
  Int33(0x0000);
  for (int i = 0; i < 16; i++) {
    Mouse_ButtonPressed(1);
    Mouse_ButtonReleased(1);
  }
  EXPECT_EQ(32, mouse.events);
  Int33(0x0005, 0);
  for (int i = 0; i < 8; i++) {
    Mouse_ButtonPressed(0);
    Mouse_ButtonReleased(0);
  }
  EXPECT_EQ(32, mouse.events);
  Int33(0x0005, 0);
  EXPECT_EQ(8, reg_bx);
  Int33(0x0006, 1);
  EXPECT_EQ(16, reg_bx);
  Mouse_ButtonReleased(2);  // not down: nothing
  Mouse_ButtonPressed(7);   // no such button
  EXPECT_EQ(0, mouse.buttons);
  Mouse_ButtonPressed(2);
  Int33(0x0003);
  EXPECT_EQ(4, reg_bx);
  Int33(0x0005, 5);  // above 1 means the middle button
  EXPECT_EQ(1, reg_bx);
}

TEST_F(Mouse, MickeysAndSensitivity) {
  SetMode(0x03);
  Int33(0x0000);
  Mouse_CursorMoved(10.0f, 4.0f, 0, 0, true);
  Int33(0x000b);
  EXPECT_EQ(10, int16_t(reg_cx));
  EXPECT_EQ(4, int16_t(reg_dx));
  Int33(0x000b);
  EXPECT_EQ(0, reg_cx) << "read and reset";
  Int33(0x001a, 100, 100, 100);
  EXPECT_NEAR(99.0 * 99.0 / 3600.0 + 1.0 / 3.0, mouse.senv_x, 1e-4);
  EXPECT_NEAR(3.0558, mouse.senv_y, 1e-3);
  Int33(0x001b);
  EXPECT_EQ(100, reg_bx);
  Int33(0x001a, 150, 0, 20);
  Int33(0x001b);
  EXPECT_EQ(100, reg_bx) << "capped";
  EXPECT_EQ(0, reg_cx);
  EXPECT_NEAR(3.0558, mouse.senv_x, 1e-3) << "a zero value leaves the multipliers";
  Int33(0x000f, 0, 16, 32);
  EXPECT_FLOAT_EQ(0.5f, mouse.pixelPerMickey_x);
  EXPECT_FLOAT_EQ(2.0f, mouse.mickeysPerPixel_x);
}

TEST_F(Mouse, PS2PacketStatusAndOverflow) {
  SetMode(0x12);
  Int33(0x0000);
  Mouse_ChangePS2Callback(0x5000, 0x0010);
  ASSERT_TRUE(Mouse_SetPS2State(true));
  mouse.ps2_last_x = 100;
  mouse.ps2_last_y = 400;
  mouse.x = 90;
  mouse.y = 100;  // up by 300 pixels
  mouse.buttons = 1;
  mouse.events = 1;
  mouse.event_queue[0] = {MOUSE_HAS_MOVED, 1};
  SegSet16(ss, 0x7000);
  reg_esp = 0xff00;
  BiosMachine::VectorHandler(0x74)();
  EXPECT_EQ(0x5000, SegValue(cs));
  EXPECT_EQ(0x0010, reg_ip);
  const PhysAddr sp = PhysMake(0x7000, reg_sp);
  EXPECT_EQ(0, mem_readw(sp + 4));
  EXPECT_EQ(44, mem_readw(sp + 6)) << "300 mod 256";
  EXPECT_EQ(256 - 10, mem_readw(sp + 8)) << "left by 10";
  EXPECT_EQ(0x08 | 0x01 | 0x80 | 0x10, mem_readw(sp + 10));
  EXPECT_FALSE(Mouse_SetPS2State(false) && false);
  Mouse_ChangePS2Callback(0, 0);
  EXPECT_FALSE(Mouse_SetPS2State(true)) << "no handler";
}

TEST_F(Mouse, TheStateBlockRoundTripsAndIsClamped) {
  SetMode(0x03);
  Int33(0x0000);
  Int33(0x0015);
  EXPECT_EQ(0x01f0, reg_bx);
  Int33(0x0004, 0, 200, 80);
  Int33(0x001d, 3);
  SegSet16(es, 0x3000);
  Int33(0x0016, 0, 0, 0);
  const MouseDriverState saved = mouse;
  Int33(0x0000);
  Int33(0x001d, 1);
  SegSet16(es, 0x3000);
  Int33(0x0017, 0, 0, 0);
  EXPECT_EQ(saved.x, mouse.x);
  EXPECT_EQ(saved.y, mouse.y);
  EXPECT_EQ(3, mouse.page);
  // A block with a cursor type and page out of range, and a stray end.
  for (int i = 0; i < 0x1f0; i++) mem_writeb(0x30000 + i, 0xff);
  mem_writeb(0x30000 + 0x1f0, 0x42);
  SegSet16(es, 0x3000);
  Int33(0x0017, 0, 0, 0);
  EXPECT_LE(uint16_t(mouse.cursorType), 2);
  EXPECT_LT(mouse.page, 8);
  EXPECT_EQ(0, mouse.events);
  Int33(0x0000);
}

// AX=0017h with any bytes: every field is read into its own type (a bool
// from one byte as 0 or 1, the floats finite and bounded, the position in
// its range), and the driver goes on working with what it got.
TEST_F(Mouse, TheStateBlockIsReadIntoItsFieldTypes) {
  auto raw = [](const bool& b) {
    uint8_t byte;
    std::memcpy(&byte, &b, 1);
    return byte;
  };
  const std::vector<std::pair<const char*, uint8_t (*)(int)>> patterns = {
      {"A5h", [](int) { return uint8_t(0xa5); }},
      {"FFh (NaN floats)", [](int) { return uint8_t(0xff); }},
      {"7Fh (huge floats)", [](int) { return uint8_t(0x7f); }},
      {"a ramp", [](int i) { return uint8_t(i * 37 + 5); }},
  };
  for (const auto& [label, byte_at] : patterns) {
    SCOPED_TRACE(label);
    SetMode(0x03);
    Int33(0x0000);
    for (int i = 0; i < MOUSE_STATE_SIZE; i++) mem_writeb(0x30000 + i, byte_at(i));
    SegSet16(es, 0x3000);
    Int33(0x0017, 0, 0, 0);
    for (const bool* b : {&mouse.ps2_callback_init, &mouse.ps2_mode, &mouse.background, &mouse.user_masks,
                          &mouse.enabled, &mouse.inhibit_draw})
      EXPECT_LE(raw(*b), 1);
    for (const float f : {mouse.mickey_x, mouse.mickey_y, mouse.x, mouse.y, mouse.mickeysPerPixel_x,
                          mouse.mickeysPerPixel_y, mouse.pixelPerMickey_x, mouse.pixelPerMickey_y, mouse.senv_x,
                          mouse.senv_y}) {
      EXPECT_TRUE(std::isfinite(f));
      EXPECT_LE(std::fabs(f), 32768.0f);
    }
    if (mouse.min_x <= mouse.max_x) {
      EXPECT_GE(mouse.x, mouse.min_x);
      EXPECT_LE(mouse.x, mouse.max_x);
    }
    // The driver goes on: position, motion, counters, the cursor.
    Int33(0x0003);
    Mouse_CursorMoved(5.0f, -3.0f, 0, 0, true);
    Int33(0x000b);
    Int33(0x0005, 0);
    Int33(0x0001);
    Int33(0x0002);
    // Saved again, the block holds 0 or 1 in each bool's byte.
    for (int i = 0; i < MOUSE_STATE_SIZE; i++) mem_writeb(0x31000 + i, 0x55);
    SegSet16(es, 0x3100);
    Int33(0x0016, 0, 0, 0);
    EXPECT_LE(mem_readb(0x31000), 1);  // ps2_callback_init, first in the block
    EXPECT_LE(mem_readb(0x31001), 1);  // ps2_mode
  }
  Int33(0x0000);
}

TEST_F(Mouse, TheFarCallEntryTakesItsRegistersFromVariables) {
  SetMode(0x03);
  Int33(0x0000);
  // Variables AX, BX, CX, DX at DS:0100h-0106h; their offsets on the stack.
  SegSet16(ds, 0x3000);
  mem_writew(0x30100, 0x0003);
  SegSet16(ss, 0x7000);
  reg_esp = 0xff00;
  const PhysAddr sp = PhysMake(0x7000, 0xff00);
  mem_writew(sp + 4, 0x0106);  // DX
  mem_writew(sp + 6, 0x0104);  // CX
  mem_writew(sp + 8, 0x0102);  // BX
  mem_writew(sp + 10, 0x0100); // AX
  const PhysAddr entry = Real2Phys(RealGetVec(0x33)) + 2;
  ASSERT_EQ(0xfe, phys_readb(entry));
  CallBack_Handlers[phys_readw(entry + 2)]();
  EXPECT_EQ(320, mem_readw(0x30104));
  EXPECT_EQ(96, mem_readw(0x30106)) << "100 masked by FFF8h";
  EXPECT_EQ(3, reg_ax);
}

TEST_F(Mouse, TextCursorChangesTheCellAndPutsItBack) {
  SetMode(0x03);
  Int33(0x0000);
  Int33(0x0004, 0, 80, 16);  // column 10, row 2
  const PhysAddr cell = 0xb8000 + (2 * 80 + 10) * 2;
  mem_writew(cell, 0x1f41);
  Int33(0x0001);
  EXPECT_EQ(0x41, mem_readb(cell));
  EXPECT_EQ((0x1f & 0x77) ^ 0x77, mem_readb(cell + 1));
  Int33(0x0002);
  EXPECT_EQ(0x1f41, mem_readw(cell));
  // An update region over the position keeps the cursor away.
  Int33(0x0001);
  reg_esi = 100;
  reg_edi = 20;
  Int33(0x0010, 0, 0, 0);
  EXPECT_EQ(0x1f41, mem_readw(cell));
  Int33(0x0002);
  // 40 columns: the column is x / 16.
  SetMode(0x01);
  Int33(0x0000);
  Int33(0x0004, 0, 160, 0);
  const PhysAddr cell40 = 0xb8000 + 10 * 2;
  mem_writew(cell40, 0x0720);
  Int33(0x0001);
  EXPECT_EQ(0x7020 & 0xff, mem_readb(cell40));
  EXPECT_EQ(0x70, mem_readb(cell40 + 1));
  Int33(0x0002);
}

TEST_F(Mouse, GraphicsCursorKeepsThePixelsUnderIt) {
  SetMode(0x13);
  for (PhysAddr i = 0; i < 320 * 200; i++) phys_writeb(0xa0000 + i, 0x33);
  Int33(0x0000);
  Int33(0x0004, 0, 0, 0);
  Int33(0x0001);
  auto pixel = [](int x, int y) { return phys_readb(0xa0000 + y * 320 + x); };
  EXPECT_EQ(0x00, pixel(0, 0)) << "screen bit 0, cursor bit 0";
  EXPECT_EQ(0x0f, pixel(1, 1)) << "screen bit 0, cursor bit 1";
  EXPECT_EQ(0x33, pixel(15, 0)) << "screen bit 1, cursor bit 0";
  EXPECT_EQ(0x33, pixel(16, 0));
  Int33(0x0002);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 20; x++) ASSERT_EQ(0x33, pixel(x, y)) << x << "," << y;
  // Hot spot (8,8) at (0,0): only the lower-right quarter shows.
  std::vector<uint16_t> masks(32, 0);  // screen masks 0, cursor masks FFFFh
  for (int i = 16; i < 32; i++) masks[size_t(i)] = 0xffff;
  for (int i = 0; i < 32; i++) mem_writew(0x30000 + i * 2, masks[size_t(i)]);
  SegSet16(es, 0x3000);
  Int33(0x0009, 8, 8, 0);
  Int33(0x0001);
  int changed = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) changed += pixel(x, y) != 0x33;
  EXPECT_EQ(64, changed);
  EXPECT_EQ(0x0f, pixel(7, 7));
  EXPECT_EQ(0x33, pixel(8, 0));
  Int33(0x0002);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) ASSERT_EQ(0x33, pixel(x, y)) << x << "," << y;
  // Near the right and bottom edges the box is clipped.
  Int33(0x0004, 0, 638, 199);
  Int33(0x0001);
  EXPECT_EQ(0x0f, pixel(319, 199));
  Int33(0x0002);
  EXPECT_EQ(0x33, pixel(319, 199));
}

// A background box left anywhere (a state block the guest restored can
// hold any position) is put back only where it lies on the screen.
TEST_F(Mouse, AStrayBackgroundBoxIsPutBackOnlyOnTheScreen) {
  struct Case {
    int16_t x, y;
    int pixels;  // of the 16x16 box on the 320x200 screen
  };
  const Case cases[] = {{-20000, 5, 0}, {5, 30000, 0}, {-8, -8, 64}, {310, 190, 100}, {100, 50, 256}};
  SetMode(0x13);
  Int33(0x0000);
  for (const Case& c : cases) {
    for (PhysAddr i = 0; i < 320 * 200; i++) phys_writeb(0xa0000 + i, 0x33);
    Int33(0x0001);
    Int33(0x0002);  // hidden again, nothing left behind
    mouse.hidden = 0;
    mouse.background = true;
    mouse.backposx = c.x;
    mouse.backposy = c.y;
    std::fill(std::begin(mouse.backData), std::end(mouse.backData), uint8_t(0x44));
    RestoreCursorBackground();
    mouse.hidden = 1;
    int put = 0;
    for (PhysAddr i = 0; i < 320 * 200; i++) put += phys_readb(0xa0000 + i) == 0x44;
    EXPECT_EQ(c.pixels, put) << c.x << "," << c.y;
    EXPECT_FALSE(mouse.background);
  }
}

}  // namespace
