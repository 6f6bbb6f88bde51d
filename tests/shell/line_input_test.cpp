// The line editor, fed key bytes from a file as its input handle: editing
// keys, history with Up, Down and F3, Esc, Tab completion and a full line;
// and its wait for a key at the console.
#include <gtest/gtest.h>

#include <string>

#include "cpu/cpu.h"
#include "dos/dos_files.h"
#include "machine/inout.h"
#include "machine/keyboard.h"
#include "machine/pic.h"
#include "shell/shell.h"
#include "shell_fixture.h"

namespace {

const std::string ENTER = "\r";
const std::string ESC = "\x1b";
const std::string TAB = "\t";
const std::string BS = "\b";
const std::string LEFT = std::string("\0\x4b", 2);
const std::string RIGHT = std::string("\0\x4d", 2);
const std::string HOME = std::string("\0\x47", 2);
const std::string END = std::string("\0\x4f", 2);
const std::string UP = std::string("\0\x48", 2);
const std::string DOWN = std::string("\0\x50", 2);
const std::string DEL = std::string("\0\x53", 2);
const std::string F3 = std::string("\0\x3d", 2);
const std::string SHIFT_TAB = std::string("\0\x0f", 2);

class LineInputTest : public ShellTest {
protected:
  // The line the editor returns for these key bytes; echo gets what it wrote.
  std::string Input(const std::string& keys, std::string* echo = nullptr) {
    dosm.c->AddFile("KEYS.BIN", keys);
    uint16_t handle = 0;
    EXPECT_TRUE(DOS_OpenFile("C:\\KEYS.BIN", OPEN_READ, &handle));
    shell->input_handle = handle;
    DOS_CloseFile(1);
    uint16_t out = 0;
    EXPECT_TRUE(DOS_CreateFile("D:\\ECHO.OUT", 0, &out));
    char line[CMD_MAXLINE] = {};
    shell->InputCommand(line);
    DOS_CloseFile(1);
    DOS_OpenFile("CON", OPEN_READWRITE, &out);
    DOS_CloseFile(handle);
    shell->input_handle = 0;
    if (echo) *echo = capture->Contents("ECHO.OUT");
    return line;
  }
  std::vector<std::string> History() const { return {shell->l_history.begin(), shell->l_history.end()}; }
};

TEST_F(LineInputTest, EditingKeys) {
  std::string echo;
  EXPECT_EQ(Input("abc" + ENTER, &echo), "abc");
  EXPECT_EQ(echo, "abc\r\n");
  EXPECT_EQ(Input("ac" + LEFT + "b" + ENTER, &echo), "abc");
  EXPECT_EQ(echo, "ac\b c\b\bb\r\n");
  EXPECT_EQ(Input("xabc" + HOME + DEL + END + DEL + ENTER), "abc");
  EXPECT_EQ(Input("abxc" + LEFT + BS + ENTER), "abc");
  EXPECT_EQ(Input("ab" + HOME + RIGHT + "z" + ENTER), "azb");
  EXPECT_EQ(Input("a\nb" + ENTER), "ab");  // LF is ignored
  EXPECT_EQ(Input(BS + "q" + ENTER), "q");
  // A redirected input that ends gives the partial line.
  EXPECT_EQ(Input("part"), "part");
  EXPECT_EQ(History(), (std::vector<std::string>{"part", "q", "ab", "azb", "abc", "abc", "abc", "abc"}));
}

TEST_F(LineInputTest, HistoryAndF3) {
  Input("first" + ENTER);
  Input("second" + ENTER);
  EXPECT_EQ(Input(UP + ENTER), "second");
  EXPECT_EQ(History(), (std::vector<std::string>{"second", "second", "first"}));
  EXPECT_EQ(Input(UP + UP + UP + ENTER), "first");
  EXPECT_EQ(Input(UP + UP + UP + UP + UP + UP + ENTER), "first");  // past the oldest: nothing
  EXPECT_EQ(History(), (std::vector<std::string>{"first", "first", "second", "second", "first"}));
  // Up, then Down: an empty line again, and the history as it was.
  const auto before = History();
  std::string echo;
  EXPECT_EQ(Input(UP + DOWN + ENTER, &echo), "");
  EXPECT_EQ(echo, "first\b \b\b \b\b \b\b \b\b \b\r\n");
  EXPECT_EQ(History(), before);
  // Down back to the typed line shows it again.
  EXPECT_EQ(Input("xy" + UP + DOWN + ENTER), "xy");
  EXPECT_EQ(History().front(), "xy");
  EXPECT_EQ(History().size(), before.size() + 1);
  Input("hello" + ENTER);
  EXPECT_EQ(Input("he" + F3 + ENTER), "hello");
  EXPECT_EQ(Input("hello world" + F3 + ENTER), "hello world");
  EXPECT_EQ(Input(std::string(1, '\0') + "\x3b" + "f1" + ENTER), "f1");  // other extended keys do nothing
}

TEST_F(LineInputTest, EscapeStartsAFreshLine) {
  std::string echo;
  EXPECT_EQ(Input("abc" + ESC + "x" + ENTER, &echo), "x");
  EXPECT_EQ(echo, "abc\\\r\nx\r\n");
  EXPECT_EQ(History(), (std::vector<std::string>{"x"}));
  Input("kept" + ENTER);
  EXPECT_EQ(Input(UP + ESC + "y" + ENTER), "y");
  EXPECT_EQ(History(), (std::vector<std::string>{"y", "kept", "x"}));
}

TEST_F(LineInputTest, TabCompletesProgramsFirst) {
  dosm.c->AddDir("ADIR");
  dosm.c->AddFile("APPLE.TXT", "");
  dosm.c->AddFile("AXE.EXE", "");
  dosm.c->AddFile("BEE.COM", "");
  EXPECT_EQ(Input("dir a" + TAB + ENTER), "dir AXE.EXE");
  EXPECT_EQ(Input("dir a" + TAB + TAB + ENTER), "dir ADIR");
  EXPECT_EQ(Input("dir a" + TAB + TAB + TAB + TAB + ENTER), "dir AXE.EXE");
  EXPECT_EQ(Input("dir a" + TAB + SHIFT_TAB + ENTER), "dir APPLE.TXT");
  EXPECT_EQ(Input("cd a" + TAB + TAB + ENTER), "cd ADIR");
  EXPECT_EQ(Input("dir c:\\b" + TAB + ENTER), "dir c:\\BEE.COM");
  EXPECT_EQ(Input("type apple." + TAB + ENTER), "type APPLE.TXT");
  EXPECT_EQ(Input("dir q" + TAB + ENTER), "dir q");
  // Any other key starts a new completion.
  EXPECT_EQ(Input("dir a" + TAB + BS + TAB + ENTER), "dir AXE.EXE");
}

TEST_F(LineInputTest, AFullLineEndsAtOnce) {
  std::string echo;
  const std::string line = Input(std::string(CMD_MAXCHARS + 10, 'z'), &echo);
  EXPECT_EQ(line.size(), CMD_MAXCHARS);
  EXPECT_EQ(echo.size(), CMD_MAXCHARS);  // no CR LF
}

}  // namespace

// At the console with no key waiting the editor halts the CPU until an
// interrupt brings one, rather than running guest code a slice at a time.
TEST_F(LineInputTest, TheConsoleWaitHaltsTheCpuUntilAKeyComes) {
  IO_WriteB(0x21, uint8_t(IO_ReadB(0x21) & ~0x03));  // the timer and the keyboard, as the BIOS leaves them
  static bool halted;
  halted = false;
  PIC_AddEvent([](Bitu) { halted = cpudecoder == &HLT_Decode; }, 30.0f, 0, "test: halted");
  PIC_AddEvent(
      [](Bitu) {
        for (KBD_KEYS key : {KBD_a, KBD_enter}) {
          KEYBOARD_AddKey(key, true);
          KEYBOARD_AddKey(key, false);
        }
      },
      60.0f, 0, "test: keys");
  const double start = PIC_FullIndex();
  char line[CMD_MAXLINE] = {};
  shell->InputCommand(line);
  EXPECT_TRUE(halted);
  EXPECT_STREQ(line, "a");
  EXPECT_GE(PIC_FullIndex() - start, 60.0);
}
