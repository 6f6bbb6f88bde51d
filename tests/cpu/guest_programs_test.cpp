// Guest programs of tests/guest on the normal decoder: each runs a group
// of cases and stops with "passed" or "failed" (case number and the value
// found at fixed offsets).
#include <gtest/gtest.h>

#include "support/bare_machine.h"

namespace {

constexpr PhysAddr kLoad = 0x10000;

class GuestProgram : public testing::TestWithParam<const char*> {};

TEST_P(GuestProgram, Passes) {
  const char* name = GetParam();
  BareMachine m;
  ASSERT_TRUE(m.LoadFile(kLoad, GuestProgramPath(name))) << name;
  m.SetRealMode(kLoad >> 4, 0);
  const auto r = m.Run(10000000);
  ASSERT_EQ(r.stop, BareMachine::Stop::Callback) << BareMachine::DescribeState();
  EXPECT_EQ(r.callback, BareMachine::kPass)
      << name << ": case " << m.ReadW(kLoad + 4) << " found " << std::hex << m.ReadD(kLoad + 6) << "\n"
      << BareMachine::DescribeState();
}

INSTANTIATE_TEST_SUITE_P(Decoder, GuestProgram,
                         testing::Values("alu", "shifts", "muldiv", "bcd", "stack", "group0f", "exceptions", "farjump",
                                         "pm_decoder"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
