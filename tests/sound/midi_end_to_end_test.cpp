// MIDI and captures on the real core through vorlen-run: a DOS program
// drives the MPU-401 in UART mode (the bytes reach the host's MIDI
// interface in order, with the SysEx pause) and in intelligent mode (the
// track and conductor requests come at the tempo set, in emulated time);
// the hot keys record a standard MIDI file that python's mido reads, a WAV
// file of what the host was given and a raw OPL file, which ends with the
// session.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/audio_measure.h"
#include "support/guest_program.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

std::vector<uint32_t> Numbers(const std::string& list) {
  std::vector<uint32_t> n;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) n.push_back(uint32_t(std::stoul(item)));
  return n;
}

// Hot keys with their modifiers, as keys of vorlen-run: Space or right
// Alt makes modifier 1, left Alt 2.
void HotKey(std::vector<std::string>& args, int frame, const std::string& key, bool left_alt) {
  const std::string down = std::to_string(frame - 1), up = std::to_string(frame + 1);
  args.insert(args.end(), {"--key-down", down + ":ralt", "--key", std::to_string(frame) + ":" + key,
                           "--key-up", up + ":ralt"});
  if (left_alt) args.insert(args.end(), {"--key-down", down + ":lalt", "--key-up", up + ":lalt"});
}

class MidiEndToEnd : public ::testing::Test {
protected:
  MidiEndToEnd() {
    std::filesystem::create_directories(work());
    std::filesystem::copy_file(GuestProgramPath("snd_mpu"), work() + "/SNDMPU.COM");
    std::filesystem::copy_file(GuestProgramPath("snd_opl"), work() + "/SNDOPL.COM");
  }
  std::string work() const { return dir.file("work"); }
  std::string capture(const std::string& name) const { return dir.file("save/capture/" + name); }

  // A session of `frames` frames with the MIDI interface on; the
  // [autoexec] mounts the work directory as C: and runs `lines`.
  testsupport::VorlenRun Session(int frames, const std::string& lines, std::vector<std::string> more = {},
                                 const std::string& conf = "") {
    dir.write("session.conf", conf + "[autoexec]\n@echo off\nmount c \"" + work() + "\"\nc:\n" + lines);
    std::vector<std::string> args = {"--frames", std::to_string(frames), "--png", "none", "--wav", "sound.wav",
                                     "--log", "log.txt", "--save-dir", dir.file("save"), "--midi",
                                     "--set", "vorlen_zuv_midi=true"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("session.conf");
    auto run = testsupport::RunVorlen(dir.path(), args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run;
  }

  testsupport::TempDir dir;
};

// UART mode with "delaysysex": every byte in order, the note after the
// MT-32 display message 145 ms later; the MIDI hot key, pressed before the
// program and left on, gives a file (finished as the session ends) that
// mido reads back note by note.
TEST_F(MidiEndToEnd, UartBytesReachTheHostAndTheMidiCaptureHoldsTheNotes) {
  std::vector<std::string> keys = {"--fast-forward", "--type", "12:SNDMPU U > OUT.TXT\n"};
  HotKey(keys, 8, "f8", true);
  auto run = Session(90, "", keys, "[midi]\nmidiconfig=delaysysex\n");
  EXPECT_EQ(dir.read("work/OUT.TXT"), "UART OK\r\n");
  const Bytes sent = {0x90, 0x3c, 0x64, 0x3e, 0x64, 0x80, 0x3c, 0x00, 0x3e, 0x00, 0xf0, 0x41, 0x10, 0x16,
                      0x12, 0x10, 0x00, 0x04, 0x00, 0xf7, 0xc5, 0x07, 0x95, 0x40, 0x64, 0x85, 0x40, 0x00};
  EXPECT_EQ(FromHex(run.report["midi_data"]), sent);
  const std::vector<uint32_t> deltas = Numbers(run.report["midi_deltas"]);
  ASSERT_EQ(deltas.size(), sent.size());
  EXPECT_EQ(deltas[0], 0u);
  EXPECT_GE(deltas[20], 145000u) << "the program change after the SysEx block";
  for (size_t i = 0; i < deltas.size(); i++)
    if (i != 20) EXPECT_LT(deltas[i], 100000u) << i;

  const std::string file = capture("sndmpu_000.mid");
  ASSERT_TRUE(std::filesystem::exists(file)) << run.err;
  bool ok = false;
  const std::string events = testsupport::ToolOutput(
      "/usr/bin/python3 -c " +
          testsupport::ShellQuote("import mido, sys\n"
                                  "f = mido.MidiFile(sys.argv[1])\n"
                                  "print(f.type, len(f.tracks), f.ticks_per_beat)\n"
                                  "for m in f.tracks[0]:\n"
                                  "    if m.type in ('note_on', 'note_off'): print(m.type, m.channel, m.note, m.velocity)\n"
                                  "    elif m.type == 'program_change': print(m.type, m.channel, m.program)\n"
                                  "    elif m.type == 'sysex': print(m.type, ' '.join('%02x' % b for b in m.data))\n"
                                  "    elif m.is_meta: print(m.type)\n") +
          " " + testsupport::ShellQuote(file),
      &ok);
  ASSERT_TRUE(ok) << "mido could not read " << file;
  EXPECT_EQ(events,
            "0 1 500\n"
            "note_on 0 60 100\nnote_on 0 62 100\nnote_off 0 60 0\nnote_off 0 62 0\n"
            "sysex 41 10 16 12 10 00 04 00\n"
            "program_change 5 7\nnote_on 5 64 100\nnote_off 5 64 0\n"
            "end_of_track\n");
}

// Intelligent mode, 10 ms a tick: the track asks for its next note every
// 10 ticks, the conductor's tempo change 24 ticks after it was given
// halves the tick, the end mark ends it all; the notes reach the host.
TEST_F(MidiEndToEnd, IntelligentModeRequestsComeAtTheTempoSet) {
  auto run = Session(60, "SNDMPU I > OUT.TXT\n", {"--fast-forward"});
  std::istringstream out(dir.read("work/OUT.TXT"));
  std::vector<std::pair<std::string, int>> requests;
  std::string line, last;
  while (std::getline(out, line)) {
    std::istringstream words(line);
    std::string r, request;
    int ms = 0;
    if (words >> r >> request >> ms && r == "R") requests.emplace_back(request, ms);
    last = line;
  }
  EXPECT_EQ(last, "PLAY OK\r");
  const std::vector<std::pair<std::string, int>> expected = {
      {"F0", 10}, {"F9", 10}, {"F0", 110}, {"F0", 210}, {"F9", 250}, {"F0", 285},
      {"F0", 335}, {"F0", 385}, {"F0", 435}, {"FC", 435}};
  ASSERT_EQ(requests.size(), expected.size()) << dir.read("work/OUT.TXT");
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(requests[i].first, expected[i].first) << i;
    EXPECT_NEAR(requests[i].second, expected[i].second, 2) << i;
  }
  // All notes off (from clearing the play counters), MIDI start, the six
  // notes and the end mark.
  Bytes sent;
  for (uint8_t status = 0xb0; status < 0xbf; status++) sent.insert(sent.end(), {status, 0x7b, 0x00});
  sent.push_back(0xfa);
  for (uint8_t note : {0x3c, 0x3e, 0x40})
    sent.insert(sent.end(), {0x90, note, 0x64, 0x80, note, 0x00});
  sent.push_back(0xfc);
  EXPECT_EQ(FromHex(run.report["midi_data"]), sent);
}

// The wave hot key around an OPL note records exactly the frames the host
// was given meanwhile; the OPL capture, armed before the note and never
// stopped, is complete when the session ends.
TEST_F(MidiEndToEnd, WaveAndOplCapturesOfANote) {
  std::vector<std::string> keys = {"--fast-forward", "--type", "14:SNDOPL N\n"};
  HotKey(keys, 6, "f6", false);
  HotKey(keys, 10, "f7", true);
  HotKey(keys, 120, "f6", false);
  Session(130, "", keys);

  audio::Wav heard, captured;
  ASSERT_TRUE(audio::ReadWav(dir.file("sound.wav"), heard));
  ASSERT_TRUE(audio::ReadWav(capture("vorlen_000.wav"), captured));
  EXPECT_EQ(captured.rate, 44100u);
  EXPECT_EQ(captured.channels, 2);
  // Frames 6 to 119, 735 each.
  ASSERT_EQ(captured.samples.size(), size_t(114 * 735 * 2));
  const std::vector<int16_t> span(heard.samples.begin() + 5 * 735 * 2, heard.samples.begin() + 119 * 735 * 2);
  EXPECT_TRUE(span == captured.samples);
  // And it holds the note: A4 loud for about a second.
  const std::vector<double> left = audio::Side(captured.samples, 0);
  const audio::Swings swings = audio::CountSwings(left, 2000.0);
  EXPECT_NEAR(double(swings.count + 1) / 2 / 440.0, 0.98, 0.05);

  std::string text;
  ASSERT_TRUE(std::filesystem::exists(capture("sndopl_000.vro")));
  text = dir.read("save/capture/sndopl_000.vro");
  const Bytes f(text.begin(), text.end());
  Bytes expected = {'V', 'L', 'R', 'A', 'W', 'O', 'P', 'L', 2, 0, 0, 0};
  ASSERT_EQ(f.size(), 26u + 122 + 2 * 14);
  const uint32_t ms = f[16] | f[17] << 8 | f[18] << 16 | uint32_t(f[19]) << 24;
  // Twelve overflows of timer 2 (81.92 ms each) from key-on to key-off.
  EXPECT_GE(ms, 983u);
  EXPECT_LE(ms, 985u);
  for (uint8_t b : {14, 0, 0, 0}) expected.push_back(b);
  for (int i = 0; i < 4; i++) expected.push_back(uint8_t(ms >> (8 * i)));
  for (uint8_t b : {0, 0, 0, 122, 123, 122}) expected.push_back(b);
  expected.insert(expected.end(), {0x01, 0x04, 0x05, 0x08, 0xbd});
  for (int slot = 0; slot < 18; slot++)
    for (int base : {0x20, 0x40, 0x60, 0x80, 0xe0}) expected.push_back(uint8_t(base + (slot / 6) * 8 + slot % 6));
  for (int c = 0; c < 9; c++)
    for (int base : {0xa0, 0xb0, 0xc0}) expected.push_back(uint8_t(base + c));
  // SNDOPL's note: its registers as they stood (zeros left out), the
  // key-on, the wait as one long and one short delay, the key-off.
  expected.insert(expected.end(), {0, 0x20, 5, 0x21, 20, 0x21, 6, 0x3f, 7, 0xf0, 22, 0xf0, 8, 0x0f, 23, 0x0f,
                                   95, 0x44, 97, 0x30, 96, 0x32, 123, uint8_t((ms >> 8) - 1), 122,
                                   uint8_t((ms & 0xff) - 1), 96, 0x12});
  EXPECT_EQ(f, expected);
}

}  // namespace
