// Measures of rendered sound for tests: tone amplitude by Goertzel, the
// frequency by zero crossings, RMS energy; and the channels of interleaved
// stereo, and reading WAV files as vorlen-run writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audio {

// The amplitude of the component at freq Hz (a full-scale sine of
// amplitude A gives about A), over the whole buffer.
double ToneAmplitude(const std::vector<double>& samples, double rate, double freq);
// The strongest component within freq * (1 +- tolerance): its frequency
// and amplitude (a source whose clock runs a little off still counts).
struct Tone {
  double freq = 0.0, amplitude = 0.0;
};
Tone StrongestTone(const std::vector<double>& samples, double rate, double freq, double tolerance = 0.01);
// Frequency from the zero crossings of the buffer (after removing its mean).
double ZeroCrossingFrequency(const std::vector<double>& samples, double rate);
double Rms(const std::vector<double>& samples);
// The largest departure of a buffer from a pure sine of freq Hz, judged
// sample by sample from its neighbours (x[n-1] + x[n+1] - 2cos(w) x[n]):
// a click or a repeated sample stands out, whatever the phase.
double MaxSineResidual(const std::vector<double>& samples, double rate, double freq);

// Where a buffer sounds: the first and the last sample whose magnitude
// passes threshold (first > last when none does).
struct Span {
  size_t first = 1, last = 0;
  size_t length() const { return first > last ? 0 : last - first + 1; }
};
Span LoudSpan(const std::vector<double>& samples, double threshold);
// The longest run of consecutive samples whose magnitude stays below
// threshold: a gap in a tone shows as a run far longer than its zero
// crossings give.
size_t LongestQuietRun(const std::vector<double>& samples, double threshold);
// The swings of a tone through zero, with hysteresis: a swing counts when
// the signal passes +threshold after -threshold or the other way round, so
// a level held or fading after the tone stops adds none. A tone of n whole
// periods makes 2n - 1 swings; `span` runs from the first to the last.
struct Swings {
  size_t count = 0;
  Span span;
};
Swings CountSwings(const std::vector<double>& samples, double threshold);

// One side (0 left, 1 right) of interleaved stereo, from frame `from` on.
std::vector<double> Side(const std::vector<int16_t>& stereo, int side, size_t from = 0,
                         size_t count = SIZE_MAX);

struct Wav {
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<int16_t> samples;  // interleaved
};
// A 16-bit PCM WAV file; false when it cannot be read or is not one
// (WriteWav, in bare_machine/bare_sound.h, writes them).
bool ReadWav(const std::string& path, Wav& wav);

}  // namespace audio
