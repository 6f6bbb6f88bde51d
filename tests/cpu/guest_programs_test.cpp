// The guest programs of tests/guest on every decoder: real-mode instruction
// groups, and the protected-mode model end to end (the switch to protected
// mode, ring transitions through gates, fault error codes, task switches,
// virtual-8086 mode with a monitor, the system forms of the decoder). And
// the identification program of cpu_ident.inc, whose answers must name
// each processor type as the chip it stands for.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "cpu/cpu.h"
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

// cpu_ident.asm's answers at offset 10h: processor class, maker (0 Intel),
// CPUID, coprocessor (3 an 80387, 4 on the chip), then the vendor text.
class Identification : public testing::TestWithParam<BareMachine::Decoder> {};

TEST_P(Identification, NamesEachProcessorType) {
  if (!BareMachine::HasInterruptDelivery()) GTEST_SKIP() << "needs the CPU's interrupt routines";
  constexpr PhysAddr kAnswers = 0x10010;
  const struct {
    Bitu type;
    uint8_t cpu, maker, cpuid, fpu;
  } cases[] = {
      {CPU_ARCHTYPE_386SLOW, 3, 0, 0, 3},     // not a NexGen: DIV clears ZF; no IIT: FSBP0 is #UD
      {CPU_ARCHTYPE_386FAST, 3, 0, 0, 3},
      {CPU_ARCHTYPE_486OLDSLOW, 4, 0, 0, 4},  // AC, no CPUID: not a Cyrix, DIV changes the flags
      {CPU_ARCHTYPE_486NEWSLOW, 4, 0, 1, 4},
      {CPU_ARCHTYPE_PENTIUMSLOW, 5, 0, 1, 4},
      {CPU_ARCHTYPE_MIXED, 4, 0, 1, 4},
  };
  const Bitu saved_type = CPU_ArchitectureType, saved_toggle = CPU_extflags_toggle;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << std::hex << c.type);
    BareMachine m(GetParam());
    CPU_ArchitectureType = c.type;
    CPU_extflags_toggle = c.type >= CPU_ARCHTYPE_486NEWSLOW   ? Bitu(FLAG_ID | FLAG_AC)
                          : c.type >= CPU_ARCHTYPE_486OLDSLOW ? Bitu(FLAG_AC)
                                                              : 0;
    ASSERT_TRUE(m.LoadFile(0x10000, GuestProgramPath("cpu_ident")));
    m.SetRealMode(0x1000, 0);
    const auto r = m.Run(1000000);
    ASSERT_EQ(r.stop, BareMachine::Stop::Callback) << BareMachine::DescribeState();
    EXPECT_EQ(r.callback, BareMachine::kPass);
    EXPECT_EQ(m.ReadB(kAnswers), c.cpu);
    EXPECT_EQ(m.ReadB(kAnswers + 1), c.maker);
    EXPECT_EQ(m.ReadB(kAnswers + 2), c.cpuid);
    EXPECT_EQ(m.ReadB(kAnswers + 3), c.fpu);
    std::string vendor;
    for (PhysAddr i = 0; i < 12 && c.cpuid; i++) vendor += char(m.ReadB(kAnswers + 4 + i));
    EXPECT_EQ(vendor, c.cpuid ? "GenuineIntel" : "");
  }
  CPU_ArchitectureType = saved_type;
  CPU_extflags_toggle = saved_toggle;
}

INSTANTIATE_TEST_SUITE_P(EveryDecoder, Identification, testing::ValuesIn(kAllDecoders),
                         [](const auto& info) { return DecoderTestName(info.param); });

}  // namespace
