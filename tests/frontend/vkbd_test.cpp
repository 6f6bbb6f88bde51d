// On-screen keyboard with scripted joypad frames: latching modifiers,
// cursor repeat and wrap, buttons held when it comes up, and the composed
// picture against a committed golden image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <libretro.h>

#include "support/golden_picture.h"

#include "cpu/cpu.h"
#include "frontend/libretro.h"
#include "frontend/libretro_mapper.h"
#include "frontend/vkbd.h"
#include "machine/inout.h"
#include "machine/keyboard.h"
#include "runtime/vorlen.h"
#include "support/host_callbacks.h"
#include "support/test_board.h"

namespace {

using Bytes = std::vector<uint8_t>;

unsigned pad_state = 0;  // bit per joypad id, port 0
int16_t fake_input(unsigned port, unsigned device, unsigned, unsigned id) {
  return port == 0 && device == RETRO_DEVICE_JOYPAD && ((pad_state >> id) & 1);
}

struct Presented {
  const uint32_t* data = nullptr;
  unsigned width = 0, height = 0;
  size_t pitch = 0;
  int calls = 0;
} presented;
void fake_video(const void* data, unsigned width, unsigned height, size_t pitch) {
  presented = {static_cast<const uint32_t*>(data), width, height, pitch, presented.calls + 1};
}

constexpr unsigned UP = RETRO_DEVICE_ID_JOYPAD_UP, DOWN = RETRO_DEVICE_ID_JOYPAD_DOWN;
constexpr unsigned LEFT = RETRO_DEVICE_ID_JOYPAD_LEFT, RIGHT = RETRO_DEVICE_ID_JOYPAD_RIGHT;

class Vkbd : public ::testing::Test {
protected:
  void SetUp() override {
    reg_flags &= ~FLAG_IF;
    host_cb.input_state = fake_input;
    host_cb.video_refresh = fake_video;
    vkbd_enabled = true;
    pad_state = 0;
    machine = MCH_VGA;
    KEYBOARD_Init(nullptr);
  }
  void TearDown() override {
    VKBD_Disable();
    KEYBOARD_ClrBuffer();
  }
  // One host frame with these buttons held.
  void frame(std::initializer_list<unsigned> held = {}) {
    pad_state = 0;
    for (unsigned id : held) pad_state |= 1u << id;
    VKBD_Input();
  }
  void show() {
    if (!VKBD_Visible()) {
      frame({RETRO_DEVICE_ID_JOYPAD_SELECT});
      frame();
    }
  }
  void press_a() {
    frame({RETRO_DEVICE_ID_JOYPAD_A});
    frame();
  }
  void step(unsigned dir, int frames = 1) {
    for (int i = 0; i < frames; i++) frame({dir});
    frame();
  }
  Bytes drain() {
    Bytes got;
    for (int i = 0; i < 100; i++) {
      board.time.AdvanceMs(0.1);
      if (IO_ReadB(0x64) & 1) got.push_back(IO_ReadB(0x60));
    }
    return got;
  }
  // Where the cursor is, found by typing the key under it: (row, column).
  std::pair<int, int> locate() {
    press_a();
    Bytes got = drain();
    uint8_t make = 0;
    for (uint8_t b : got)
      if (b != 0xe0 && b != 0xe1) {
        make = b;
        break;
      }
    if (make == 0x1d || make == 0x2a || make == 0x36 || make == 0x38) {
      press_a();  // a modifier: take it back up
      drain();
    }
    for (int r = 0; r < 6; r++)
      for (int c = 0; c < 15 && rows[r][c]; c++)
        if (rows[r][c] == make) return {r, c};
    ADD_FAILURE() << "no key with make code " << int(make);
    return {0, 0};
  }
  void go_to(int row, int col) {
    auto [r, c] = locate();
    for (; r != row; r = (r + 1) % 6) step(DOWN);
    std::tie(r, c) = locate();
    for (; c < col; c++) step(RIGHT);
    for (; c > col; c--) step(LEFT);
  }
  // The last make byte of every key, by row.
  static constexpr uint8_t rows[6][16] = {
      {0x01, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58, 0x52, 0x53},
      {0x29, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e},
      {0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x2b},
      {0x3a, 0x1e, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x1c},
      {0x2a, 0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x48, 0x49, 0x51},
      {0x1d, 0x38, 0x39, 0x47, 0x4f, 0x4b, 0x50, 0x4d, 0x45},
  };

  testsupport::HostCallbacks callbacks;
  TestBoard board;
};

TEST_F(Vkbd, ShiftLatchesUntilTheLetterIsReleased) {
  show();
  go_to(4, 0);  // Shift
  press_a();
  EXPECT_EQ(Bytes{0x2a}, drain());
  step(UP);  // Caps
  step(RIGHT);
  frame({RETRO_DEVICE_ID_JOYPAD_A});
  EXPECT_EQ(Bytes{0x1e}, drain());
  frame();  // releasing the button releases the letter, then Shift
  EXPECT_EQ(Bytes({0x9e, 0xaa}), drain());

  // Pressing Shift twice takes it back up without another key.
  go_to(4, 0);
  press_a();
  press_a();
  EXPECT_EQ(Bytes({0x2a, 0xaa}), drain());
}

TEST_F(Vkbd, HeldDirectionRepeatsAfter15FramesThenEvery4) {
  show();
  go_to(2, 1);  // Q
  const struct {
    unsigned dir;
    int frames;
    uint8_t make;
  } cases[] = {
      {RIGHT, 1, 0x11},   // W
      {RIGHT, 15, 0x12},  // E: the second step would come on frame 16
      {RIGHT, 16, 0x14},  // T
      {RIGHT, 19, 0x16},  // U
      {RIGHT, 20, 0x19},  // P: 1 + 15, then every 4
      {RIGHT, 1, 0x1a},   // [
      {RIGHT, 1, 0x1b},   // ]
      {RIGHT, 1, 0x2b},   // backslash, the last key
      {RIGHT, 1, 0x0f},   // wraps to Tab
      {LEFT, 1, 0x2b},
      {UP, 1, 0x0e},      // from backslash up: Bksp
      {DOWN, 1, 0x2b},    // and down from Bksp: backslash again
  };
  for (auto const& c : cases) {
    step(c.dir, c.frames);
    press_a();
    EXPECT_EQ(Bytes({c.make, uint8_t(c.make | 0x80)}), drain()) << c.frames;
  }
}

TEST_F(Vkbd, ButtonsHeldWhenItComesUpDoNothing) {
  frame({RETRO_DEVICE_ID_JOYPAD_A});
  frame({RETRO_DEVICE_ID_JOYPAD_A, RETRO_DEVICE_ID_JOYPAD_SELECT});
  EXPECT_TRUE(VKBD_Visible());
  frame({RETRO_DEVICE_ID_JOYPAD_A});
  frame();
  EXPECT_EQ(Bytes{}, drain());
  // Select again hides it; with the option off it never shows.
  frame({RETRO_DEVICE_ID_JOYPAD_SELECT});
  EXPECT_FALSE(VKBD_Visible());
  frame();
  vkbd_enabled = false;
  frame({RETRO_DEVICE_ID_JOYPAD_SELECT});
  EXPECT_FALSE(VKBD_Visible());
}

TEST_F(Vkbd, FrameSizesAndPassThrough) {
  static uint32_t source[640 * 480];
  presented = {};
  VKBD_Present(source, false, 320, 200, 320 * 4);
  EXPECT_EQ(nullptr, presented.data);  // hidden: a repeat stays a repeat
  EXPECT_EQ(320u, presented.width);
  show();
  const struct {
    unsigned w, h, out_w, out_h;
  } cases[] = {{320, 200, 640, 400}, {640, 480, 640, 480}, {320, 400, 320, 400}, {160, 40, 320, 80}};
  for (auto const& c : cases) {
    VKBD_Present(source, false, c.w, c.h, c.w * 4);
    ASSERT_NE(nullptr, presented.data);
    EXPECT_NE(static_cast<const uint32_t*>(source), presented.data);
    EXPECT_EQ(c.out_w, presented.width);
    EXPECT_EQ(c.out_h, presented.height);
    EXPECT_EQ(size_t(c.out_w) * 4, presented.pitch);
  }
  // 80 lines after doubling: too low for the keyboard, drawn unchanged.
  for (unsigned i = 0; i < 320 * 80; i++) EXPECT_EQ(0u, presented.data[i]);
}

// A 320x200 picture, doubled, with the keyboard at the bottom: the cursor
// on "A" and Shift held. VORLEN_WRITE_GOLDEN=1 rewrites the image.
TEST_F(Vkbd, ComposedFrameMatchesGolden) {
  static uint32_t source[320 * 200];
  for (unsigned y = 0; y < 200; y++)
    for (unsigned x = 0; x < 320; x++) source[y * 320 + x] = (x * 255 / 319) << 16 | (y * 255 / 199) << 8 | 0x80;
  show();
  go_to(4, 0);
  press_a();  // Shift held
  step(UP);
  step(RIGHT);  // the cursor on A
  VKBD_Present(source, true, 320, 200, 320 * 4);
  ASSERT_EQ(640u, presented.width);
  ASSERT_EQ(400u, presented.height);

  std::vector<uint8_t> rgb(640 * 400 * 3);
  for (size_t i = 0; i < 640 * 400; i++) {
    rgb[i * 3] = uint8_t(presented.data[i] >> 16);
    rgb[i * 3 + 1] = uint8_t(presented.data[i] >> 8);
    rgb[i * 3 + 2] = uint8_t(presented.data[i]);
  }
  testsupport::ExpectMatchesGolden(rgb, 640, 400, "vkbd_640x400.png");
  drain();
}

}  // namespace
