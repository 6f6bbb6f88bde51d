// End to end: a guest program on the product's main loop plays a note
// through the OPL ports, timed by the chip's own timer 2; the mixer's
// output, pulled a frame at a time as the front end does, goes into a WAV
// file that is read back and checked by frequency, level and length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frontend/libretro.h"
#include "runtime/host.h"
#include "sound/mixer.h"
#include "support/audio_measure.h"
#include "support/loop_machine.h"
#include "support/opl_programs.h"
#include "bare_machine/bare_sound.h"
#include "support/temp_dir.h"

namespace {

struct GuestCase {
  const char* oplmode;
  const char* oplemu;
  double chip_rate;
};

class OplGuest : public ::testing::TestWithParam<GuestCase> {
protected:
  // The loop machine runs fast-forward; the mixer's pull serves it as an
  // unpaced host (the external timing mode), so no frame is stretched.
  void SetUp() override {
    saved_timing = session.core_timing;
    session.core_timing = CORE_TIMING_EXTERNAL;
  }
  void TearDown() override { session.core_timing = saved_timing; }

  LoopMachine m;
  CoreTiming saved_timing = CORE_TIMING_INTERNAL_FIXED;
};

TEST_P(OplGuest, NoteReachesTheMixedOutput) {
  const GuestCase g = GetParam();
  // A card without a DSP: only the FM part, at 388h.
  SoundSections sections({"sblaster:sbtype=none", std::string("sblaster:oplmode=") + g.oplmode,
                          std::string("sblaster:oplemu=") + g.oplemu});
  sections.StartSoundBlaster();
  testsupport::TempDir dir;
  {
    FramePuller puller;
    ASSERT_TRUE(m.LoadProgram("opl_note"));
    ASSERT_EQ(m.Run(3000), BareMachine::kPass) << m.Describe();
    EXPECT_EQ(puller.short_pulls, 0u);
    ASSERT_TRUE(WriteWav(dir.file("opl.wav"), mixer.freq, puller.sound));
  }
  audio::Wav wav;
  ASSERT_TRUE(audio::ReadWav(dir.file("opl.wav"), wav));
  ASSERT_EQ(wav.channels, 2);
  ASSERT_EQ(wav.rate, mixer.freq);

  // Where the note sounds: the frames above a tenth of its level.
  const std::vector<double> left = audio::Side(wav.samples, 0);
  size_t first = left.size(), last = 0;
  for (size_t i = 0; i < left.size(); i++)
    if (std::abs(left[i]) > 600) {
      first = std::min(first, i);
      last = i;
    }
  ASSERT_LT(first, last);
  // Six overflows of timer 2 from 0: 6 * 81.92 ms (the first one may start
  // up to a timer clock late).
  EXPECT_NEAR(double(last - first) / wav.rate * 1000, 6 * 81.92, 2.0);

  const std::vector<double> note(left.begin() + long(first + wav.rate / 50), left.begin() + long(last - wav.rate / 50));
  const double expected = OplNoteFrequency(OPL_A4_FNUM, OPL_A4_BLOCK, g.chip_rate);
  EXPECT_NEAR(audio::ZeroCrossingFrequency(note, wav.rate), expected, expected * 0.001);
  const audio::Tone tone = audio::StrongestTone(note, wav.rate, expected, 0.02);
  EXPECT_NEAR(tone.freq, expected, expected * 0.001);
  EXPECT_NEAR(tone.amplitude, 4090 * 1.5, 4090 * 1.5 * 0.06);
  // No click while it sounds (what is left is the chips' own rounding).
  EXPECT_LT(audio::MaxSineResidual(note, wav.rate, expected), 150.0);
  // Both sides alike, and silence after the key-off (the guest waits one
  // overflow more; the mixer's prebuffer of 25 ms holds back the end).
  EXPECT_NEAR(audio::Rms(audio::Side(wav.samples, 1, first + wav.rate / 50, note.size())), audio::Rms(note), 1.0);
  EXPECT_GT(left.size() - last, size_t(wav.rate / 40));
  EXPECT_LT(audio::Rms(audio::Side(wav.samples, 0, last + wav.rate / 100)), 10.0);
}

INSTANTIATE_TEST_SUITE_P(Emulators, OplGuest,
                         ::testing::Values(GuestCase{"opl2", "default", 49715.9}, GuestCase{"opl2", "fast", 49715.9},
                                           GuestCase{"opl2", "compat", 49715.9}, GuestCase{"opl2", "mame", 50000},
                                           GuestCase{"opl3", "default", 49715.9}, GuestCase{"opl3", "compat", 49715.9},
                                           GuestCase{"opl3", "mame", 50000}),
                         [](const auto& info) { return std::string(info.param.oplmode) + "_" + info.param.oplemu; });

}  // namespace
