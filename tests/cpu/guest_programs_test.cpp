// The guest programs of tests/guest on every decoder: real-mode instruction
// groups, and the protected-mode model end to end (the switch to protected
// mode, ring transitions through gates, fault error codes, task switches,
// virtual-8086 mode with a monitor, the system forms of the decoder).
#include <gtest/gtest.h>

#include <tuple>

#include "decoder_list.h"
#include "support/guest_program.h"

namespace {

using Param = std::tuple<GuestProgramInfo, BareMachine::Decoder>;

class GuestProgram : public testing::TestWithParam<Param> {};

TEST_P(GuestProgram, Passes) { RunGuestProgram(std::get<0>(GetParam()), std::get<1>(GetParam())); }

std::string ProgramOnDecoder(const testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + DecoderTestName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(RealMode, GuestProgram,
                         testing::Combine(testing::ValuesIn(kRealModeGuestPrograms), testing::ValuesIn(kAllDecoders)),
                         ProgramOnDecoder);
INSTANTIATE_TEST_SUITE_P(ProtectedMode, GuestProgram,
                         testing::Combine(testing::ValuesIn(kProtectedModeGuestPrograms),
                                          testing::ValuesIn(kAllDecoders)),
                         ProgramOnDecoder);

}  // namespace
