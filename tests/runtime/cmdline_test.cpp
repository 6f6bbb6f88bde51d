// CommandLine: command-tail splitting and the option finders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/cmdline.h"

namespace {

// Takes a fresh snapshot of the argument list, so a test can call it again after a removal or a
// Shift and compare everything that is left, in order.
std::vector<std::string> args_of(CommandLine& cmd) {
  std::vector<std::string> v;
  cmd.FillVector(v);
  return v;
}

std::vector<std::string> split(const char* tail) {
  CommandLine cmd("PROG", tail);
  return args_of(cmd);
}

using Args = std::vector<std::string>;

// Runs of blanks separate words without producing empty arguments; only a quoted pair does that,
// so a, "" and b give three arguments with an empty one in the middle. A quote opens a group only
// at the start of a word, and the closing quote ends the argument even with no blank after it,
// which is why "q"w becomes q and w.
TEST(CommandLineTail, SplitsOnBlanksAndGroupsQuotes) {
  struct Case {
    const char* tail;
    Args args;
  } cases[] = {
      {"a \"b c\"", {"a", "b c"}},
      {"ab\"c", {"ab\"c"}},             // a quote inside a word is kept
      {"\"\"", {""}},                   // empty quoted argument
      {"   ", {}},
      {"", {}},
      {"x\ty z", {"x\ty", "z"}},        // only the blank separates
      {"\"open quote", {"open quote"}},  // unfinished quote still counts
      {"a  \"\"  b", {"a", "", "b"}},
      {"\"q\"w", {"q", "w"}},
  };
  for (auto& c : cases) EXPECT_EQ(split(c.tail), c.args) << c.tail;
  // Null for both name and tail is accepted. The name then reads as an empty string, which
  // EXPECT_STREQ tells apart from a null pointer.
  CommandLine none(nullptr, nullptr);
  EXPECT_STREQ(none.GetFileName(), "");
  EXPECT_EQ(none.GetCount(), 0u);
}

TEST(CommandLineArgv, ProgramNameThenArguments) {
  const char* argv[] = {"vorlen", "GAME.EXE", "-exit"};
  CommandLine cmd(3, argv);
  EXPECT_STREQ(cmd.GetFileName(), "vorlen");
  EXPECT_EQ(args_of(cmd), (Args{"GAME.EXE", "-exit"}));
  // The count decides, not the array: argv still holds three strings, yet with a count of 0 not
  // even the name is taken from it.
  CommandLine empty(0, argv);
  EXPECT_STREQ(empty.GetFileName(), "");
  EXPECT_EQ(empty.GetCount(), 0u);
}

TEST(CommandLineFind, ExistAndValuesWithRemoval) {
  CommandLine cmd("P", "-A -size 1F -n 12abc -s text last");
  // Option names match without regard to case, so -a finds -A here and -SIZE finds -size below.
  EXPECT_TRUE(cmd.FindExist("-a"));
  EXPECT_FALSE(cmd.FindExist("-b"));

  int hex = 0;
  // The last argument asks for removal, which takes out the option together with its value: -size
  // and 1F are both gone from the list checked below.
  EXPECT_TRUE(cmd.FindHex("-SIZE", hex, true));
  EXPECT_EQ(hex, 0x1f);
  int num = 0;
  // Reading stops at the first character that is no digit, so 12abc gives 12. Without the removal
  // flag both arguments stay in the list.
  EXPECT_TRUE(cmd.FindInt("-n", num));
  EXPECT_EQ(num, 12);
  std::string s;
  EXPECT_TRUE(cmd.FindString("-s", s, true));
  EXPECT_EQ(s, "text");
  EXPECT_EQ(args_of(cmd), (Args{"-A", "-n", "12abc", "last"}));

  // FindExist takes no value, so its removal drops the option alone and leaves the -n behind it.
  EXPECT_TRUE(cmd.FindExist("-A", true));
  EXPECT_EQ(args_of(cmd), (Args{"-n", "12abc", "last"}));
}

TEST(CommandLineFind, OptionAsLastArgumentHasNoValue) {
  CommandLine cmd("P", "x -s");
  std::string s = "kept";
  int v = 7;
  // With nothing after the option each finder fails, leaves the output as it was and removes
  // nothing, although removal was asked for.
  EXPECT_FALSE(cmd.FindString("-s", s, true));
  EXPECT_FALSE(cmd.FindInt("-s", v, true));
  EXPECT_FALSE(cmd.FindHex("-s", v, true));
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(v, 7);
  EXPECT_EQ(args_of(cmd), (Args{"x", "-s"}));
}

TEST(CommandLineFind, UnreadableNumbers) {
  CommandLine cmd("P", "-h zz -i abc -i2 \" -7\"");
  // The one variable runs through all three finders, so each check also shows whether the call
  // before it wrote: 5 stays, then becomes 0, then -7.
  int v = 5;
  EXPECT_TRUE(cmd.FindHex("-h", v));
  EXPECT_EQ(v, 5);  // unreadable hex leaves the value
  EXPECT_TRUE(cmd.FindInt("-i", v));
  EXPECT_EQ(v, 0);  // no digit first reads as 0
  EXPECT_TRUE(cmd.FindInt("-i2", v));
  EXPECT_EQ(v, -7);
}

TEST(CommandLineFind, CommandByPosition) {
  CommandLine cmd("P", "one two");
  std::string v;
  // Positions count from 1, so with two arguments both 0 and 3 are out of range.
  EXPECT_FALSE(cmd.FindCommand(0, v));
  EXPECT_FALSE(cmd.FindCommand(3, v));
  EXPECT_TRUE(cmd.FindCommand(2, v));
  EXPECT_EQ(v, "two");
}

TEST(CommandLineFind, StringBeginIsCaseSensitive) {
  CommandLine cmd("P", "REALPORT:COM2 realport:COM1 x");
  std::string v;
  // The upper-case argument stands first but is passed over. The value is the rest of the matching
  // argument itself, so removal takes one argument and leaves x.
  EXPECT_TRUE(cmd.FindStringBegin("realport:", v, true));
  EXPECT_EQ(v, "COM1");
  EXPECT_EQ(args_of(cmd), (Args{"REALPORT:COM2", "x"}));
  EXPECT_FALSE(cmd.FindStringBegin("realport:", v));
}

TEST(CommandLineFind, StringRemainForms) {
  CommandLine cmd("P", "-a \"d e\" f");
  std::string v = "old";
  EXPECT_TRUE(cmd.FindStringRemain("-A", v));
  // Each argument after the option is added with a blank in front and without its quotes, hence
  // the leading blank.
  EXPECT_EQ(v, " d e f");
  EXPECT_FALSE(cmd.FindStringRemain("-z", v));
  // A failed search empties the output here, unlike FindString, which keeps the old text.
  EXPECT_EQ(v, "");

  EXPECT_TRUE(cmd.FindStringRemainBegin("-a", v));
  EXPECT_EQ(v, " \"d e\" f");  // exact match: collecting starts after it

  CommandLine begin("P", "-abc \"d e\"");
  EXPECT_TRUE(begin.FindStringRemainBegin("-A", v));
  // On a prefix match the rest of that argument comes first, so -abc gives bc. Arguments that
  // contain a blank get their quotes back.
  EXPECT_EQ(v, "bc \"d e\"");
  CommandLine quoted("P", "\"-ab c\"");
  EXPECT_TRUE(quoted.FindStringRemainBegin("-a", v));
  // The quotes are put around what remains after the prefix is cut off, because b c still holds a
  // blank.
  EXPECT_EQ(v, "\"b c\"");
  EXPECT_FALSE(quoted.FindStringRemainBegin("-x", v));
  EXPECT_EQ(v, "");
}

TEST(CommandLineRemain, GetStringRemainJoinsWithoutQuotes) {
  CommandLine cmd("P", "a \"b c\"");
  std::string v;
  EXPECT_TRUE(cmd.GetStringRemain(v));
  EXPECT_EQ(v, "a b c");
  CommandLine empty("P", "");
  v = "keep";
  EXPECT_FALSE(empty.GetStringRemain(v));
}

TEST(CommandLineParameterList, StopsAtTheSecondOption) {
  // The empty string ends the list. The result is the index of the matching entry plus 2: -a gives
  // 2 and -b gives 3, while 1 means an empty command line and 0 a first argument that is not in
  // the list.
  const char* const params[] = {"-a", "-b", ""};
  struct Case {
    const char* tail;
    int result;
    Args output;
    Args left;
  } cases[] = {
      {"", 1, {}, {}},
      {"-B x y -a z", 3, {"x", "y"}, {"-a", "z"}},
      {"x -a y", 0, {"x"}, {"-a", "y"}},
      {"x y", 0, {"x", "y"}, {}},
      {"-a", 2, {}, {}},
  };
  for (auto& c : cases) {
    CommandLine cmd("P", c.tail);
    // Starts with an old entry to show that the output is replaced, not added to. What was read
    // leaves the command line, so -a z remains for a following call.
    std::vector<std::string> out = {"stale"};
    EXPECT_EQ(cmd.GetParameterFromList(params, out), c.result) << c.tail;
    EXPECT_EQ(out, c.output) << c.tail;
    EXPECT_EQ(args_of(cmd), c.left) << c.tail;
  }
}

TEST(CommandLineShift, ProgramNameFollowsTheArguments) {
  CommandLine cmd("P", "a b");
  cmd.Shift();
  EXPECT_STREQ(cmd.GetFileName(), "a");
  EXPECT_EQ(args_of(cmd), (Args{"b"}));
  // Only b is left, so three steps run past the end; the name becomes empty instead of staying at
  // the last argument.
  cmd.Shift(3);
  EXPECT_STREQ(cmd.GetFileName(), "");
  EXPECT_EQ(cmd.GetCount(), 0u);
}

TEST(CommandLineArgLength, OneBlankBeforeEachArgument) {
  CommandLine cmd("P", "abc de");
  // One blank plus the length for each argument: (1 + 3) + (1 + 2) = 7. The program name is not
  // counted.
  EXPECT_EQ(cmd.Get_arglength(), 7);
  CommandLine empty("P", "");
  EXPECT_EQ(empty.Get_arglength(), 0);
}

}  // namespace
