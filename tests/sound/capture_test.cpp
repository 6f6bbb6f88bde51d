// Capture files: the numbering in the capture directory, the MIDI capture
// as a standard MIDI file (deltas in emulated ms, SysEx blocks, the hot
// key's states), the wave capture of what the mixer hands out, files that
// are valid while the capture still runs, and a relative capture directory
// that stays in the save directory.
#include "sound/hardware.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "dos/dos_execute.h"
#include "frontend/libretro.h"  // the host directories the front end records
#include "sound/midi.h"
#include "sound/mixer.h"
#include "support/sound_board.h"
#include "support/temp_dir.h"
#include "support/warning_log.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t be32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

size_t open_descriptors() {
  size_t n = 0;
  for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1 : 0;
  return n;
}

class Capture : public ::testing::Test {
protected:
  Capture() : board({"vorlen:captures=" + dir.file("cap")}), saved_program(RunningProgram) {
    RunningProgram = "GAME";
    HARDWARE_Init(board.section("vorlen"));
    MIDI_Init(board.section("midi"));
  }
  ~Capture() override { RunningProgram = saved_program; }

  std::string cap(const std::string& name) const { return dir.file("cap/" + name); }
  Bytes file(const std::string& name) const {
    const std::string text = dir.read("cap/" + name);
    return Bytes(text.begin(), text.end());
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(dir.file("cap"))) return names;
    for (auto const& e : std::filesystem::directory_iterator(dir.file("cap"))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  void advance(double ms) { board.board.time.AdvanceMs(ms); }
  static void send(const Bytes& bytes) {
    for (uint8_t b : bytes) MIDI_RawOutByte(b);
  }

  testsupport::TempDir dir;
  SoundBoard board;
  const char* saved_program;
};

TEST_F(Capture, NamesFollowTheHighestNumberOfTheProgramsFiles) {
  std::filesystem::create_directories(dir.file("cap"));
  for (const char* name : {"game_000u.mid", "game_007u.mid", "game_003.wav", "other_009.mid", "game_012.mid.txt"})
    dir.write(std::string("cap/") + name, "x");
  const size_t descriptors = open_descriptors();
  for (int i = 0; i < 3; i++) {
    FILE* f = OpenCaptureFile("Raw Midi", ".mid");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  FILE* f = OpenCaptureFile("Wave Output", ".wav");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Every listing of the directory was closed again.
  EXPECT_EQ(open_descriptors(), descriptors);
  for (const char* name : {"game_008.mid", "game_009.mid", "game_010.mid", "game_004.wav"})
    EXPECT_TRUE(std::filesystem::exists(cap(name))) << name;
  // A program name becomes a lower-case stem of file-name characters.
  RunningProgram = "A/B*C";
  f = OpenCaptureFile("Raw Midi", ".mid");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(cap("a_b_c_000.mid")));
}

TEST_F(Capture, TheDirectoryIsMadeWhenMissing) {
  FILE* f = OpenCaptureFile("Raw Midi", ".mid");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(files(), std::vector<std::string>{"game_000.mid"});
}

TEST_F(Capture, MidiCaptureWritesAStandardMidiFileThatIsValidAtEveryPoint) {
  // Two presses with nothing between: no file.
  CAPTURE_MidiEvent(true);
  CAPTURE_MidiEvent(false);
  EXPECT_EQ(CaptureState & CAPTURE_MIDI, CAPTURE_MIDI);
  CAPTURE_MidiEvent(true);
  EXPECT_EQ(CaptureState & CAPTURE_MIDI, 0u);
  EXPECT_TRUE(files().empty());

  CAPTURE_MidiEvent(true);
  advance(3);
  send({0x90, 0x3c, 0x64});
  advance(100);
  send({0x3e, 0x64});  // running status: stored with its status byte
  advance(200);
  send({0x80, 0x3c, 0x00, 0xf8});  // the clock byte is not captured
  send({0xf0, 0x41, 0x10, 0x16, 0x12, 0x20, 0x00, 0x00, 0x00, 0xf7});
  const Bytes events = {0x00, 0x90, 0x3c, 0x64,        // the first event: delta 0
                        0x64, 0x90, 0x3e, 0x64,        // 100 ms
                        0x81, 0x48, 0x80, 0x3c, 0x00,  // 200 ms
                        0x00, 0xf0, 0x09, 0x41, 0x10, 0x16, 0x12, 0x20, 0x00, 0x00, 0x00, 0xf7};
  const Bytes end = {0x00, 0xff, 0x2f, 0x00};
  auto check = [&](const Bytes& f) {
    ASSERT_EQ(f.size(), 22 + events.size() + end.size());
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 14), (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xf4}));
    EXPECT_EQ(Bytes(f.begin() + 14, f.begin() + 18), (Bytes{'M', 'T', 'r', 'k'}));
    EXPECT_EQ(be32(f, 18), events.size() + end.size());
    EXPECT_EQ(Bytes(f.begin() + 22, f.end() - 4), events);
    EXPECT_EQ(Bytes(f.end() - 4, f.end()), end);
  };
  // Still recording: 100 ms on, the file already holds every event.
  advance(100);
  ASSERT_EQ(files(), std::vector<std::string>{"game_000.mid"});
  check(file("game_000.mid"));
  CAPTURE_MidiEvent(true);
  EXPECT_EQ(CaptureState & CAPTURE_MIDI, 0u);
  check(file("game_000.mid"));
}

TEST_F(Capture, WaveCaptureHoldsWhatTheMixerHandsOut) {
  // A channel that plays a ramp.
  static int16_t next = 0;
  static MixerChannel* chan = nullptr;
  MixerObject object;
  chan = object.Install(
      [](Bitu len) {
        int16_t frames[2048][2];
        len = std::min<Bitu>(len, 2048);
        for (Bitu i = 0; i < len; i++) frames[i][0] = frames[i][1] = next += 37;
        chan->AddSamples_s16(len, &frames[0][0]);
      },
      44100, "RAMP");
  chan->Enable(true);

  CAPTURE_WaveEvent(true);
  std::vector<int16_t> played;
  for (int frame = 0; frame < 30; frame++) {
    advance(1000.0 / 60.0);
    const std::vector<int16_t> pulled = board.Pull(735);
    played.insert(played.end(), pulled.begin(), pulled.end());
    if (frame == 10) {
      // Valid while recording: the sizes cover everything so far.
      const Bytes f = file("game_000.wav");
      ASSERT_EQ(f.size(), 44 + played.size() * 2);
      EXPECT_EQ(le32(f, 4), f.size() - 8);
      EXPECT_EQ(le32(f, 40), f.size() - 44);
      EXPECT_EQ(le32(f, 24), 44100u);
    }
  }
  CAPTURE_WaveEvent(true);
  EXPECT_EQ(CaptureState & CAPTURE_WAVE, 0u);
  const Bytes f = file("game_000.wav");
  ASSERT_EQ(f.size(), 44 + played.size() * 2);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{'R', 'I', 'F', 'F'}));
  EXPECT_EQ(Bytes(f.begin() + 8, f.begin() + 16), (Bytes{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}));
  EXPECT_EQ(le32(f, 16), 16u);
  EXPECT_EQ(le32(f, 20), 0x00020001u);  // PCM, stereo
  EXPECT_EQ(le32(f, 28), 44100u * 4);
  EXPECT_EQ(le32(f, 32), 0x00100004u);  // block align 4, 16 bits
  EXPECT_EQ(le32(f, 40), played.size() * 2);
  bool same = true;
  for (size_t i = 0; i < played.size() && same; i++)
    same = int16_t(uint16_t(f[44 + 2 * i] | f[45 + 2 * i] << 8)) == played[i];
  EXPECT_TRUE(same);
  EXPECT_NE(played[1000], 0);
  // The next press arms a new file; pulls without it armed add nothing.
  advance(1000.0 / 60.0);
  board.Pull(735);
  CAPTURE_WaveEvent(true);
  advance(1000.0 / 60.0);
  board.Pull(735);
  CAPTURE_WaveEvent(true);
  EXPECT_EQ(file("game_001.wav").size(), 44u + 735 * 4);
  chan = nullptr;
}

// A relative capture directory lies in the save directory and must stay
// there: one with ".." is not used (a logged warning), one that leads out
// through a link gets no file and nothing is made outside, and without a
// save directory nothing is captured. An absolute one, which only a
// configuration file can name, is taken as it stands.
TEST(CaptureDirectory, ARelativeOneStaysInTheSaveDirectory) {
  testsupport::TempDir top, outside;
  const std::string save = top.file("save");  // what leaves it stays in top
  std::filesystem::create_directories(save);
  testsupport::WarningLog log;
  SoundBoard board;
  const std::string saved_save = host_directories.save;
  host_directories.save = save;
  const char* saved_program = RunningProgram;
  RunningProgram = "GAME";
  ASSERT_EQ(symlink(outside.path().c_str(), (save + "/out").c_str()), 0);
  auto capture_into = [&](const std::string& value) {
    board.section("vorlen")->HandleInputline("captures=" + value);
    HARDWARE_Init(board.section("vorlen"));
    FILE* f = OpenCaptureFile("Raw Midi", ".mid");
    if (f) std::fclose(f);
    return f != nullptr;
  };
  EXPECT_TRUE(capture_into("caps"));
  EXPECT_STREQ(CAPTURE_Directory(), (save + "/caps").c_str());
  EXPECT_TRUE(std::filesystem::exists(save + "/caps/game_000.mid"));
  for (const char* value : {"../up", "caps/../../up", "out", "out/sub"}) {
    EXPECT_FALSE(capture_into(value)) << value;
    EXPECT_TRUE(testsupport::FolderContents(outside.path()).empty()) << value;
  }
  EXPECT_FALSE(std::filesystem::exists(top.file("up")));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                          "[vorlen] the captures folder ../up is not used: it must stay in the save directory\n",
                          "[vorlen] the captures folder caps/../../up is not used: it must stay in the save "
                          "directory\n"}));
  host_directories.save.clear();
  EXPECT_FALSE(capture_into("caps"));
  EXPECT_TRUE(capture_into(outside.file("abs")));
  EXPECT_TRUE(std::filesystem::exists(outside.file("abs/game_000.mid")));
  HARDWARE_Init(board.section("vorlen"));
  RunningProgram = saved_program;
  host_directories.save = saved_save;
}

}  // namespace
