// The built-in program mechanism: the stub, the command tail a program
// sees, console output, the environment, and a stub a guest damaged.
#include "shell/programs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu/regs.h"
#include "dos/dos.h"
#include "machine/mem.h"
#include "runtime/cmdline.h"
#include "shell/shell.h"
#include "shell_fixture.h"

namespace {

class Probe final : public Program {
public:
  void Run() override {}
};

class ProgramTest : public ShellTest {
protected:
  void SetTail(const std::string& text, uint8_t length) {
    const PhysAddr tail = PhysMake(dosm.shell_psp, 0x80);
    mem_writeb(tail, length);
    MEM_BlockWrite(tail + 1, text.data(), text.size());
  }
};

TEST_F(ProgramTest, StubsAreTwentyBytesWithTheirIndex) {
  const uint8_t* stub = PROGRAMS_Stub("MOUNT.COM");
  ASSERT_NE(stub, nullptr);
  const uint8_t code[] = {0xbc, 0x00, 0x04, 0xbb, 0x40, 0x00, 0xb4, 0x4a, 0xcd, 0x21, 0xfe, 0x38};
  EXPECT_EQ(0, std::memcmp(stub, code, sizeof(code)));
  EXPECT_EQ(0, std::memcmp(stub + 14, "\xb8\x00\x4c\xcd\x21", 5));
  const uint8_t* boot = PROGRAMS_Stub("BOOT.COM");
  ASSERT_NE(boot, nullptr);
  EXPECT_NE(stub[19], boot[19]);
  EXPECT_EQ(PROGRAMS_Find("mount.com"), PROGRAMS_Find("MOUNT.COM"));
  // The DOS utilities are registered in their order after MOUNT.
  const char* const order[] = {"MOUNT.COM", "MEM.COM", "LOADFIX.COM", "RESCAN.COM", "INTRO.COM",
                               "BOOT.COM", "LOADROM.COM", "IMGMOUNT.COM", "KEYB.COM"};
  for (size_t i = 1; i < std::size(order); i++) {
    ASSERT_NE(PROGRAMS_Stub(order[i]), nullptr) << order[i];
    EXPECT_EQ(PROGRAMS_Stub(order[i])[19], PROGRAMS_Stub(order[i - 1])[19] + 1) << order[i];
  }
}

void other_factory(Program** make) { *make = nullptr; }

// A machine rebuilt in the same process registers its programs again: the
// name keeps its index and stub, and the new factory serves it.
TEST_F(ProgramTest, RegisteringANameAgainKeepsItsStub) {
  const PROGRAMS_Main original = PROGRAMS_Find("BOOT.COM");
  ASSERT_NE(original, nullptr);
  uint8_t before[PROGRAMS_STUB_SIZE];
  std::memcpy(before, PROGRAMS_Stub("BOOT.COM"), sizeof(before));
  PROGRAMS_MakeFile("BOOT.COM", other_factory);
  EXPECT_EQ(PROGRAMS_Find("BOOT.COM"), &other_factory);
  EXPECT_EQ(0, std::memcmp(before, PROGRAMS_Stub("BOOT.COM"), sizeof(before)));
  PROGRAMS_MakeFile("BOOT.COM", original);
  EXPECT_EQ(PROGRAMS_Find("BOOT.COM"), original);
}

TEST_F(ProgramTest, CommandTailIsCutAt126) {
  struct Case {
    uint8_t length;
    size_t expected;
  };
  const std::string text = " " + std::string(130, 'x');
  for (Case c : {Case{126, 125}, Case{127, 125}, Case{200, 125}, Case{10, 9}}) {
    SetTail(text, c.length);
    Probe probe;
    std::string word;
    ASSERT_TRUE(probe.cmd->FindCommand(1, word)) << int(c.length);
    EXPECT_EQ(word.size(), c.expected) << int(c.length);
    EXPECT_STREQ(probe.cmd->GetFileName(), "Z:\\COMMAND.COM");
  }
}

TEST_F(ProgramTest, LongArgumentsComeFromTheShell) {
  for (size_t length : {50u, 120u}) {
    const std::string line = " " + std::string(length, 'a');
    SetTail(line, uint8_t(line.size()));
    full_arguments = line + " TAIL";
    Probe probe;
    probe.ChangeToLongCmd();
    EXPECT_TRUE(full_arguments.empty());
    std::string last;
    probe.cmd->FindCommand(probe.cmd->GetCount(), last);
    // A short tail is kept; past 100 characters the whole line counts.
    EXPECT_EQ(last == "TAIL", length > 100) << length;
  }
}

TEST_F(ProgramTest, WriteOutAddsCarriageReturns) {
  EXPECT_EQ(Output([&] { shell->WriteOut_NoParsing("a\nb"); }), "a\r\nb");
  EXPECT_EQ(Output([&] { shell->WriteOut_NoParsing("a\r\nb"); }), "a\r\nb");
  EXPECT_EQ(Output([&] {
              shell->WriteOut_NoParsing("x\r");
              shell->WriteOut_NoParsing("\ny");
            }),
            "x\r\ny");
  EXPECT_EQ(Output([&] { shell->WriteOut("%d%%\n", 50); }), "50%\r\n");
}

TEST_F(ProgramTest, EnvironmentLookupAndChange) {
  std::string value;
  EXPECT_TRUE(shell->GetEnvStr("path", value));
  EXPECT_EQ(value, "PATH=C:\\");
  EXPECT_FALSE(shell->GetEnvStr("PAT", value));
  EXPECT_TRUE(shell->SetEnv("tmp", "x"));
  EXPECT_EQ(shell->GetEnvCount(), 3u);
  ASSERT_TRUE(shell->GetEnvNum(2, value));
  EXPECT_EQ(value, "TMP=x");
  EXPECT_TRUE(shell->SetEnv("TMP", ""));
  EXPECT_FALSE(shell->GetEnvStr("TMP", value));
  EXPECT_EQ(shell->GetEnvCount(), 2u);
  // The program path behind the strings is left where it was.
  EXPECT_TRUE(shell->SetEnv("A", "1"));
  // A value that does not fit leaves the block as it was.
  const std::string huge(ENV_PARAGRAPHS * 16, 'v');
  EXPECT_FALSE(shell->SetEnv("BIG", huge.c_str()));
  EXPECT_EQ(Env("A"), "1");
  EXPECT_EQ(Env("PATH"), "C:\\");
  EXPECT_EQ(shell->GetEnvCount(), 3u);
}

TEST_F(ProgramTest, DamagedStubWritesAnErrorInsteadOfEndingTheEmulation) {
  mem_writeb(PhysMake(dosm.shell_psp, 0x113), 250);
  const std::string out = Output([] { EXPECT_EQ(PROGRAMS_Handler(), 0u); });
  EXPECT_EQ(out, "Illegal command: COMMAND.COM.\r\n");
}

}  // namespace
