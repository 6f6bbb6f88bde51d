/*
 * Measures recorded sound for the tests: level, pitch, gaps and clicks, and reads 16-bit WAV
 * files. ReadWav yields interleaved samples, and Side extracts one channel of a stereo recording
 * as doubles in the same units, which the other functions take. They keep no state between calls,
 * so they can be used in any order. Input that is empty or too short to measure gives zero or a
 * default result, not an error.
 */
#include "support/audio_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace audio {

// Goertzel's algorithm: a two-term recurrence tuned to freq, from which the real and imaginary
// parts follow at the end. The factor 2 / N scales the result to peak amplitude, so a sine of
// +-25600 over whole cycles reads about 25600.
double ToneAmplitude(const std::vector<double>& samples, double rate, double freq) {
  if (samples.empty()) return 0.0;
  const double w = 2.0 * M_PI * freq / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (double x : samples) {
    const double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double re = s1 - s2 * std::cos(w);
  const double im = s2 * std::sin(w);
  return 2.0 * std::sqrt(re * re + im * im) / double(samples.size());
}

Tone StrongestTone(const std::vector<double>& samples, double rate, double freq, double tolerance) {
  Tone best;
  constexpr int steps = 200;
  for (int i = -steps; i <= steps; i++) {
    const double f = freq * (1.0 + tolerance * double(i) / steps);
    const double a = ToneAmplitude(samples, rate, f);
    if (a > best.amplitude) best = {f, a};
  }
  return best;
}

double ZeroCrossingFrequency(const std::vector<double>& samples, double rate) {
  if (samples.size() < 2) return 0.0;
  double mean = 0.0;
  for (double x : samples) mean += x;
  // Crossings are counted around the mean, so a wave from 0 to 8191 works as well as a centred
  // one.
  mean /= double(samples.size());
  size_t first = 0, last = 0, crossings = 0;
  bool above = samples[0] - mean > 0.0;
  for (size_t i = 1; i < samples.size(); i++) {
    const bool now = samples[i] - mean > 0.0;
    if (now != above) {
      if (crossings == 0) first = i;
      last = i;
      crossings++;
      above = now;
    }
  }
  if (crossings < 2) return 0.0;
  // Only the stretch between the first and last crossing counts, leaving out partial cycles.
  // Crossings at 10, 32 and 54 make one cycle in 44 samples, 1002 Hz at 44100.
  return double(crossings - 1) / 2.0 / (double(last - first) / rate);
}

double Rms(const std::vector<double>& samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (double x : samples) sum += x * x;
  return std::sqrt(sum / double(samples.size()));
}

// For a sine of any amplitude and phase, the two neighbours of a sample add up to c times that
// sample. At 1 kHz and 44100 Hz c is about 1.98, so one sample off by 100 shows as about 198.
double MaxSineResidual(const std::vector<double>& samples, double rate, double freq) {
  const double c = 2.0 * std::cos(2.0 * M_PI * freq / rate);
  double worst = 0.0;
  for (size_t n = 1; n + 1 < samples.size(); n++)
    worst = std::max(worst, std::fabs(samples[n - 1] + samples[n + 1] - c * samples[n]));
  return worst;
}

Span LoudSpan(const std::vector<double>& samples, double threshold) {
  Span span;
  for (size_t i = 0; i < samples.size(); i++)
    if (std::fabs(samples[i]) > threshold) {
      // A default Span has first after last, which marks it as empty; the first loud sample ends
      // that state.
      if (span.first > span.last) span.first = i;
      span.last = i;
    }
  return span;
}

size_t LongestQuietRun(const std::vector<double>& samples, double threshold) {
  size_t longest = 0, run = 0;
  for (double x : samples) {
    run = std::fabs(x) < threshold ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

Swings CountSwings(const std::vector<double>& samples, double threshold) {
  Swings swings;
  int state = 0;  // +1 above +threshold last, -1 below -threshold last
  for (size_t i = 0; i < samples.size(); i++) {
    const int now = samples[i] > threshold ? 1 : samples[i] < -threshold ? -1 : 0;
    if (now == 0 || now == state) continue;
    // The first excursion only sets the side, so high, low, high counts two swings. Samples
    // between the thresholds change nothing, which keeps small ripple out of the count.
    if (state != 0) {
      if (swings.count++ == 0) swings.span.first = i;
      swings.span.last = i;
    }
    state = now;
  }
  return swings;
}

std::vector<double> Side(const std::vector<int16_t>& stereo, int side, size_t from, size_t count) {
  std::vector<double> out;
  const size_t frames = stereo.size() / 2;
  for (size_t f = from; f < frames && out.size() < count; f++) out.push_back(stereo[f * 2 + size_t(side)]);
  return out;
}

static uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
static uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool ReadWav(const std::string& path, Wav& wav) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4)) return false;
  bool have_format = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = get32(&bytes[at + 4]);
    const uint8_t* body = &bytes[at + 8];
    const size_t avail = bytes.size() - at - 8;
    if (!std::memcmp(&bytes[at], "fmt ", 4) && size >= 16 && avail >= 16) {
      // Only uncompressed PCM (format 1) with 16 bits per sample is accepted.
      if (get16(body) != 1 || get16(body + 14) != 16) return false;
      wav.channels = get16(body + 2);
      wav.rate = get32(body + 4);
      have_format = true;
    } else if (!std::memcmp(&bytes[at], "data", 4) && have_format) {
      // A data size larger than the rest of the file is cut to what was read.
      const size_t len = size < avail ? size : avail;
      wav.samples.resize(len / 2);
      for (size_t i = 0; i < wav.samples.size(); i++) wav.samples[i] = int16_t(get16(body + i * 2));
      return true;
    }
    // Chunks are padded to an even length: one of size 5 advances by 14 with its 8-byte header.
    at += 8 + size + (size & 1);
  }
  return false;
}

}  // namespace audio
