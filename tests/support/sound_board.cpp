/*
 * Steps fake time by one video frame and pulls that frame's share of mixed stereo, noting pulls
 * that found too little ready.
 */
#include "support/sound_board.h"

#include "sound/mixer.h"

SoundBoard::SoundBoard(std::vector<std::string> const& settings, int32_t cycles_per_ms)
    : board(cycles_per_ms), sections(settings) {}

void SoundBoard::StartDma() {
  if (!memory) memory = std::make_unique<GuestMemory>(16);
  sections.StartDma();
}

std::vector<int16_t> SoundBoard::Pull(size_t frames) {
  std::vector<int16_t> out(frames * 2, 0);
  if (mixer.done < frames) short_pulls++;
  MIXER_CallBack(nullptr, reinterpret_cast<uint8_t*>(out.data()), int(frames * 4));
  return out;
}

std::vector<int16_t> SoundBoard::Play(double ms, double fps) {
  std::vector<int16_t> all;
  const double frame_ms = 1000.0 / fps;
  // Truncated: 22050 Hz at 60 fps pulls 367 frames, not 367.5.
  const size_t per_frame = size_t(double(mixer.freq) / fps);
  const double end = board.time.Now() + ms;
  // The 1e-9 keeps rounding from losing the last frame; a remainder shorter than a frame is not
  // run.
  while (board.time.Now() + frame_ms <= end + 1e-9) {
    board.time.AdvanceMs(frame_ms);
    std::vector<int16_t> frame = Pull(per_frame);
    all.insert(all.end(), frame.begin(), frame.end());
  }
  return all;
}
