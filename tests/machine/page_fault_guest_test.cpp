// Page faults end to end: a guest program with paging on and a handler that
// maps pages on demand runs on the main loop; every fault is raised in the
// middle of the access, the handler runs in a nested run, and the access
// completes. The handler's records show CR2 and the error code of each
// kind of fault, once each, whatever the decoder and the link rules of the
// CPU type. A handler that never returns to the faulting instruction (a
// DOS extender's host curing its client, or ending it from the handler)
// drops that instruction, and the stop it reaches ends the outer run.
#include <gtest/gtest.h>

#include <string>

#include "cpu/cpu.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "support/loop_machine.h"

namespace {

constexpr PhysAddr kRecords = 0x24000;

struct Fault {
  uint32_t cr2;
  uint32_t error;
};

TEST(PageFaultGuest, HandlerMapsPagesOnDemand) {
  if (!BareMachine::HasInterruptDelivery()) GTEST_SKIP() << "needs the CPU's interrupt routines";
  const Fault expected[] = {
      {0x300010, 0},  // supervisor read, not present
      {0x301020, 2},  // supervisor write, not present
      {0x302030, 4},  // user read, not present
      {0x303040, 6},  // user write, not present
      {0x400070, 4},  // user read, directory entry not present
      {0x304050, 7},  // user write to a present read-only page
      {0x800060, 5},  // user read of a present supervisor page
      {0x305080, 5},  // user read: user directory entry, supervisor table entry
      {0xc00090, 5},  // user read: supervisor directory entry, user table entry
  };
  const struct {
    const char* name;
    BareMachine::Decoder decoder;
  } decoders[] = {
      {"normal", BareMachine::Decoder::Normal},
      {"simple", BareMachine::Decoder::Simple},
      {"prefetch 386", BareMachine::Decoder::Prefetch386},
      {"prefetch 486", BareMachine::Decoder::Prefetch486},
      {"full", BareMachine::Decoder::Full},
  };
  // Full links on the default type and the 386; re-checked and read-only
  // links on the slow 386 and the 486. A supervisor entry at either level
  // denies user access on each.
  const Bitu types[] = {CPU_ARCHTYPE_MIXED, CPU_ARCHTYPE_386FAST, CPU_ARCHTYPE_386SLOW, CPU_ARCHTYPE_486NEWSLOW};
  for (auto const& d : decoders) {
    for (Bitu type : types) {
      SCOPED_TRACE(std::string(d.name) + " decoder, CPU type " + std::to_string(int(type)));
      LoopMachine m(d.decoder);
      CPU_ArchitectureType = type;
      ASSERT_TRUE(m.LoadProgram("page_fault"));
      EXPECT_EQ(m.Run(), BareMachine::kPass) << m.Describe();
      ASSERT_EQ(phys_readd(kRecords), std::size(expected));
      for (size_t i = 0; i < std::size(expected); i++) {
        EXPECT_EQ(phys_readd(kRecords + 4 + 8 * i), expected[i].cr2) << "fault " << i;
        EXPECT_EQ(phys_readd(kRecords + 8 + 8 * i), expected[i].error) << "fault " << i;
      }
    }
  }
}

TEST(PageFaultGuest, HandlerThatGoesElsewhereDropsTheFaultingInstruction) {
  if (!BareMachine::HasInterruptDelivery()) GTEST_SKIP() << "needs the CPU's interrupt routines";
  using enum BareMachine::Decoder;
  for (BareMachine::Decoder decoder : {Normal, Simple, Prefetch386, Prefetch486, Full}) {
    SCOPED_TRACE(BareMachine::DecoderName(decoder));
    LoopMachine m(decoder);
    ASSERT_TRUE(m.LoadProgram("fault_abandon"));
    // Paging on puts the normal decoder in the simple one's place.
    CPU_Decoder* const outer = decoder == Simple ? &CPU_Core_Normal_Run : cpudecoder;
    EXPECT_EQ(m.Run(), BareMachine::kPass) << m.Describe();
    ASSERT_EQ(phys_readd(kRecords), 21u);
    for (PhysAddr i = 0; i < 20; i++) EXPECT_EQ(phys_readd(kRecords + 4 + 4 * i), 0x300000u);  // cured
    EXPECT_EQ(phys_readd(kRecords + 4 + 4 * 20), 0x301000u);  // ended the client
    EXPECT_FALSE(cpu.protected_mode);
    EXPECT_FALSE(PAGING_Enabled());
    EXPECT_EQ(cpudecoder, outer) << "the fault's decoder stayed";
    // The machine goes on: another program runs to its end.
    ASSERT_TRUE(m.LoadProgram("alu"));
    EXPECT_EQ(m.Run(), BareMachine::kPass) << m.Describe();
  }
}

}  // namespace
