// The guest programs of tests/guest on the full decoder.
#include <gtest/gtest.h>

#include "support/bare_machine.h"

namespace {

constexpr PhysAddr kLoad = 0x10000;

struct Program {
  const char* name;
  bool needs_interrupts;  // exceptions or far transfers: the CPU routines
};

class FullGuestProgram : public testing::TestWithParam<Program> {};

TEST_P(FullGuestProgram, Passes) {
  const Program& p = GetParam();
  if (p.needs_interrupts && !BareMachine::HasInterruptDelivery())
    GTEST_SKIP() << "needs the CPU's interrupt and far-transfer routines";
  BareMachine m;
  cpudecoder = &CPU_Core_Full_Run;
  ASSERT_TRUE(m.LoadFile(kLoad, GuestProgramPath(p.name))) << p.name;
  m.SetRealMode(kLoad >> 4, 0);
  const auto r = m.Run(10000000);
  ASSERT_EQ(r.stop, BareMachine::Stop::Callback) << BareMachine::DescribeState();
  EXPECT_EQ(r.callback, BareMachine::kPass)
      << p.name << ": case " << m.ReadW(kLoad + 4) << " found " << std::hex << m.ReadD(kLoad + 6) << "\n"
      << BareMachine::DescribeState();
}

INSTANTIATE_TEST_SUITE_P(RealMode, FullGuestProgram,
                         testing::Values(Program{"alu", false}, Program{"shifts", false}, Program{"muldiv", false},
                                         Program{"bcd", false}, Program{"stack", false}, Program{"group0f", false},
                                         Program{"exceptions", true}, Program{"farjump", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
