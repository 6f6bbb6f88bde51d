// The CPU on the real core through vorlen-run, with guest programs started
// by the shell: a CPU identification program on each processor type the
// core option offers, and a DOS extender's client ended through an
// exception (the host's handler goes back to real mode and ends it, or
// cures the fault and lets the client end itself), after which DOS runs
// on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/guest_program.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"

namespace {

class CpuEndToEnd : public ::testing::Test {
protected:
  CpuEndToEnd() { std::filesystem::create_directories(dir.file("work")); }
  std::string Get(const std::string& name) const {
    const std::string path = dir.file("work/" + name);
    return std::filesystem::exists(path) ? dir.read("work/" + name) : "(none)";
  }
  void Guest(const std::string& program, const std::string& name) const {
    std::filesystem::copy_file(GuestProgramPath(program), dir.file("work/" + name));
  }
  // The [autoexec] lines with the work directory as C:, then exit; the
  // core options given as KEY=VALUE.
  void Session(const std::string& lines, const std::vector<std::string>& options = {}) {
    const std::string conf = "[autoexec]\n@echo off\nmount c \"" + dir.file("work") + "\"\nc:\n" + lines + "exit\n";
    dir.write("session.conf", conf);
    std::vector<std::string> args = {"--frames", "600", "--fast-forward", "--png", "none", "--wav", "none", "--log", "log.txt"};
    for (const std::string& option : options) args.insert(args.end(), {"--set", option});
    args.push_back("session.conf");
    auto run = testsupport::RunVorlen(dir.path(), args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.report["shutdown"], "1") << "the session did not end\n" << dir.read("log.txt");
  }
  testsupport::TempDir dir;
};

// An exit code as a file: "N\r\n" when the last program returned n.
std::string WriteCode(unsigned n, const std::string& file) {
  return "if errorlevel " + std::to_string(n) + " if not errorlevel " + std::to_string(n + 1) + " echo " +
         std::to_string(n) + "> " + file + "\n";
}

TEST_F(CpuEndToEnd, IdentificationNamesEachProcessorType) {
  Guest("dos_cpu_ident", "IDENT.COM");
  const struct {
    const char* type;
    const char* names;
  } cases[] = {
      {"386", "CPU: Intel 80386\r\nFPU: Intel 80387\r\n"},
      {"386_slow", "CPU: Intel 80386\r\nFPU: Intel 80387\r\n"},
      {"386_prefetch", "CPU: Intel 80386\r\nFPU: Intel 80387\r\n"},
      {"486_slow", "CPU: Intel 80486\r\nFPU: on-chip\r\n"},
      {"pentium_slow", "CPU: Intel Pentium\r\nFPU: on-chip\r\n"},
      {"auto", "CPU: Intel 80486\r\nFPU: on-chip\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::filesystem::remove(dir.file("work/ID.TXT"));
    Session("ident > ID.TXT\n", {std::string("vorlen_zuv_cpu_type=") + c.type});
    EXPECT_EQ(Get("ID.TXT"), c.names);
  }
}

TEST_F(CpuEndToEnd, ClientEndedThroughAnExceptionReturnsToDos) {
  Guest("dpmi_exception", "DPMIEXC.COM");
  Session("dpmiexc p > P.TXT\n" + WriteCode(14, "P.RC") +  // #PF: the host ends it
          "dpmiexc c > C.TXT\n" + WriteCode(42, "C.RC") +  // #PF cured, the client ends itself
          "dpmiexc g > G.TXT\n" + WriteCode(13, "G.RC") +  // #GP: the host ends it
          "echo done> DONE.TXT\n");
  EXPECT_EQ(Get("P.RC"), "14\r\n");
  EXPECT_EQ(Get("P.TXT").rfind("exception 0E error 0004 at ", 0), 0u) << Get("P.TXT");
  EXPECT_EQ(Get("C.RC"), "42\r\n");
  EXPECT_EQ(Get("C.TXT"), "");
  EXPECT_EQ(Get("G.RC"), "13\r\n");
  EXPECT_EQ(Get("G.TXT").rfind("exception 0D error 0008 at ", 0), 0u) << Get("G.TXT");
  EXPECT_EQ(Get("DONE.TXT"), "done\r\n");
}

}  // namespace
