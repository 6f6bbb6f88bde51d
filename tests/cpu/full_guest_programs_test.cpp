// The guest programs of tests/guest on the full decoder.
#include <gtest/gtest.h>

#include "support/guest_program.h"

namespace {

// Holds no state of its own; the parameter alone selects the guest program.
class FullGuestProgram : public testing::TestWithParam<GuestProgramInfo> {};

TEST_P(FullGuestProgram, Passes) { RunGuestProgram(GetParam(), BareMachine::Decoder::Full); }

// The lambda's name becomes the test's suffix, so googletest needs it unique within this list and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(RealMode, FullGuestProgram, testing::ValuesIn(kRealModeGuestPrograms),
                         [](const auto& info) { return std::string(info.param.name); });
// The separate prefix lets a program name occur in both lists without a clash.
INSTANTIATE_TEST_SUITE_P(ProtectedMode, FullGuestProgram, testing::ValuesIn(kProtectedModeGuestPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
