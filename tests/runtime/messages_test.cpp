// The message table and the language file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "config_fixture.h"
#include "runtime/messages.h"
#include "runtime/setup.h"
#include "support/fifo.h"
#include "support/temp_dir.h"
#include "support/warning_log.h"

namespace {

using testsupport::TempDir;

TEST(Messages, FirstAddStaysReplaceWins) {
  // The table keeps a key for the life of the process: keys of their own
  // for each run of this test.
  static int run = 0;
  const std::string first = "MSGT_FIRST_" + std::to_string(++run);
  const std::string added = "MSGT_NEW_BY_REPLACE_" + std::to_string(run);
  MSG_Add(first.c_str(), "one");
  MSG_Add(first.c_str(), "two");
  EXPECT_STREQ(MSG_Get(first.c_str()), "one");
  MSG_Replace(first.c_str(), "three");
  EXPECT_STREQ(MSG_Get(first.c_str()), "three");
  EXPECT_STREQ(MSG_Get(added.c_str()), "Message not Found!\n");
  MSG_Replace(added.c_str(), "new");
  EXPECT_STREQ(MSG_Get(added.c_str()), "new");
  EXPECT_STREQ(MSG_Get(("msgt_first_" + std::to_string(run)).c_str()), "Message not Found!\n");  // keys are case-sensitive
  EXPECT_STREQ(MSG_Get("MSGT_NOWHERE"), "Message not Found!\n");
}

TEST(Messages, WriteListsEntriesInTableOrderReplacedOnesLast) {
  TempDir dir;
  MSG_Add("MSGT_ORDER_A", "a");
  MSG_Add("MSGT_ORDER_B", "b");
  MSG_Replace("MSGT_ORDER_A", "a2");
  ASSERT_TRUE(MSG_Write(dir.file("lang.txt").c_str()));
  std::string text = dir.read("lang.txt");
  std::string::size_type b = text.find(":MSGT_ORDER_B\nb\n.\n");
  std::string::size_type a = text.find(":MSGT_ORDER_A\na2\n.\n");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(b, a);
  EXPECT_FALSE(MSG_Write(""));
  EXPECT_FALSE(MSG_Write(nullptr));
  EXPECT_FALSE(MSG_Write(dir.file("missing/lang.txt").c_str()));
}

TEST(LanguageFile, MarkersAndCollectedText) {
  TempDir dir;
  dir.write("l.txt",
            ":MSGT_HELLO\r\n"
            "Hi\r\n"
            "there\n"
            ".\n"
            ":MSGT_EMPTY\n"
            ".\n"
            "stray\n"
            ". also ends\n"  // the collected text was not emptied
            ":MSGT_TRAILING\n"
            "line\n"
            "\n"
            ".\n");
  LoadMessageFile(dir.file("l.txt").c_str());
  EXPECT_STREQ(MSG_Get("MSGT_HELLO"), "Hi\nthere");
  EXPECT_STREQ(MSG_Get("MSGT_EMPTY"), "stray");
  EXPECT_STREQ(MSG_Get("MSGT_TRAILING"), "line\n");
}

class LanguageFileWarnings : public ::testing::Test {
protected:
  const std::vector<std::string>& warnings() const { return log.lines(); }
  testsupport::WarningLog log;
};

// A language file must be a regular file of at most the cap; anything else
// (a FIFO, a device, a directory, a huge file, a missing file) is a logged
// warning at once, and the texts in the table stay.
TEST_F(LanguageFileWarnings, OnlyRegularFilesUpToTheCapAreRead) {
  TempDir dir;
  testsupport::Fifo fifo(dir.file("fifo.lng"));
  std::filesystem::create_directories(dir.file("dir.lng"));
  dir.write("big.lng", ":MSGT_BIG\nbig\n.\n");
  std::filesystem::resize_file(dir.file("big.lng"), MSG_FILE_MAX_SIZE + 1);
  MSG_Replace("MSGT_KEPT", "built in");
  const std::pair<std::string, const char*> cases[] = {
      {dir.file("fifo.lng"), "it is no regular file of at most 4 MB"},
      {dir.file("dir.lng"), "it is no regular file of at most 4 MB"},
      {dir.file("big.lng"), "it is no regular file of at most 4 MB"},
      {"/dev/zero", "it is no regular file of at most 4 MB"},
      {dir.file("missing.lng"), "it does not exist"},
  };
  for (auto [path, why] : cases) {
    SCOPED_TRACE(path);
    log.clear();
    EXPECT_NO_THROW(LoadMessageFile(path.c_str()));
    EXPECT_EQ(warnings(), std::vector<std::string>{"[vorlen] the language file " + path + " is not loaded: " + why +
                                                  "; the built-in messages stay\n"});
  }
  EXPECT_STREQ(MSG_Get("MSGT_BIG"), "Message not Found!\n");
  EXPECT_STREQ(MSG_Get("MSGT_KEPT"), "built in");
  EXPECT_FALSE(fifo.met_reader());
}

// A configuration naming a language file that is not there (as a guest's
// CONFIG -set and -wcd could leave it) starts with the built-in texts.
TEST_F(LanguageFileWarnings, AMissingLanguageSettingKeepsTheBuiltInTexts) {
  testcfg::SmallConfig cfg;
  Config* saved = control;
  CommandLine cmd("vorlen", "GAME.EXE");
  Config plain(&cmd);
  control = &plain;
  MSG_Replace("MSGT_KEPT", "built in");
  cfg.vorlen->HandleInputline("language=NOPE.LNG");
  EXPECT_NO_THROW(MSG_Init(cfg.vorlen));
  EXPECT_STREQ(MSG_Get("MSGT_KEPT"), "built in");
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_NE(warnings()[0].find("NOPE.LNG is not loaded: it does not exist"), std::string::npos) << warnings()[0];
  control = saved;
}

TEST(LanguageFile, DotBeforeAnyKeyRegistersTheEmptyKey) {
  TempDir dir;
  dir.write("e.txt", "orphan\n.\n");
  LoadMessageFile(dir.file("e.txt").c_str());
  EXPECT_STREQ(MSG_Get(""), "orphan");
}

TEST(LanguageFile, LongLinesArriveInPiecesThatCanBeMarkers) {
  TempDir dir;
  // 2047 characters fill a piece; the ".x" after them is a piece of its own.
  dir.write("p.txt", ":MSGT_PIECES\n" + std::string(2047, 'a') + ".x\n" + ":MSGT_AFTER\nz\n.\n");
  LoadMessageFile(dir.file("p.txt").c_str());
  EXPECT_TRUE(std::string(MSG_Get("MSGT_PIECES")) == std::string(2047, 'a'));
  EXPECT_STREQ(MSG_Get("MSGT_AFTER"), "z");
}

TEST(LanguageFile, OversizeTextIsTakenWhole) {
  TempDir dir;
  std::string body;
  for (int i = 0; i < 64; i++) body += std::string(2000, char('A' + i % 26)) + "\n";
  dir.write("big.txt", ":MSGT_BIG\n" + body + ".\n");
  LoadMessageFile(dir.file("big.txt").c_str());
  body.pop_back();
  std::string loaded = MSG_Get("MSGT_BIG");
  EXPECT_EQ(loaded.size(), body.size());  // far past any fixed buffer
  EXPECT_TRUE(loaded == body);
}

TEST(LanguageFile, WriteThenLoadRestoresEveryText) {
  TempDir dir;
  const char* texts[][2] = {
      {"MSGT_RT_PLAIN", "plain"},
      {"MSGT_RT_NEWLINE", "ends with newline\n"},
      {"MSGT_RT_MULTI", "\033[31;1mred\033[0m\n\xc9\xcd\xbb box\n"},
      {"MSGT_RT_EMPTY", ""},
  };
  for (auto& t : texts) MSG_Replace(t[0], t[1]);
  ASSERT_TRUE(MSG_Write(dir.file("all.txt").c_str()));
  for (auto& t : texts) MSG_Replace(t[0], "changed");
  LoadMessageFile(dir.file("all.txt").c_str());
  for (auto& t : texts) EXPECT_STREQ(MSG_Get(t[0]), t[1]) << t[0];
}

TEST_F(LanguageFileWarnings, EmptyPathLoadsNothing) {
  LoadMessageFile("");
  LoadMessageFile(nullptr);
  EXPECT_TRUE(warnings().empty());
}

TEST(LanguageFile, InitPrefersTheLangOptionOverTheLanguagePath) {
  TempDir dir;
  dir.write("opt.txt", ":MSGT_INIT\nfrom option\n.\n");
  dir.write("prop.txt", ":MSGT_INIT\nfrom property\n.\n");
  testcfg::SmallConfig cfg;
  Config* saved = control;
  CommandLine cmd("vorlen", ("GAME.EXE -lang " + dir.file("opt.txt")).c_str());
  Config with_option(&cmd);
  cfg.vorlen->HandleInputline("language=" + dir.file("prop.txt"));

  control = &with_option;
  MSG_Init(cfg.vorlen);
  EXPECT_STREQ(MSG_Get("MSGT_INIT"), "from option");
  EXPECT_EQ(cmd.GetCount(), 1u);  // the option was taken out

  MSG_Init(cfg.vorlen);  // no "-lang" left: the property's path
  EXPECT_STREQ(MSG_Get("MSGT_INIT"), "from property");
  control = saved;
}

}  // namespace
