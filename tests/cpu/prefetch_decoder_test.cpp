// The prefetch-queue decoder on the bare machine: the self-modifying-code
// program on every decoder, the
// opcodes that drop the queue, and a drop that does not outlive the call.
#include <gtest/gtest.h>

#include "bare_machine/bare_machine.h"
#include "support/guest_program.h"

namespace {

using Decoder = BareMachine::Decoder;

constexpr PhysAddr kCode = 0x10000;  // 1000h:0000h

// Which patched bytes ran: see the table at the top of selfmod.asm.
TEST(PrefetchDecoder, SelfModifyingGuestProgram) {
  const struct {
    Decoder dec;
    const char* name;
    std::vector<uint8_t> results;
  } cases[] = {
      {Decoder::Normal, "normal", {1, 1, 1, 1, 1}},
      {Decoder::Simple, "simple", {1, 1, 1, 1, 1}},
      {Decoder::Prefetch386, "16-byte queue", {0, 1, 1, 1, 0}},
      {Decoder::Prefetch486, "32-byte queue", {0, 1, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    BareMachine m(c.dec);
    ASSERT_TRUE(m.LoadFile(kCode, GuestProgramPath("selfmod")));
    m.SetRealMode(kCode >> 4, 0);
    const auto r = m.Run(10000);
    ASSERT_EQ(r.stop, BareMachine::Stop::Callback) << c.name << "\n" << BareMachine::DescribeState();
    std::vector<uint8_t> got;
    for (PhysAddr i = 0; i < c.results.size(); i++) got.push_back(m.ReadB(kCode + 12 + i));
    EXPECT_EQ(got, c.results) << c.name;
  }
}

// MOV BYTE [target],41h (INC CX over a NOP), one instruction, the target,
// a stop: CX tells whether the instruction in between dropped the queue.
std::vector<uint8_t> PatchAcross(const std::vector<uint8_t>& between) {
  const uint8_t target = uint8_t(5 + between.size());
  std::vector<uint8_t> code = {0xc6, 0x06, target, 0x00, 0x41};
  code.resize(target + 5);
  std::copy(between.begin(), between.end(), code.begin() + 5);
  const uint8_t tail[] = {0x90, 0xfe, 0x38, 0x01, 0x00};
  std::copy(std::begin(tail), std::end(tail), code.begin() + target);
  return code;
}

TEST(PrefetchDecoder, DropsTheQueueAfterTheListedOpcodes) {
  const struct {
    const char* what;
    std::vector<uint8_t> between;
    bool drops;
  } cases[] = {
      {"nothing", {}, false},
      {"NOP", {0x90}, false},
      {"66h ADD EAX,0", {0x66, 0x05, 0, 0, 0, 0}, false},
      {"ES: NOP", {0x26, 0x90}, false},
      {"JMP short to the next instruction", {0xeb, 0x00}, true},
      {"JO not taken", {0x70, 0x00}, true},
      {"JNZ taken", {0x75, 0x00}, true},
      {"JCXZ", {0xe3, 0x00}, true},
      {"CALL near to the next instruction", {0xe8, 0x00, 0x00}, true},
      {"LEAVE", {0xc9}, true},
      {"INC AX through FFh", {0xff, 0xc0}, true},
      {"JZ near", {0x0f, 0x84, 0x00, 0x00}, true},
      {"66h JZ near", {0x66, 0x0f, 0x84, 0, 0, 0, 0}, true},
      {"BT AX,0 (0Fh map)", {0x0f, 0xba, 0xe0, 0x00}, true},
  };
  for (Decoder dec : {Decoder::Prefetch386, Decoder::Prefetch486}) {
    for (const auto& c : cases) {
      BareMachine m(dec);
      m.Load(kCode, PatchAcross(c.between));
      m.SetRealMode(kCode >> 4, 0);
      reg_ebp = reg_esp;
      const auto r = m.Run(100);
      ASSERT_EQ(r.stop, BareMachine::Stop::Callback) << c.what;
      EXPECT_EQ(reg_cx, c.drops ? 1 : 0) << c.what << (dec == Decoder::Prefetch386 ? ", 16 bytes" : ", 32 bytes");
    }
  }
}

// A JMP that ends a slice, or that is the one instruction of a single
// step, leaves the queue valid for the next call.
TEST(PrefetchDecoder, DropDoesNotOutliveTheCall) {
  const std::vector<uint8_t> code = PatchAcross({0xeb, 0x00});
  {
    BareMachine m(Decoder::Prefetch386);
    m.Load(kCode, code);
    m.SetRealMode(kCode >> 4, 0);
    m.RunSlice(2);
    EXPECT_EQ(reg_eip, 7u);
    m.Run(10);
    EXPECT_EQ(reg_cx, 0) << "after a slice end";
  }
  {
    BareMachine m(Decoder::Prefetch386);
    m.Load(kCode, code);
    m.SetRealMode(kCode >> 4, 0);
    m.RunSlice(1);
    cpudecoder = &CPU_Core_Prefetch_Trap_Run;
    m.RunSlice(1);
    EXPECT_EQ(cpudecoder, &CPU_Core_Prefetch_Run);
    m.Run(10);
    EXPECT_EQ(reg_cx, 0) << "after a single step";
  }
}

}  // namespace
