// Guest programs of tests/guest on the normal decoder.
#include <gtest/gtest.h>

#include "support/guest_program.h"

namespace {

class GuestProgram : public testing::TestWithParam<GuestProgramInfo> {};

TEST_P(GuestProgram, Passes) { RunGuestProgram(GetParam(), BareMachine::Decoder::Normal); }

INSTANTIATE_TEST_SUITE_P(RealMode, GuestProgram, testing::ValuesIn(kRealModeGuestPrograms),
                         [](const auto& info) { return std::string(info.param.name); });
// The switch decoders' own protected-mode forms (the full decoder departs
// from them in places, so this one is not in the shared lists).
INSTANTIATE_TEST_SUITE_P(ProtectedMode, GuestProgram, testing::Values(GuestProgramInfo{"pm_decoder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
