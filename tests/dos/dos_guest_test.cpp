// Guest DOS programs on the real CPU, callbacks and BIOS: EXEC of children
// with their return codes, resident programs, load-only and overlay EXEC,
// handle and FCB file I/O, directory search, and the system calls around
// them. Each program checks itself and ends with return code 0, or the
// number of the case that failed.
#include <gtest/gtest.h>

#include <string>

#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_execute.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"
#include "machine/mem.h"
#include "support/dos_machine.h"

namespace {

class DosGuest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* const programs[][2] = {
        {"dos_child", "CHILD.COM"},     {"dos_parent", "PARENT.COM"}, {"dos_tsr27", "TSR27.COM"},
        {"dos_tsr31", "TSR31.COM"},     {"dos_short_mz", "SHORTMZ.COM"}, {"dos_exe_high", "EXEHIGH.EXE"},
        {"dos_loader", "LOADER.COM"},   {"dos_overlay", "OVERLAY.EXE"}, {"dos_fileio", "FILEIO.COM"},
        {"dos_search", "SEARCH.COM"},   {"dos_fcbio", "FCBIO.COM"},    {"dos_system", "SYSTEM.COM"},
    };
    for (const auto& p : programs) m.AddGuestProgram(p[0], p[1]);
  }

  void ExpectPasses(const std::string& path, const std::string& tail = "") {
    ASSERT_EQ(BareMachine::kPass, m.Exec(path, tail)) << m.Describe();
    EXPECT_EQ(0, m.ReturnCode()) << m.Describe();
    EXPECT_EQ(m.shell_psp, DOS_GetCurrentPSP());
  }

  // The owner of the first block whose MCB carries the name, 0 if none.
  static uint16_t OwnerOf(const char* name) {
    uint16_t seg = dos.firstMCB;
    for (int guard = 0; guard < 100; guard++) {
      const PhysAddr mcb = PhysAddr(seg) << 4;
      char text[9] = {};
      MEM_BlockRead(mcb + 8, text, 8);
      if (std::string(text) == name) return mem_readw(mcb + 1);
      if (mem_readb(mcb) != 'M') break;
      seg = uint16_t(seg + mem_readw(mcb + 3) + 1);
    }
    return 0;
  }

  DosMachine m;
};

TEST_F(DosGuest, AChildGetsWhatDosGivesAComProgram) {
  ASSERT_EQ(BareMachine::kPass, m.Exec("C:\\CHILD.COM", " 9")) << m.Describe();
  EXPECT_EQ(9, m.ReturnCode()) << m.Describe();
  EXPECT_EQ(0, m.ReturnMode());
  EXPECT_EQ(0, OwnerOf("CHILD"));  // its memory went back
  EXPECT_STREQ("COMMAND", RunningProgram);
}

TEST_F(DosGuest, AParentRunsChildrenAndReadsTheirReturnCodes) {
  ExpectPasses("C:\\PARENT.COM");
  // The resident children keep their blocks; the others gave theirs back.
  EXPECT_NE(0, OwnerOf("TSR27"));
  EXPECT_NE(0, OwnerOf("TSR31"));
  EXPECT_EQ(0, OwnerOf("SHORTMZ"));
  EXPECT_EQ(0, OwnerOf("EXEHIGH"));
}

TEST_F(DosGuest, LoadOnlyAndOverlayExec) { ExpectPasses("C:\\LOADER.COM"); }

TEST_F(DosGuest, HandleFileIo) {
  ExpectPasses("C:\\FILEIO.COM");
  EXPECT_FALSE(m.c->Has("RENAMED.DAT"));
  EXPECT_FALSE(m.c->Has("SUB"));
  EXPECT_EQ(0xfff1u, m.c->Contents("BIG.DAT").size());
}

TEST_F(DosGuest, DirectorySearch) {
  m.c->AddDir("FIND");
  m.c->AddFile("FIND\\A.TXT", "a");
  m.c->AddFile("FIND\\B.TXT", "b");
  m.c->AddFile("FIND\\HIDDEN.TXT", "h", DOS_ATTR_HIDDEN);
  m.c->AddDir("FIND\\SUB");
  ExpectPasses("C:\\SEARCH.COM");
}

TEST_F(DosGuest, FcbFileIo) {
  ExpectPasses("C:\\FCBIO.COM");
  EXPECT_FALSE(m.c->Has("RECS.DAT"));
}

TEST_F(DosGuest, SystemCalls) { ExpectPasses("C:\\SYSTEM.COM"); }

TEST_F(DosGuest, TheRunningProgramsNameIsSafeForHostFileNames) {
  const uint16_t mcb = uint16_t(m.shell_psp - 1);
  MEM_BlockWrite(PhysMake(mcb, 8), "a/b.\x01:*?", 8);
  DOS_UpdatePSPName();
  EXPECT_STREQ("A_B_____", RunningProgram);
  MEM_BlockWrite(PhysMake(mcb, 8), "\0\0\0\0\0\0\0\0", 8);
  DOS_UpdatePSPName();
  EXPECT_STREQ("VORLEN", RunningProgram);
}

}  // namespace
