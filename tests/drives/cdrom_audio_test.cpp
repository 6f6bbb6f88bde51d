// CD audio track decoding: tracks made at test time with sox, flac, lame
// and oggenc (and wave files written here sample by sample), decoded and
// resampled to 44100 Hz stereo, checked by frequency and energy, exact
// samples, lengths, ends and seeks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "drives/cdrom_audio.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

namespace {

using testsupport::RunTool;
using testsupport::ShellQuote;
using testsupport::TempDir;

// A 16-bit PCM wave file.
void write_wav(const std::string& path, uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
  uint32_t data = uint32_t(samples.size() * 2);
  fwrite("RIFF", 1, 4, f);
  u32(36 + data);
  fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(uint16_t(channels * 2));
  u16(16);
  fwrite("data", 1, 4, f);
  u32(data);
  if (!samples.empty()) fwrite(samples.data(), 2, samples.size(), f);
  fclose(f);
}

std::vector<int16_t> read_all(CDAudioStream* stream) {
  std::vector<int16_t> out;
  std::vector<int16_t> chunk(2 * 1000);
  for (uint64_t at = 0;; ) {
    uint32_t got = CDAudio_Read(stream, at, chunk.data(), 1000);
    if (!got) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * got);
    at += got;
  }
  return out;
}

struct Analysis {
  double left_hz, right_hz, left_rms, right_rms;
};

// Frequency from zero crossings and the RMS level of each side, over the
// middle of the signal (codecs smear the edges).
Analysis analyse(const std::vector<int16_t>& stereo) {
  size_t frames = stereo.size() / 2;
  size_t from = frames / 10, to = frames - frames / 10;
  Analysis a{};
  for (int side = 0; side < 2; side++) {
    int crossings = 0;
    double energy = 0;
    for (size_t i = from; i < to; i++) {
      int16_t s = stereo[2 * i + side], prev = stereo[2 * (i - 1) + side];
      if ((prev < 0) != (s < 0)) crossings++;
      energy += double(s) * s;
    }
    double seconds = double(to - from) / CDAUDIO_RATE;
    double hz = crossings / 2.0 / seconds;
    double rms = std::sqrt(energy / double(to - from));
    if (side == 0) {
      a.left_hz = hz;
      a.left_rms = rms;
    } else {
      a.right_hz = hz;
      a.right_rms = rms;
    }
  }
  return a;
}

class CDAudioTest : public ::testing::Test {
protected:
  TempDir tmp;
  // A tone by sox: one second, left at hz, right at twice hz (both at half
  // scale), or the same tone for a mono file.
  std::string tone(const std::string& name, int rate, int channels, int hz) {
    std::string path = tmp.file(name);
    std::string synth = channels == 2 ? "synth 1 sine " + std::to_string(hz) + " sine " + std::to_string(2 * hz)
                                      : "synth 1 sine " + std::to_string(hz);
    EXPECT_TRUE(RunTool("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
                        ShellQuote(path) + " " + synth + " vol 0.5"));
    return path;
  }
};

struct EncodedCase {
  const char* label;
  int rate;
  int channels;
  const char* encoder;  // with %in and %out
  CDAudioKind kind;
  double level_tolerance;
};

TEST_F(CDAudioTest, EncodedTonesDecodeToTheirFrequencyAndLevel) {
  const EncodedCase cases[] = {
      {"wav", 44100, 2, "cp %in %out", CDAudioKind::Wave, 0.01},
      {"flac", 48000, 2, "flac -s -f %in -o %out", CDAudioKind::Flac, 0.01},
      {"mp3", 44100, 2, "lame --quiet %in %out", CDAudioKind::Mp3, 0.08},
      {"mp3 id3", 32000, 1, "lame --quiet --add-id3v2 --tt Title %in %out", CDAudioKind::Mp3, 0.08},
      {"ogg", 22050, 1, "oggenc -Q %in -o %out", CDAudioKind::Vorbis, 0.05},
      {"ogg stereo", 44100, 2, "oggenc -Q %in -o %out", CDAudioKind::Vorbis, 0.05},
  };
  int index = 0;
  for (const EncodedCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string source = tone("source" + std::to_string(index) + ".wav", c.rate, c.channels, 500);
    std::string encoded = tmp.file("track" + std::to_string(index++));
    std::string command = c.encoder;
    command.replace(command.find("%in"), 3, ShellQuote(source));
    command.replace(command.find("%out"), 4, ShellQuote(encoded));
    ASSERT_TRUE(RunTool(command)) << command;

    CDAudioStream* stream = CDAudio_Open(encoded.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->kind, c.kind);
    EXPECT_EQ(stream->rate, uint32_t(c.rate));
    EXPECT_EQ(stream->channels, uint32_t(c.channels));
    // One second of source, at 44100 Hz (codecs may pad a little).
    EXPECT_NEAR(double(CDAudio_Frames(stream)), 44100.0, 2000.0);
    std::vector<int16_t> pcm = read_all(stream);
    EXPECT_EQ(pcm.size() / 2, CDAudio_Frames(stream));
    Analysis a = analyse(pcm);
    const double rms = 0.5 * 32767 / std::sqrt(2.0);
    EXPECT_NEAR(a.left_hz, 500.0, 5.0);
    EXPECT_NEAR(a.right_hz, c.channels == 2 ? 1000.0 : 500.0, 10.0);  // a mono file plays on both sides
    EXPECT_NEAR(a.left_rms, rms, rms * c.level_tolerance);
    EXPECT_NEAR(a.right_rms, rms, rms * c.level_tolerance);
    CDAudio_Close(stream);
  }
}

TEST_F(CDAudioTest, FullRateStereoPassesThroughUnchanged) {
  std::vector<int16_t> samples;
  for (int i = 0; i < 3000; i++) {
    samples.push_back(int16_t(i * 7 - 10000));
    samples.push_back(int16_t(-i * 5 + 3000));
  }
  write_wav(tmp.file("ramp.wav"), 44100, 2, samples);
  CDAudioStream* stream = CDAudio_Open(tmp.file("ramp.wav").c_str());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(CDAudio_Frames(stream), 3000u);
  std::vector<int16_t> out(2 * 500);
  ASSERT_EQ(CDAudio_Read(stream, 1234, out.data(), 500), 500u);
  for (int k = 0; k < 500; k++) {
    EXPECT_EQ(out[2 * k], samples[2 * (1234 + k)]) << k;
    EXPECT_EQ(out[2 * k + 1], samples[2 * (1234 + k) + 1]) << k;
  }
  // The last frames: fewer than asked; at and past the end: none.
  EXPECT_EQ(CDAudio_Read(stream, 2900, out.data(), 500), 100u);
  EXPECT_EQ(out[2 * 99], samples[2 * 2999]);
  EXPECT_EQ(CDAudio_Read(stream, 3000, out.data(), 10), 0u);
  EXPECT_EQ(CDAudio_Read(stream, 999999, out.data(), 10), 0u);
  CDAudio_Close(stream);
}

TEST_F(CDAudioTest, HalfRateMonoInterpolatesHalfway) {
  std::vector<int16_t> samples = {0, 101, -7, 32767, -32768, 5, 6, -1};
  write_wav(tmp.file("mono.wav"), 22050, 1, samples);
  CDAudioStream* stream = CDAudio_Open(tmp.file("mono.wav").c_str());
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(CDAudio_Frames(stream), 16u);
  std::vector<int16_t> out(32);
  ASSERT_EQ(CDAudio_Read(stream, 0, out.data(), 16), 16u);
  for (int k = 0; k < 16; k++) {
    int i = k / 2;
    int a = samples[size_t(i)], b = samples[size_t(std::min(i + 1, 7))];
    int expected = k % 2 ? a + (22050 * (b - a)) / 44100 : a;  // the half difference truncated toward zero
    EXPECT_EQ(out[2 * k], expected) << k;
    EXPECT_EQ(out[2 * k + 1], expected) << k;
  }
  CDAudio_Close(stream);
}

TEST_F(CDAudioTest, JumpsSeekAndContinuedReadsDoNot) {
  std::string flac = tmp.file("tone.flac");
  ASSERT_TRUE(RunTool("flac -s -f " + ShellQuote(tone("t.wav", 44100, 2, 300)) + " -o " + ShellQuote(flac)));
  CDAudioStream* stream = CDAudio_Open(flac.c_str());
  ASSERT_NE(stream, nullptr);
  std::vector<int16_t> whole = read_all(stream);
  std::vector<int16_t> part(2 * 700);
  ASSERT_EQ(CDAudio_Read(stream, 20000, part.data(), 700), 700u);  // backwards: a seek
  EXPECT_EQ(std::vector<int16_t>(whole.begin() + 40000, whole.begin() + 41400), part);
  uint64_t pos = stream->pos;
  ASSERT_EQ(CDAudio_Read(stream, 20700, part.data(), 700), 700u);  // where the last read ended
  EXPECT_EQ(stream->window_start, 20700u);
  EXPECT_GE(stream->pos, pos);
  EXPECT_EQ(std::vector<int16_t>(whole.begin() + 41400, whole.begin() + 42800), part);
  CDAudio_Close(stream);
}

TEST_F(CDAudioTest, UnreadableFilesAreRefused) {
  tmp.write("empty.ogg", "");
  tmp.write("junk.mp3", std::string(4096, 'Z'));
  tmp.write("fake.ogg", "OggS and nothing a decoder could read");
  tmp.write("short.wav", "RIFF");
  for (const char* name : {"empty.ogg", "junk.mp3", "fake.ogg", "short.wav", "missing.flac"})
    EXPECT_EQ(CDAudio_Open(tmp.file(name).c_str()), nullptr) << name;
  // A wave file of no frames.
  write_wav(tmp.file("silent.wav"), 44100, 2, {});
  EXPECT_EQ(CDAudio_Open(tmp.file("silent.wav").c_str()), nullptr);
  // A FIFO is refused at once (opening it would wait for a writer), and so
  // is a directory.
  ASSERT_EQ(mkfifo(tmp.file("fifo.ogg").c_str(), 0600), 0);
  EXPECT_EQ(CDAudio_Open(tmp.file("fifo.ogg").c_str()), nullptr);
  std::filesystem::create_directories(tmp.file("folder.flac"));
  EXPECT_EQ(CDAudio_Open(tmp.file("folder.flac").c_str()), nullptr);
  CDAudio_Close(nullptr);
}

// Damaged Ogg Vorbis tracks, decoded streaming from the file: cut short,
// or with pages overwritten. Each is refused, or reads as far as it can and
// no further; nothing leaks (the sanitizer build checks). A chained file
// whose links differ in rate and channels is refused.
TEST_F(CDAudioTest, DamagedOggTracksReadOnlyWhatTheyHold) {
  const std::string source = tone("source.wav", 44100, 2, 440);
  const std::string ogg = tmp.file("good.ogg");
  ASSERT_TRUE(RunTool("oggenc -Q " + ShellQuote(source) + " -o " + ShellQuote(ogg)));
  const std::string good = tmp.read("good.ogg");
  ASSERT_GT(good.size(), 4000u);
  std::string scrambled = good;
  for (size_t i = good.size() / 3; i < good.size() * 2 / 3; i++) scrambled[i] = char(i * 7);
  std::string no_end = good;
  for (size_t i = good.size() - 200; i < good.size(); i++) no_end[i] = char(0x5a);
  const std::pair<const char*, std::string> damaged[] = {
      {"headers only", good.substr(0, 200)},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"pages overwritten", scrambled},
      {"last page overwritten", no_end},
  };
  for (const auto& [label, bytes] : damaged) {
    SCOPED_TRACE(label);
    tmp.write("damaged.ogg", bytes);
    CDAudioStream* stream = CDAudio_Open(tmp.file("damaged.ogg").c_str());
    if (!stream) continue;
    std::vector<int16_t> pcm = read_all(stream);
    EXPECT_LE(pcm.size() / 2, CDAudio_Frames(stream));
    std::vector<int16_t> chunk(2 * 588);
    EXPECT_LE(CDAudio_Read(stream, CDAudio_Frames(stream) / 2, chunk.data(), 588), 588u);  // a seek into it
    CDAudio_Close(stream);
  }
  const std::string mono = tmp.file("mono.ogg");
  ASSERT_TRUE(RunTool("oggenc -Q " + ShellQuote(tone("mono.wav", 22050, 1, 440)) + " -o " + ShellQuote(mono)));
  tmp.write("mixed.ogg", good + tmp.read("mono.ogg"));
  EXPECT_EQ(CDAudio_Open(tmp.file("mixed.ogg").c_str()), nullptr);
}

}  // namespace
