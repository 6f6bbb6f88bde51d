// MIDI output: the byte stream parsed into messages and SysEx blocks for
// the handler (running status, real-time bytes inside a block, blocks
// ended by a status byte, the 8 KB limit), every byte to the host's MIDI
// interface with its delta time, the SysEx pauses of "delaysysex", and
// the choice of handler; the Sound Blaster's MIDI command.
#include "sound/midi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "machine/inout.h"
#include "support/fake_midi_host.h"
#include "support/sound_board.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A handler that keeps what it is given; built before the MIDI module, it
// stands first in the list and is the default choice.
class RecordingHandler final : public MidiHandler {
public:
  bool Open(const char* conf) override {
    opened_with = conf;
    return true;
  }
  void PlayMsg(const uint8_t* msg) override { messages.emplace_back(msg, msg + MIDI_MessageLength(msg[0])); }
  void PlaySysex(const uint8_t* sysex, Bitu len) override { blocks.emplace_back(sysex, sysex + len); }
  const char* GetName() override { return "recorder"; }

  std::string opened_with;
  std::vector<Bytes> messages;
  std::vector<Bytes> blocks;
};

class MidiOutput : public ::testing::Test {
protected:
  explicit MidiOutput(std::vector<std::string> settings = {}) : board(std::move(settings)) {
    MIDI_Init(board.section("midi"));
  }
  void send(const Bytes& bytes) {
    for (uint8_t b : bytes) MIDI_RawOutByte(b);
  }

  testsupport::FakeMidiHost host;
  SoundBoard board;
  RecordingHandler recorder;  // goes before the module
};

struct ParseCase {
  const char* name;
  Bytes in;
  std::vector<Bytes> messages;
  std::vector<Bytes> blocks;
};

const ParseCase PARSE_CASES[] = {
    {"running_status", {0x90, 0x3c, 0x64, 0x3e, 0x64}, {{0x90, 0x3c, 0x64}, {0x90, 0x3e, 0x64}}, {}},
    {"program_change", {0xc5, 0x07}, {{0xc5, 0x07}}, {}},
    {"data_before_status", {0x3c, 0x64, 0x80, 0x3c, 0x00}, {{0x80, 0x3c, 0x00}}, {}},
    {"real_time_in_a_block", {0xf0, 0x01, 0xf8, 0x02, 0xf7}, {{0xf8}}, {{0xf0, 0x01, 0x02, 0xf7}}},
    {"block_ended_by_a_note", {0xf0, 0x7e, 0x7f, 0x90, 0x3c, 0x64}, {{0x90, 0x3c, 0x64}}, {{0xf0, 0x7e, 0x7f, 0xf7}}},
    {"pitch_bend_and_song_position", {0xe1, 0x00, 0x40, 0xf2, 0x10, 0x20}, {{0xe1, 0x00, 0x40}, {0xf2, 0x10, 0x20}}, {}},
};

TEST_F(MidiOutput, ParsesMessagesAndBlocksForTheHandlerAndPassesEveryByteToTheHost) {
  EXPECT_TRUE(MIDI_Available());
  for (const ParseCase& c : PARSE_CASES) {
    SCOPED_TRACE(c.name);
    recorder.messages.clear();
    recorder.blocks.clear();
    host.bytes.clear();
    send(c.in);
    MIDI_RawOutByte(0xf7);  // closes an open block, else starts nothing
    EXPECT_EQ(recorder.messages, c.messages);
    EXPECT_EQ(recorder.blocks, c.blocks);
    Bytes all = c.in;
    all.push_back(0xf7);
    EXPECT_EQ(host.bytes, all);
  }
  // Deltas: 0 for the very first byte, then whole milliseconds.
  ASSERT_FALSE(host.deltas.empty());
  for (uint32_t d : host.deltas) EXPECT_EQ(d % 1000, 0u);
}

TEST_F(MidiOutput, FirstByteToTheHostHasDeltaZeroAndAClosedOutputGetsNothing) {
  host.enabled = false;
  send({0x90, 0x3c, 0x64});
  EXPECT_TRUE(host.bytes.empty());
  EXPECT_EQ(recorder.messages.size(), 1u);  // the handler path goes on
  host.enabled = true;
  send({0x80, 0x3c, 0x00});
  ASSERT_EQ(host.deltas.size(), 3u);
  EXPECT_EQ(host.deltas[0], 0u);
}

TEST_F(MidiOutput, ALongBlockKeepsItsFirst8191BytesAndItsEnd) {
  Bytes block = {0xf0};
  for (int i = 0; i < 9000; i++) block.push_back(uint8_t(i & 0x7f));
  block.push_back(0xf7);
  send(block);
  ASSERT_EQ(recorder.blocks.size(), 1u);
  const Bytes& got = recorder.blocks[0];
  ASSERT_EQ(got.size(), 8192u);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 8191, block.begin()));
  EXPECT_EQ(got.back(), 0xf7);
  EXPECT_EQ(host.bytes, block);  // the host gets every byte
}

class DelayedSysex : public MidiOutput {
protected:
  DelayedSysex() : MidiOutput({"midi:midiconfig= 2 delaysysex"}) {}
  // Sends a block and then a note; returns the host delta of the note's
  // status byte in ms, and the wall time it took.
  double block_then_note(const Bytes& block, double* wall_ms = nullptr) {
    send(block);
    const auto start = std::chrono::steady_clock::now();
    MIDI_RawOutByte(0x90);
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (wall_ms) *wall_ms = took;
    MIDI_RawOutByte(0x3c);
    MIDI_RawOutByte(0x00);
    return host.deltas[host.deltas.size() - 3] / 1000.0;
  }
};

TEST_F(DelayedSysex, PausesAfterBlocksAsAnMt32Needs) {
  // The configuration text before "delaysysex", trimmed, goes to Open.
  EXPECT_EQ(recorder.opened_with, "2");
  // Parameter change of the display: 145 ms before the next byte.
  double wall = 0;
  EXPECT_GE(block_then_note({0xf0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x04, 0x00, 0xf7}, &wall), 145.0);
  EXPECT_GE(wall, 140.0);
  EXPECT_EQ(recorder.blocks.size(), 1u);
  // A short MT-32 message is neither sent nor waited for.
  EXPECT_LT(block_then_note({0xf0, 0x41, 0x10, 0x16, 0x12, 0x00, 0x00, 0x00, 0xf7}, &wall), 20.0);
  EXPECT_LT(wall, 20.0);
  EXPECT_EQ(recorder.blocks.size(), 1u);
  // A 6-byte block waits by its length (6 x 1.25 / 3.125 + 2 = 4 ms), not
  // by what bytes 6-8 held in the 10-byte block before it.
  EXPECT_LT(block_then_note({0xf0, 0x7d, 0x01, 0x02, 0x03, 0xf7}, &wall), 20.0);
  EXPECT_LT(wall, 20.0);
  // 100 bytes: 100 x 1.25 / 3.125 + 2 = 42 ms.
  Bytes long_block = {0xf0};
  for (int i = 0; i < 98; i++) long_block.push_back(0x11);
  long_block.push_back(0xf7);
  EXPECT_GE(block_then_note(long_block, &wall), 42.0);
  EXPECT_GE(wall, 37.0);
  EXPECT_EQ(recorder.blocks.size(), 3u);
}

class MidiDevice : public ::testing::TestWithParam<const char*> {};

// A device that is not there falls back to the first handler that opens;
// "none" is found by name and takes everything.
TEST_P(MidiDevice, IsFoundOrFallsBackToTheDefault) {
  const std::string device = GetParam();
  testsupport::FakeMidiHost host;
  SoundBoard board({"midi:mididevice=" + device});
  RecordingHandler recorder;
  MIDI_Init(board.section("midi"));
  EXPECT_TRUE(MIDI_Available());
  MIDI_RawOutByte(0xc0);
  MIDI_RawOutByte(0x05);
  EXPECT_EQ(recorder.messages.size(), device == "none" ? 0u : 1u);
  EXPECT_EQ(host.bytes, (Bytes{0xc0, 0x05}));
}

INSTANTIATE_TEST_SUITE_P(Devices, MidiDevice, ::testing::Values("default", "coremidi", "oss", "none"));

}  // namespace

namespace {

// The Sound Blaster's DSP command 38h sends its byte to MIDI output.
TEST(SoundBlasterMidi, DspCommand38ReachesTheHost) {
  testsupport::FakeMidiHost host;
  SoundBoard board;
  board.StartDma();
  MIDI_Init(board.section("midi"));
  board.StartSoundBlaster();
  IO_WriteB(0x226, 1);
  IO_WriteB(0x226, 0);
  board.board.time.AdvanceMs(0.1);
  EXPECT_EQ(IO_ReadB(0x22a), 0xaa);
  for (uint8_t b : {0x90, 0x3c, 0x64}) {
    IO_WriteB(0x22c, 0x38);
    board.board.time.AdvanceMs(0.01);
    IO_WriteB(0x22c, b);
    board.board.time.AdvanceMs(0.01);
  }
  EXPECT_EQ(host.bytes, (Bytes{0x90, 0x3c, 0x64}));
}

}  // namespace
