// Guest programs of tests/guest that run the protected-mode model end to
// end on the normal decoder: the switch to protected mode, ring
// transitions through gates, fault error codes, task switches and
// virtual-8086 mode with a monitor.
#include <gtest/gtest.h>

#include "support/bare_machine.h"

namespace {

constexpr PhysAddr kLoad = 0x10000;

class ProtectedModeProgram : public testing::TestWithParam<const char*> {};

TEST_P(ProtectedModeProgram, Passes) {
  BareMachine m;
  ASSERT_TRUE(m.LoadFile(kLoad, GuestProgramPath(GetParam()))) << GetParam();
  m.SetRealMode(kLoad >> 4, 0);
  const auto r = m.Run(1000000);
  ASSERT_EQ(r.stop, BareMachine::Stop::Callback) << BareMachine::DescribeState();
  EXPECT_EQ(r.callback, BareMachine::kPass)
      << GetParam() << ": case " << m.ReadW(kLoad + 4) << " found " << std::hex << m.ReadD(kLoad + 6) << "\n"
      << BareMachine::DescribeState();
}

INSTANTIATE_TEST_SUITE_P(Guest, ProtectedModeProgram, testing::Values("pmode", "task", "v86"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
