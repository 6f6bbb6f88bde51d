// This CPU against an independent x86 implementation (the unicorn library,
// tests/reference/lockstep.h): random instruction streams from the opcode
// table in real mode and in 32-bit protected mode at CPL 0 and 3, on every
// decoder, compared after every instruction. The
// differences the list in lockstep.cpp explains are counted; any other
// fails. A short run; tools/vorlen-reference runs the long one. The guest
// programs of tests/guest run against it too, as far as it can follow
// them. Skipped
// where the library is not installed (and on builds other than x86-64).
#include <gtest/gtest.h>

#include <tuple>

#include "decoder_list.h"
#include "support/guest_program.h"
#if VORLEN_HAVE_UNICORN
#include "reference/lockstep.h"
#endif

namespace {

#if VORLEN_HAVE_UNICORN
using Param = std::tuple<BareMachine::Decoder, LockstepMode>;
class Reference : public testing::TestWithParam<Param> {};

TEST_P(Reference, RandomStreamsMatch) {
  const auto [decoder, mode] = GetParam();
  LockstepTally t;
  {
    Lockstep run(mode, decoder);
    run.Run(0x70c0 + unsigned(mode), 20000, t);
  }
  EXPECT_EQ(t.unexplained, 0u);
  for (const std::string& r : t.reports) ADD_FAILURE() << r;
  // The streams run, not just fault at their start.
  EXPECT_GT(t.compared, 4 * t.streams / 3);
  RecordProperty("compared", std::to_string(t.compared));
  RecordProperty("streams", std::to_string(t.streams));
  uint64_t known = 0;
  for (const auto& [reason, n] : t.known) known += n;
  RecordProperty("listed_differences", std::to_string(known));
}

INSTANTIATE_TEST_SUITE_P(
    Lockstep, Reference,
    testing::Combine(testing::ValuesIn(kAllDecoders),
                     testing::Values(LockstepMode::Real, LockstepMode::Protected, LockstepMode::User)),
    [](const auto& info) {
      return DecoderTestName(std::get<0>(info.param)) + "_" + LockstepModeName(std::get<1>(info.param));
    });
// The guest programs, as far as the reference follows them (up to the
// first interrupt delivered with a change of privilege or mode).
class ReferenceGuestProgram : public testing::TestWithParam<GuestProgramInfo> {};

TEST_P(ReferenceGuestProgram, MatchesAsFarAsItGoes) {
  LockstepTally t;
  const std::string end = Lockstep::RunGuestProgram(GuestProgramPath(GetParam().name), BareMachine::Decoder::Normal, t);
  EXPECT_EQ(t.unexplained, 0u) << "ended at " << end;
  for (const std::string& r : t.reports) ADD_FAILURE() << r;
  EXPECT_GT(t.compared, 10u) << "ended at " << end;
  RecordProperty("compared", std::to_string(t.compared));
  RecordProperty("ended_at", end);
}

INSTANTIATE_TEST_SUITE_P(RealMode, ReferenceGuestProgram, testing::ValuesIn(kRealModeGuestPrograms),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(ProtectedMode, ReferenceGuestProgram, testing::ValuesIn(kProtectedModeGuestPrograms),
                         [](const auto& info) { return std::string(info.param.name); });
#else
TEST(Reference, RandomStreamsMatch) { GTEST_SKIP() << "the unicorn library is not available in this build"; }
#endif

}  // namespace
