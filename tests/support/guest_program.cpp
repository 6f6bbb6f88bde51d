// Running the guest programs: see guest_program.h.
#include "support/guest_program.h"

#include <gtest/gtest.h>

namespace {
// A linear address on a paragraph boundary: shifted right by 4 it gives segment 1000h, and the
// program is entered at offset 0.
constexpr PhysAddr kLoad = 0x10000;
}  // namespace

std::string GuestProgramPath(const std::string& name) { return std::string(VORLEN_GUEST_DIR) + "/" + name + ".bin"; }

const std::vector<GuestProgramInfo> kRealModeGuestPrograms = {
    {"alu", false},   {"shifts", false},  {"muldiv", false},     {"bcd", false},
    {"stack", false}, {"group0f", false}, {"exceptions", true}, {"farjump", true},
    {"stack_size", true}, {"farptr_wrap", true},
};
const std::vector<GuestProgramInfo> kProtectedModeGuestPrograms = {
    {"pmode", true}, {"task", true}, {"v86", true}, {"pm_decoder", true},
    {"gates16", true}, {"privilege", true}, {"dirty_bit", true}, {"enter_fault", true}};

void RunGuestProgram(const GuestProgramInfo& p, BareMachine::Decoder decoder) {
  // GTEST_SKIP returns from this function, so no machine is built for a skipped program.
  if (p.needs_interrupts && !BareMachine::HasInterruptDelivery())
    GTEST_SKIP() << "needs the CPU's interrupt and far-transfer routines";
  BareMachine m(decoder);
  ASSERT_TRUE(m.LoadFile(kLoad, GuestProgramPath(p.name))) << p.name;
  m.SetRealMode(kLoad >> 4, 0);
  const auto r = m.Run(10000000);
  // Fatal, because r.callback is worth comparing only when the run ended in a callback.
  ASSERT_EQ(r.stop, BareMachine::Stop::Callback) << BareMachine::DescribeState();
  // The program keeps its case number as a word at offset 4 and the value found as a doubleword at
  // offset 6. The case prints in decimal, the value in hex.
  EXPECT_EQ(r.callback, BareMachine::kPass)
      << p.name << ": case " << m.ReadW(kLoad + 4) << " found " << std::hex << m.ReadD(kLoad + 6) << "\n"
      << BareMachine::DescribeState();
}
