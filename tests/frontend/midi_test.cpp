// MIDI output to the host through vorlen-run: the core asks for the host's
// MIDI interface on its first frame when the option is on, logs what it
// got, and flushes it every frame; vorlen-run offers one when asked and
// records what a core writes through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <libretro.h>

#include "support/temp_dir.h"
#include "support/vorlen_run.h"

namespace {

using testsupport::RunVorlen;
using testsupport::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Midi, CoreAsksForTheInterfaceOnlyWhenTheOptionIsOn) {
  const std::string refused_midi = std::to_string(48 | RETRO_ENVIRONMENT_EXPERIMENTAL);
  struct Case {
    const char* option;
    bool offered;
    const char* log_line;  // empty: no MIDI line at all
    const char* requests;
    const char* flushes;
  };
  const Case cases[] = {
      {"true", true, "info: [vorlen] MIDI interface initialized.\n", "1", "5"},
      {"true", false, "info: [vorlen] MIDI interface unavailable\n.\n", "0", "0"},
      {"false", true, "", "0", "0"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string("option ") + c.option + (c.offered ? ", offered" : ", not offered"));
    TempDir dir;
    std::vector<std::string> args = {"--frames", "5",       "--fast-forward", "--wav", "none", "--png", "none",
                                     "--log",    "log.txt", "--set",          std::string("vorlen_zuv_midi=") + c.option};
    if (c.offered) args.push_back("--midi");
    auto run = RunVorlen(dir.path(), args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string log = dir.read("log.txt");
    if (*c.log_line) EXPECT_TRUE(contains(log, c.log_line)) << log;
    else EXPECT_FALSE(contains(log, "MIDI interface")) << log;
    EXPECT_EQ(run.report["midi_requests"], c.requests);
    EXPECT_EQ(run.report["midi_flushes"], c.flushes);
    EXPECT_EQ(run.report["midi_bytes"], "0");  // nothing plays MIDI yet
    EXPECT_EQ(contains(run.report["refused"], refused_midi), !c.offered && !std::string(c.option).compare("true"));
  }
}

TEST(Midi, VorlenRunRecordsBytesAndFlushes) {
  TempDir dir;
  auto run = RunVorlen(dir.path(), {"--core", VORLEN_TEST_CORE_PATH, "--set", "fault=midi", "--midi", "--frames", "3",
                                    "--wav", "none", "--png", "none"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.report["midi_requests"], "1");
  EXPECT_EQ(run.report["midi_bytes"], "9");
  EXPECT_EQ(run.report["midi_data"], "903c40903c40903c40");
  EXPECT_EQ(run.report["midi_flushes"], "3");
}

}  // namespace
