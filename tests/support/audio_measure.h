// Measures of rendered or mixed sound: RMS energy, the frequency of a tone
// from its zero crossings, the power at one frequency (Goertzel). Checks on
// sound compare these, not exact samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Root mean square of the samples.
double AudioRms(const std::vector<double>& samples);
// The frequency of a steady tone: rising zero crossings (interpolated)
// counted between the first and the last. 0 without two crossings.
double AudioZeroCrossingFrequency(const std::vector<double>& samples, double rate);
// Normalised power of the samples at one frequency (Goertzel): a full-scale
// sine at that frequency gives its amplitude squared / 4 or so; other
// frequencies give much less.
double AudioGoertzelPower(const std::vector<double>& samples, double rate, double freq);
// The frequency between lo and hi with the most Goertzel power, searched in
// steps of `step` Hz and refined.
double AudioPeakFrequency(const std::vector<double>& samples, double rate, double lo, double hi, double step);

// One channel of interleaved 16- or 32-bit samples as doubles.
std::vector<double> AudioChannel(const int16_t* data, size_t frames, unsigned channels, unsigned which);
std::vector<double> AudioChannel(const int32_t* data, size_t frames, unsigned channels, unsigned which);
// The samples from `from` on (drops an attack transient).
std::vector<double> AudioTail(const std::vector<double>& samples, size_t from);
