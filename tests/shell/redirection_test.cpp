// Redirection: what GetRedirection takes out of a line, and the handles
// ParseLine leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "shell/shell.h"
#include "shell_fixture.h"

namespace {

struct RedirectionCase {
  const char* line;
  const char* command;
  const char* in;   // null: none
  const char* out;  // null: none
  bool append;
  Bitu pipes;
};

class RedirectionTest : public ShellTest {};

TEST_F(RedirectionTest, SplitsTheLine) {
  const RedirectionCase cases[] = {
      {"dir > out.txt", "dir ", nullptr, "out.txt", false, 0},
      {"dir >> out.txt", "dir ", nullptr, "out.txt", true, 0},
      {"sort < in.txt > out.txt", "sort  ", "in.txt", "out.txt", false, 0},
      {"type <con: x", "type  x", "con", nullptr, false, 0},
      {"echo a|b", "echo a", nullptr, nullptr, false, 1},
      {"echo x | more > f", "echo x ", nullptr, "f", false, 1},
      {"echo \"a>b\" c", "echo \"a>b\" c", nullptr, nullptr, false, 0},
      {"a|b|c", "a", nullptr, nullptr, false, 2},
      {"x >out1 >out2", "x  ", nullptr, "out2", false, 0},
  };
  for (const RedirectionCase& c : cases) {
    char line[CMD_MAXLINE];
    std::snprintf(line, sizeof(line), "%s", c.line);
    std::string in, out;
    bool has_in = false, has_out = false, append = false;
    EXPECT_EQ(shell->GetRedirection(line, in, has_in, out, has_out, append), c.pipes) << c.line;
    EXPECT_STREQ(line, c.command) << c.line;
    EXPECT_EQ(has_in, c.in != nullptr) << c.line;
    if (c.in) {
      EXPECT_EQ(in, c.in) << c.line;
    }
    EXPECT_EQ(has_out, c.out != nullptr) << c.line;
    if (c.out) {
      EXPECT_EQ(out, c.out) << c.line;
    }
    EXPECT_EQ(append, c.append) << c.line;
  }
}

TEST_F(RedirectionTest, OutputReplacesAppendsAndTheConsoleComesBack) {
  const uint8_t console = RealHandle(1);
  Run("echo one> C:\\F.TXT");
  Run("echo two>> C:\\F.TXT");
  EXPECT_EQ(dosm.c->Contents("F.TXT"), "one\r\ntwo\r\n");
  Run("echo three> C:\\F.TXT");
  EXPECT_EQ(dosm.c->Contents("F.TXT"), "three\r\n");
  // Handles 0 to 2 are the console again, no handle stays open.
  for (uint16_t h = 0; h < 3; h++) {
    DOS_File* file = DOS_HandleFile(h);
    ASSERT_NE(file, nullptr) << h;
    EXPECT_TRUE(file->GetInformation() & DOS_INFO_DEVICE) << h;
  }
  EXPECT_EQ(RealHandle(1), console);
  EXPECT_EQ(RealHandle(3), 0xff);
  // A quoted ">" is text.
  EXPECT_EQ(Capture("echo \"a>b\""), "\"a>b\"\r\n");
  EXPECT_FALSE(dosm.c->Has("B\""));
}

TEST_F(RedirectionTest, InputFromAFileAndAMissingOne) {
  dosm.c->AddFile("IN.TXT", "b");
  EXPECT_EQ(Capture("choice /c:ab < C:\\IN.TXT"), "[A,B]?B");
  EXPECT_EQ(dos.return_code, 2);
  // A file that does not open leaves the console as input.
  Run("echo x < C:\\NONE.TXT > C:\\O.TXT");
  EXPECT_EQ(dosm.c->Contents("O.TXT"), "x\r\n");
  EXPECT_TRUE(DOS_HandleFile(0)->GetInformation() & DOS_INFO_DEVICE);
}

TEST_F(RedirectionTest, AnOutputFileThatCannotBeMadeLeavesTheConsole) {
  dosm.c->read_only = true;
  Run("echo lost> C:\\RO.TXT");
  dosm.c->read_only = false;
  EXPECT_FALSE(dosm.c->Has("RO.TXT"));
  EXPECT_TRUE(DOS_HandleFile(1)->GetInformation() & DOS_INFO_DEVICE);
}

// A pipe feeds the next command through a temporary file that goes away;
// the file goes to TEMP when it is set, else to the current directory, and
// with nowhere to write the line stops with the DOS message.
TEST_F(RedirectionTest, PipesFeedTheNextCommandThroughATemporaryFile) {
  const size_t files = dosm.c->entries.size();
  EXPECT_EQ(Capture("echo b| choice /c:ab"), "[A,B]?B");
  EXPECT_EQ(dos.return_code, 2);
  EXPECT_EQ(dosm.c->entries.size(), files) << "the temporary file is gone";

  dosm.c->read_only = true;
  dos.return_code = 0;
  EXPECT_EQ(Output([this] { Run("echo b| choice /c:ab"); }), "Intermediate file error during pipe\r\n");
  EXPECT_EQ(dos.return_code, 0) << "nothing ran";
  Run("set TEMP=D:\\");
  EXPECT_EQ(Capture("echo a| choice /c:ab"), "[A,B]?A");
  EXPECT_EQ(dos.return_code, 1);
  EXPECT_EQ(capture->entries.size(), 0u) << "the temporary file on D: is gone";
  dosm.c->read_only = false;
  for (uint16_t h = 0; h < 3; h++) EXPECT_TRUE(DOS_HandleFile(h)->GetInformation() & DOS_INFO_DEVICE) << h;
}

}  // namespace
