// Batch files: the lines ReadLine hands out (%-expansion, labels, line
// ends, Ctrl-Z), GOTO, CALL, SHIFT, and files that exist but do not open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/cmdline.h"
#include "shell/shell.h"
#include "shell_fixture.h"

namespace {

class BatchTest : public ShellTest {
protected:
  // The lines a batch file of this text gives, started as "T" + args.
  std::vector<std::string> Lines(const std::string& text, const std::string& args = "") {
    dosm.c->AddFile("T.BAT", text);
    auto* bf = new BatchFile(shell.get(), "C:\\T.BAT", "T", args.c_str());
    shell->bf = bf;
    std::vector<std::string> lines;
    char line[CMD_MAXLINE];
    while (shell->bf && shell->bf->ReadLine(line)) lines.emplace_back(line);
    return lines;
  }
};

struct Expansion {
  const char* raw;
  const char* args;
  const char* expanded;
};

TEST_F(BatchTest, ExpandsParametersAndVariables) {
  shell->SetEnv("X", "one");
  const Expansion cases[] = {
      {"echo %1", " a b", "echo a"},
      {"echo %2", " a", "echo "},
      {"echo %0 %9", " a", "echo T "},
      {"echo 100%%", "", "echo 100%"},
      {"echo %X% and %PATH%", "", "echo one and C:\\"},
      {"echo [%NOTSET%]", "", "echo []"},
      {"echo 50%", "", "echo 50"},
      {"cycles=max 80%", "", "cycles=max 80%"},
      {"CYCLES=AUTO 90% ", "", "CYCLES=AUTO 90% "},
      {"cycles=fixed 80%", "", "cycles=fixed 80"},
      {"a%b", "", "ab"},
      {"%1%2%3", " x y z", "xyz"},
  };
  for (const Expansion& c : cases) {
    auto lines = Lines(std::string(c.raw) + "\r\n", c.args);
    ASSERT_EQ(lines.size(), 1u) << c.raw;
    EXPECT_EQ(lines[0], c.expanded) << c.raw;
  }
}

TEST_F(BatchTest, SkipsLabelsAndEmptyLinesAndStopsAtCtrlZ) {
  EXPECT_EQ(Lines("a\r\n\r\n:label\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Lines("a\r\nb\x1a tail\r\nc\r\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Lines("\x1a"), std::vector<std::string>{});
  // Control bytes but TAB, backspace and Esc are dropped; CR LF and LF read alike.
  EXPECT_EQ(Lines("x\ty\x01z\x1b\r\nw"), (std::vector<std::string>{"x\tyz\x1b", "w"}));
  // An overlong line is cut at 4094 characters; the next line still comes.
  auto lines = Lines(std::string(5000, 'q') + "\r\nnext\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), CMD_MAXCHARS);
  EXPECT_EQ(lines[1], "next");
}

TEST_F(BatchTest, ControlFlowThroughTheCommandLoop) {
  dosm.c->AddFile("MAIN.BAT",
                 "echo start> C:\\LOG.TXT\r\n"
                 "goto skip\r\n"
                 "echo never>> C:\\LOG.TXT\r\n"
                 ": skip\r\n"
                 "call sub first\r\n"
                 "echo back %1>> C:\\LOG.TXT\r\n"
                 "shift\r\n"
                 "echo shifted %0 %1>> C:\\LOG.TXT\r\n"
                 "goto nowhere\r\n"
                 "echo after>> C:\\LOG.TXT\r\n");
  dosm.c->AddFile("SUB.BAT", "echo sub %1>> C:\\LOG.TXT\r\n");
  Run("MAIN.BAT p q");
  RunBatch();
  EXPECT_EQ(dosm.c->Contents("LOG.TXT"), "start\r\nsub first\r\nback p\r\nshifted p q\r\n");
  EXPECT_EQ(shell->bf, nullptr);
}

TEST_F(BatchTest, GotoFindsLabelsWhereverTheyStand) {
  struct Case {
    const char* label;
    bool found;
    const char* next;  // the line after the label
  };
  // A label after a line longer than GOTO's block, one indented with
  // blanks and a TAB and written with "=", one on the last line, one
  // inside text, one with a control byte inside (it counts for nothing).
  const std::string text = "echo " + std::string(40000, 'y') + "\r\n:first\r\none\r\n \t: =second junk\r\ntwo\r\n"
                           ":fi\x01" "fth=x\r\nfive\r\necho :third\r\n:fourth";
  const Case cases[] = {{"FIRST", true, "one"},   {"second", true, "two"},  {"third", false, nullptr},
                        {"fourth", true, nullptr}, {"fifth", true, "five"}, {"fift", false, nullptr},
                        {"fifths", false, nullptr}, {"fir", false, nullptr}};
  for (const Case& c : cases) {
    dosm.c->AddFile("G.BAT", text);
    shell->bf = new BatchFile(shell.get(), "C:\\G.BAT", "G", "");
    EXPECT_EQ(shell->bf->Goto(c.label), c.found) << c.label;
    if (!c.found) {
      EXPECT_EQ(shell->bf, nullptr) << c.label;
      continue;
    }
    char line[CMD_MAXLINE];
    const bool more = shell->bf->ReadLine(line);
    EXPECT_EQ(more, c.next != nullptr) << c.label;
    if (more) {
      EXPECT_STREQ(line, c.next) << c.label;
    }
    delete shell->bf;
  }
  // The blanks before a label straddle GOTO's block; a line of more than
  // 4094 blanks before its ":" holds no label.
  const std::string edges = "echo " + std::string(32750, 'z') + "\r\n" + std::string(15, ' ') + ":edge\r\nsix\r\n" +
                            std::string(5000, ' ') + ":far\r\n";
  for (const Case& c : {Case{"edge", true, "six"}, Case{"far", false, nullptr}}) {
    dosm.c->AddFile("G.BAT", edges);
    shell->bf = new BatchFile(shell.get(), "C:\\G.BAT", "G", "");
    EXPECT_EQ(shell->bf->Goto(c.label), c.found) << c.label;
    if (!c.found) continue;
    char line[CMD_MAXLINE];
    EXPECT_TRUE(shell->bf->ReadLine(line));
    EXPECT_STREQ(line, c.next);
    delete shell->bf;
  }
}

TEST_F(BatchTest, AFileStartedWithoutCallReplacesTheRunningOne) {
  dosm.c->AddFile("A.BAT", "echo a>> C:\\LOG.TXT\r\nb\r\necho a again>> C:\\LOG.TXT\r\n");
  dosm.c->AddFile("B.BAT", "echo b>> C:\\LOG.TXT\r\n");
  Run("A");
  RunBatch();
  EXPECT_EQ(dosm.c->Contents("LOG.TXT"), "a\r\nb\r\n");
}

TEST_F(BatchTest, GotoInACalledFileReturnsToTheCaller) {
  dosm.c->AddFile("A.BAT", "call b\r\necho a>> C:\\LOG.TXT\r\n");
  dosm.c->AddFile("B.BAT", "goto missing\r\necho b>> C:\\LOG.TXT\r\n");
  const std::string out = Capture("A");
  RunBatch();
  EXPECT_EQ(dosm.c->Contents("LOG.TXT"), "a\r\n");
}

TEST_F(BatchTest, EchoStateComesBackWhenTheFileEnds) {
  shell->echo = true;
  dosm.c->AddFile("Q.BAT", "@echo off\r\n");
  Run("Q");
  RunBatch();
  EXPECT_TRUE(shell->echo);
}

// A drive whose one file is listed but does not open.
class LockedDrive : public MemoryDrive {
public:
  bool FileOpen(DOS_File** file, const char* name, uint32_t flags) override {
    if (std::string(name) == "LOCKED.BAT") return false;
    return MemoryDrive::FileOpen(file, name, flags);
  }
};

TEST_F(BatchTest, ABatchFileThatDoesNotOpenIsReported) {
  auto* d = new LockedDrive;
  d->AddFile("LOCKED.BAT", "echo hi\r\n");
  Drives[4] = d;
  EXPECT_EQ(Capture("E:\\LOCKED.BAT"), "Unable to open batch file E:\\LOCKED.BAT.\r\n");
  EXPECT_EQ(shell->bf, nullptr);
  delete Drives[4];
  Drives[4] = nullptr;
}

}  // namespace
