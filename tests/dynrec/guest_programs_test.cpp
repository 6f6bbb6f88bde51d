// The guest programs of tests/guest on the recompiler, with full blocks and
// with blocks of one instruction: the same cases as on the interpreters.
#include <gtest/gtest.h>

#include <tuple>

#include "dynrec/dynrec.h"
#include "support/guest_program.h"

namespace {

using Param = std::tuple<GuestProgramInfo, unsigned>;

class DynrecGuestProgram : public testing::TestWithParam<Param> {
protected:
  void TearDown() override { DYNREC_SetBlockBudget(32); }
};

TEST_P(DynrecGuestProgram, Passes) {
  DYNREC_SetBlockBudget(std::get<1>(GetParam()));
  RunGuestProgram(std::get<0>(GetParam()), BareMachine::Decoder::Dynamic);
}

std::string Name(const testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) + "_blocks_of_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(RealMode, DynrecGuestProgram,
                         testing::Combine(testing::ValuesIn(kRealModeGuestPrograms), testing::Values(32u, 1u)), Name);
INSTANTIATE_TEST_SUITE_P(ProtectedMode, DynrecGuestProgram,
                         testing::Combine(testing::ValuesIn(kProtectedModeGuestPrograms), testing::Values(32u, 1u)),
                         Name);

}  // namespace
