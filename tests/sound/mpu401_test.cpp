// The MPU-401 through its ports on fake time: acknowledgements, status and
// IRQ 9, the reset's busy time, UART mode, the version and tempo commands,
// track data played at the tempo and timebase set, the conductor, the
// UART configuration, and a guest that writes more event bytes than an
// event holds. What the card sends reaches a fake host MIDI interface.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cpu/regs.h"
#include "machine/inout.h"
#include "sound/midi.h"
#include "sound/mpu401.h"
#include "support/fake_midi_host.h"
#include "support/sound_board.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Mpu {
public:
  explicit Mpu(const char* type = "intelligent") : board({std::string("midi:mpu401=") + type}) {
    reg_flags &= ~FLAG_IF;  // interrupts stay requested, where the probes see them
    MIDI_Init(board.section("midi"));
    MPU401_Init(board.section("midi"));
  }
  ~Mpu() { reg_flags |= FLAG_IF; }

  static uint8_t status() { return IO_ReadB(0x331); }
  static uint8_t read() { return IO_ReadB(0x330); }
  static void command(uint8_t c) { IO_WriteB(0x331, c); }
  static void data(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) IO_WriteB(0x330, b);
  }
  // Every byte queued.
  static Bytes drain() {
    Bytes got;
    while (!(status() & 0x80) && got.size() < 64) got.push_back(read());
    return got;
  }
  void advance(double ms) { board.board.time.AdvanceMs(ms); }
  double now() const { return board.board.time.Now(); }
  // A reset waited out.
  void reset() {
    command(0xff);
    drain();
    advance(15);
  }
  // Track 0 active (and the conductor when asked), counters cleared,
  // playing; the acknowledgements read. The first tick is one period on.
  void play(bool conductor = false) {
    command(0xec);
    data({0x01});
    if (conductor) command(0x8f);
    command(0xb8);
    command(0x0a);
    drain();
    host.bytes.clear();
  }

  testsupport::FakeMidiHost host;
  SoundBoard board;
};

TEST(Mpu401, ResetIsAcknowledgedThroughIrq9AndTheStatus) {
  Mpu m;
  EXPECT_EQ(Mpu::status(), 0xbf);
  Mpu::command(0xff);
  EXPECT_EQ(Mpu::status(), 0x3f);
  EXPECT_TRUE(PicProbe_Requested(9));
  EXPECT_EQ(Mpu::read(), 0xfe);
  EXPECT_FALSE(PicProbe_Requested(9));
  EXPECT_EQ(Mpu::status(), 0xbf);
  // An empty queue reads FEh.
  EXPECT_EQ(Mpu::read(), 0xfe);
}

TEST(Mpu401, ACommandDuringTheResetRunsWhenTheResetEnds) {
  Mpu m;
  Mpu::command(0xff);
  EXPECT_EQ(Mpu::drain(), Bytes{0xfe});
  m.advance(5);
  Mpu::command(0xac);
  EXPECT_EQ(Mpu::status(), 0xff);  // empty, a command held
  m.advance(8);
  EXPECT_EQ(Mpu::drain(), Bytes{});
  m.advance(2);
  EXPECT_EQ(Mpu::status(), 0x3f);
  EXPECT_EQ(Mpu::drain(), (Bytes{0xfe, 0x15}));
}

TEST(Mpu401, VersionRevisionAndTempoCommands) {
  Mpu m;
  m.reset();
  const struct {
    std::vector<uint8_t> commands;  // a command, or a command and its operand
    Bytes queued;
  } cases[] = {
      {{0xac}, {0xfe, 0x15}},
      {{0xad}, {0xfe, 0x01}},
      {{0xaf}, {0xfe, 100}},
      {{0xe0, 2}, {0xfe}},
      {{0xaf}, {0xfe, 4}},
      {{0xe0, 255}, {0xfe}},
      {{0xaf}, {0xfe, 250}},
      {{0xe0, 120}, {0xfe}},
      {{0xaf}, {0xfe, 120}},
      {{0xab}, {0xfe, 0x00}},
      {{0xc3}, {0xfe}},  // timebase 72
      {{0x10}, {0xfe}},  // nothing to do
  };
  for (const auto& c : cases) {
    Mpu::command(c.commands[0]);
    if (c.commands.size() > 1) Mpu::data({c.commands[1]});
    EXPECT_EQ(Mpu::drain(), c.queued) << std::hex << int(c.commands[0]);
  }
}

TEST(Mpu401, UartModeSendsDataStraightOnAndResetsSilently) {
  Mpu m;
  m.reset();
  Mpu::command(0x3f);
  EXPECT_EQ(Mpu::drain(), Bytes{0xfe});
  Mpu::command(0xac);  // ignored in UART mode
  EXPECT_EQ(Mpu::drain(), Bytes{});
  Mpu::data({0x90, 0x3c, 0x64, 0xf0, 0x43, 0xf7});
  EXPECT_EQ(m.host.bytes, (Bytes{0x90, 0x3c, 0x64, 0xf0, 0x43, 0xf7}));
  Mpu::command(0xff);
  EXPECT_EQ(Mpu::drain(), Bytes{});
  m.advance(15);
  Mpu::command(0xac);  // intelligent again
  EXPECT_EQ(Mpu::drain(), (Bytes{0xfe, 0x15}));
}

TEST(Mpu401, TheUartConfigurationNeverAcknowledges) {
  Mpu m("uart");
  for (uint8_t c : {0xff, 0x3f, 0xac}) {
    Mpu::command(c);
    EXPECT_EQ(Mpu::status(), 0xbf);
    EXPECT_EQ(Mpu::read(), 0xfe);
  }
  EXPECT_FALSE(PicProbe_Requested(9));
  Mpu::data({0xc0, 0x01});
  EXPECT_EQ(m.host.bytes, (Bytes{0xc0, 0x01}));
}

TEST(Mpu401, AnEventWithDelayZeroPlaysAtOnceAndIsAskedForAgain) {
  Mpu m;
  m.reset();
  m.play();
  m.advance(5.5);  // the first tick: a request for track 0
  EXPECT_EQ(Mpu::drain(), Bytes{0xf0});
  Mpu::data({0x00, 0x90, 0x3c, 0x64});
  m.advance(0.05);
  EXPECT_EQ(m.host.bytes, Bytes{});
  m.advance(0.02);
  EXPECT_EQ(m.host.bytes, (Bytes{0x90, 0x3c, 0x64}));
  EXPECT_EQ(Mpu::drain(), Bytes{0xf0});
}

// Ticks every 60000 / (timebase x tempo) ms; a delay of n ticks plays n
// ticks after the request it answered.
TEST(Mpu401, TrackEventsPlayAtTheTempoAndTimebaseSet) {
  const struct {
    uint8_t timebase_command;
    uint8_t tempo;
    double tick_ms;
  } cases[] = {{0xc5, 100, 5.0}, {0xc2, 125, 10.0}, {0xc8, 250, 60000.0 / (192 * 250)}};
  for (const auto& c : cases) {
    Mpu m;
    m.reset();
    Mpu::command(c.timebase_command);
    Mpu::command(0xe0);
    Mpu::data({c.tempo});
    Mpu::drain();
    m.play();
    std::vector<double> requests;
    // Four notes 10 ticks apart, each written as soon as it is asked for.
    while (requests.size() < 5 && m.now() < 1000) {
      m.advance(0.01);
      const Bytes got = Mpu::drain();
      if (got.empty()) continue;
      ASSERT_EQ(got, Bytes{0xf0});
      requests.push_back(m.now());
      Mpu::data({10, 0x90, uint8_t(0x3c + requests.size()), 0x64});
    }
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_NEAR(requests[0], 15.0 + c.tick_ms, 0.02);
    for (size_t i = 1; i < requests.size(); i++) EXPECT_NEAR(requests[i] - requests[i - 1], 10 * c.tick_ms, 0.02);
    EXPECT_EQ(m.host.bytes.size(), 4u * 3u);
  }
}

// The conductor's command runs when its next request is read: a tempo
// change halves the tick.
TEST(Mpu401, TheConductorChangesTheTempoOnTime) {
  Mpu m;
  m.reset();
  m.play(true);
  std::vector<std::pair<uint8_t, double>> requests;
  int conductor_events = 0;
  while (m.now() < 400) {
    m.advance(0.01);
    for (uint8_t r : Mpu::drain()) {
      requests.emplace_back(r, m.now());
      if (r == 0xf0) {
        Mpu::data({20, 0xf8});  // a no-op mark every 20 ticks
      } else if (r == 0xf9) {
        if (conductor_events++ == 0) Mpu::data({30, 0xe0, 200});  // tempo 200 in 30 ticks
        else Mpu::data({0, 0xfc});                                 // the end of the conductor
      }
    }
  }
  std::vector<double> track, conductor;
  for (auto [r, t] : requests) (r == 0xf0 ? track : conductor).push_back(t);
  ASSERT_EQ(conductor.size(), 2u);
  EXPECT_NEAR(conductor[1] - conductor[0], 30 * 5.0, 0.05);
  ASSERT_GE(track.size(), 6u);
  EXPECT_NEAR(track[1] - track[0], 100.0, 0.05);
  // After the change at 150 ms: 20 ticks of 2.5 ms.
  EXPECT_NEAR(track.back() - track[track.size() - 2], 50.0, 0.05);
}

// Event bytes past the end of an event are not taken: the note plays once,
// as given.
TEST(Mpu401, BytesAfterACompleteEventAreIgnored) {
  Mpu m;
  m.reset();
  m.play(true);
  m.advance(5.5);
  EXPECT_EQ(Mpu::drain(), Bytes{0xf0});
  Mpu::data({0x02, 0x90, 0x3c, 0x64});
  for (int i = 0; i < 300; i++) Mpu::data({uint8_t(i & 0x7f)});
  EXPECT_EQ(Mpu::drain(), Bytes{0xf9});
  Mpu::data({0x05, 0xb1});  // a conductor command without operand
  for (int i = 0; i < 300; i++) Mpu::data({0x40});
  m.advance(10.1);
  EXPECT_EQ(m.host.bytes, (Bytes{0x90, 0x3c, 0x64}));
}

// Random port traffic with time passing: nothing breaks and the card
// keeps answering.
TEST(Mpu401, RandomTrafficKeepsItInBounds) {
  Mpu m;
  std::mt19937 random(401);
  for (int i = 0; i < 20000; i++) {
    const uint32_t r = random();
    switch (r % 5) {
    case 0: Mpu::command(uint8_t(r >> 8)); break;
    case 1:
    case 2: Mpu::data({uint8_t(r >> 8)}); break;
    case 3: Mpu::read(); break;
    default: m.advance(double((r >> 8) % 100) / 20.0); break;
    }
  }
  // A reset (held, should the card be resetting) brings it back.
  m.advance(30);
  Mpu::command(0xff);
  m.advance(30);
  Mpu::drain();
  Mpu::command(0xac);
  EXPECT_EQ(Mpu::drain(), (Bytes{0xfe, 0x15}));
}

}  // namespace
