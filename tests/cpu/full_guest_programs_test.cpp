// The guest programs of tests/guest on every decoder besides the reference
// (which their own test runs): each program must pass on each.
#include <gtest/gtest.h>

#include "full_decoder_columns.h"
#include "support/bare_machine.h"

namespace {

constexpr PhysAddr kLoad = 0x10000;

struct Program {
  const char* name;
  bool needs_interrupts;  // exceptions or far transfers: the CPU routines
};

class OtherDecoders : public testing::TestWithParam<Program> {};

TEST_P(OtherDecoders, RunTheGuestProgram) {
  const Program& p = GetParam();
  if (p.needs_interrupts && !BareMachine::HasInterruptDelivery())
    GTEST_SKIP() << "needs the CPU's interrupt and far-transfer routines";
  for (size_t k = 1; k < std::size(kDecoderColumns); k++) {
    BareMachine m;
    cpudecoder = kDecoderColumns[k].run;
    ASSERT_TRUE(m.LoadFile(kLoad, GuestProgramPath(p.name)));
    m.SetRealMode(kLoad >> 4, 0);
    const auto r = m.Run(10000000);
    EXPECT_TRUE(r.stop == BareMachine::Stop::Callback && r.callback == BareMachine::kPass)
        << kDecoderColumns[k].name << ": case " << m.ReadW(kLoad + 4) << " found " << std::hex
        << m.ReadD(kLoad + 6) << "\n"
        << BareMachine::DescribeState();
  }
}

INSTANTIATE_TEST_SUITE_P(RealMode, OtherDecoders,
                         testing::Values(Program{"alu", false}, Program{"shifts", false}, Program{"muldiv", false},
                                         Program{"bcd", false}, Program{"stack", false}, Program{"group0f", false},
                                         Program{"exceptions", true}, Program{"farjump", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
