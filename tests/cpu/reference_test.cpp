// This CPU against an independent x86 implementation (the unicorn library,
// tests/reference/lockstep.h): random instruction streams from the opcode
// table in real mode and in 32-bit protected mode at CPL 0 and 3, on the
// normal and the full decoder, compared after every instruction. The
// differences the list in lockstep.cpp explains are counted; any other
// fails. A short run; tools/vorlen-reference runs the long one. Skipped
// where the library is not installed (and on builds other than x86-64).
#include <gtest/gtest.h>

#include <tuple>

#include "decoder_list.h"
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
    testing::Combine(testing::Values(BareMachine::Decoder::Normal, BareMachine::Decoder::Full),
                     testing::Values(LockstepMode::Real, LockstepMode::Protected, LockstepMode::User)),
    [](const auto& info) {
      return DecoderTestName(std::get<0>(info.param)) + "_" + LockstepModeName(std::get<1>(info.param));
    });
#else
TEST(Reference, RandomStreamsMatch) { GTEST_SKIP() << "the unicorn library is not available in this build"; }
#endif

}  // namespace
