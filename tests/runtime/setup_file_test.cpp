// The configuration file: reading, the exact written layout, the round trip
// and environment entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "config_fixture.h"
#include "runtime/messages.h"
#include "runtime/setup.h"
#include "support/temp_dir.h"

namespace {

using testcfg::SmallConfig;
using testsupport::TempDir;

// Every property text of every property section, in order.
std::vector<std::string> all_values(Config& config) {
  // Multi-value properties contribute their whole text here. Their sub-properties sit in a section
  // of their own, so a caller that cares about the split parts has to check them separately.
  std::vector<std::string> out;
  Section* s;
  for (int i = 0; (s = config.GetSection(i)) != nullptr; i++) {
    auto* props = dynamic_cast<Section_prop*>(s);
    // A line section such as autoexec fails this cast and adds nothing, so comparing two results
    // says nothing about autoexec lines; the round-trip test compares those through data.
    if (!props) continue;
    Property* p;
    for (int k = 0; (p = props->Get_prop(k)) != nullptr; k++)
      out.push_back(std::string(s->GetName()) + "." + p->propname + "=" + p->GetValue().ToString());
  }
  return out;
}

// One file packs many cases, and the values left at the end tell which lines took effect. Several
// names are assigned more than once with different numbers for that reason.
TEST(ConfigFileRead, SectionsCommentsAndUnknownNames) {
  TempDir dir;
  dir.write("a.conf",
            "memsize=40\n"  // before any section: ignored
            "[CPU]\n"
            "core=normal\n"
            "# core=simple\n"
            "%core=simple\n"
            "[ cpu ]\n"  // no match: still cpu
            "cycleup=500\n"
            "[nosuch]\n"
            "cycleup=600\n"
            "[vorlen\n"  // no closing bracket: ignored
            "memsize=20\n"
            "[vorlen] anything after\n"
            "memsize=30\n"
            "language=lang/de.txt\n"
            "[sblaster]\n"
            "sbbase = \"240\"\n"
            "irq=99\n");
  SmallConfig cfg;
  ASSERT_TRUE(cfg.config->ParseConfigFile(dir.file("a.conf").c_str()));
  // Still "normal", so neither the "#" line nor the "%" line was applied.
  EXPECT_STREQ(cfg.cpu->Get_string("core"), "normal");
  // 600 rather than 500: a header naming no known section leaves cpu current, so the assignment
  // below "[nosuch]" lands in cpu too.
  EXPECT_EQ(cfg.cpu->Get_int("cycleup"), 600);
  // The 40 came before any header and the 20 followed a header without its bracket, so neither
  // reached vorlen. Text behind a closing bracket does not spoil the header, and 30 is stored.
  EXPECT_EQ(cfg.vorlen->Get_int("memsize"), 30);
  // The blanks around "=" and the quotes go before the text is read as hexadecimal.
  EXPECT_EQ(int(cfg.sblaster->Get_hex("sbbase")), 0x240);
  // 99 is not among the accepted irq values, so the default 7 is stored.
  EXPECT_EQ(cfg.sblaster->Get_int("irq"), 7);
  // Paths resolve against the file's directory while it is read.
  EXPECT_EQ(cfg.vorlen->Get_path("language")->resolved_path, dir.path() + "/lang/de.txt");
  // This directory is global state. If it stayed set after the read, relative paths assigned later
  // would resolve against this file's directory.
  EXPECT_EQ(current_config_dir, "");
  EXPECT_EQ(cfg.config->configfiles, (std::vector<std::string>{dir.file("a.conf")}));
}

// A snapshot of all property texts is compared, not one chosen value, so a failed read that reset
// or half applied anything would show. A null name must be refused in the same way as a missing
// file.
TEST(ConfigFileRead, MissingFileChangesNothing) {
  SmallConfig cfg;
  std::vector<std::string> before = all_values(*cfg.config);
  EXPECT_FALSE(cfg.config->ParseConfigFile("/nonexistent/dir/x.conf"));
  EXPECT_FALSE(cfg.config->ParseConfigFile(nullptr));
  EXPECT_TRUE(cfg.config->configfiles.empty());
  EXPECT_EQ(all_values(*cfg.config), before);
}

// Only a regular file of at most the cap is read: a FIFO, a device or a
// directory named as the configuration must neither block nor run forever.
TEST(ConfigFileRead, OnlyRegularFilesUpToTheCapAreRead) {
  TempDir dir;
  // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(mkfifo(dir.file("fifo.conf").c_str(), 0600), 0);
  std::filesystem::create_directories(dir.file("dir.conf"));
  {
    // The enclosing block closes the stream, so the text has reached the file before its size is
    // changed below.
    std::ofstream big(dir.file("big.conf"));
    big << "[cpu]\ncycleup=77\n";
  }
  // One byte over the cap. Growing the file pads it with zero bytes and keeps the valid setting at
  // its start, so reading even a part of it would show up as cycleup 77.
  std::filesystem::resize_file(dir.file("big.conf"), CONFIG_FILE_MAX_SIZE + 1);
  dir.write("at-cap.conf", "[cpu]\ncycleup=55\n");
  // Exactly the cap, which must still be accepted: the limit is inclusive.
  std::filesystem::resize_file(dir.file("at-cap.conf"), CONFIG_FILE_MAX_SIZE);
  SmallConfig cfg;
  for (const char* name : {"fifo.conf", "dir.conf", "big.conf"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(cfg.config->ParseConfigFile(dir.file(name).c_str()));
  }
  // This device never reports an end of file, so a loop that reads until the end would not return.
  EXPECT_FALSE(cfg.config->ParseConfigFile("/dev/zero"));
  EXPECT_TRUE(cfg.config->configfiles.empty());
  // 10 is the default, so none of the refused names left a partial result behind.
  EXPECT_EQ(cfg.cpu->Get_int("cycleup"), 10);
  EXPECT_TRUE(cfg.config->ParseConfigFile(dir.file("at-cap.conf").c_str()));
  EXPECT_EQ(cfg.cpu->Get_int("cycleup"), 55);
}

// The lines of a line section are collected with a newline between them. Comment lines and both
// bracket lines drop out, and since "[nosuch]" matches nothing, autoexec stays current. "  c:  "
// followed by a carriage return is trimmed to "c:", while lines of nothing but white space keep
// their characters.
TEST(ConfigFileRead, AutoexecLinesWithCrLf) {
  TempDir dir;
  dir.write("b.conf",
            "[autoexec]\r\n"
            "mount c .\r\n"
            "\r\n"
            "# comment\r\n"
            "%skip\r\n"
            "[nosuch]\r\n"
            "[oops\r\n"
            "  c:  \r\n"
            "\t\r\n"
            "game.exe\r\n");
  SmallConfig cfg;
  ASSERT_TRUE(cfg.config->ParseConfigFile(dir.file("b.conf").c_str()));
  // A blank CRLF line arrives as a lone carriage return; a tab-led blank
  // line stays as it is.
  EXPECT_EQ(cfg.autoexec->data, "mount c .\n\r\nc:\n\t\r\ngame.exe");
}

// A tiny configuration whose written form is checked byte for byte.
struct DemoConfig {
  Config config{nullptr};
  DemoConfig() {
    testcfg::register_file_messages();
    // The capital letter is deliberate input: the header is written as "[demo]", in lower case.
    Section_prop* s = config.AddSection_prop("Demo", testcfg::no_init);
    // The null pointer ends the list. "%u" is a pattern and not a word to choose, so it must not
    // appear in the written list of possible values.
    const char* cores[] = {"auto", "dynamic", "%u", nullptr};
    Prop_string* core = s->Add_string("demo_core", Property::Changeable::Anytime, "auto");
    core->Set_values(cores);
    // The line break makes the writer produce a continuation line, whose indentation the layout
    // test checks.
    core->Set_help("CPU core.\nSecond line.");
    s->Add_int("step", Property::Changeable::Anytime, 10)->Set_help("Step.");
    Section_line* line = config.AddSection_line("autoexec", testcfg::no_init);
    line->HandleInputline("mount c /x");
    line->HandleInputline("c:");
  }
};

// Names are padded to the longest, here demo_core with 9 characters. In the help block "step" gets
// 5 extra blanks on its left, in the assignments 5 on its right. Continuation lines have 9 + 5 =
// 14 blanks after the "#".
TEST(ConfigFileWrite, ExactLayout) {
  TempDir dir;
  DemoConfig demo;
  ASSERT_TRUE(demo.config.PrintConfig(dir.file("out.conf").c_str()));
  EXPECT_EQ(dir.read("out.conf"),
            "# This is the configuration file for Vorlen ZUV-libretro. (Please use the latest version of Vorlen)\n"
            "# Lines starting with a # are comment lines and are ignored by Vorlen.\n"
            "# They are used to (briefly) document the effect of each option.\n"
            "\n"
            "[demo]\n"
            "# demo_core: CPU core.\n"
            "#              Second line.\n"
            "#              Possible values: auto, dynamic.\n"
            "#      step: Step.\n"
            "\n"
            "demo_core = auto\n"
            "step      = 10\n"
            "\n"
            "[autoexec]\n"
            "# Lines in this section will be run at startup.\n"
            "# You can put your MOUNT lines here.\n"
            "\n"
            "mount c /x\n"
            "c:\n");
}

// The header is lower-cased and cut to 49 of the 60 letters, yet the help is found under a key
// made from the whole name in capitals. Shortening the name before the lookup would lose the help
// text.
TEST(ConfigFileWrite, LineSectionHelpAndLongNames) {
  TempDir dir;
  Config config(nullptr);
  std::string long_name(60, 'L');
  config.AddSection_line(long_name.c_str(), testcfg::no_init);
  std::string key = long_name + "_CONFIGFILE_HELP";
  // The 254-character line ends the help output: neither it nor "after" is written, just "short".
  MSG_Add(key.c_str(), ("short\n" + std::string(254, 'x') + "\nafter\n").c_str());
  config.AddSection_line("tail", testcfg::no_init);
  // The last piece has no newline and is left out of the file, so a help text needs a newline
  // behind each line that should appear.
  MSG_Add("TAIL_CONFIGFILE_HELP", "one\nno newline");
  ASSERT_TRUE(config.PrintConfig(dir.file("c.conf").c_str()));
  std::string text = dir.read("c.conf");
  // This skips the introduction, whose wording is not the subject here. The check below must stop
  // the test when nothing is found, because npos + 1 wraps to 0 and the whole file would be
  // compared.
  std::string::size_type at = text.find("\n[");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.substr(at + 1), "[" + std::string(49, 'l') + "]\n# short\n\n\n" + "[tail]\n# one\n\n\n");
}

TEST(ConfigFileWrite, RefusesEmptyAndUncreatablePaths) {
  DemoConfig demo;
  EXPECT_FALSE(demo.config.PrintConfig(""));
  EXPECT_FALSE(demo.config.PrintConfig(nullptr));
  EXPECT_FALSE(demo.config.PrintConfig("/nonexistent/dir/x.conf"));
}

// A message text put back when the test ends.
struct KeptText {
  // The text is copied at once, so a later replacement cannot alter what is put back. Of the key
  // just the pointer is kept, so the string behind it must outlive this object, as a literal does.
  explicit KeptText(const char* key) : key(key), text(MSG_Get(key)) {}
  // Doing this in the destructor also covers a failed ASSERT, which leaves the test function
  // early. Messages are shared by the whole process, so a changed text would otherwise reach later
  // tests.
  ~KeptText() { MSG_Replace(key, text.c_str()); }
  const char* key;
  std::string text;
};

// Message texts can hold any percent sequence. Handing them to a printf-style call as the format
// would read arguments that were never passed, and "%n" would even write to memory.
TEST(ConfigFileWrite, LanguageFileTextIsNeverAFormat) {
  TempDir dir;
  DemoConfig demo;
  // These come after demo, whose constructor registers messages, and before the replacements, so
  // what they save is the original wording.
  KeptText help("CONFIG_DEMO_CORE"), intro("CONFIGFILE_INTRO");
  MSG_Replace("CONFIG_DEMO_CORE", "100%s %n %d");
  MSG_Replace("CONFIGFILE_INTRO", "# %s and %s %n %% %d\n");
  ASSERT_TRUE(demo.config.PrintConfig(dir.file("f.conf").c_str()));
  std::string text = dir.read("f.conf");
  // The first "%s" takes the version text and "%%" becomes a single "%". The second "%s", the "%n"
  // and the "%d" come out as they stand.
  EXPECT_EQ(text.substr(0, text.find('\n')), "# ZUV-libretro and %s %n % %d");
  EXPECT_NE(text.find("# demo_core: 100%s %n %d\n"), std::string::npos);
}

TEST(ConfigFileRoundTrip, WrittenFileReadsBackToTheSameValues) {
  TempDir dir;
  SmallConfig first;
  const char* lines[][2] = {
      {"vorlen", "language=lang/x.lng"}, {"vorlen", "machine=cga"},     {"vorlen", "memsize=48"},
      {"vorlen", "captures=/tmp/caps"},  {"render", "scaler=normal3x forced"},
      {"cpu", "core=dynamic"},          {"cpu", "cycles=max 80% limit 100"}, {"cpu", "cycleup=250"},
      {"sblaster", "sbtype=sbpro2"},     {"sblaster", "sbbase=2a0"},       {"sblaster", "irq=10"},
      {"sblaster", "midiconfig=a b c"},  {"joystick", "timed=false"},      {"joystick", "deadzone=0.75"},
  };
  // Each line must be accepted. A refused one could leave a default on both sides, and the
  // comparison below would pass without proving anything.
  for (auto& l : lines) ASSERT_TRUE(first.config->GetSection(l[0])->HandleInputline(l[1])) << l[1];
  // The quotes belong to the command and must survive the trip, unlike quotes around a property
  // value.
  first.autoexec->HandleInputline("mount c \"/games/x\"");
  first.autoexec->HandleInputline("c:");
  ASSERT_TRUE(first.config->PrintConfig(dir.file("rt.conf").c_str()));

  SmallConfig second;
  ASSERT_TRUE(second.config->ParseConfigFile(dir.file("rt.conf").c_str()));
  EXPECT_EQ(all_values(*second.config), all_values(*first.config));
  // all_values sees just the joined text, so the split into sub-properties after reading is
  // checked here.
  EXPECT_STREQ(second.sub(second.cycles(), "parameters"), "80% limit 100");
  EXPECT_STREQ(second.sub(second.scaler(), "force"), "forced");
  EXPECT_EQ(second.autoexec->data, first.autoexec->data);
  // The "%u" entry of the cycles list is not written.
  std::string text = dir.read("rt.conf");
  EXPECT_NE(text.find("\n#" + std::string(12, ' ') + "Possible values: auto, fixed, max.\n"), std::string::npos);
}

// An entry has the form prefix, section, "_", property, "=", value, with letter case ignored.
// Because the last underscore of the entire entry divides it, "fixed_3000" moves the split into
// the value; no section has the resulting name, and cycleup keeps its default 10.
TEST(ConfigEnv, EntriesSplitAtTheLastUnderscore) {
  SmallConfig cfg;
  std::string entries[] = {
      "VORLEN_CPU_CORE=dynamic",
      "vorlen_sblaster_sbtype=SB2",
      "VORLEN_CPU_CYCLEUP=fixed_3000",  // "_" in the value: no such section
      "VORLEN_",
      "VORLEN_joystick",
      "OTHER_CPU_CYCLEUP=5",
      "VORLEN_SBLASTER_MIDICONFIG=" + std::string(2000, 'x'),  // cut to 1023 characters
  };
  std::vector<char*> env;
  // The pointers refer to the characters inside entries, so the loop must go by reference;
  // pointers into copies would dangle. The strings must stay unchanged until ParseEnv returns.
  for (auto& e : entries) env.push_back(e.data());
  // The null pointer ends the list, as in a process environment.
  env.push_back(nullptr);
  cfg.config->ParseEnv(env.data());
  EXPECT_STREQ(cfg.cpu->Get_string("core"), "dynamic");
  EXPECT_STREQ(cfg.sblaster->Get_string("sbtype"), "sb2");
  EXPECT_EQ(cfg.cpu->Get_int("cycleup"), 10);
  // The limit counts the whole entry. "VORLEN_SBLASTER_MIDICONFIG=" takes 27 of the 1023
  // characters, which leaves 996 for the value.
  EXPECT_EQ(std::string(cfg.sblaster->Get_string("midiconfig")), std::string(1023 - 27, 'x'));
  // A null environment must simply be accepted; the check is that the call returns.
  cfg.config->ParseEnv(nullptr);
}

}  // namespace
