// Game port: the dead-zone transform of stick 0 and the getters.
#include <gtest/gtest.h>

#include "machine/inout.h"
#include "machine/joystick.h"
#include "machine/pic.h"
#include "runtime/setup.h"
#include "support/fake_time.h"

namespace {

// Drives the emulated game port from both ends: stick moves, buttons and enables go in through the
// JOYSTICK_ calls, and the results come back through the getters or as bits of port 201h. A
// JoystickConfig holds the settings a test varies, and GamePort turns them into a section and
// starts the module with it. The module is reached through free functions, so its state is shared
// between tests, and the GamePort destructor undoes enables and buttons. Tests that need time
// declare a FakeTime before the port, so the clock outlives it.
struct JoystickConfig {
  bool timed = true;
  int deadzone = 10;
  bool circular = false;
  bool swap34 = false;
  const char* type = "auto";
};

// A "joystick" section holding the game port module.
class GamePort {
public:
  // The properties are added before JOYSTICK_Init gets the section, so the values of cfg are in
  // place when the module starts.
  explicit GamePort(JoystickConfig const& cfg) : section("joystick") {
    section.Add_string("joysticktype", Property::Changeable::Idle, cfg.type);
    section.Add_bool("timed", Property::Changeable::Idle, cfg.timed);
    section.Add_bool("autofire", Property::Changeable::Idle, false);
    section.Add_bool("swap34", Property::Changeable::Idle, cfg.swap34);
    section.Add_bool("buttonwrap", Property::Changeable::Idle, false);
    section.Add_bool("circularinput", Property::Changeable::Idle, cfg.circular);
    section.Add_int("deadzone", Property::Changeable::Idle, cfg.deadzone);
    JOYSTICK_Init(&section);
  }
  // Enables and buttons were set through free functions and do not end with this object. Both
  // sticks and both buttons of each are cleared here, or a pressed button would show up in the
  // next test.
  ~GamePort() {
    JOYSTICK_Destroy(&section);
    for (Bitu i = 0; i < 2; i++) {
      JOYSTICK_Enable(i, false);
      JOYSTICK_Button(i, 0, false);
      JOYSTICK_Button(i, 1, false);
    }
  }

private:
  // As a member it is built before the constructor body and destroyed after the destructor body,
  // so the pointer handed to JOYSTICK_Init and JOYSTICK_Destroy is valid in both calls.
  Section_prop section;
};

struct TransformCase {
  const char* what;
  bool circular;
  int deadzone;
  float x, y;
  float want_x, want_y;
};

TEST(GamePortTransform, Table) {
  // The square case scales what lies beyond the dead zone back to the full range: (0.55 - 0.10) /
  // (1 - 0.10) = 0.5. At 100 the stick turns digital: 0.6 gives full deflection, while 0.5 and 0.4
  // give 0.
  const TransformCase cases[] = {
      {"square inside the dead zone", false, 10, 0.1f, -0.1f, 0.0f, 0.0f},
      {"square rescales past it", false, 10, 0.55f, -0.55f, 0.5f, -0.5f},
      {"square full deflection", false, 10, -1.0f, 1.0f, -1.0f, 1.0f},
      {"circle stretched onto the square", true, 0, 0.7071f, 0.7071f, 1.0f, 1.0f},
      {"circle inside the dead zone", true, 10, 0.05f, 0.0f, 0.0f, 0.0f},
      {"circle centre", true, 10, 0.0f, 0.0f, 0.0f, 0.0f},
      {"digital at 100", false, 100, 0.6f, 0.4f, 1.0f, 0.0f},
      {"digital at 100, negative", true, 100, -0.6f, -0.5f, -1.0f, 0.0f},
      // Past 100 % the circular scale would turn negative and mirror the stick.
      {"dead zone above 100 acts as 100", true, 120, 1.0f, 1.0f, 1.0f, 1.0f},
      {"negative dead zone acts as 0", false, -20, 0.5f, -0.05f, 0.5f, -0.05f},
  };
  for (TransformCase const& c : cases) {
    SCOPED_TRACE(c.what);
    GamePort port({.deadzone = c.deadzone, .circular = c.circular});
    // Both axes are set before either is read, because the circular transform works on the pair:
    // 0.7071 on both axes lies on the unit circle and is stretched to the corner 1, 1.
    JOYSTICK_Move_X(0, c.x);
    JOYSTICK_Move_Y(0, c.y);
    EXPECT_NEAR(c.want_x, JOYSTICK_GetMove_X(0), 1e-3);
    EXPECT_NEAR(c.want_y, JOYSTICK_GetMove_Y(0), 1e-3);
  }
}

TEST(GamePortTransform, RecomputedOnlyAfterAMove) {
  GamePort port({.deadzone = 10});
  JOYSTICK_Move_X(0, 0.55f);
  EXPECT_NEAR(0.5f, JOYSTICK_GetMove_X(0), 1e-4);
  // The getter has already computed 0.5 for the first position; this move must make it compute
  // again instead of returning that result.
  JOYSTICK_Move_X(0, 1.0f);
  EXPECT_NEAR(1.0f, JOYSTICK_GetMove_X(0), 1e-4);
}

TEST(GamePortState, StickOneRawAndOutOfRangeIndices) {
  GamePort port({.deadzone = 50});
  JOYSTICK_Move_X(1, 0.25f);
  JOYSTICK_Move_Y(1, -0.25f);
  EXPECT_FLOAT_EQ(0.25f, JOYSTICK_GetMove_X(1));  // no dead zone on stick 1
  EXPECT_FLOAT_EQ(-0.25f, JOYSTICK_GetMove_Y(1));

  // Index 2 is one past the last stick and the last button. The setters must drop it, and the
  // getters answer false or 0 for it.
  JOYSTICK_Enable(2, true);
  JOYSTICK_Button(0, 2, true);
  JOYSTICK_Move_X(2, 1.0f);
  EXPECT_FALSE(JOYSTICK_IsEnabled(2));
  EXPECT_FALSE(JOYSTICK_GetButton(0, 2));
  EXPECT_EQ(0.0f, JOYSTICK_GetMove_X(2));

  JOYSTICK_Button(1, 1, true);
  EXPECT_TRUE(JOYSTICK_GetButton(1, 1));
}

TEST(GamePortState, JoystickTypeNames) {
  const struct {
    const char* text;
    JoystickType type;
  } cases[] = {{"none", JOY_NONE}, {"FALSE", JOY_NONE}, {"auto", JOY_AUTO}, {"bogus", JOY_AUTO},
               {"2axis", JOY_2AXIS}, {"4AXIS", JOY_4AXIS}, {"4axis_2", JOY_4AXIS_2},
               {"fcs", JOY_FCS}, {"ch", JOY_CH}};
  // Names match in either case, and an unknown one such as "bogus" falls back to auto. Starting
  // the module sets the global joytype, so it is read while the port is alive.
  for (auto const& c : cases) {
    GamePort port({.type = c.text});
    EXPECT_EQ(c.type, joytype) << c.text;
  }
}

// How long bit `bit` of 201h stays 1 after a write, in ms of emulated time.
double oneshot(FakeTime& time, int bit) {
  IO_WriteB(0x201, 0);
  double start = time.Now();
  while (IO_ReadB(0x201) & (1 << bit)) {
    // A bit that stays 1 would loop forever; after 5 ms the result is -1, which no expected time
    // comes near.
    if (time.Now() - start > 5) return -1;
    // Steps of 1 microsecond keep the measured time within the 0.002 ms the callers allow.
    time.AdvanceMs(0.001);
  }
  return time.Now() - start;
}

TEST(GamePortTimed, OneShotFollowsThePosition) {
  FakeTime time;
  GamePort port({.timed = true, .deadzone = 0});
  JOYSTICK_Enable(0, true);
  const struct {
    float pos;
    double ms;
  } cases[] = {{-1.0f, 0.0242}, {0.0f, 0.6842}, {1.0f, 1.3442}};
  // The time grows linearly with the position, 0.0242 + 0.66 * (pos + 1) ms, so the centre gives
  // 0.6842. Y gets the opposite position, so reading the wrong axis on bit 0 would show at both
  // ends.
  for (auto const& c : cases) {
    JOYSTICK_Move_X(0, c.pos);
    JOYSTICK_Move_Y(0, -c.pos);
    EXPECT_NEAR(c.ms, oneshot(time, 0), 0.002) << c.pos;
  }
  JOYSTICK_Move_Y(0, 1.0f);
  EXPECT_NEAR(1.3442, oneshot(time, 1), 0.002);
}

TEST(GamePortTimed, DeadZoneAppliesBeforeTheOneShot) {
  FakeTime time;
  GamePort port({.timed = true, .deadzone = 10});
  JOYSTICK_Enable(0, true);
  JOYSTICK_Move_X(0, 0.05f);  // inside the dead zone: centred
  // This is the time of the centre position. Without the dead zone, 0.05 would add 0.033 ms, far
  // more than the tolerance.
  EXPECT_NEAR(0.6842, oneshot(time, 0), 0.002);
}

TEST(GamePortUntimed, AxisEndsAfterItsCountOfReads) {
  FakeTime time;
  GamePort port({.timed = false, .deadzone = 0});
  JOYSTICK_Enable(0, true);
  IO_WriteB(0x201, 0);
  // In untimed mode the reads themselves use up the axis: 64 reads see 1 and the 65th sees 0, with
  // no time advanced here. At -1.0, below, the first read already sees 0.
  for (int i = 0; i < 64; i++) ASSERT_EQ(0x01, IO_ReadB(0x201) & 0x01) << i;
  EXPECT_EQ(0x00, IO_ReadB(0x201) & 0x01);

  JOYSTICK_Move_X(0, -1.0f);
  IO_WriteB(0x201, 0);
  EXPECT_EQ(0x00, IO_ReadB(0x201) & 0x01);

  // 11 ms after the last write every axis reads as ended.
  JOYSTICK_Move_X(0, 1.0f);
  IO_WriteB(0x201, 0);
  EXPECT_EQ(0x03, IO_ReadB(0x201) & 0x03);
  time.AdvanceMs(11);
  EXPECT_EQ(0x00, IO_ReadB(0x201) & 0x03);
}

TEST(GamePortUntimed, TwoSticksSwap34AndButtons) {
  FakeTime time;
  GamePort port({.timed = false, .deadzone = 0, .swap34 = true});
  JOYSTICK_Enable(1, true);
  JOYSTICK_Move_X(1, -1.0f);  // with swap34 on bit 3
  JOYSTICK_Move_Y(1, 1.0f);   // and on bit 2
  JOYSTICK_Button(1, 1, true);
  IO_WriteB(0x201, 0);
  // Stick 0 absent: bits 0, 1, 4, 5 stay 1; y ends on bit 2 late, x on
  // bit 3 at once; button 1 clears bit 7 (without swap34: 7Bh).
  EXPECT_EQ(0x77, IO_ReadB(0x201));
  // Button 1 is still held, yet with the stick disabled bit 7 goes back to 1 like the others.
  JOYSTICK_Enable(1, false);
  EXPECT_EQ(0xff, IO_ReadB(0x201));
}

TEST(GamePort, NoStickReadsAllOnes) {
  FakeTime time;
  for (bool timed : {true, false}) {
    GamePort port({.timed = timed});
    JOYSTICK_Button(0, 0, true);
    IO_WriteB(0x201, 0);
    EXPECT_EQ(0xff, IO_ReadB(0x201)) << timed;
    // 2 ms is longer than the longest one-shot, 1.3442 ms, so the second read shows that an absent
    // stick does not end its axes either.
    time.AdvanceMs(2);
    EXPECT_EQ(0xff, IO_ReadB(0x201)) << timed;
  }
}

}  // namespace
