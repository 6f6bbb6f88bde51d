#include "support/audio_measure.h"

#include <cmath>
#include <numbers>

double AudioRms(const std::vector<double>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (double s : samples) sum += s * s;
  return std::sqrt(sum / double(samples.size()));
}

double AudioZeroCrossingFrequency(const std::vector<double>& samples, double rate) {
  double first = -1, last = -1;
  size_t count = 0;
  for (size_t i = 1; i < samples.size(); i++) {
    const double a = samples[i - 1], b = samples[i];
    if (a < 0 && b >= 0) {
      const double at = double(i - 1) + (-a) / (b - a);
      if (first < 0) first = at;
      last = at;
      count++;
    }
  }
  if (count < 2 || last <= first) return 0;
  return double(count - 1) * rate / (last - first);
}

double AudioGoertzelPower(const std::vector<double>& samples, double rate, double freq) {
  if (samples.empty()) return 0;
  const double w = 2.0 * std::numbers::pi * freq / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (double x : samples) {
    const double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  const double n = double(samples.size());
  return power / (n * n);
}

double AudioPeakFrequency(const std::vector<double>& samples, double rate, double lo, double hi, double step) {
  double best = lo, best_power = -1;
  for (double f = lo; f <= hi; f += step) {
    const double p = AudioGoertzelPower(samples, rate, f);
    if (p > best_power) {
      best_power = p;
      best = f;
    }
  }
  // Refine around the best step.
  for (double f = best - step; f <= best + step; f += step / 50) {
    const double p = AudioGoertzelPower(samples, rate, f);
    if (p > best_power) {
      best_power = p;
      best = f;
    }
  }
  return best;
}

template <class T>
static std::vector<double> channel_of(const T* data, size_t frames, unsigned channels, unsigned which) {
  std::vector<double> out(frames);
  for (size_t i = 0; i < frames; i++) out[i] = double(data[i * channels + which]);
  return out;
}

std::vector<double> AudioChannel(const int16_t* data, size_t frames, unsigned channels, unsigned which) {
  return channel_of(data, frames, channels, which);
}

std::vector<double> AudioChannel(const int32_t* data, size_t frames, unsigned channels, unsigned which) {
  return channel_of(data, frames, channels, which);
}

std::vector<double> AudioTail(const std::vector<double>& samples, size_t from) {
  if (from >= samples.size()) return {};
  return std::vector<double>(samples.begin() + long(from), samples.end());
}
