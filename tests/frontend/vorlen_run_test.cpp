// The core in the vorlen-run host, end to end: what it reports, what every
// frame hands over, its log lines, content it is given, and the host's own
// failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>

#include "support/guest_program.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"

namespace {

using testsupport::RunVorlen;
using testsupport::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One run of 30 frames feeds every check here: the report for what the core announces and hands
// over, the PNG and WAV files for what the host writes, and the log for the start-up messages. The
// numbers depend on each other, so a change of refresh rate, sample rate or power-on screen has to
// be carried through all of them.
TEST(VorlenRun, CoreReportsItselfAndHandsOverEveryFrame) {
  TempDir dir;
  auto run = RunVorlen(dir.path(), {"--frames", "30", "--fast-forward", "--out", "out", "--png", "1,30",
                                    "--log", "log.txt"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto& r = run.report;
  EXPECT_EQ(r["library_name"], "Vorlen-ZUV");
  EXPECT_EQ(r["valid_extensions"], "exe|com|bat|conf|cue|iso|img");
  EXPECT_EQ(r["need_fullpath"], "1");
  EXPECT_EQ(r["support_no_game"], "1");
  EXPECT_EQ(r["pixel_format"], "1");  // XRGB8888
  EXPECT_EQ(r["base_width"], "640");
  EXPECT_EQ(r["base_height"], "400");
  EXPECT_EQ(r["max_width"], "1280");
  EXPECT_EQ(r["max_height"], "1024");
  EXPECT_EQ(r["aspect_ratio"], "1.333264");  // the aspect correction option is on by default
  EXPECT_EQ(r["fps"], "60.000000");
  EXPECT_EQ(r["sample_rate"], "44100.0");
  EXPECT_EQ(r["disk_control"], "1");
  EXPECT_EQ(r["frames_run"], "30");
  EXPECT_EQ(r["shutdown"], "0");
  EXPECT_EQ(r["video_calls_per_run_min"], "1");
  EXPECT_EQ(r["video_calls_per_run_max"], "1");
  // 44100 / 60 is exactly 735, with no remainder to carry from frame to frame, so the minimum and
  // the maximum agree.
  EXPECT_EQ(r["audio_frames_per_run_min"], "735");
  EXPECT_EQ(r["audio_frames_per_run_max"], "735");
  EXPECT_EQ(r["last_width"], "640");  // the power-on text screen
  // 640 pixels of 4 bytes each, with no padding at the end of a row.
  EXPECT_EQ(r["last_pitch"], "2560");
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/frame-000001.png")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/frame-000030.png")));
  // The WAV header takes 44 bytes and a sample frame 4 (two channels of 16 bits), so 30 frames
  // give 44 + 88200 = 88244 bytes.
  EXPECT_EQ(std::filesystem::file_size(dir.file("out/sound.wav")), 44u + 30 * 735 * 4);
  EXPECT_TRUE(contains(run.out, "vorlen-run: 30 frames, 22050 sample frames at 44100 Hz"));

  std::string log = dir.read("log.txt");
  EXPECT_TRUE(contains(log, "info: [vorlen] Starting retro_init\n"));
  // The output folder was given as a relative path, yet the core has to be told full ones. Both
  // directories lie under that folder when the command line names no other place.
  EXPECT_TRUE(contains(log, "info: [vorlen] SYSTEM_DIRECTORY: " + dir.file("out/system") + "\n"));
  EXPECT_TRUE(contains(log, "info: [vorlen] SAVE_DIRECTORY: " + dir.file("out/save") + "\n"));
  EXPECT_TRUE(contains(log, "info: [vorlen] no configuration file " + dir.file("out/save") +
                                "/Vorlen-ZUV.conf: the defaults are used\n"));
  // A start without content warns of nothing, and the input descriptors
  // are listed at debug level only.
  EXPECT_FALSE(contains(log, "warn: ")) << log;
  EXPECT_FALSE(contains(log, "info: Map: ")) << log;
  EXPECT_TRUE(contains(log, "debug: Map: Virtual Keyboard\n"));
}

// With the overlay option on, a program that writes from its first
// instruction leaves its folder as it was: everything lands in the overlay
// folder of the save directory.
TEST(VorlenRun, TheOverlayTakesTheProgramsFirstWrites) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("GAME"));
  std::filesystem::copy_file(GuestProgramPath("dos_write_at_once"), dir.file("GAME/WRITE.COM"));
  dir.write("GAME/DATA.TXT", "original data\r\n");
  // Taken after the last file is put in place and before the run, so the comparison below catches
  // files that were added, removed or changed.
  const auto before = testsupport::FolderContents(dir.file("GAME"));
  // A frame count of 0 does not end the run at once: the program still gets to write its files,
  // and the end comes from the core's own shutdown request when the program finishes. That is why
  // shutdown is 1 here.
  auto run = RunVorlen(dir.path(), {"--frames", "0", "--fast-forward", "--png", "none", "--wav", "none", "--save-dir",
                                    "save", "--log", "log.txt", "--set", "vorlen_zuv_save_overlay=true", "--set",
                                    "vorlen_zuv_exit_on_program_end=true", "GAME/WRITE.COM"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.report["shutdown"], "1");
  EXPECT_EQ(testsupport::FolderContents(dir.file("GAME")), before) << "the game's folder is untouched";
  std::string overlay;
  // Only the start of the overlay folder's name is fixed, so the search goes by the prefix
  // "GAME-"; rfind with position 0 matches at the beginning of the name and nowhere else.
  for (auto const& entry : std::filesystem::directory_iterator(dir.file("save")))
    if (entry.is_directory() && entry.path().filename().string().rfind("GAME-", 0) == 0) overlay = entry.path();
  // An empty path would make the comparison below meaningless, so the test stops here and shows
  // the log.
  ASSERT_FALSE(overlay.empty()) << dir.read("log.txt");
  const auto written = testsupport::FolderContents(overlay);
  // DATA.TXT proves that the overlay starts from a full copy of the file: the 7 bytes of "CHANGED"
  // replace "origina", and the rest, "l data", stays. A folder is listed with a trailing slash and
  // no contents.
  EXPECT_EQ(written, (std::map<std::string, std::string>{
                         {"NEW.TXT", "WRITTEN AT ONCE\r\n"}, {"DATA.TXT", "CHANGEDl data\r\n"}, {"SUB/", ""}}));
}

// With version 0 the host turns down the version query, and the core still has to start and
// deliver its normal sound. The refused call is looked up by its number in the report.
TEST(VorlenRun, LegacyVariablesWhenTheHostHasNoOptionsVersion) {
  TempDir dir;
  auto run = RunVorlen(dir.path(), {"--frames", "3", "--fast-forward", "--options-version", "0", "--wav", "none"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.report["audio_frames_per_run_min"], "735");
  EXPECT_TRUE(contains(run.report["refused"], "52"));  // GET_CORE_OPTIONS_VERSION
}

// The content is itself a configuration file, so its mixer rate must reach the announced sample
// rate, and the log must not show the default configuration being loaded.
TEST(VorlenRun, ConfigurationFileAsContent) {
  TempDir dir;
  dir.write("slow.conf", "[mixer]\nrate=22050\n");
  auto run = RunVorlen(dir.path(), {"--frames", "3", "--fast-forward", "slow.conf", "--log", "log.txt"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.report["sample_rate"], "22050.0");
  // 22050 / 60 is 367.5, which is no whole number of samples; the largest count in these three
  // frames is the rounded-down 367.
  EXPECT_EQ(run.report["audio_frames_per_run_max"], "367");
  EXPECT_FALSE(contains(dir.read("log.txt"), "loading default configuration"));
}

TEST(VorlenRun, DiscImageIsMountedOnTheFirstFrame) {
  TempDir dir;
  // An empty file is enough, since the checks look at the image count and the log lines and not at
  // anything read from the disc.
  dir.write("GAME.ISO", "");
  auto run = RunVorlen(dir.path(), {"--frames", "2", "--fast-forward", "GAME.ISO", "--log", "log.txt"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.report["disk_images"], "1");
  std::string log = dir.read("log.txt");
  EXPECT_TRUE(contains(log, "info: [vorlen] disk count 1\n"));
  // The upper-case extension is a CD image here too.
  EXPECT_TRUE(contains(log, "info: [vorlen] mounting disk as cdrom " + dir.file("GAME.ISO") + "\n"));
}

// The DOS prompt fills a 4:3 screen on every machine, the EGA's 350-line
// text mode too; without aspect correction the pixels are square.
TEST(VorlenRun, ThePromptIsFourByThreeOnEveryMachine) {
  TempDir dir;
  // The size is written as "WIDTHxHEIGHT" so that one string comparison covers both report values.
  // The aspect is the expected display ratio, which matches width / height only in the rows
  // without correction.
  const struct {
    const char* machine;
    const char* aspect_correction;
    const char* size;
    double aspect;
  } cases[] = {
      {"ega", "true", "640x350", 4.0 / 3.0},       {"ega", "false", "640x350", 640.0 / 350.0},
      {"hercules", "true", "640x350", 4.0 / 3.0},  {"cga", "true", "640x400", 4.0 / 3.0},
      {"tandy", "true", "640x400", 4.0 / 3.0},     {"pcjr", "true", "640x400", 4.0 / 3.0},
      {"vgaonly", "true", "720x400", 4.0 / 3.0},   {"svga_s3", "true", "640x400", 4.0 / 3.0},
      {"svga_s3", "false", "640x400", 640.0 / 400.0},
  };
  for (auto const& c : cases) {
    // Names the case in every failure message of this pass, as the checks themselves do not say
    // which machine was running.
    SCOPED_TRACE(std::string(c.machine) + " aspect " + c.aspect_correction);
    auto run = RunVorlen(dir.path(), {"--frames", "10", "--fast-forward", "--png", "none", "--wav", "none", "--set",
                                      std::string("vorlen_zuv_machine_type=") + c.machine, "--set",
                                      std::string("vorlen_zuv_aspect_correction=") + c.aspect_correction});
    // A failed start ends the whole test and not only this case, because the report values read
    // below would be missing.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.report["last_width"] + "x" + run.report["last_height"], c.size);
    // The core's corrected ratio is not exactly 4:3: the first test pins it at 1.333264, about
    // 0.00007 below 1.333333. The tolerance lets that through and still tells 4:3 from 640 / 400 =
    // 1.6.
    EXPECT_NEAR(std::stod(run.report["aspect_ratio"]), c.aspect, 0.0002);
  }
}

// An archive is refused at load: vorlen-run's one line says why, as the
// host's screen would.
TEST(VorlenRun, AnArchiveIsRefusedWithWhatToDo) {
  TempDir dir;
  // A ZIP file's local header, then an end record.
  const std::string zip = std::string("PK\x03\x04\x0a\0\0\0\0\0", 10) + std::string(20, '\0') +
                          std::string("PK\x05\x06", 4) + std::string(18, '\0');
  // The same bytes go under two names. DISK.IMG has an extension the core accepts, so its refusal
  // shows that the contents decide and not the name.
  dir.write("GAME.ZIP", zip);
  dir.write("DISK.IMG", zip);
  for (const char* content : {"GAME.ZIP", "DISK.IMG"}) {
    // The runs that pass false as the last argument are judged by exit code, output and error
    // text; none of them reads run.report.
    auto run = RunVorlen(dir.path(), {"--frames", "1", "--wav", "none", content}, false);
    EXPECT_EQ(run.exit_code, 1);
    // The whole text is compared, not just its start, so any extra line on standard error fails
    // the test as well.
    EXPECT_EQ(run.err, std::string("vorlen-run: the core refused the content: ") + content +
                           " is a ZIP archive, which the core does not open: unpack it into a folder and load the "
                           "game's program, a .bat or a .conf file from there.\n");
  }
}

// The core's log goes to a file unless standard error is asked for; the
// summary says where it is.
TEST(VorlenRun, TheCoresLogStaysOffTheTerminal) {
  TempDir dir;
  auto run = RunVorlen(dir.path(), {"--frames", "1", "--wav", "none", "--png", "none"}, false);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Standard error has to be completely empty on a good run; the start-up message checked next
  // must be in the file instead.
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(contains(dir.read("vorlen-run-out/core.log"), "info: [vorlen] Starting retro_init\n"));
  EXPECT_TRUE(contains(run.out, "; the core's log in " + dir.file("vorlen-run-out/core.log") + "\n")) << run.out;
  // The same run again, with "-" sending the log to standard error.
  run = RunVorlen(dir.path(), {"--frames", "1", "--wav", "none", "--png", "none", "--log", "-"}, false);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "info: [vorlen] Starting retro_init\n"));
  // With no log file there is nothing to point to, so the summary must not contain the letters
  // "log" at all.
  EXPECT_FALSE(contains(run.out, "log")) << run.out;
}

TEST(VorlenRun, NoSaveDirectoryFromTheHost) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("home"));
  const char* home = std::getenv("HOME");
  // Copied before setenv, because the pointer from getenv may no longer hold the old value once
  // the variable is changed. After that, home serves only to tell whether the variable was set.
  const std::string saved_home = home ? home : "";
  // The environment belongs to the whole test process, and the started host is meant to pick up
  // this value from it. The third argument makes setenv replace an existing value.
  setenv("HOME", dir.file("home").c_str(), 1);
  auto run = RunVorlen(dir.path(), {"--frames", "1", "--fast-forward", "--no-save-dir", "--log", "log.txt"});
  // Put back before the first ASSERT, since a failing one returns from the test and would leave
  // later tests with a home in a deleted folder.
  if (home) setenv("HOME", saved_home.c_str(), 1);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(contains(dir.read("log.txt"), "info: [vorlen] no save directory from the host, using " +
                                                 dir.file("home/.vorlen") + "\n"));
  // The test created only "home", so the folder inside it must come from the run.
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("home/.vorlen")));
}

TEST(VorlenRun, HostFailuresAreOneLineAndNonZero) {
  TempDir dir;
  // The file exists but is no shared library, which sets this case apart from the missing one:
  // both must fail at loading.
  dir.write("not-a-library.so", "text");
  // Options files are read as the core reads .conf files: regular, at most
  // 1 MB, never waiting on a FIFO.
  dir.write("big.opt", std::string((1 << 20) + 1, '#'));
  // Opening a FIFO for reading waits until a writer comes, and none does here, so a host that
  // opened it without care would hang the test. If the FIFO could not be made, its case would only
  // test a missing file, hence the ASSERT.
  ASSERT_EQ(mkfifo(dir.file("fifo.opt").c_str(), 0600), 0);
  // Shared by four cases: a device, a FIFO, a folder and a file of 1048577 bytes, one more than
  // allowed. That file holds nothing but '#', so its size is the only ground for refusing it.
  const std::string not_read = " is not read: it is no regular file of at most 1 MB";
  // The message is the start of the expected line, which leaves room for system-dependent text
  // after it, such as the loader's reason. The exit code is 2 for a mistake on the command line,
  // whose messages end with "(see --help)", and 1 for a core, content or options file that fails.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  };
  // Several rows sit just outside a limit: port 16 where 15 is the last, frame 1000000001, version
  // 7 where 2 is the last. Others aim at sums: the count 9223372036854775807 is the largest signed
  // 64-bit value and would overflow if added to its start frame, and three characters typed from
  // frame 999999999 run past 1000000000.
  const Case cases[] = {
      {{"--core", dir.file("missing.so")}, 1, "vorlen-run: can't load the core " + dir.file("missing.so")},
      {{"--core", dir.file("not-a-library.so")}, 1, "vorlen-run: can't load the core"},
      {{"--core", VORLEN_PLAIN_LIBRARY}, 1, "vorlen-run: the core " VORLEN_PLAIN_LIBRARY
                                            " has no entry point retro_api_version"},
      {{"missing.exe"}, 1, "vorlen-run: the content missing.exe does not exist"},
      {{"--frames", "many"}, 2, "vorlen-run: --frames: \"many\" is not a number (see --help)"},
      {{"--press", "1:0:turbo"}, 2, "vorlen-run: --press: no joypad button is named \"turbo\" (see --help)"},
      {{"--bogus"}, 2, "vorlen-run: unknown option --bogus (see --help)"},
      {{"--press", "1:16:a"}, 2, "vorlen-run: --press: the port must be from 0 to 15 (see --help)"},
      {{"--axis", "1:-1:left:x:5"}, 2, "vorlen-run: --axis: the port must be from 0 to 15 (see --help)"},
      {{"--key", "1000000001:a"}, 2, "vorlen-run: --key: frames are numbered up to 1000000000 (see --help)"},
      {{"--press", "1:0:a:9223372036854775807"}, 2,
       "vorlen-run: --press: the count must be from 1 to 1000000000 (see --help)"},
      {{"--mouse-move", "9:1:1:0"}, 2, "vorlen-run: --mouse-move: the count must be from 1 to 1000000000 (see --help)"},
      {{"--type", "999999999:abc"}, 2, "vorlen-run: --type: the text runs past frame 1000000000 (see --help)"},
      {{"--frames", "-1"}, 2, "vorlen-run: --frames: the count must be from 0 to 1000000000 (see --help)"},
      {{"--options-version", "7"}, 2, "vorlen-run: --options-version: the version must be from 0 to 2 (see --help)"},
      {{"--disk-insert", "3"}, 2, "vorlen-run: --disk-insert: \"3\" is not N:PATH (see --help)"},
      {{"--disk-index", "3:x"}, 2, "vorlen-run: --disk-index: \"x\" is not a number (see --help)"},
      {{"--disk-eject", "0"}, 2, "vorlen-run: --disk-eject: frames are numbered from 1 (see --help)"},
      {{"--core", VORLEN_TEST_CORE_PATH, "--disk-close", "2"}, 1,
       "vorlen-run: --disk-*: the core registered no disk control interface"},
      {{"--options", "/dev/zero"}, 1, "vorlen-run: the options file /dev/zero" + not_read},
      {{"--options", dir.file("fifo.opt")}, 1, "vorlen-run: the options file " + dir.file("fifo.opt") + not_read},
      {{"--options", dir.path()}, 1, "vorlen-run: the options file " + dir.path() + not_read},
      {{"--options", dir.file("big.opt")}, 1, "vorlen-run: the options file " + dir.file("big.opt") + not_read},
      {{"--options", dir.file("none.opt")}, 1,
       "vorlen-run: can't read the options file " + dir.file("none.opt") + ": No such file or directory"},
  };
  for (auto const& c : cases) {
    auto run = RunVorlen(dir.path(), c.args, false);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.message;
    // rfind with position 0 tests for a prefix: it gives 0 when the error text starts with the
    // message and npos otherwise.
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    // The first line break must also be the last character. With no output at all both sides would
    // equal npos and agree, so it is the prefix check above that catches a silent failure.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // one line
  }
}

// A core that breaks the rules, one way per run: vorlen-run stops with a
// one-line message for each, and takes a shutdown request as a normal end.
TEST(VorlenRun, ChecksWhatTheCoreHandsOver) {
  TempDir dir;
  // The fault is passed as a host option, which the test core reads in retro_init. "none" is not a
  // name it knows, so that run behaves and serves as the control.
  struct Case {
    const char* fault;
    int exit_code;
    const char* message;  // start of the one line on standard error
  };
  // The numbers come from the test core: it announces 64x48 at most and sends 65x48 in frame 2, or
  // a pitch of 63 * 4 = 252 bytes where 64 pixels need 256. For "repeat" it passes a null picture
  // in frame 1.
  const Case cases[] = {
      {"oversize", 1, "vorlen-run: frame 2 is 65x48, larger than the announced maximum 64x48"},
      {"pitch", 1, "vorlen-run: frame 2 has a pitch of 252 bytes, too small for 64 pixels"},
      {"format", 1, "vorlen-run: the core asked for pixel format 7, which libretro does not define"},
      {"refuse", 1, "vorlen-run: the core refused the content"},
      {"repeat", 1, "vorlen-run: frame 1 is a repeat, but no picture came before it"},
      {"shutdown", 0, ""},
      {"none", 0, ""},
  };
  for (auto const& c : cases) {
    auto run = RunVorlen(dir.path(), {"--core", VORLEN_TEST_CORE_PATH, "--set", std::string("fault=") + c.fault,
                                      "--frames", "5", "--png", "all", "--out", "out"});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.fault << ": " << run.err;
    // The runs that end normally have no message to compare, so only their exit code counts.
    if (c.exit_code) {
      EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
  }
  auto run = RunVorlen(dir.path(), {"--core", VORLEN_TEST_CORE_PATH, "--set", "fault=shutdown", "--frames", "5"});
  // The core asks to shut down inside its third retro_run and returns before it sends sound. That
  // frame still counts as run, but the sound stays at 2 * 100 = 200 sample frames.
  EXPECT_EQ(run.report["frames_run"], "3");
  EXPECT_EQ(run.report["shutdown_frame"], "3");
  EXPECT_EQ(run.report["audio_frames"], "200");
  EXPECT_EQ(run.report["sample_rate"], "5000.0");
  // The same value from an options file.
  dir.write("shutdown.opt", "# the test core's fault\n  fault = \"shutdown\"\n");
  // The file has a comment line, an indented name and a quoted value, so an equal result shows
  // that the reader copes with all three.
  run = RunVorlen(dir.path(), {"--core", VORLEN_TEST_CORE_PATH, "--options", "shutdown.opt", "--frames", "5"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.report["shutdown_frame"], "3");
}

// The options as a host of options version 2 shows them, with the ones the
// core hides, and how a change made while running shows and hides them.
TEST(VorlenRun, CoreOptionsAndTheirVisibility) {
  TempDir dir;
  // The report joins the hidden names with commas in alphabetical order and the test compares the
  // whole string, so a newly hidden option has to be added here at its sorted place.
  const std::string hidden_by_default =
      "vorlen_zuv_cpu_cycles_limit,vorlen_zuv_disney,vorlen_zuv_gusbase,vorlen_zuv_gusdma,vorlen_zuv_gusirq,"
      "vorlen_zuv_gusrate,vorlen_zuv_machine_cga_composite_mode,vorlen_zuv_machine_cga_model,"
      "vorlen_zuv_machine_hercules_palette,vorlen_zuv_sblaster_base,vorlen_zuv_sblaster_dma,"
      "vorlen_zuv_sblaster_hdma,vorlen_zuv_sblaster_irq,vorlen_zuv_sblaster_opl_emu,vorlen_zuv_sblaster_opl_mode,"
      "vorlen_zuv_tandy";
  auto run = RunVorlen(dir.path(), {"--frames", "2", "--fast-forward", "--options-version", "2", "--wav", "none"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.report["options_form"], "intl");
  EXPECT_EQ(run.report["options"], "43");
  EXPECT_EQ(run.report["option.vorlen_zuv_scaler"], "Video: Scaler");
  EXPECT_EQ(run.report["hidden_options"], hidden_by_default);

  // Both changes arrive at frame 3 of 4, which leaves the core time to update the visibility
  // before the report is written.
  run = RunVorlen(dir.path(), {"--frames", "4", "--fast-forward", "--options-version", "2", "--wav", "none",
                               "--set-at", "3:vorlen_zuv_adv_options=true", "--set-at",
                               "3:vorlen_zuv_cpu_cycles_mode=max"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Together the two changes reveal nine options (the cycle limit, Disney, Tandy and the six Sound
  // Blaster ones) and hide four cycle options. The GUS, CGA and Hercules ones stay hidden, which
  // makes 16 - 9 + 4 = 11 names.
  EXPECT_EQ(run.report["hidden_options"],
            "vorlen_zuv_cpu_cycles,vorlen_zuv_cpu_cycles_fine,vorlen_zuv_cpu_cycles_multiplier,"
            "vorlen_zuv_cpu_cycles_multiplier_fine,vorlen_zuv_gusbase,vorlen_zuv_gusdma,vorlen_zuv_gusirq,"
            "vorlen_zuv_gusrate,vorlen_zuv_machine_cga_composite_mode,vorlen_zuv_machine_cga_model,"
            "vorlen_zuv_machine_hercules_palette");

  run = RunVorlen(dir.path(), {"--frames", "2", "--fast-forward", "--options-version", "0", "--wav", "none"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.report["options_form"], "legacy");
  // The same number as with version 2: the older form must not lose an option.
  EXPECT_EQ(run.report["options"], "43");
  EXPECT_EQ(run.report["option.vorlen_zuv_core_timing"], "Core: Timing mode; internal_fixed|internal_variable|external");
  // The legacy form is one string of description, semicolon and values, and it has no field for
  // the default: the first value is taken as such. So 30% is moved to the front, ahead of the
  // ascending rest.
  EXPECT_EQ(run.report["option.vorlen_zuv_emulated_mouse_deadzone"],
            "Input: Gamepad emulated mouse deadzone; 30%|0%|5%|10%|15%|20%|25%");
}

// Counts the places where part begins in text. The search goes on one character after each hit, so
// overlapping hits would count too; the callers pass whole log lines with their line break, where
// that cannot happen.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// A run-time option restarts its section when it changes; a "(restart)"
// option changed while running waits for the next start.
TEST(VorlenRun, OptionChangesWhileRunning) {
  TempDir dir;
  // Each option changes at a frame of its own, and the last change still has a frame after it, so
  // each has time to take effect before the run ends.
  auto run = RunVorlen(dir.path(), {"--frames", "6", "--fast-forward", "--wav", "none", "--log", "log.txt",
                                    "--set-at", "3:vorlen_zuv_cpu_cycles=5", "--set-at",
                                    "4:vorlen_zuv_memory_size=4", "--set-at", "5:vorlen_zuv_scaler=normal2x"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string log = dir.read("log.txt");
  EXPECT_EQ(count(log, "info: [vorlen] variable cpu::cycles updated\n"), 2u);  // the first frame's, then the change
  // A second line would mean that the change at frame 4 was applied to the running machine.
  EXPECT_EQ(count(log, "info: [vorlen] variable vorlen::memsize updated\n"), 1u);  // at start only
  EXPECT_EQ(count(log, "info: [vorlen] variable render::scaler updated\n"), 2u);
}

// Fixed cycles beyond what any host runs are cut with a log line, the same
// on every host (a slow host's late frames are tested on the main loop and
// the front end with a fake clock).
TEST(VorlenRun, FixedCyclesBeyondAnyHostAreCut) {
  TempDir dir;
  dir.write("fast.conf", "[cpu]\ncycles=fixed 100000000\n");
  // With vorlen_zuv_use_options=false the cycles from fast.conf are the ones in force, as the
  // 100000000 in the expected log line shows; it is fifty times the cap.
  auto run = RunVorlen(dir.path(), {"--frames", "2", "--fast-forward", "--wav", "none", "--log", "log.txt", "--set",
                               "vorlen_zuv_use_options=false", "fast.conf"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(contains(dir.read("log.txt"),
                       "warn: [vorlen] 100000000 cycles per millisecond are more than this host runs in time; "
                       "fixed cycles capped at 2000000\n"));
}

// Reads a little-endian 32-bit number, as WAV headers store them: 0C 04 00 00 gives 0x040C = 1036.
// Each char goes through uint8_t first, or a byte from 80h up could be sign-extended and spoil the
// higher bits. The caller makes sure that at + 3 lies inside the string.
uint32_t le32(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
         uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// The sound goes to the file as it comes; at its limit the file stops with
// a message and a header that matches what it holds.
TEST(VorlenRun, SoundFileStopsWholeAtItsLimit) {
  TempDir dir;
  // The limit is odd on purpose for the check: 1001 is not a multiple of the 4-byte sample frame,
  // so the file must stop at 1000 bytes, which is 250 whole sample frames.
  auto run = RunVorlen(dir.path(), {"--frames", "3", "--fast-forward", "--wav", "s.wav", "--wav-limit", "1001"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string wav = dir.read("s.wav");
  // Must hold before the header is taken apart, since le32 does not check the length.
  ASSERT_EQ(wav.size(), 44u + 1000);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 + 1000 - 8 = 1036.
  EXPECT_EQ(le32(wav, 4), 1036u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le32(wav, 40), 1000u);
  EXPECT_EQ(le32(wav, 24), 44100u);
  EXPECT_TRUE(contains(run.err, "vorlen-run: the sound file " + dir.file("s.wav") +
                                    " is full at 1000 bytes of samples; later sound is not written\n"));
  // 3 * 735, although the file holds only 250 of them.
  EXPECT_EQ(run.report["audio_frames"], "2205");  // the core's sound is still taken
}

}  // namespace
