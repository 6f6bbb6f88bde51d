// CONFIG.COM on a small configuration: usage, the autoexec options, -get
// and -set in each spelling (with the section rebuilt), help on sections
// and properties, secure mode, file names that must stay in their
// directory (links included), and path settings a guest may not point out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frontend/libretro.h"  // the host directories the front end records
#include "runtime/cmdline.h"
#include "runtime/messages.h"
#include "runtime/setup.h"
#include "shell/program_config.h"
#include "shell_fixture.h"
#include "support/fifo.h"
#include "support/temp_dir.h"

namespace {

// Runs the CONFIG program on a configuration built in the fixture, with property sections vorlen,
// cpu and gus and a line section autoexec. Each call passes one command tail and compares the
// printed text, then looks at the property, the environment or the files on the host. The two
// counters show whether setting a property shuts its section down and starts it again. The program
// works through globals, namely control, first_shell, host_directories and the process's working
// directory, so the fixture or the test sets them first and puts them back.
int cpu_inits = 0;
int cpu_destroys = 0;
void cpu_destroy(Section*);
// As a module does: each init registers its destroy function again.
void cpu_init(Section* section) {
  cpu_inits++;
  // Without this the next rebuild would have no destroy function to call, and the loop over the
  // -set spellings, which expects one destroy and one init each time, would fail from the second
  // spelling on.
  section->AddDestroyFunction(cpu_destroy, true);
}
void cpu_destroy(Section*) { cpu_destroys++; }

class ConfigTest : public ShellTest {
protected:
  // The order in which sections are added here is the order "-h sections" must list them in.
  ConfigTest() : cmdline(nullptr, ""), config(&cmdline) {
    control = &config;
    first_shell = shell.get();
    CONFIG_AddMessages();
    MSG_Add("AUTOEXEC_CONFIGFILE_HELP", "Lines in this section will be run at startup.");
    Section_prop* vorlen = config.AddSection_prop("vorlen", nullptr);
    Prop_int* memsize = vorlen->Add_int("memsize", Property::Changeable::StartOnly, 16);
    memsize->SetMinMax(1, 63);
    memsize->Set_help("Amount of memory in megabytes.");
    Section_prop* cpu = config.AddSection_prop("cpu", cpu_init, true);
    Prop_string* cycles = cpu->Add_string("cycles", Property::Changeable::Anytime, "auto");
    // The null pointer ends the list. "%u" stands for any unsigned number: it lets 20000 through
    // as a value and shows up in the help as "positive integer".
    const char* const values[] = {"auto", "max", "%u", nullptr};
    cycles->Set_values(values);
    cycles->Set_help("Instructions per millisecond.");
    Section_prop* gus = config.AddSection_prop("gus", nullptr);
    gus->Add_bool("gus", Property::Changeable::Anytime, true);
    config.AddSection_line("autoexec", nullptr);
    // Stands in for the registration a first init would have made, so that the first -set already
    // finds something to destroy.
    cpu->AddDestroyFunction(cpu_destroy, true);
    cpu_inits = cpu_destroys = 0;
  }
  // Both globals point at things this fixture owns and must not outlive it.
  ~ConfigTest() override {
    control = nullptr;
    first_shell = nullptr;
  }
  std::string Config(const std::string& tail) { return RunProgram<CONFIG>(tail); }
  std::string Value(const char* section, const char* property) {
    return config.GetSection(section)->GetPropValue(property);
  }

  // Must be declared before config, which is constructed with its address: members are built in
  // the order of declaration.
  CommandLine cmdline;
  ::Config config;
};

TEST_F(ConfigTest, UsageAndAutoexecLines) {
  const std::string usage = Config("");
  EXPECT_EQ(usage.rfind("Config tool:\r\n", 0), 0u) << usage;
  EXPECT_NE(usage.find("-set \"section property=value\" sets the value."), std::string::npos);
  // A word without a switch is no request, so the usage text comes back unchanged.
  EXPECT_EQ(Config("plain"), usage);
  EXPECT_EQ(Config("-axclear"), "");
  // Options are carried out from left to right within one call. Each bare word becomes a line of
  // its own, while the quoted text below stays one line. The line break is printed before each
  // line, not after it.
  EXPECT_EQ(Config("-axclear -axadd echo hi -axtype"), "\r\necho\r\nhi");
  // The lines of the previous call are still there, since only -axclear drops them.
  EXPECT_EQ(Config("-axadd \"echo two words\" -axtype"), "\r\necho\r\nhi\r\necho two words");
  EXPECT_EQ(Config("-axadd"), "Missing parameter.");
}

TEST_F(ConfigTest, GetPrintsTheValueAndSetsConfig) {
  // One word is tried as a section, which lists its properties, and then as a property in any
  // section. Two words, quoted together or not, are section and property, and three are refused. A
  // single value is printed without a line end, a listing with one.
  const std::pair<const char*, const char*> cases[] = {
      {"-get cpu cycles", "auto"},
      {"-get \"cpu cycles\"", "auto"},
      {"-get cycles", "auto"},
      {"-get nosuch cycles", "Section nosuch doesn't exist.\r\n"},
      {"-get cpu nosuch", "There is no property nosuch in section cpu.\r\n"},
      {"-get nosuch", "No such section or property.\r\n"},
      {"-get", "Correct syntax: config -get \"section property\".\r\n"},
      {"-get a b c", "Correct syntax: config -get \"section property\".\r\n"},
      {"-get cpu", "cycles=auto\r\n"},
      {"-get vorlen", "memsize=16\r\n"},
  };
  for (auto [tail, out] : cases) EXPECT_EQ(Config(tail), out) << tail;
  Config("-axclear -axadd x");
  EXPECT_EQ(Config("-get autoexec"), "x");
  // Clears what the earlier queries left in CONFIG, so the 16 can only come from the next call.
  Run("set config=");
  Config("-get vorlen memsize");
  EXPECT_EQ(Env("CONFIG"), "16");
}

TEST_F(ConfigTest, SetInEverySpelling) {
  const char* const spellings[] = {"-set cycles=max", "-set cpu cycles=max", "-set cpu cycles max",
                                   "-set \"cpu cycles=max\"", "-set \"cpu cycles max\"", "-set cycles max"};
  for (const char* tail : spellings) {
    // Puts the value back directly in the section, so every spelling really has to change it. The
    // counters are cleared afterwards and count only what the -set does.
    config.GetSection("cpu")->HandleInputline("cycles=auto");
    cpu_inits = cpu_destroys = 0;
    EXPECT_EQ(Config(tail), "") << tail;
    EXPECT_EQ(Value("cpu", "cycles"), "max") << tail;
    // One destroy and one init: the section is shut down once and started once with the new value,
    // never started twice.
    EXPECT_EQ(cpu_destroys, 1) << tail;
    EXPECT_EQ(cpu_inits, 1) << tail;
  }
  EXPECT_EQ(Config("-set cpu cycles 20000"), "");
  EXPECT_EQ(Value("cpu", "cycles"), "20000");
  // A section and a property of the same name.
  EXPECT_EQ(Config("-set gus false"), "");
  EXPECT_EQ(Value("gus", "gus"), "false");
  // memsize is marked StartOnly, yet -set still stores the new value.
  EXPECT_EQ(Config("-set vorlen memsize=8"), "");
  EXPECT_EQ(Value("vorlen", "memsize"), "8");
  // A lone known section or a property without a value is a syntax error, as is "=" with nothing
  // after it. Unknown names get the message for what was looked up: either kind for one name, the
  // property when the section is known.
  const std::pair<const char*, const char*> errors[] = {
      {"-set", "Correct syntax: config -set \"section property\".\r\n"},
      {"-set cpu", "Correct syntax: config -set \"section property\".\r\n"},
      {"-set cpu cycles", "Correct syntax: config -set \"section property\".\r\n"},
      {"-set nosuch=1", "No such section or property.\r\n"},
      {"-set nosuch x 1", "No such section or property.\r\n"},
      {"-set cpu nosuch 1", "There is no property nosuch in section cpu.\r\n"},
      {"-set cpu cycles =", "Correct syntax: config -set \"section property\".\r\n"},
  };
  for (auto [tail, out] : errors) EXPECT_EQ(Config(tail), out) << tail;
}

TEST_F(ConfigTest, HelpOnSectionsAndProperties) {
  EXPECT_EQ(Config("-h sections"),
            "Vorlen configuration contains the following sections:\r\n\r\nvorlen\r\ncpu\r\ngus\r\nautoexec\r\n");
  EXPECT_EQ(Config("-h cpu"), "Section cpu contains the following properties:\r\ncycles\r\n");
  const std::string cycles = Config("-h cycles");
  EXPECT_NE(cycles.find("Purpose of property \"cycles\" (contained in section \"cpu\"):"), std::string::npos);
  // Built from the value list: "auto" and "max" appear as they are and "%u" in words.
  EXPECT_NE(cycles.find("Possible Values: auto, max, positive integer\r\n"), std::string::npos) << cycles;
  EXPECT_EQ(cycles.find("cannot be changed"), std::string::npos);
  const std::string memsize = Config("-help vorlen memsize");
  // The range comes from SetMinMax. Default and current value are both 16 because nothing has been
  // set in this test.
  EXPECT_NE(memsize.find("Possible Values: 1..63\r\nDefault value: 16\r\nCurrent value: 16\r\n"), std::string::npos)
      << memsize;
  EXPECT_NE(memsize.find("This property cannot be changed at runtime."), std::string::npos);
  EXPECT_NE(Config("-? gus gus").find("Possible Values: true, false"), std::string::npos);
  EXPECT_EQ(Config("-h nosuch"), "No such section or property.\r\n");
  // A line section has no properties to list, so its purpose text is printed instead.
  EXPECT_EQ(Config("-h autoexec").rfind("Purpose of section \"autoexec\":\r\nLines in this section", 0), 0u);
  EXPECT_EQ(Config("-h a b c").rfind("Config tool:", 0), 0u);
}

TEST_F(ConfigTest, SecureModeRefusesFileWrites) {
  testsupport::TempDir dir;
  const std::filesystem::path saved = std::filesystem::current_path();
  // -wcp and -wl write relative to the working directory, so the test moves into a folder of its
  // own.
  std::filesystem::current_path(dir.path());
  // Two names are one too many: nothing is printed.
  EXPECT_EQ(Config("-wcp a b"), "");
  EXPECT_EQ(Config("-wcp mine.conf"), "Writing config file mine.conf");
  EXPECT_TRUE(std::filesystem::exists(dir.file("mine.conf")));
  EXPECT_EQ(Config("-wl mine.lng"), "");
  EXPECT_TRUE(std::filesystem::exists(dir.file("mine.lng")));
  // Names that would leave the directory.
  for (const char* tail : {"-wcp ../out.conf", "-wc ../out.conf", "-writeconf /tmp/out.conf", "-wl ../out.lng",
                           "-writelang sub/../../out.lng", "-wcp \"..\\out.conf\"", "-wc ~/out.conf"}) {
    const std::string out = Config(tail);
    EXPECT_NE(out.find("Can't open file"), std::string::npos) << tail << ": " << out;
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()).parent_path() / "out.conf"));

  EXPECT_EQ(Config("-securemode"), "Switched to secure mode.\r\n");
  EXPECT_TRUE(config.secure_mode);
  // Besides the writes, -r and -startmapper are refused, with or without further arguments.
  // Reading and setting values and the autoexec options go on working, as the checks below show.
  for (const char* tail : {"-wc x.conf", "-writeconf", "-wcp x.conf", "-wcd", "-wl x.lng", "-writelang x.lng",
                           "-r", "-startmapper"})
    EXPECT_EQ(Config(tail), "This operation is not permitted in secure mode.\r\n") << tail;
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.conf")));
  EXPECT_EQ(Config("-get cpu cycles"), "auto");
  EXPECT_EQ(Config("-set cpu cycles max"), "");
  EXPECT_EQ(Config("-axadd echo -axtype").substr(0, 2), "\r\n");
  // Has to happen before dir is destroyed, since the process would otherwise be left in a deleted
  // folder.
  std::filesystem::current_path(saved);
}

// The files -wcp, -wc and -wl write stay in their folder (the host's working
// directory, the save directory) through links too: a link there to a
// file or folder outside, or a FIFO, is refused with the can't-open
// message, and nothing outside is written; a link that stays inside works.
TEST_F(ConfigTest, WrittenFilesStayInTheirFolderThroughLinks) {
  // content becomes the working directory and save the save directory. outside is the place
  // nothing may reach; its one file has known contents, so an overwrite would show.
  testsupport::TempDir content, save, outside;
  outside.write("victim", "precious");
  // The same two links go into both folders, one to a file and one to a directory, because -wcp
  // and -wl write to the first folder and -wc to the second.
  for (const testsupport::TempDir* folder : {&content, &save}) {
    ASSERT_EQ(symlink(outside.file("victim").c_str(), folder->file("x.conf").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), folder->file("out").c_str()), 0);
  }
  // This is the file a plain -wcp writes, so the default name meets a link too.
  ASSERT_EQ(symlink(outside.file("victim").c_str(), content.file("vorlen.conf").c_str()), 0);
  std::filesystem::create_directories(content.file("sub"));
  ASSERT_EQ(symlink(content.file("sub").c_str(), content.file("in").c_str()), 0);
  // Writing to a FIFO would hand the text to whoever reads it instead of storing a file, so it
  // must be turned down like an outward link.
  testsupport::Fifo fifo(content.file("f.lng"));
  const std::string saved_save = host_directories.save;
  host_directories.save = save.path();
  const std::filesystem::path saved_cwd = std::filesystem::current_path();
  std::filesystem::current_path(content.path());
  config.configfiles = {outside.file("loaded.conf")};  // -wcp alone writes vorlen.conf
  for (const char* tail : {"-wcp", "-wcp x.conf", "-wcp out/new.conf", "-wl x.conf", "-wl out/new.lng", "-wl f.lng",
                           "-wcp f.lng", "-wc x.conf", "-wc out/new.conf", "-writeconf out/new.conf"}) {
    const std::string out = Config(tail);
    EXPECT_NE(out.find("Can't open file"), std::string::npos) << tail << ": " << out;
  }
  // Compares names and contents together: the victim is unchanged and no new.conf, new.lng or
  // loaded.conf has appeared beside it.
  EXPECT_EQ(testsupport::FolderContents(outside.path()),
            (std::map<std::string, std::string>{{"victim", "precious"}}));
  EXPECT_FALSE(fifo.met_reader());
  // Inside the folder, and through a link that stays there, they are written.
  EXPECT_EQ(Config("-wcp in/ok.conf"), "Writing config file in/ok.conf");
  EXPECT_EQ(Config("-wl sub/ok.lng"), "");
  // -wc reports the full path in the save directory, while -wcp repeats the name as it was given.
  EXPECT_EQ(Config("-wc ok.conf"), "Writing config file " + save.path() + "/ok.conf");
  EXPECT_EQ(Config("-wcd"), "Writing config file " + save.path() + "/Vorlen-ZUV.conf");
  for (const char* name : {"sub/ok.conf", "sub/ok.lng"}) EXPECT_NE(content.read(name), "") << name;
  for (const char* name : {"ok.conf", "Vorlen-ZUV.conf"}) EXPECT_NE(save.read(name), "") << name;
  // Without a save directory nothing goes into the configuration directory
  // (which would be the root).
  host_directories.save.clear();
  // Taken from the temporary folder's own name, so the check and the removal below are unlikely to
  // meet a file that was already in the root.
  const std::string unique = std::filesystem::path(content.path()).filename().string() + ".conf";
  EXPECT_NE(Config("-wc " + unique).find("Can't open file"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("/" + unique));
  std::filesystem::remove("/" + unique);
  config.configfiles.clear();
  // The working directory and host_directories belong to the whole process and would carry over
  // into later tests.
  std::filesystem::current_path(saved_cwd);
  host_directories.save = saved_save;
}

// A guest's -set may not point a path setting out of the folder it is taken
// in: an absolute, "~" or ".." value is refused with the value message and
// the setting keeps its value; a plain relative one is taken.
TEST_F(ConfigTest, PathSettingsStayRelative) {
  // GetSection returns the general section type, and only Section_prop can take another property.
  auto* vorlen = dynamic_cast<Section_prop*>(config.GetSection("vorlen"));
  Prop_path* captures = vorlen->Add_path("captures", Property::Changeable::Anytime, "capture");
  // Filled in by hand, so the loop can show that a refused value changes neither the setting nor
  // the path resolved from it.
  captures->resolved_path = "/users/own/capture";
  // "sub/../../up" looks relative but ends one level above its start. Quotes around /tmp must not
  // hide the leading slash, and the message repeats them as typed.
  for (const char* value : {"/tmp", "~/x", "../up", "sub/../../up", "\\x", "'/tmp'", "\"/tmp\""}) {
    const std::string out = Config(std::string("-set vorlen captures=") + value);
    EXPECT_EQ(out, "\"" + std::string(value) + "\" is not a valid value for property captures.\r\n") << value;
    EXPECT_EQ(Value("vorlen", "captures"), "capture") << value;
    EXPECT_EQ(captures->resolved_path, "/users/own/capture") << value;
  }
  // The check must also hold when the property is named without its section and in capitals.
  EXPECT_NE(Config("-set CAPTURES=/tmp").find("is not a valid value"), std::string::npos);
  EXPECT_EQ(Config("-set vorlen captures=mine"), "");
  EXPECT_EQ(Value("vorlen", "captures"), "mine");
}

}  // namespace
