// The OPL module through its ports, on a Sound Blaster with fake time: the
// timer detection sequence games use, the status bytes per mode, dual OPL2
// mapping, the OPL3 Gold control chip, idle switch-off, and one note
// program played by every back end into the mixer.
#include "sound/adlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "machine/inout.h"
#include "sound/adlib_backends.h"
#include "sound/mixer.h"
#include "support/audio_measure.h"
#include "support/opl_programs.h"
#include "support/sb_card.h"

namespace {

struct ModeCase {
  const char* oplmode;
  Adlib::Mode mode;
};
constexpr ModeCase MODES[] = {{"opl2", Adlib::Mode::OPL2},
                               {"dualopl2", Adlib::Mode::DUAL_OPL2},
                               {"opl3", Adlib::Mode::OPL3},
                               {"opl3gold", Adlib::Mode::OPL3_GOLD}};

// A Sound Blaster 16 at 220h whose FM part is the given mode and back end.
struct OplCard {
  explicit OplCard(const char* oplmode, const char* oplemu = "default", std::vector<std::string> more = {})
      : card("sb16", settings(oplmode, oplemu, std::move(more))) {}
  static std::vector<std::string> settings(const char* oplmode, const char* oplemu, std::vector<std::string> more) {
    more.push_back(std::string("sblaster:oplmode=") + oplmode);
    more.push_back(std::string("sblaster:oplemu=") + oplemu);
    return more;
  }
  // A register write through an address/data port pair.
  static void write(Bitu addr_port, uint8_t reg, uint8_t val) {
    IO_WriteB(addr_port, reg);
    IO_WriteB(addr_port + 1, val);
  }
  void advance(double ms) { card.sound.board.time.AdvanceMs(ms); }
  double now() const { return card.sound.board.time.Now(); }
  SbCard card;
};

// The detection sequence of AdLib drivers: reset both timers, read the
// status (no flags), start timer 1 at FFh (80 µs), wait, read it again
// (timer 1 and IRQ flags), reset.
struct Detection {
  uint8_t before, after;
};
Detection detect(OplCard& c, Bitu port) {
  OplCard::write(port, 0x04, 0x60);
  OplCard::write(port, 0x04, 0x80);
  Detection d{};
  d.before = IO_ReadB(port);
  OplCard::write(port, 0x02, 0xff);
  OplCard::write(port, 0x04, 0x21);
  c.advance(0.1);
  d.after = IO_ReadB(port);
  OplCard::write(port, 0x04, 0x60);
  OplCard::write(port, 0x04, 0x80);
  return d;
}

class OplModule : public ::testing::TestWithParam<ModeCase> {};

TEST_P(OplModule, TimerDetectionSucceedsAtEveryPort) {
  const ModeCase m = GetParam();
  OplCard c(m.oplmode);
  ASSERT_NE(Adlib::CurrentModule(), nullptr);
  EXPECT_EQ(Adlib::CurrentModule()->mode(), m.mode);
  std::vector<Bitu> ports = {0x388, 0x228};
  if (m.mode != Adlib::Mode::OPL2) ports.push_back(0x220);
  for (const Bitu port : ports) {
    const Detection d = detect(c, port);
    EXPECT_EQ(d.before & 0xe0, 0x00) << std::hex << port;
    EXPECT_EQ(d.after & 0xe0, 0xc0) << std::hex << port;
    EXPECT_EQ(IO_ReadB(port) & 0xe0, 0x00) << "reset again at " << std::hex << port;
  }
}

TEST_P(OplModule, StatusBytesOfTheMode) {
  const ModeCase m = GetParam();
  OplCard c(m.oplmode);
  const bool opl2_chips = m.mode == Adlib::Mode::OPL2 || m.mode == Adlib::Mode::DUAL_OPL2;
  // OPL2 chips report bits 1 and 2 set.
  EXPECT_EQ(IO_ReadB(0x388), opl2_chips ? 0x06 : 0x00);
  EXPECT_EQ(IO_ReadB(0x389), 0xff);
  if (m.mode == Adlib::Mode::DUAL_OPL2) {
    EXPECT_EQ(IO_ReadB(0x38a), 0x06) << "the second chip";
  } else {
    EXPECT_EQ(IO_ReadB(0x38a), 0xff);
  }
  // The card's four chip ports are not the FM part's in OPL2 mode.
  if (m.mode == Adlib::Mode::OPL2) {
    EXPECT_EQ(IO_ReadB(0x220), 0xff);
  } else {
    EXPECT_EQ(IO_ReadB(0x220), opl2_chips ? 0x06 : 0x00);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OplModule, ::testing::ValuesIn(MODES),
                         [](const auto& info) { return std::string(info.param.oplmode); });

// Timer 1 at FFh started: 00h until the next multiple of 0.08 ms, C0h from
// then on; 04h ← 80h clears it.
TEST(OplTimers, Timer1OverflowsOnTheNextClockBoundary) {
  OplCard c("opl2");
  c.advance(0.05);  // start between two boundaries
  OplCard::write(0x388, 0x02, 0xff);
  OplCard::write(0x388, 0x04, 0x01);
  const double boundary = (std::floor(c.now() / 0.08) + 1) * 0.08;
  while (c.now() < boundary - 0.005) {
    EXPECT_EQ(IO_ReadB(0x388), 0x06) << "at " << c.now();
    c.advance(0.004);
  }
  c.advance(0.01);
  EXPECT_EQ(IO_ReadB(0x388), 0xc0 | 0x06);
  OplCard::write(0x388, 0x04, 0x80);
  EXPECT_EQ(IO_ReadB(0x388), 0x06);
}

TEST(OplTimers, Timer2CountsFourTimesSlowerAndMaskedNeverFlags) {
  OplCard c("opl3");
  OplCard::write(0x388, 0x03, 0xfe);  // 2 * 0.32 ms
  OplCard::write(0x388, 0x04, 0x02);
  c.advance(0.5);
  EXPECT_EQ(IO_ReadB(0x388), 0x00);
  c.advance(0.2);
  EXPECT_EQ(IO_ReadB(0x388), 0xa0);
  OplCard::write(0x388, 0x04, 0x80);
  OplCard::write(0x388, 0x04, 0x22);  // timer 2 masked and running
  c.advance(5);
  EXPECT_EQ(IO_ReadB(0x388), 0x00);
}

// Ports with bit 3 set (388h-38Bh, base+8/9) write both chips; base+0/1 is
// the first chip, base+2/3 the second; status reads pick the chip by bit 1.
TEST(OplTimers, TimersOfDualChipsAreApart) {
  OplCard c("dualopl2");
  OplCard::write(0x222, 0x02, 0xff);
  OplCard::write(0x222, 0x04, 0x01);
  c.advance(0.2);
  EXPECT_EQ(IO_ReadB(0x388), 0x06);
  EXPECT_EQ(IO_ReadB(0x38a), 0xc6);
  EXPECT_EQ(IO_ReadB(0x222), 0xc6);
}

// Dual OPL2: writes through 388h/389h reach both chips; C0h goes to bank 0
// as 5Fh (outputs A and C: left) and to bank 1 as AFh (B and D: right).
TEST(OplDual, BothChipsMapOntoTheTwoBanks) {
  OplCard c("dualopl2");
  const Adlib::Module& m = *Adlib::CurrentModule();
  EXPECT_EQ(m.CachedRegister(0x105), 0x01) << "the back end runs in OPL3 mode";
  OplCard::write(0x388, 0xc0, 0x0f);
  EXPECT_EQ(m.CachedRegister(0xc0), 0x5f);
  EXPECT_EQ(m.CachedRegister(0x1c0), 0xaf);
  // base+0/1 is the first chip only, base+2/3 the second; 38Ah/38Bh (bit 3
  // set) write both.
  OplCard::write(0x38a, 0xa0, 0x44);
  EXPECT_EQ(m.CachedRegister(0x1a0), 0x44);
  EXPECT_EQ(m.CachedRegister(0xa0), 0x44);
  OplCard::write(0x220, 0xa1, 0x55);
  EXPECT_EQ(m.CachedRegister(0xa1), 0x55);
  EXPECT_EQ(m.CachedRegister(0x1a1), 0x00);
  OplCard::write(0x222, 0xa2, 0x66);
  EXPECT_EQ(m.CachedRegister(0x1a2), 0x66);
  // Register 05h is dropped on either chip; waveforms keep two bits.
  OplCard::write(0x388, 0x05, 0x00);
  EXPECT_EQ(m.CachedRegister(0x105), 0x01);
  OplCard::write(0x388, 0xe0, 0x07);
  EXPECT_EQ(m.CachedRegister(0xe0), 0x03);
  EXPECT_EQ(m.CachedRegister(0x1e0), 0x03);
}

TEST(OplDual, ChipsPlayOnTheirOwnSide) {
  OplCard c("dualopl2");
  for (const OplWrite& w : OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK)) OplCard::write(0x388, uint8_t(w.reg), w.val);
  // Chip 1 silent: its note keyed off again.
  OplCard::write(0x222, 0xb0, 0x00);
  const std::vector<int16_t> out = c.card.sound.Play(300);
  const double left = audio::Rms(audio::Side(out, 0, out.size() / 4));
  const double right = audio::Rms(audio::Side(out, 1, out.size() / 4));
  EXPECT_GT(left, 2000);
  EXPECT_LT(right, 1.0);
}

TEST(OplGold, ControlChipSetsTheFmVolume) {
  OplCard c("opl3gold");
  IO_WriteB(0x38a, 0xff);
  IO_WriteB(0x38a, 0x09);
  IO_WriteB(0x38b, 0x10);
  const MixerChannel* chan = Adlib::CurrentModule()->channel();
  EXPECT_FLOAT_EQ(chan->volmain[0], 16.0f / 31.0f);
  EXPECT_EQ(IO_ReadB(0x38b), 0x10);
  IO_WriteB(0x38a, 0x00);
  EXPECT_EQ(IO_ReadB(0x38b), 0x70);
  IO_WriteB(0x38a, 0x15);
  EXPECT_EQ(IO_ReadB(0x38b), 0x71);
  EXPECT_EQ(IO_ReadB(0x38a), 0x00);
  // Inactive again: the ports are the second bank.
  IO_WriteB(0x38a, 0xfe);
  EXPECT_EQ(IO_ReadB(0x38a), 0xff);
  OplCard::write(0x38a, 0x05, 0x01);
  EXPECT_EQ(Adlib::CurrentModule()->CachedRegister(0x105), 0x01);
}

TEST(OplGold, VolumeStaysWithoutTheMixerSetting) {
  OplCard c("opl3gold", "default", {"sblaster:sbmixer=false"});
  IO_WriteB(0x38a, 0xff);
  IO_WriteB(0x38a, 0x0a);
  IO_WriteB(0x38b, 0x08);
  EXPECT_FLOAT_EQ(Adlib::CurrentModule()->channel()->volmain[1], 1.0f);
  EXPECT_EQ(IO_ReadB(0x38b), 0x08);
}

// 30 s after the last write with every note released the channel stops
// asking for samples; one port write brings it back. A held note keeps it.
TEST(OplIdle, ChannelSwitchesOffAfterThirtySecondsOfSilence) {
  OplCard c("opl2");
  const MixerChannel* chan = Adlib::CurrentModule()->channel();
  EXPECT_FALSE(chan->enabled);
  OplCard::write(0x388, 0xb0, 0x20);
  OplCard::write(0x388, 0xb0, 0x00);
  EXPECT_TRUE(chan->enabled);
  c.card.sound.Play(29000);
  EXPECT_TRUE(chan->enabled);
  c.card.sound.Play(1500);
  EXPECT_FALSE(chan->enabled);
  OplCard::write(0x388, 0xb1, 0x20);  // a held note
  EXPECT_TRUE(chan->enabled);
  c.card.sound.Play(31000);
  EXPECT_TRUE(chan->enabled);
}

// One note program through the ports of every mode and back end: the mixed
// output has the note's pitch (the YM cores 0.57 % sharp) and its level.
struct BackendCase {
  const char* oplmode;
  const char* oplemu;
  double chip_rate;
};

class OplBackends : public ::testing::TestWithParam<BackendCase> {};

TEST_P(OplBackends, NoteSoundsAtItsPitch) {
  const BackendCase b = GetParam();
  OplCard c(b.oplmode, b.oplemu);
  for (const OplWrite& w : OplInit()) OplCard::write(0x388, uint8_t(w.reg), w.val);
  for (const OplWrite& w : OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK)) OplCard::write(0x388, uint8_t(w.reg), w.val);
  const std::vector<int16_t> out = c.card.sound.Play(600);
  const std::vector<double> left = audio::Side(out, 0, out.size() / 2 / 3);
  const double expected = OplNoteFrequency(OPL_A4_FNUM, OPL_A4_BLOCK, b.chip_rate);
  EXPECT_NEAR(audio::ZeroCrossingFrequency(left, mixer.freq), expected, expected * 0.003);
  const audio::Tone tone = audio::StrongestTone(left, mixer.freq, expected, 0.02);
  EXPECT_NEAR(tone.freq, expected, expected * 0.002);
  // Full-level sine (about 4090) times the channel's scale of 1.5.
  EXPECT_NEAR(tone.amplitude, 4090 * 1.5, 4090 * 1.5 * 0.06);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, OplBackends,
    ::testing::Values(BackendCase{"opl2", "default", 49715.9}, BackendCase{"opl2", "fast", 49715.9},
                      BackendCase{"opl2", "compat", 49715.9}, BackendCase{"opl2", "mame", 50000},
                      BackendCase{"opl3", "default", 49715.9}, BackendCase{"opl3", "compat", 49715.9},
                      BackendCase{"opl3", "mame", 50000}, BackendCase{"dualopl2", "fast", 49715.9},
                      BackendCase{"dualopl2", "compat", 49715.9}, BackendCase{"dualopl2", "mame", 50000},
                      BackendCase{"opl3gold", "compat", 49715.9}, BackendCase{"opl3gold", "mame", 50000}),
    [](const auto& info) { return std::string(info.param.oplmode) + "_" + info.param.oplemu; });

// OPL3 mode through the second bank's ports, at the card's base.
TEST(OplOpl3, SecondBankThroughTheCardsPorts) {
  for (const char* emu : {"fast", "compat", "mame"}) {
    OplCard c("opl3", emu);
    OplCard::write(0x222, 0x05, 0x01);
    for (const OplWrite& w : OplSineNote(3, 1, OPL_A4_FNUM, OPL_A4_BLOCK)) OplCard::write(0x222, uint8_t(w.reg), w.val);
    OplCard::write(0x222, 0xc3, 0x20);  // right only
    EXPECT_EQ(Adlib::CurrentModule()->CachedRegister(0x1c3), 0x20);
    const std::vector<int16_t> out = c.card.sound.Play(300);
    EXPECT_LT(audio::Rms(audio::Side(out, 0, out.size() / 4)), 1.0) << emu;
    EXPECT_GT(audio::Rms(audio::Side(out, 1, out.size() / 4)), 2000) << emu;
  }
}

// The fast back end delivers at most 512 samples a call; the mixer asks
// again.
TEST(OplBackend, FastGeneratesBlocksOf512) {
  SoundBoard sound;
  MixerChannel* chan = MIXER_AddChannel([](Bitu) {}, mixer.freq, "TEST");
  chan->Enable(true);
  auto handler = Adlib::MakeHandler("fast", Adlib::Mode::OPL2);
  handler->Init(mixer.freq);
  const Bitu before = chan->done;
  handler->Generate(chan, 1000);
  EXPECT_NEAR(double(chan->done - before), 512, 1);
  MIXER_DelChannel(chan);
}

}  // namespace
