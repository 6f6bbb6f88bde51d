// End to end: a guest program on the product's main loop plays a note
// through the OPL ports, timed by the chip's own timer 2; the mixer's
// output, pulled a frame at a time as the front end does, goes into a WAV
// file that is read back and checked by frequency, level and length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "machine/pic.h"
#include "sound/mixer.h"
#include "support/audio_measure.h"
#include "support/loop_machine.h"
#include "support/opl_programs.h"
#include "support/sound_board.h"
#include "support/temp_dir.h"

namespace {

std::vector<int16_t>* pulled = nullptr;
constexpr float kFrameMs = 1000.0f / 60.0f;

// The front end's frame hand-over: one frame's samples per 1000/60 ms.
void pull_frame(Bitu) {
  const size_t frames = mixer.freq / 60;
  std::vector<int16_t> frame(frames * 2, 0);
  MIXER_CallBack(nullptr, reinterpret_cast<uint8_t*>(frame.data()), int(frames * 4));
  pulled->insert(pulled->end(), frame.begin(), frame.end());
  PIC_AddEvent(pull_frame, kFrameMs);
}

struct GuestCase {
  const char* oplmode;
  const char* oplemu;
  double chip_rate;
};

class OplGuest : public ::testing::TestWithParam<GuestCase> {};

TEST_P(OplGuest, NoteReachesTheMixedOutput) {
  const GuestCase g = GetParam();
  // A card without a DSP: only the FM part at 388h.
  SoundBoard sound({"sblaster:sbtype=none", std::string("sblaster:oplmode=") + g.oplmode,
                    std::string("sblaster:oplemu=") + g.oplemu});
  LoopMachine m;
  sound.StartSoundBlaster();
  std::vector<int16_t> out;
  pulled = &out;
  PIC_AddEvent(pull_frame, kFrameMs);
  ASSERT_TRUE(m.LoadProgram("opl_note"));
  const Bitu result = m.Run(3000);
  PIC_RemoveEvents(pull_frame);
  // A few frames more: the release.
  for (int i = 0; i < 6; i++) pull_frame(0);
  PIC_RemoveEvents(pull_frame);
  pulled = nullptr;
  ASSERT_EQ(result, BareMachine::kPass) << m.Describe();

  testsupport::TempDir dir;
  ASSERT_TRUE(audio::WriteWav(dir.file("opl.wav"), mixer.freq, out));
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
  EXPECT_NEAR(double(last - first) / wav.rate * 1000, 6 * 81.92, 5.0);

  // The loop machine runs with fast-forward on, where each pull below the
  // prebuffer stretches its frames by one (0.14 % flat); the tolerances
  // allow for it.
  const std::vector<double> note(left.begin() + long(first + wav.rate / 50), left.begin() + long(last - wav.rate / 50));
  const double expected = OplNoteFrequency(kOplA4Fnum, kOplA4Block, g.chip_rate);
  EXPECT_NEAR(audio::ZeroCrossingFrequency(note, wav.rate), expected, expected * 0.003);
  const audio::Tone tone = audio::StrongestTone(note, wav.rate, expected, 0.02);
  EXPECT_NEAR(tone.freq, expected, expected * 0.002);
  EXPECT_NEAR(tone.amplitude, 4090 * 1.5, 4090 * 1.5 * 0.06);
  // Both sides alike, and silence after the key-off.
  EXPECT_NEAR(audio::Rms(audio::Side(wav.samples, 1, first + wav.rate / 50, note.size())), audio::Rms(note), 1.0);
  EXPECT_LT(audio::Rms(audio::Side(wav.samples, 0, last + wav.rate / 100)), 10.0);
}

INSTANTIATE_TEST_SUITE_P(Emulators, OplGuest,
                         ::testing::Values(GuestCase{"opl2", "default", 49715.9}, GuestCase{"opl2", "fast", 49715.9},
                                           GuestCase{"opl2", "compat", 49715.9}, GuestCase{"opl2", "mame", 50000},
                                           GuestCase{"opl3", "default", 49715.9}, GuestCase{"opl3", "compat", 49715.9},
                                           GuestCase{"opl3", "mame", 50000}),
                         [](const auto& info) { return std::string(info.param.oplmode) + "_" + info.param.oplemu; });

}  // namespace
