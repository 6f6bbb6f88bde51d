// The keyboard BIOS as handler fixtures: scan-code sequences through the
// IRQ 1 routine against the data-area bytes and buffer words, and INT 16h
// with its skip and translate rules.
#include <gtest/gtest.h>

#include <vector>

#include "bios/bios_keyboard.h"
#include "cpu/cpu.h"
#include "machine/mem.h"
#include "support/bios_machine.h"

namespace {

using Words = std::vector<uint16_t>;

// Feeds scan codes to the IRQ 1 routine and follows the key words through the ring buffer in the
// BIOS data area, either by walking the buffer directly or by taking words out with INT 16h.
// Shift, lock and prefix state stays in data-area bytes from one code to the next, so a case has
// to start with Clear. Clear leaves the LED byte at 497h and the buffer bounds at 480h and 482h
// alone; tests that depend on those set them themselves.
class KeyboardBios : public ::testing::Test {
protected:
  void Scan(std::vector<uint8_t> codes) {
    for (uint8_t code : codes) {
      reg_al = code;
      // The handler picks its way out by moving IP, so IP goes back to a known value before each
      // code.
      reg_ip = 0x100;
      IRQ1_Handler();
    }
  }
  // The words between head and tail.
  Words Buffer() const {
    Words out;
    uint16_t head = mem_readw(0x41a);
    const uint16_t tail = mem_readw(0x41c);
    // Equal pointers mean an empty buffer. The limit of 32 words ends the walk if head never meets
    // tail.
    while (head != tail && out.size() < 32) {
      out.push_back(real_readw(0x40, head));
      head = uint16_t(head + 2);
      // Pointers are offsets in segment 40h; at the end bound the head goes back to the start
      // bound, as from 3Eh to 1Eh.
      if (head >= mem_readw(0x482)) head = mem_readw(0x480);
    }
    return out;
  }
  void Clear() {
    mem_writew(0x41a, 0x1e);
    mem_writew(0x41c, 0x1e);
    for (LinearAddr a : {0x417u, 0x418u, 0x419u}) mem_writeb(a, 0);
    mem_writeb(0x496, 0x10);
  }
  uint16_t Int16(uint8_t ah, uint16_t* flags = nullptr) {
    reg_ax = uint16_t(ah << 8);
    reg_ip = 0x100;
    // Enters with ZF and IF clear, so either one set in the result comes from the call.
    const uint16_t f = m.CallInt(0x16, 0x0002);
    if (flags) *flags = f;
    return reg_ax;
  }
  BiosMachine m;
};

TEST_F(KeyboardBios, ScanCodeSequencesGiveKeyWords) {
  // A word has the scan code in its high byte and the character in its low byte: 1E61h is key 1Eh,
  // "a". Digits typed with Alt held give one word when Alt goes up: 6 and 5 make 65 = 41h with
  // scan code 0, while 256 wraps to 0 and stores nothing.
  struct Case {
    const char* what;
    std::vector<uint8_t> codes;
    Words words;
  } const cases[] = {
      {"a", {0x1e, 0x9e}, {0x1e61}},
      {"Shift+A", {0x2a, 0x1e, 0x9e, 0xaa}, {0x1e41}},
      {"Caps Lock, then Shift+A", {0x3a, 0x2a, 0x1e, 0x9e, 0xaa}, {0x1e61}},
      {"Caps Lock, then a", {0x3a, 0x1e}, {0x1e41}},
      {"Caps Lock stays on after its break", {0x3a, 0xba, 0x1e}, {0x1e41}},
      {"a repeated make does not toggle", {0x3a, 0x3a, 0x1e}, {0x1e41}},
      {"Caps Lock off again", {0x3a, 0xba, 0x3a, 0xba, 0x1e}, {0x1e61}},
      {"Ctrl+A", {0x1d, 0x1e, 0x9e, 0x9d}, {0x1e01}},
      {"Alt+A", {0x38, 0x1e, 0x9e, 0xb8}, {0x1e00}},
      {"Alt+6,5", {0x38, 0x4d, 0xcd, 0x4c, 0xcc, 0xb8}, {0x0041}},
      {"Alt+2,5,6 wraps to 0", {0x38, 0x50, 0xd0, 0x4c, 0xcc, 0x4d, 0xcd, 0xb8}, {}},
      {"grey Enter", {0xe0, 0x1c, 0xe0, 0x9c}, {0xe00d}},
      {"grey slash", {0xe0, 0x35}, {0xe02f}},
      {"Alt+grey Enter", {0x38, 0xe0, 0x1c}, {0xa600}},
      {"grey Up", {0xe0, 0x48}, {0x48e0}},
      {"keypad 8", {0x48}, {0x4800}},
      {"Num Lock keypad 8", {0x45, 0x48}, {0x4838}},
      {"Num Lock and Shift cancel", {0x45, 0x2a, 0x48}, {0x4800}},
      {"Alt+grey Home", {0x38, 0xe0, 0x47}, {0x9700}},
      {"Ctrl+grey Left", {0x1d, 0xe0, 0x4b}, {0x73e0}},
      {"E0 lasts one code", {0xe0, 0x2a, 0x1c}, {0x1c0d}},
      {"Alt+Esc", {0x38, 0x01}, {0x01f0}},
      {"F11", {0x57}, {0x8500}},
      {"codes from 59h give nothing", {0x59, 0x7f, 0x9e}, {}},
  };
  for (const Case& c : cases) {
    Clear();
    Scan(c.codes);
    EXPECT_EQ(c.words, Buffer()) << c.what;
  }
}

TEST_F(KeyboardBios, ShiftAndLockBytes) {
  // The columns are the bytes at 417h, 418h, 496h and 497h. For Caps Lock, 40h in the first is the
  // toggle and 40h in the second the key held down, so its break clears just the second. The lock
  // lights are the low bits of the last: 14h is 10h with 04h for Caps Lock.
  struct Case {
    const char* what;
    std::vector<uint8_t> codes;
    uint8_t flags1, flags2, flags3, leds;
  } const cases[] = {
      {"left Shift down", {0x2a}, 0x02, 0x00, 0x10, 0x10},
      {"right Ctrl down", {0xe0, 0x1d}, 0x04, 0x00, 0x14, 0x10},
      {"right Ctrl up, left still down", {0x1d, 0xe0, 0x1d, 0xe0, 0x9d}, 0x04, 0x01, 0x10, 0x10},
      {"right Alt down", {0xe0, 0x38}, 0x08, 0x00, 0x18, 0x10},
      {"Caps Lock make", {0x3a}, 0x40, 0x40, 0x10, 0x14},
      {"Caps held over other keys", {0x3a, 0x1e}, 0x40, 0x40, 0x10, 0x14},
      {"Caps Lock break", {0x3a, 0xba}, 0x40, 0x00, 0x10, 0x14},
      {"Caps Lock tapped twice", {0x3a, 0xba, 0x3a, 0xba}, 0x00, 0x00, 0x10, 0x10},
      {"Num Lock make", {0x45}, 0x20, 0x20, 0x10, 0x12},
      {"Num Lock break", {0x45, 0xc5}, 0x20, 0x00, 0x10, 0x12},
      {"Num Lock tapped twice", {0x45, 0xc5, 0x45, 0xc5}, 0x00, 0x00, 0x10, 0x10},
      {"Scroll Lock toggles at its break", {0x46, 0xc6}, 0x10, 0x00, 0x10, 0x11},
      {"Scroll Lock key down", {0x46}, 0x00, 0x10, 0x10, 0x10},
      {"Insert toggles", {0xe0, 0x52, 0xe0, 0xd2}, 0x80, 0x00, 0x10, 0x10},
      {"acknowledge", {0xfa}, 0x00, 0x00, 0x10, 0x10},
      {"E1 then Ctrl: no Ctrl", {0xe1, 0x1d}, 0x00, 0x00, 0x11, 0x10},
  };
  for (const Case& c : cases) {
    Clear();
    // Clear does not reset this byte, and lights from the case before would show up in the
    // comparison.
    mem_writeb(0x497, 0x10);
    Scan(c.codes);
    EXPECT_EQ(c.flags1, mem_readb(0x417)) << c.what;
    EXPECT_EQ(c.flags2, mem_readb(0x418)) << c.what;
    EXPECT_EQ(c.flags3, mem_readb(0x496)) << c.what;
    EXPECT_EQ(c.leds, mem_readb(0x497)) << c.what;
  }
}

TEST_F(KeyboardBios, PrintScreenLeavesThroughTheInt05Exit) {
  Clear();
  Scan({0xe0});
  reg_al = 0x37;
  reg_ip = 0x100;
  IRQ1_Handler();
  // IP has moved 7 bytes on from 100h, to the exit that raises INT 05h, and no word is stored.
  EXPECT_EQ(0x107, reg_ip);
  EXPECT_TRUE(Buffer().empty());
  // The same code without the prefix is an ordinary key, so the E0h before must have been used up.
  Scan({0x37});  // keypad *
  EXPECT_EQ(Words{0x372a}, Buffer());
}

TEST_F(KeyboardBios, TheBufferHoldsFifteenKeys) {
  Clear();
  // The buffer from 1Eh to 3Eh has 16 slots, but one stays free, because a full ring with head
  // equal to tail would look empty.
  for (int i = 0; i < 15; i++) EXPECT_TRUE(BIOS_AddKeyToBuffer(uint16_t(0x1e61 + i))) << i;
  EXPECT_FALSE(BIOS_AddKeyToBuffer(0x1234)) << "the 16th key";
  // AH=05h stores the word in CX and reports in AL: 0 for stored, 1 for full.
  reg_cx = 0x2000;
  reg_ah = 0x05;
  m.CallInt(0x16);
  EXPECT_EQ(1, reg_al) << "AH=05h into a full buffer";
  Clear();
  reg_cx = 0x2064;
  reg_ah = 0x05;
  m.CallInt(0x16);
  EXPECT_EQ(0, reg_al);
  EXPECT_EQ(Words{0x2064}, Buffer());
  // While paused, keys are dropped yet reported stored.
  Clear();
  mem_writeb(0x418, 0x08);
  EXPECT_TRUE(BIOS_AddKeyToBuffer(0x1e61));
  EXPECT_TRUE(Buffer().empty());
}

TEST_F(KeyboardBios, Int16SkipsAndTranslates) {
  // A low byte of F0h marks an extended key, which AH=10h returns with 00h there and AH=00h skips.
  // With scan code 0, as in 00F0h, it is a real character and both return it unchanged.
  struct Case {
    const char* what;
    uint16_t word;
    uint16_t normal;   // AH=00h (0 = skipped)
    uint16_t extended; // AH=10h
  } const cases[] = {
      {"plain key", 0x1e61, 0x1e61, 0x1e61},
      {"grey Enter", 0xe00d, 0x1c0d, 0xe00d},
      {"grey Ctrl+Enter", 0xe00a, 0x1c0a, 0xe00a},
      {"grey slash", 0xe02f, 0x352f, 0xe02f},
      {"grey Up", 0x48e0, 0x4800, 0x48e0},
      {"Alt+Esc", 0x01f0, 0, 0x0100},
      {"F11", 0x8500, 0, 0x8500},
      {"Alt+Backspace", 0x0ef0, 0, 0x0e00},
      {"ASCII F0h", 0x00f0, 0x00f0, 0x00f0},
  };
  for (const Case& c : cases) {
    Clear();
    BIOS_AddKeyToBuffer(c.word);
    // Gives the calls that skip a word something to find; otherwise they would meet an empty
    // buffer.
    BIOS_AddKeyToBuffer(0x3920);  // a space behind it
    uint16_t flags = 0;
    // Function 01h looks without taking, so the read after it has to return the same word.
    EXPECT_EQ(c.normal ? c.normal : 0x3920, Int16(0x01, &flags)) << c.what;
    EXPECT_FALSE(flags & FLAG_ZF) << c.what;
    EXPECT_EQ(c.normal ? c.normal : 0x3920, Int16(0x00)) << c.what;
    Clear();
    BIOS_AddKeyToBuffer(c.word);
    EXPECT_EQ(c.extended, Int16(0x11)) << c.what;
    EXPECT_EQ(c.extended, Int16(0x10)) << c.what;
  }
}

TEST_F(KeyboardBios, Int16WaitsOnAnEmptyBuffer) {
  Clear();
  real_writew(0x40, 0x1e, 0x3b00);  // a stale word at the head
  uint16_t flags = 0;
  // AX still receives the word at the head; ZF is what tells the caller that no key is there.
  EXPECT_EQ(0x3b00, Int16(0x01, &flags));
  EXPECT_TRUE(flags & FLAG_ZF);
  EXPECT_TRUE(flags & FLAG_IF) << "interrupts on after the IRET";
  reg_ax = 0;
  reg_ip = 0x100;
  m.CallInt(0x16);
  // IP is one past the 100h set before the call. The read does not return a key yet but is tried
  // again.
  EXPECT_EQ(0x101, reg_ip) << "into the NOPs, to come back";
  // Only skipped words: removed, then the wait.
  BIOS_AddKeyToBuffer(0x8500);
  // Both words are ones AH=00h skips, so it takes them out, finds the buffer empty and waits; head
  // equal to tail shows that neither was left behind.
  BIOS_AddKeyToBuffer(0x01f0);
  reg_ax = 0;
  reg_ip = 0x100;
  m.CallInt(0x16);
  EXPECT_EQ(0x101, reg_ip);
  EXPECT_EQ(mem_readw(0x41a), mem_readw(0x41c));
}

TEST_F(KeyboardBios, CorruptBufferPointersEndTheWalk) {
  // Head odd and bounds inverted: a walk that removes skipped words never
  // meets the tail.
  mem_writew(0x480, 0x40);
  mem_writew(0x482, 0x20);
  mem_writew(0x41a, 0x21);
  mem_writew(0x41c, 0x30);
  for (uint16_t off = 0; off < 0x100; off += 2) real_writew(0x40, off, 0x8500);
  for (uint16_t off = 1; off < 0x100; off += 2) real_writew(0x40, off, 0x8585);
  uint16_t flags = 0;
  Int16(0x01, &flags);
  EXPECT_TRUE(flags & FLAG_ZF);
  reg_ax = 0;
  reg_ip = 0x100;
  m.CallInt(0x16);
  EXPECT_EQ(0x101, reg_ip);
  // Clear does not write the bounds, so the usual 1Eh and 3Eh are put back by hand.
  mem_writew(0x480, 0x1e);
  mem_writew(0x482, 0x3e);
}

TEST_F(KeyboardBios, ShiftStatusFunctions) {
  Clear();
  // Left Shift 02h, left Ctrl 04h and right Alt 08h add up to 0Eh at 417h.
  Scan({0x2a, 0x1d, 0xe0, 0x38});
  Int16(0x02);
  EXPECT_EQ(0x0e, reg_al);
  mem_writeb(0x418, 0x04 | 0x01 | 0x40);  // SysReq, left Ctrl, Caps down
  Int16(0x12);
  EXPECT_EQ(0x0e, reg_al);
  // AH is put together from two bytes: SysReq moves from bit 04h of 418h to 80h, left Ctrl and
  // Caps keep their places, and 08h is the right Alt held since the scan above, which is kept at
  // 496h. Together they make C9h.
  EXPECT_EQ(0x80 | 0x01 | 0x40 | 0x08, reg_ah);
}

}  // namespace
