// String helpers: trimming, switch scanning, word splitting, number words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/support.h"

namespace {

// Text of nothing but white space comes back unchanged, so trimming does not turn a blank line
// into an empty one. The C string form below differs in this and also removes the vertical tab.
TEST(SupportTrim, StdStringRemovesOnlyTheFiveCharactersAndKeepsBlankLines) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\tabc \r", "abc"},
      {"   ", "   "},          // only white space: unchanged
      {"\r", "\r"},
      {"", ""},
      {" a b ", "a b"},
      {"\vabc\v", "\vabc\v"},  // vertical tab is not among them
  };
  for (auto& c : cases) {
    std::string s = c.in;
    trim(s);
    EXPECT_EQ(s, c.out) << "input \"" << c.in << "\"";
  }
}

// These work inside the caller's buffer: the end is cut by writing a terminator, and the start is
// skipped by returning a later pointer. The input must therefore be writable, and the result is
// valid as long as the buffer is.
TEST(SupportTrim, CStringFormsMoveTheStartAndCutTheEnd) {
  char text[] = " \v\tword \r\n";
  char* t = trim(text);
  EXPECT_STREQ(t, "word");
  // The blank, the vertical tab and the tab are skipped, which makes 3.
  EXPECT_EQ(t, text + 3);

  char blanks[] = "   ";
  EXPECT_STREQ(trim(blanks), "");
  char right[] = "x  ";
  EXPECT_STREQ(rtrim(right), "x");
  char left[] = "  x ";
  EXPECT_STREQ(ltrim(left), "x ");
}

// The two bytes above 127 must pass through unchanged in both directions, whatever a locale says
// about them as letters.
TEST(SupportCase, OnlyAsciiLettersChange) {
  std::string s = "aZ09\x84\xe9-";
  upcase(s);
  EXPECT_EQ(s, "AZ09\x84\xe9-");
  lowcase(s);
  EXPECT_EQ(s, "az09\x84\xe9-");
  char c[] = "MiXeD";
  EXPECT_STREQ(upcase(c), "MIXED");
  EXPECT_STREQ(lowcase(c), "mixed");
  char path[] = "a/b/c";
  strreplace(path, '/', '\\');
  EXPECT_STREQ(path, "a\\b\\c");
}

// The switch name ignores case but must be complete, so "p" does not match "/PX"; another switch
// may follow directly, as in "/w/p". The blanks on both sides of a removed switch stay, which
// leaves two in "DIR  /P", while blanks at the end of the line are cut.
TEST(SupportScanCMDBool, RemovesOnlyTheSwitchItself) {
  struct Case {
    const char* line;
    const char* name;
    bool found;
    const char* after;
  } cases[] = {
      {"DIR /W /P", "w", true, "DIR  /P"},
      {"DIR /PX", "p", false, "DIR /PX"},
      {"/w/p", "w", true, "/p"},
      {"DIR /P", "p", true, "DIR"},    // trailing blank cut
      {"DIR /X /P\t", "p", true, "DIR /X"},
      {"A /PX /P", "p", true, "A /PX"},  // search goes on after a near miss
      {"DIR", "w", false, "DIR"},
  };
  for (auto& c : cases) {
    char buf[64];
    // The scan edits the line in place, so each literal is copied to a writable buffer first.
    snprintf(buf, sizeof(buf), "%s", c.line);
    EXPECT_EQ(ScanCMDBool(buf, c.name), c.found) << c.line;
    EXPECT_STREQ(buf, c.after) << c.line;
  }
}

// The returned pointer leads into the line itself, which now ends behind "/Z". " A B" can no
// longer be reached through either, so a caller that needs the rest must copy the line first.
TEST(SupportScanCMDRemain, ReturnsTheFirstSwitchAndCutsAfterIt) {
  char line[] = "COPY /Z A B";
  char* rest = ScanCMDRemain(line);
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(rest, "/Z");
  EXPECT_STREQ(line, "COPY /Z");
  char none[] = "COPY A B";
  EXPECT_EQ(ScanCMDRemain(none), nullptr);
}

// Each call returns one word and moves the pointer past it and the blanks that follow. Inside
// quotes a blank does not end the word. At the end the result is an empty string and not null, so
// a loop should test for that.
TEST(SupportStripWord, QuotedWordsLoseTheirQuotes) {
  char text[] = "  \"a b\" x";
  // The pointer is passed by reference and advanced, which an array name can't be, hence the
  // separate variable.
  char* line = text;
  EXPECT_STREQ(StripWord(line), "a b");
  EXPECT_STREQ(line, "x");
  EXPECT_STREQ(StripWord(line), "x");
  EXPECT_STREQ(line, "");
  EXPECT_STREQ(StripWord(line), "");
}

TEST(SupportStripWord, PlainWordsAndUnpairedQuotes) {
  char text[] = "one  two \"three";
  char* line = text;
  std::vector<std::string> words;
  // One call more than there are words, to show the empty result at the end. A quote without a
  // partner stays part of its word.
  for (int i = 0; i < 4; i++) words.emplace_back(StripWord(line));
  EXPECT_EQ(words, (std::vector<std::string>{"one", "two", "\"three", ""}));
  char blanks[] = "   ";
  line = blanks;
  EXPECT_STREQ(StripWord(line), "");
  EXPECT_EQ(*line, 0);
}

// A caller has to check the characters beforehand. In decimal, "1a" gives 10 + ('a' - '0') = 10 +
// 49 = 59. In hexadecimal, "1g" gives 16, since the "g" shifts the 1 up and adds nothing, and the
// minus sign of "-1" has no effect.
TEST(SupportConvWords, NoDigitChecks) {
  struct DecCase {
    const char* in;
    Bits value;
  } decs[] = {{"-12", -12}, {"0", 0}, {"123", 123}, {"1a", 10 + ('a' - '0')}, {"", 0}};
  for (auto& c : decs) {
    char buf[16];
    snprintf(buf, sizeof(buf), "%s", c.in);
    EXPECT_EQ(ConvDecWord(buf), c.value) << c.in;
  }
  struct HexCase {
    const char* in;
    Bitu value;
  } hexes[] = {{"1g", 16}, {"ff", 255}, {"C000", 0xc000}, {"", 0}, {"-1", 1}};
  for (auto& c : hexes) {
    char buf[16];
    snprintf(buf, sizeof(buf), "%s", c.in);
    EXPECT_EQ(ConvHexWord(buf), c.value) << c.in;
  }
  char dbl[] = "3.5";
  EXPECT_EQ(ConvDblWord(dbl), 0.0);
}

// Both runs hold more digits than a 64-bit number can take. The decimal result is not compared,
// since the point is that the arithmetic wraps without signed overflow. With twenty F digits the
// upper ones are pushed out and each remaining bit is set.
TEST(SupportConvWords, LongDigitRunsWrapWithoutOverflowTraps) {
  char digits[] = "-99999999999999999999999999";
  (void)ConvDecWord(digits);  // must not trip the overflow sanitizer
  char hex[] = "FFFFFFFFFFFFFFFFFFFF";
  EXPECT_EQ(ConvHexWord(hex), ~Bitu(0));
}

}  // namespace
