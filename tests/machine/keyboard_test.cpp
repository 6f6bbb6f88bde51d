// Keyboard controller through its ports on fake time: delivery one byte at
// a time with IRQ 1, prefixes, commands, typematic repeat, A20 and 61h.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cpu/cpu.h"
#include "machine/inout.h"
#include "machine/keyboard.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "support/test_board.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Keyboard : public ::testing::Test {
protected:
  void SetUp() override {
    reg_flags &= ~FLAG_IF;  // requests stay in IRR, where the probes look
    machine = MCH_VGA;
    KEYBOARD_Init(nullptr);
    // Start from an empty latch.
    IO_ReadB(0x60);
    PIC_DeActivateIRQ(1);
  }
  // Back to power-on, so no key a test left held goes on repeating on the
  // timer tick of later tests.
  void TearDown() override {
    machine = MCH_VGA;
    KEYBOARD_Init(nullptr);
  }

  // Reads one delivered byte, checking its interrupt; -1 when none came.
  int take(Bitu irq = 1) {
    if (!(IO_ReadB(0x64) & 1)) return -1;
    EXPECT_TRUE(PicProbe_Requested(irq));
    PIC_DeActivateIRQ(irq);
    return IO_ReadB(0x60);
  }
  // Collects bytes as a guest would, reading each as soon as it arrives.
  Bytes drain(double ms = 20.0) {
    Bytes got;
    double end = time.Now() + ms;
    while (time.Now() < end) {
      time.AdvanceMs(0.1);
      int b = take();
      if (b >= 0) got.push_back(uint8_t(b));
    }
    return got;
  }
  // Presses a key and holds it, reading promptly: (ms after the press, byte).
  std::vector<std::pair<double, uint8_t>> hold(KBD_KEYS key, double ms) {
    std::vector<std::pair<double, uint8_t>> got;
    double start = time.Now();
    KEYBOARD_AddKey(key, true);
    while (time.Now() - start < ms) {
      time.AdvanceMs(0.1);
      int b = take();
      if (b >= 0) got.emplace_back(time.Now() - start, uint8_t(b));
    }
    KEYBOARD_AddKey(key, false);
    return got;
  }

  TestBoard board;
  FakeTime& time = board.time;
};

TEST_F(Keyboard, BreakCodeWaitsForTheGuestToReadTheMake) {
  KEYBOARD_AddKey(KBD_a, true);
  KEYBOARD_AddKey(KBD_a, false);
  time.AdvanceMs(0.25);
  EXPECT_EQ(0x1c, IO_ReadB(0x64));
  time.AdvanceMs(0.1);
  EXPECT_EQ(0x1d, IO_ReadB(0x64));
  EXPECT_TRUE(PicProbe_Requested(1));
  PIC_DeActivateIRQ(1);

  // Unread, the latch holds the make code however long it waits.
  time.AdvanceMs(10);
  EXPECT_FALSE(PicProbe_Requested(1));
  EXPECT_EQ(0x1e, IO_ReadB(0x60));
  EXPECT_EQ(0x1c, IO_ReadB(0x64));

  time.AdvanceMs(0.25);
  EXPECT_EQ(-1, take());
  time.AdvanceMs(0.1);
  EXPECT_EQ(0x9e, take());
  EXPECT_EQ(Bytes{}, drain());
}

TEST_F(Keyboard, MakeAndBreakSequences) {
  const struct {
    KBD_KEYS key;
    Bytes make, brk;
  } cases[] = {
      {KBD_rctrl, {0xe0, 0x1d}, {0xe0, 0x9d}},
      {KBD_ralt, {0xe0, 0x38}, {0xe0, 0xb8}},
      {KBD_kpenter, {0xe0, 0x1c}, {0xe0, 0x9c}},
      {KBD_kpdivide, {0xe0, 0x35}, {0xe0, 0xb5}},
      {KBD_del, {0xe0, 0x53}, {0xe0, 0xd3}},
      {KBD_up, {0xe0, 0x48}, {0xe0, 0xc8}},
      {KBD_kp8, {0x48}, {0xc8}},
      {KBD_kpmultiply, {0x37}, {0xb7}},
      {KBD_f11, {0x57}, {0xd7}},
      {KBD_lessgreater, {0x56}, {0xd6}},
      {KBD_prtscr, {0xe0, 0x2a, 0xe0, 0x37}, {0xe0, 0xaa, 0xe0, 0xb7}},
      {KBD_pause, {0xe1, 0x1d, 0x45}, {0xe1, 0x9d, 0xc5}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.key);
    KEYBOARD_AddKey(c.key, true);
    EXPECT_EQ(c.make, drain());
    KEYBOARD_AddKey(c.key, false);
    EXPECT_EQ(c.brk, drain());
  }
}

TEST_F(Keyboard, PrintScreenAndPauseNeverRepeat) {
  for (KBD_KEYS key : {KBD_prtscr, KBD_pause}) {
    auto got = hold(key, 1200);
    EXPECT_EQ(key == KBD_prtscr ? 4u : 3u, got.size());
    drain();
  }
}

// After F3h and its data byte, a held key repeats after the delay and then
// at the rate; the tick runs whole milliseconds, so allow one either way.
TEST_F(Keyboard, TypematicRepeat) {
  const struct {
    int typematic;  // -1 for the power-on setting
    double delay, rate;
  } cases[] = {{-1, 500, 33}, {0x00, 250, 33}, {0x7f, 1000, 500}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.typematic);
    if (c.typematic >= 0) {
      IO_WriteB(0x60, 0xf3);
      EXPECT_EQ(Bytes{0xfa}, drain(2));
      IO_WriteB(0x60, uint8_t(c.typematic));
      EXPECT_EQ(Bytes{0xfa}, drain(2));
    }
    auto got = hold(KBD_s, c.delay + 3 * c.rate + c.rate / 2);
    ASSERT_EQ(5u, got.size());
    for (auto const& [when, byte] : got) EXPECT_EQ(0x1f, byte);
    EXPECT_NEAR(c.delay, got[1].first - got[0].first, 1.5);
    for (size_t i = 2; i < got.size(); i++) EXPECT_NEAR(c.rate, got[i].first - got[i - 1].first, 1.5);
    EXPECT_EQ(Bytes{0x9f}, drain());
    // The release stopped the repeat.
    EXPECT_EQ(Bytes{}, drain(c.delay + 10));
  }
}

TEST_F(Keyboard, LastKeyPressedRepeatsAndAnotherReleaseLeavesIt) {
  KEYBOARD_AddKey(KBD_a, true);
  KEYBOARD_AddKey(KBD_b, true);
  KEYBOARD_AddKey(KBD_a, false);
  EXPECT_EQ(Bytes({0x1e, 0x30, 0x9e}), drain(5));
  time.AdvanceMs(490);
  EXPECT_EQ(Bytes{0x30}, drain(10));
  KEYBOARD_AddKey(KBD_b, false);
  EXPECT_EQ(Bytes{0xb0}, drain(2));
  EXPECT_EQ(Bytes{}, drain(600));
}

TEST_F(Keyboard, LedCommandAcknowledgements) {
  // Reading the first FAh before the LED byte: two acknowledgements.
  IO_WriteB(0x60, 0xed);
  EXPECT_EQ(Bytes{0xfa}, drain(2));
  IO_WriteB(0x60, 0x07);
  EXPECT_EQ(Bytes{0xfa}, drain(2));

  // The LED byte written at once throws the first FAh away with the ring.
  IO_WriteB(0x60, 0xed);
  time.AdvanceMs(0.1);
  IO_WriteB(0x60, 0x07);
  EXPECT_EQ(Bytes{0xfa}, drain(5));

  // Delivered but unread, the first FAh stays in the latch.
  IO_WriteB(0x60, 0xed);
  time.AdvanceMs(1);
  IO_WriteB(0x60, 0x07);
  EXPECT_EQ(Bytes({0xfa, 0xfa}), drain(5));

  IO_WriteB(0x60, 0xee);
  EXPECT_EQ(Bytes{0xee}, drain(2));
}

TEST_F(Keyboard, CommandByteDiscardsQueuedKeys) {
  for (KBD_KEYS key : {KBD_q, KBD_w, KBD_e}) KEYBOARD_AddKey(key, true);
  time.AdvanceMs(0.5);
  EXPECT_EQ(0x10, take());
  IO_WriteB(0x60, 0xf4);  // enable: acknowledged, W and E are gone
  EXPECT_EQ(Bytes{0xfa}, drain());
}

TEST_F(Keyboard, OutputPortDrivesA20) {
  IO_WriteB(0x64, 0xd1);
  IO_WriteB(0x60, 0x03);
  EXPECT_TRUE(MEM_A20_Enabled());
  IO_WriteB(0x64, 0xd0);
  EXPECT_EQ(0x1d, IO_ReadB(0x64));
  EXPECT_EQ(0x02, take());

  IO_WriteB(0x64, 0xd1);
  IO_WriteB(0x60, 0x01);
  EXPECT_FALSE(MEM_A20_Enabled());
  IO_WriteB(0x64, 0xd0);
  EXPECT_EQ(0x00, take());
  EXPECT_EQ(Bytes{}, drain());  // neither write was acknowledged
}

TEST_F(Keyboard, FullRingKeepsTheFirst32BytesInOrder) {
  // Keys 1 to 33 at one moment: the 33rd make code (V) is lost.
  for (int key = KBD_1; key <= KBD_1 + 32; key++) KEYBOARD_AddKey(KBD_KEYS(key), true);
  const Bytes want = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x10,
                      0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1e, 0x1f,
                      0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2c, 0x2d, 0x2e};
  EXPECT_EQ(want, drain(40));
}

TEST_F(Keyboard, PrefixedKeyInTheLastSlotKeepsOnlyItsPrefix) {
  for (int i = 0; i < 31; i++) KEYBOARD_AddKey(KBD_a, true);
  KEYBOARD_AddKey(KBD_rctrl, true);
  Bytes got = drain(40);
  ASSERT_EQ(32u, got.size());
  EXPECT_EQ(0x1e, got[30]);
  EXPECT_EQ(0xe0, got[31]);
}

TEST_F(Keyboard, PcjrDeliversOnIrq6) {
  machine = MCH_PCJR;
  KEYBOARD_AddKey(KBD_enter, true);
  time.AdvanceMs(0.5);
  EXPECT_FALSE(PicProbe_Requested(1));
  EXPECT_EQ(0x1c, take(6));
}

TEST_F(Keyboard, Port61Bit4TogglesOnEveryRead) {
  uint8_t first = IO_ReadB(0x61) & 0x10;
  for (int i = 1; i < 6; i++) EXPECT_EQ(i % 2 ? first ^ 0x10 : first, IO_ReadB(0x61) & 0x10) << i;
  IO_WriteB(0x61, 0x03);
  EXPECT_EQ(0x03, IO_ReadB(0x61) & 0x03);
}

TEST_F(Keyboard, KeyCodeOutsideTheTableEndsTheEmulation) {
  for (int code : {0, int(KBD_LAST)}) {
    EXPECT_THROW(KEYBOARD_AddKey(KBD_KEYS(code), true), EmulationEnded) << code;
  }
}

}  // namespace
