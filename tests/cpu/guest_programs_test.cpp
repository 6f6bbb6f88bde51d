// Guest programs of tests/guest on the normal decoder: real-mode
// instruction groups, and the protected-mode model end to end (the switch
// to protected mode, ring transitions through gates, fault error codes,
// task switches, virtual-8086 mode with a monitor, the system forms of the
// decoder).
#include <gtest/gtest.h>

#include "support/guest_program.h"

namespace {

class GuestProgram : public testing::TestWithParam<GuestProgramInfo> {};

TEST_P(GuestProgram, Passes) { RunGuestProgram(GetParam(), BareMachine::Decoder::Normal); }

INSTANTIATE_TEST_SUITE_P(RealMode, GuestProgram, testing::ValuesIn(kRealModeGuestPrograms),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(ProtectedMode, GuestProgram, testing::ValuesIn(kProtectedModeGuestPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
