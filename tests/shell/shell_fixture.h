// A shell on the DOS machine: the memory drive at C: (current), a first
// program with a 1 KB environment (PATH=C:\, COMSPEC), and a DOS_Shell
// built on that program's PSP. Lines run through ParseLine as the command
// loop runs them; Capture sends a line's standard output into a file on a
// second memory drive, D:, and returns what was written.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cpu/regs.h"
#include "dos/dos_files.h"
#include "dos/dos_memory.h"
#include "dos/dos_structures.h"
#include "machine/mem.h"
#include "shell/shell.h"
#include "support/dos_machine.h"
#include "support/memory_drive.h"

class ShellTest : public ::testing::Test {
protected:
  ShellTest() {
    SHELL_AddMessages();
    uint16_t blocks = ENV_PARAGRAPHS;
    DOS_AllocateMemory(&env, &blocks);
    mem_writew(PhysMake(uint16_t(env - 1), 1), dosm.shell_psp);
    const char variables[] = "PATH=C:\\\0COMSPEC=Z:\\COMMAND.COM\0";
    MEM_BlockWrite(PhysMake(env, 0), variables, sizeof(variables));
    mem_writew(PhysMake(env, sizeof(variables)), 1);
    MEM_BlockWrite(PhysMake(env, sizeof(variables) + 2), "Z:\\COMMAND.COM", 15);
    DOS_PSP(dosm.shell_psp).SetEnvironment(env);
    capture = new MemoryDrive("CAPTURE");
    Drives[3] = capture;
    shell = std::make_unique<DOS_Shell>();
    shell->echo = false;
    // Commands that call INT 21h or INT 10h run on a scratch stack.
    SegSet16(ss, 0x7000);
    reg_sp = 0xfff0;
  }

  // One command line as the command loop runs it.
  void Run(const std::string& line) {
    char buffer[CMD_MAXLINE] = {};
    std::snprintf(buffer, sizeof(buffer), "%s", line.c_str());
    shell->ParseLine(buffer);
  }
  // What a line writes to standard output.
  std::string Capture(const std::string& line) {
    Run(line + " > D:\\CAPTURE.OUT");
    std::string text = capture->Contents("CAPTURE.OUT");
    capture->entries.erase("CAPTURE.OUT");
    return text;
  }
  // What fn writes to standard output (handle 1 goes to D:\OUT.TXT).
  template <typename F>
  std::string Output(F fn) {
    DOS_CloseFile(1);
    uint16_t handle = 0;
    EXPECT_TRUE(DOS_CreateFile("D:\\OUT.TXT", 0, &handle));
    EXPECT_EQ(handle, 1);
    fn();
    DOS_CloseFile(1);
    EXPECT_TRUE(DOS_OpenFile("CON", OPEN_READWRITE, &handle));
    std::string text = capture->Contents("OUT.TXT");
    capture->entries.erase("OUT.TXT");
    return text;
  }
  // A built-in program started with this command tail, and its output.
  template <typename P>
  std::string RunProgram(const std::string& tail) {
    const PhysAddr at = PhysMake(dosm.shell_psp, 0x80);
    const std::string cut = tail.substr(0, 126);
    mem_writeb(at, uint8_t(cut.size()));
    MEM_BlockWrite(at + 1, cut.data(), cut.size());
    mem_writeb(at + 1 + PhysAddr(cut.size()), 0x0d);
    full_arguments = tail;
    return Output([] {
      P program;
      program.Run();
    });
  }
  // Runs the active batch file to its end, as the command loop does.
  void RunBatch() { shell->RunInternal(); }
  std::string Env(const char* name) {
    std::string value;
    if (!shell->GetEnvStr(name, value)) return "<unset>";
    return value.substr(value.find('=') + 1);
  }

  static constexpr uint16_t ENV_PARAGRAPHS = 0x40;
  DosMachine dosm;
  MemoryDrive* capture = nullptr;  // D:, owned by Drives
  uint16_t env = 0;
  std::unique_ptr<DOS_Shell> shell;
};
