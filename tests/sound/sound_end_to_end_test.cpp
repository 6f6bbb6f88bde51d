// Sound on the real core through vorlen-run: DOS programs started by the
// [autoexec] of a .conf content play through the Sound Blaster's DMA, the
// OPL at 388h, the PC speaker, the Gravis UltraSound, the DACs on the
// printer port and Tandy sound, and MIXER.COM changes the volumes; the WAV
// file vorlen-run writes is read back and checked by frequency, level,
// length and the absence of gaps and clicks.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/audio_measure.h"
#include "support/guest_program.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"

namespace {

constexpr double kRate = 44100.0;

class SoundEndToEnd : public ::testing::Test {
protected:
  SoundEndToEnd() {
    std::filesystem::create_directories(work());
    for (auto [program, name] : {std::pair{"snd_sb", "SNDSB.COM"}, std::pair{"snd_opl", "SNDOPL.COM"},
                                 std::pair{"snd_speaker", "SNDSPK.COM"}, std::pair{"snd_hostile", "SNDHOST.COM"},
                                 std::pair{"snd_dac", "SNDDAC.COM"}, std::pair{"snd_cms", "SNDCMS.COM"},
                                 std::pair{"snd_gus", "SNDGUS.COM"}, std::pair{"snd_disney", "SNDDIS.COM"},
                                 std::pair{"snd_tandy", "SNDTDY.COM"}, std::pair{"snd_sb_status", "SBSTAT.COM"},
                                 std::pair{"snd_irq2", "SNDIRQ2.COM"}})
      std::filesystem::copy_file(GuestProgramPath(program), work() + "/" + name);
  }
  std::string work() const { return dir.file("work"); }
  std::string Get(const std::string& name) const { return dir.read("work/" + name); }

  // Runs `frames` frames of a session: the [autoexec] lines after mounting
  // the work directory as C: (with `conf` above them); the sound goes to
  // sound.wav. The session stays at the prompt after the lines, so that the
  // last sound of a program reaches the file.
  testsupport::VorlenRun Session(int frames, const std::string& lines, const std::vector<std::string>& more = {},
                                 const std::string& conf = "") {
    dir.write("session.conf", conf + "[autoexec]\n@echo off\nmount c \"" + work() + "\"\nc:\n" + lines);
    std::vector<std::string> args = {"--frames", std::to_string(frames), "--png", "none", "--wav", "sound.wav",
                                     "--log", "log.txt"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("session.conf");
    auto run = testsupport::RunVorlen(dir.path(), args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Every frame hands the host the same number of samples: 44100 / 60.
    EXPECT_EQ(run.report["audio_frames"], std::to_string(frames * 735));
    EXPECT_EQ(run.report["audio_frames_per_run_min"], "735");
    EXPECT_EQ(run.report["audio_frames_per_run_max"], "735");
    return run;
  }
  audio::Wav Sound() const {
    audio::Wav wav;
    EXPECT_TRUE(audio::ReadWav(dir.file("sound.wav"), wav));
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.channels, 2);
    return wav;
  }

  testsupport::TempDir dir;
};

// What a tone is made of: its swings through zero (with hysteresis, so
// that a level left fading after it adds none), and the figures measured
// between them.
struct ToneFigures {
  audio::Swings swings;
  audio::Tone tone;
  double zero_crossing_freq = 0.0, rms = 0.0, residual = 0.0;
  size_t quiet_run = 0;
  // The tone's length in seconds from its swings.
  double seconds(double freq) const { return double(swings.count + 1) / 2 / freq; }
};

// Measures the side of a tone at about freq Hz whose swings pass
// threshold, leaving out `margin` samples at either end.
ToneFigures Measure(const std::vector<double>& side, double freq, double threshold, size_t margin) {
  ToneFigures f;
  f.swings = audio::CountSwings(side, threshold);
  if (f.swings.span.length() <= 2 * margin) return f;
  const std::vector<double> body(side.begin() + long(f.swings.span.first + margin),
                                 side.begin() + long(f.swings.span.last - margin));
  f.tone = audio::StrongestTone(body, kRate, freq, 0.02);
  f.zero_crossing_freq = audio::ZeroCrossingFrequency(body, kRate);
  f.rms = audio::Rms(body);
  f.residual = audio::MaxSineResidual(body, kRate, freq);
  f.quiet_run = audio::LongestQuietRun(body, threshold);
  return f;
}

std::string Describe(const ToneFigures& f) {
  std::ostringstream os;
  os << f.swings.count << " swings over " << f.swings.span.first << ".." << f.swings.span.last << ", tone "
     << f.tone.freq << " Hz at " << f.tone.amplitude << ", zero crossings " << f.zero_crossing_freq << " Hz, rms "
     << f.rms << ", largest residual " << f.residual << ", longest quiet run " << f.quiet_run;
  return os.str();
}

// ------------------------------------------------------------ Sound Blaster

struct DmaCase {
  const char* sbtype;
  const char* mode;  // SNDSB's way of playing
  const char* version;
  const char* blaster;
};

class SoundBlasterEndToEnd : public SoundEndToEnd, public ::testing::WithParamInterface<DmaCase> {};

TEST_P(SoundBlasterEndToEnd, OneSecondOfSine) {
  const DmaCase c = GetParam();
  Session(100, std::string("set > ENV.TXT\nSNDSB ") + c.mode + " 1 > OUT.TXT\n",
          {"--set", std::string("vorlen_zuv_sblaster_type=") + c.sbtype});
  // 40 blocks of 25 ms; auto-init counts the block after the exit command.
  const bool single = std::string(c.mode) == "S";
  EXPECT_EQ(Get("OUT.TXT"), std::string("DSP ") + c.version + " IRQS " + (single ? "40" : "41") + "\r\n");
  EXPECT_NE(Get("ENV.TXT").find(std::string("BLASTER=") + c.blaster + "\r\n"), std::string::npos) << Get("ENV.TXT");

  const audio::Wav wav = Sound();
  const std::string mode = c.mode;
  const bool wide = mode == "W";
  // 4-bit ADPCM of a sine of 80 steps, through its quantization.
  const double amplitude = wide ? 20000 : mode == "D" ? 20240 : 25600;
  const ToneFigures left = Measure(audio::Side(wav.samples, 0), 1000.0, amplitude / 10, 441);
  SCOPED_TRACE(Describe(left));
  // 41 blocks (40 single-cycle) of 25 periods: not a sample lost or added.
  EXPECT_NEAR(double(left.swings.count), 2 * (single ? 40 : 41) * 25 - 1, 1.0);
  EXPECT_NEAR(left.tone.freq, 1000.0, 0.5);
  EXPECT_NEAR(left.zero_crossing_freq, 1000.0, 0.5);
  // A little softened by the conversion from 40000 Hz.
  EXPECT_NEAR(left.tone.amplitude, amplitude, amplitude * 0.02);
  EXPECT_NEAR(left.rms, amplitude / std::sqrt(2.0), amplitude * 0.02);
  // No gap and no click, block ends included: what is left is the steps
  // of the source and the linear interpolation (larger from 20000 Hz; a
  // lost or repeated sample would leave thousands; ADPCM adds its own
  // quantization, up to 4 steps of 256).
  EXPECT_LT(left.quiet_run, 5u);
  EXPECT_LT(left.residual, wide ? 150.0 : mode == "P" ? 900.0 : mode == "D" ? 2500.0 : 400.0);
  if (wide) {
    const ToneFigures right = Measure(audio::Side(wav.samples, 1), 2000.0, 1000.0, 441);
    SCOPED_TRACE(Describe(right));
    EXPECT_NEAR(right.tone.freq, 2000.0, 1.0);
    EXPECT_NEAR(right.tone.amplitude, 10000.0, 300.0);
    EXPECT_LT(audio::ToneAmplitude(audio::Side(wav.samples, 1, left.swings.span.first + 441, 30000), kRate, 1000.0), 50.0);
    EXPECT_LT(right.residual, 150.0);
  } else if (mode == "P") {
    // The stereo switch: the sine on the left only.
    EXPECT_LT(audio::Rms(audio::Side(wav.samples, 1, left.swings.span.first, 40000)), 10.0);
  } else {
    // Mono: both sides alike.
    const ToneFigures right = Measure(audio::Side(wav.samples, 1), 1000.0, amplitude / 10, 441);
    EXPECT_NEAR(right.rms, left.rms, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, SoundBlasterEndToEnd,
    ::testing::Values(DmaCase{"sb1", "S", "1.05", "A220 I7 D1 T1"}, DmaCase{"sb2", "A", "2.01", "A220 I7 D1 T3"},
                      DmaCase{"sbpro1", "S", "3.00", "A220 I7 D1 T2"}, DmaCase{"sbpro2", "A", "3.02", "A220 I7 D1 T4"},
                      DmaCase{"sbpro2", "P", "3.02", "A220 I7 D1 T4"}, DmaCase{"sb2", "D", "2.01", "A220 I7 D1 T3"},
                      DmaCase{"sb16", "S", "4.05", "A220 I7 D1 H5 T6"}, DmaCase{"sb16", "A", "4.05", "A220 I7 D1 H5 T6"},
                      DmaCase{"sb16", "W", "4.05", "A220 I7 D1 H5 T6"}),
    [](const auto& info) { return std::string(info.param.sbtype) + "_" + info.param.mode; });

// The DSP as drivers and demos poll it: the reset answered 15-19 us after
// it ends, and the write status ready on 64 reads in a row, also while a
// long single-cycle transfer runs, at a slow, the default and a fast fixed
// cycles setting.
struct CyclesCase {
  const char* name;
  std::vector<std::string> options;
  friend void PrintTo(const CyclesCase& c, std::ostream* os) { *os << c.name; }
};

class SbStatusEndToEnd : public SoundEndToEnd, public ::testing::WithParamInterface<CyclesCase> {};

TEST_P(SbStatusEndToEnd, ResetAndWriteStatusAsDriversPollThem) {
  std::vector<std::string> more;
  for (auto const& o : GetParam().options) more.insert(more.end(), {"--set", o});
  Session(30, "SBSTAT > OUT.TXT\n", more);
  EXPECT_EQ(Get("OUT.TXT"), "SB STATUS OK\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, SbStatusEndToEnd,
    ::testing::Values(CyclesCase{"fixed_3000", {"vorlen_zuv_cpu_cycles=3", "vorlen_zuv_cpu_cycles_multiplier=1000"}},
                      CyclesCase{"default", {}},
                      CyclesCase{"fixed_200000",
                                 {"vorlen_zuv_cpu_cycles=2", "vorlen_zuv_cpu_cycles_multiplier=100000"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundEndToEnd, DirectDacTimedByTheTimer) {
  Session(100, "SNDDAC > OUT.TXT\n");
  EXPECT_EQ(Get("OUT.TXT"), "DAC OK\r\n");
  const audio::Wav wav = Sound();
  const std::vector<double> left = audio::Side(wav.samples, 0);
  // 8008 samples, one per interrupt at 1193182 / 149 Hz, 8 to a period.
  const double freq = 1193182.0 / 149 / 8;
  const audio::Swings swings = audio::CountSwings(left, 2560.0);
  EXPECT_NEAR(double(swings.count), 2 * 1001 - 1, 2.0);
  // Like the speaker, the DAC follows emulated time, so its pitch follows
  // the mixer's retuning while the ring fills after start-up: the second
  // half is measured.
  const std::vector<double> body(left.begin() + long(swings.span.first + 22050),
                                 left.begin() + long(swings.span.last - 441));
  const audio::Tone tone = audio::StrongestTone(body, kRate, freq, 0.01);
  EXPECT_NEAR(tone.freq, freq, freq * 0.001);
  EXPECT_NEAR(audio::ZeroCrossingFrequency(body, kRate), freq, freq * 0.001);
  // The held 8 kHz samples, spread over the frames: the fundamental of a
  // sine of 25600 held in 8 steps is 25600 sin(pi / 8) / (pi / 8) = 24948,
  // a little softened.
  EXPECT_NEAR(tone.amplitude, 24200.0, 1000.0);
  EXPECT_LT(audio::LongestQuietRun(body, 2560.0), 8u) << "a gap";
}

// ---------------------------------------------------------------------- OPL

struct OplCase {
  const char* name;
  const char* sbtype;  // the card, whose OPL the "auto" mode gives
  const char* oplemu;  // "" for none set: the option's default
  const char* kind;    // what the detection finds
  double chip_rate;
  const char* port = "";  // the chip's port in hex, "" for 388h
};

class OplEndToEnd : public SoundEndToEnd, public ::testing::WithParamInterface<OplCase> {};

TEST_P(OplEndToEnd, NoteAtItsPitch) {
  const OplCase c = GetParam();
  std::vector<std::string> options = {"--set", std::string("vorlen_zuv_sblaster_type=") + c.sbtype};
  if (*c.oplemu) options.insert(options.end(), {"--set", std::string("vorlen_zuv_sblaster_opl_emu=") + c.oplemu});
  Session(100, std::string("SNDOPL N ") + c.port + " > OUT.TXT\n", options);
  EXPECT_EQ(Get("OUT.TXT"), std::string(c.kind) + " TIMER OK\r\n");

  const audio::Wav wav = Sound();
  // A4 as the chip makes it: F-number 580, block 4, at the chip's rate.
  const double expected = 580.0 * c.chip_rate / (1 << 20) * (1 << 4);
  const ToneFigures left = Measure(audio::Side(wav.samples, 0), expected, 600.0, 882);
  SCOPED_TRACE(Describe(left));
  // Twelve overflows of timer 2 (the first may start up to a timer clock
  // late), and the release.
  EXPECT_NEAR(left.seconds(expected) * 1000, 12 * 81.92 + 2, 3.0);
  EXPECT_NEAR(left.tone.freq, expected, expected * 0.001);
  EXPECT_NEAR(left.zero_crossing_freq, expected, expected * 0.001);
  EXPECT_NEAR(left.tone.amplitude, 4090 * 1.5, 4090 * 1.5 * 0.06);
  EXPECT_LT(left.quiet_run, 5u);
  EXPECT_LT(left.residual, 150.0);
  const ToneFigures right = Measure(audio::Side(wav.samples, 1), expected, 600.0, 882);
  EXPECT_NEAR(right.rms, left.rms, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Emulators, OplEndToEnd,
                         ::testing::Values(OplCase{"opl3_unset", "sb16", "", "OPL3", 49715.9},
                                           OplCase{"opl3_default", "sb16", "default", "OPL3", 49715.9},
                                           OplCase{"opl3_compat", "sb16", "compat", "OPL3", 49715.9},
                                           OplCase{"opl3_fast", "sb16", "fast", "OPL3", 49715.9},
                                           OplCase{"opl3_mame", "sb16", "mame", "OPL3", 50000},
                                           OplCase{"opl2_fast", "sb2", "fast", "OPL2", 49715.9},
                                           OplCase{"opl2_mame", "sb2", "mame", "OPL2", 50000},
                                           // At the Sound Blaster's base: the OPL3 at base + 0,
                                           // the OPL2 of a Sound Blaster 2 at base + 8.
                                           OplCase{"opl3_at_220", "sb16", "", "OPL3", 49715.9, "220"},
                                           OplCase{"opl2_at_228", "sb2", "compat", "OPL2", 49715.9, "228"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- PC speaker

// The speaker is on by default: a PC always has one.
TEST_F(SoundEndToEnd, PcSpeakerPlaysTheCountsItIsGiven) {
  Session(150, "SNDSPK > OUT.TXT\n");
  EXPECT_EQ(Get("OUT.TXT"), "SPEAKER OK\r\n");
  const audio::Wav wav = Sound();
  const std::vector<double> left = audio::Side(wav.samples, 0);
  // The speaker switched off holds the low level (and lets it decay after
  // a second): the notes are where the square swings.
  const audio::Span span = audio::CountSwings(left, 2000.0).span;
  // Two notes: up to 18 BIOS ticks (the first wait starts within a tick),
  // then 18 ticks (18 * 65536 / 1193182 s). The speaker renders each
  // emulated millisecond into the frames the mixer's tick asks for, so its
  // pitch follows the mixer's retuning: while the ring fills up to the
  // prebuffer after start-up (about 0.4 s) the first note is up to 0.2 %
  // flat; it is measured after that.
  const double note = 18 * 65536 / 1193182.0;
  const size_t note_frames = size_t(note * kRate), tick_frames = size_t(65536 / 1193182.0 * kRate);
  ASSERT_NEAR(double(span.length()) / kRate, 2 * note, 0.06);
  const struct {
    size_t from, to;
    double freq;
  } parts[] = {{span.first + 26460, span.first + note_frames - tick_frames - 2205, 1193182.0 / 1193},
               {span.last - note_frames + 2205, span.last - 2205, 1193182.0 / 2712}};
  for (auto const& p : parts) {
    const std::vector<double> part(left.begin() + long(p.from), left.begin() + long(p.to));
    const audio::Tone tone = audio::StrongestTone(part, kRate, p.freq, 0.01);
    EXPECT_NEAR(tone.freq, p.freq, p.freq * 0.001);
    EXPECT_NEAR(audio::ZeroCrossingFrequency(part, kRate), p.freq, p.freq * 0.001);
    // A square of +-5000 (the edges slewed): its fundamental is 4 / pi of that.
    EXPECT_NEAR(tone.amplitude, 5000 * 4 / M_PI, 200.0);
    EXPECT_NEAR(audio::Rms(part), 5000.0, 300.0);
    EXPECT_LT(audio::LongestQuietRun(part, 2000.0), 5u) << "a gap";
  }
  // Both sides alike.
  EXPECT_EQ(audio::Side(wav.samples, 1), left);
}

// -------------------------------------------------------------- Game Blaster

TEST_F(SoundEndToEnd, GameBlasterAtItsPorts) {
  Session(100, "SNDCMS > OUT.TXT\n", {"--set", "vorlen_zuv_sblaster_type=gb"});
  EXPECT_EQ(Get("OUT.TXT"), "CMS OK\r\n");
  const audio::Wav wav = Sound();
  // The chip's square runs between 0 and its level: the note from 0.2 s to
  // 0.8 s (it starts within the first frames and lasts about a second).
  const double freq = 7159090.0 / 512 * 32 / 447;
  const std::vector<double> note = audio::Side(wav.samples, 0, 8820, 26460);
  const audio::Tone tone = audio::StrongestTone(note, kRate, freq, 0.01);
  EXPECT_NEAR(tone.freq, freq, freq * 0.001);
  EXPECT_NEAR(audio::ZeroCrossingFrequency(note, kRate), freq, freq * 0.001);
  EXPECT_NEAR(tone.amplitude, 5119 / 2 * 4 / M_PI, 100.0) << "a square of 0 to 5119";
  EXPECT_EQ(audio::Side(wav.samples, 1, 8820, 26460), note);
  // Silent once the program has switched the chip off.
  EXPECT_EQ(audio::Rms(audio::Side(wav.samples, 0, size_t(1.3 * kRate))), 0.0);
}

// --------------------------------------------------------- Gravis UltraSound

// The card's volume curve and pan attenuations: the amplitude of a sine of
// 100 steps (8-bit) at a level (0-4095) and pan, left (side 0) or right.
double GusAmplitude(int level, int pan, int side) {
  constexpr int32_t pans[16] = {4193280, 512084, 381012, 304340, 249940, 207744, 173268, 144118,
                                118868,  96596,  76672,  58649,  42196,  27060,  13046,  0};
  const int32_t index = std::max(0, (level << 10) - pans[side == 0 ? 15 - pan : pan]) >> 10;
  return 100 * 256 * std::floor(8192.0 / std::pow(1.002709201, 4095 - index)) / 16384;
}

// ------------------------------------------------------------------- IRQ 2

// A card set to IRQ 2: on an AT the bus line reaches the slave's line 9,
// whose BIOS handler passes it on to INT 0Ah; programs hook either. On a
// CGA machine (one controller as on an XT) line 2 is its own, INT 0Ah.
struct Irq2Case {
  const char* name;
  const char* args;
  std::vector<std::string> options;
  const char* head;   // the program's output up to its count
  int least, most;    // the count it must print
  friend void PrintTo(const Irq2Case& c, std::ostream* os) { *os << c.name; }
};

const std::string kSbIrq2 = "vorlen_zuv_sblaster_irq=2";
const std::string kGus = "vorlen_zuv_gus=true";

class Irq2EndToEnd : public SoundEndToEnd, public ::testing::WithParamInterface<Irq2Case> {};

TEST_P(Irq2EndToEnd, InterruptsArriveAndTheMachineGoesOn) {
  const Irq2Case c = GetParam();
  std::vector<std::string> more = {"--fast-forward"};
  for (auto const& o : c.options) more.insert(more.end(), {"--set", o});
  Session(150, std::string("SNDIRQ2 ") + c.args + " > OUT.TXT\nset > ENV.TXT\necho done> DONE.TXT\n", more);
  const std::string out = Get("OUT.TXT");
  ASSERT_EQ(out.substr(0, std::string(c.head).size()), c.head) << out;
  const int count = std::stoi(out.substr(std::string(c.head).size()));
  EXPECT_GE(count, c.least) << out;
  EXPECT_LE(count, c.most) << out;
  EXPECT_EQ(Get("DONE.TXT"), "done\r\n") << "the shell goes on after the program";
  if (c.options.size() && c.options[0] == kSbIrq2) {
    EXPECT_NE(Get("ENV.TXT").find("BLASTER=A220 I2 "), std::string::npos) << Get("ENV.TXT");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, Irq2EndToEnd,
    ::testing::Values(Irq2Case{"sb_int0a", "S A", {kSbIrq2}, "IRQS ", 3, 3},
                      Irq2Case{"sb_int71", "S 7", {kSbIrq2}, "IRQS ", 3, 3},
                      Irq2Case{"sb16_mixer_int0a", "M A", {}, "MIXER 01 IRQS ", 3, 3},
                      Irq2Case{"sb16_mixer_int71", "M 7", {}, "MIXER 01 IRQS ", 3, 3},
                      Irq2Case{"gus_latch_int0a", "G A", {kGus}, "IRQS ", 95, 100},
                      Irq2Case{"gus_latch_int71", "G 7", {kGus}, "IRQS ", 95, 100},
                      Irq2Case{"cga_sb_int0a", "S A",
                               {kSbIrq2, "vorlen_zuv_sblaster_type=sb2", "vorlen_zuv_machine_type=cga"}, "IRQS ", 3,
                               3}),
    [](const auto& info) { return std::string(info.param.name); });

struct GusCase {
  const char* base;
  const char* irq;
  const char* dma;
};

class GusEndToEnd : public SoundEndToEnd, public ::testing::WithParamInterface<GusCase> {};

TEST_P(GusEndToEnd, FoundUploadedAndPlayed) {
  const GusCase c = GetParam();
  Session(150, "set > ENV.TXT\nSNDGUS > OUT.TXT\n",
          {"--set", "vorlen_zuv_gus=true", "--set", std::string("vorlen_zuv_gusbase=") + c.base, "--set",
           std::string("vorlen_zuv_gusirq=") + c.irq, "--set", std::string("vorlen_zuv_gusdma=") + c.dma});
  const std::string env = Get("ENV.TXT");
  EXPECT_NE(env.find(std::string("ULTRASND=") + c.base + "," + c.dma + "," + c.dma + "," + c.irq + "," + c.irq +
                     "\r\n"),
            std::string::npos)
      << env;
  EXPECT_NE(env.find("ULTRADIR=C:\\ULTRASND\r\n"), std::string::npos) << env;
  // The probe finds the card at its base only; then 1 MB, the upload, and
  // timer 1 at 10 ms over 24 BIOS ticks (1318 ms).
  const std::string out = Get("OUT.TXT");
  const std::string head = std::string("GUS AT ") + c.base + " 1024K DMA OK TIMER ";
  ASSERT_EQ(out.substr(0, head.size()), head) << out;
  EXPECT_NEAR(std::stod(out.substr(head.size())), 24 * 65536 / 1193.182 / 10, 1.0) << out;

  const audio::Wav wav = Sound();
  const std::vector<double> left = audio::Side(wav.samples, 0), right = audio::Side(wav.samples, 1);
  // Window by window (10 ms) the tone's amplitude: the looped voice at
  // level 4000, then the ramp from 1024 up to 3840 (1/8 level a frame),
  // held there.
  const double freq = 44100.0 * 743 / 512 / 64;
  std::vector<double> amps;
  for (size_t at = 0; at + 441 <= left.size(); at += 441) {
    const std::vector<double> window(left.begin() + long(at), left.begin() + long(at + 441));
    amps.push_back(audio::ToneAmplitude(window, kRate, freq));
  }
  const double tone = GusAmplitude(4000, 3, 0), held = GusAmplitude(3840, 3, 0);
  size_t first = 0;
  while (first < amps.size() && amps[first] < tone * 0.9) first++;
  size_t ramp = first;
  while (ramp < amps.size() && amps[ramp] > tone * 0.9) ramp++;
  ASSERT_LT(ramp, amps.size());
  // Nine BIOS ticks of tone.
  EXPECT_NEAR(double(ramp - first) / 100, 9 * 65536 / 1193182.0, 0.02);
  const std::vector<double> body_l(left.begin() + long((first + 1) * 441), left.begin() + long((ramp - 1) * 441));
  const std::vector<double> body_r(right.begin() + long((first + 1) * 441), right.begin() + long((ramp - 1) * 441));
  const audio::Tone tl = audio::StrongestTone(body_l, kRate, freq, 0.01);
  EXPECT_NEAR(tl.freq, freq, 0.3);
  EXPECT_NEAR(tl.amplitude, tone, tone * 0.01);
  EXPECT_NEAR(audio::StrongestTone(body_r, kRate, freq, 0.01).amplitude, GusAmplitude(4000, 3, 1), tone * 0.01);
  // The ramp: the same ratio window after window, 1.002709201^(441 / 8),
  // while the level climbs (above the 8-bit steps, below the top).
  const double ratio = std::pow(1.002709201, 441 / 8.0);
  size_t start = ramp;
  while (start < amps.size() && amps[start] > 50) start++;
  int climbing = 0;
  for (size_t i = start + 1; i < amps.size() && amps[i] < held * 0.8; i++) {
    if (amps[i - 1] < 200) continue;
    EXPECT_NEAR(amps[i] / amps[i - 1], ratio, 0.02) << i;
    climbing++;
  }
  EXPECT_GT(climbing, 15);
  size_t plateau = ramp;
  while (plateau < amps.size() && amps[plateau] < held * 0.99) plateau++;
  ASSERT_LT(plateau + 20, amps.size());
  for (size_t i = plateau + 1; i < plateau + 20; i++) EXPECT_NEAR(amps[i], held, held * 0.01) << i;
  // The whole ramp: (3840 - 1024) x 8 frames.
  EXPECT_NEAR(double(plateau - start) * 441, 2816 * 8, 3 * 441);
}

INSTANTIATE_TEST_SUITE_P(Settings, GusEndToEnd,
                         ::testing::Values(GusCase{"240", "5", "3"}, GusCase{"260", "7", "1"}),
                         [](const auto& info) { return std::string("at_") + info.param.base; });

// ----------------------------------------------------- printer-port DACs

TEST_F(SoundEndToEnd, DisneyFifoAndCovoxAtTheirRates) {
  Session(200, "SNDDIS D > OUT1.TXT\nSNDDIS C > OUT2.TXT\n", {"--set", "vorlen_zuv_disney=on"});
  // Before any write 87h; the FIFO full (43h) at its 16th byte: the
  // sixth strobe holds the first, so at strobe 21, or later when the
  // FIFO played a millisecond or two meanwhile; empty again 07h.
  const std::string out1 = Get("OUT1.TXT");
  const std::string head = "STATUS 87 FULL AT ";
  ASSERT_EQ(out1.substr(0, head.size()), head) << out1;
  const int full_at = std::stoi(out1.substr(head.size()));
  EXPECT_GE(full_at, 21) << out1;
  EXPECT_LT(full_at, 64) << out1;
  EXPECT_EQ(out1.substr(out1.find(' ', head.size())), " 43 EMPTY 07 PLAYED 7000\r\n");
  EXPECT_EQ(Get("OUT2.TXT"), "PLAYED 11048\r\n");

  const audio::Wav wav = Sound();
  const std::vector<double> left = audio::Side(wav.samples, 0);
  const audio::Swings swings = audio::CountSwings(left, 12800.0);
  // 7000 samples of 8 at 7000 Hz, then 11048 at the Covox rate measured:
  // 875 + 1381 periods.
  EXPECT_NEAR(double(swings.count), 2 * (875 + 1381) - 1, 4.0);
  const struct {
    double freq;
    size_t from, frames;
  } parts[] = {{875.0, swings.span.first + 4410, 35280},
               {1193182.0 / 108 / 8, swings.span.last - 39690, 35280}};
  for (auto const& p : parts) {
    const std::vector<double> part = audio::Side(wav.samples, 0, p.from, p.frames);
    const audio::Tone tone = audio::StrongestTone(part, kRate, p.freq, 0.01);
    EXPECT_NEAR(tone.freq, p.freq, p.freq * 0.001);
    // 8 held steps of a sine of 25600: the fundamental of the steps.
    EXPECT_GT(tone.amplitude, 20000.0);
    EXPECT_LT(audio::LongestQuietRun(part, 5000.0), 12u) << p.freq << ": a gap";
    EXPECT_EQ(audio::Side(wav.samples, 1, p.from, p.frames), part) << "mono";
  }
}

// --------------------------------------------------------------- Tandy sound

TEST_F(SoundEndToEnd, TandyChipAndDacOnTheTandy) {
  Session(250, "SNDTDY T > OUT1.TXT\nSNDTDY D > OUT2.TXT\nSNDTDY E > OUT3.TXT\n",
          {"--set", "vorlen_zuv_machine_type=tandy", "--set", "vorlen_zuv_tandy=auto", "--set",
           "vorlen_zuv_sblaster_type=none"});
  EXPECT_EQ(Get("OUT1.TXT"), "TONE OK\r\n");
  EXPECT_EQ(Get("OUT2.TXT"), "DAC AT 00C4 BUSY END 1\r\n");
  EXPECT_EQ(Get("OUT3.TXT"), "SEG 01 002C PAGE 02 END 1 STOP 0 REC 1\r\n");

  const audio::Wav wav = Sound();
  const std::vector<double> left = audio::Side(wav.samples, 0);
  // The chip: voice 1 between 0 and -8191 (the NCR 8496 inverts) for 18
  // ticks at 3579545 / 32 / 112 Hz, then white noise for 9.
  const double tone_freq = 3579545.0 / 32 / 112;
  const audio::Span chip = audio::LoudSpan(left, 4000.0);
  const double tick = 65536 / 1193182.0;
  const std::vector<double> tone = audio::Side(wav.samples, 0, chip.first + 4410, size_t(16 * tick * kRate));
  const audio::Tone t = audio::StrongestTone(tone, kRate, tone_freq, 0.01);
  EXPECT_NEAR(t.freq, tone_freq, tone_freq * 0.001);
  EXPECT_NEAR(t.amplitude, 8191 / 2.0 * 4 / M_PI, 150.0) << "a square of 0 to -8191";
  EXPECT_NEAR(audio::Rms(tone), 8191 / std::sqrt(2.0), 100.0);
  const std::vector<double> noise =
      audio::Side(wav.samples, 0, chip.first + size_t(19 * tick * kRate), size_t(7 * tick * kRate));
  EXPECT_NEAR(audio::Rms(noise), 8191 / std::sqrt(2.0), 600.0) << "on about half the time";
  EXPECT_LT(audio::ToneAmplitude(noise, kRate, tone_freq), 600.0) << "no tone in the noise";
  // The DAC: 8000 samples of the 8-sample sine at 3579545 / 447 Hz through
  // both DMA pages without a gap.
  const double dac_freq = 3579545.0 / 447 / 8;
  // Only the DAC swings above 0.
  size_t dac_start = chip.first;
  while (dac_start < left.size() && left[dac_start] < 12800) dac_start++;
  ASSERT_GT(dac_start, chip.first + size_t(27 * tick * kRate));
  const std::vector<double> after(left.begin() + long(dac_start - 10), left.end());
  const audio::Swings swings = audio::CountSwings(after, 12800.0);
  EXPECT_NEAR(double(swings.count), 2 * 1000 + 2 * 37.5, 3.0) << "8000 bytes, and the 300 of the edge cases";
  const std::vector<double> body(after.begin() + long(swings.span.first + 441),
                                 after.begin() + long(swings.span.first + 441 + 39690));
  const audio::Tone d = audio::StrongestTone(body, kRate, dac_freq, 0.01);
  EXPECT_NEAR(d.freq, dac_freq, dac_freq * 0.001);
  EXPECT_GT(d.amplitude, 20000.0);
  EXPECT_LT(audio::LongestQuietRun(body, 5000.0), 12u) << "a gap";
}

// With nothing but the machine type set, the Tandy and the PCjr have their
// sound chip and the Tandy BIOS's DAC services; other machines have neither.
TEST_F(SoundEndToEnd, TandySoundComesWithTheMachineByDefault) {
  const struct {
    const char* machine;
    const char* dac;
    bool chip;
  } cases[] = {
      {"tandy", "DAC AT 00C4 BUSY END 1\r\n", true},
      {"pcjr", "DAC AT 00C4 BUSY END 1\r\n", true},
      {"svga_s3", "NO DAC\r\n", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.machine);
    Session(170, "SNDTDY T > TONE.TXT\nSNDTDY D > DAC.TXT\n",
            {"--fast-forward", "--set", std::string("vorlen_zuv_machine_type=") + c.machine});
    EXPECT_EQ(Get("TONE.TXT"), "TONE OK\r\n");
    EXPECT_EQ(Get("DAC.TXT"), c.dac);
    // The chip's voice comes first, for about a second: a square of 0 to
    // -8191, whose fundamental is 8191 / 2 x 4 / pi.
    const std::vector<double> voice = audio::Side(Sound().samples, 0, 22050, 17640);
    const double amplitude = audio::StrongestTone(voice, kRate, 3579545.0 / 32 / 112, 0.01).amplitude;
    if (c.chip) EXPECT_NEAR(amplitude, 8191 / 2.0 * 4 / M_PI, 300.0);
    else EXPECT_LT(amplitude, 100.0);
  }
}

TEST_F(SoundEndToEnd, TandyDacServicesThroughASoundBlaster) {
  // With a Sound Blaster the BIOS plays through its DSP, here on IRQ 10 of
  // the slave controller: 8000 bytes at the time constant of divisor 447,
  // 256 - floor(447 * 10^6 / 3579545) = 132 (1000000 / 124 Hz).
  Session(150, "SNDTDY D > OUT.TXT\n",
          {"--set", "vorlen_zuv_machine_type=tandy", "--set", "vorlen_zuv_tandy=auto", "--set",
           "vorlen_zuv_sblaster_type=sb16", "--set", "vorlen_zuv_sblaster_irq=10"});
  EXPECT_EQ(Get("OUT.TXT"), "DAC AT 00C4 BUSY END 1\r\n");
  const audio::Wav wav = Sound();
  const std::vector<double> left = audio::Side(wav.samples, 0);
  const audio::Swings swings = audio::CountSwings(left, 12800.0);
  EXPECT_NEAR(double(swings.count), 2 * 1000 - 1, 2.0);
  const std::vector<double> body(left.begin() + long(swings.span.first + 441),
                                 left.begin() + long(swings.span.last - 441));
  const double freq = 1000000.0 / 124 / 8;
  EXPECT_NEAR(audio::StrongestTone(body, kRate, freq, 0.01).freq, freq, freq * 0.001);
  EXPECT_LT(audio::LongestQuietRun(body, 5000.0), 12u) << "a gap";
  // An 8-bit DMA channel of the second controller gets no DAC services.
  Session(60, "SNDTDY D > OUT.TXT\n",
          {"--set", "vorlen_zuv_machine_type=tandy", "--set", "vorlen_zuv_tandy=auto", "--set",
           "vorlen_zuv_sblaster_type=sb16", "--set", "vorlen_zuv_sblaster_dma=5"});
  EXPECT_EQ(Get("OUT.TXT"), "NO DAC\r\n");
}

// -------------------------------------------------------- values that must not hang

TEST_F(SoundEndToEnd, HostileValuesLeaveTheMachineRunning) {
  // Volumes past any range, no 8-bit DMA channel, output rates 0 to 2, a
  // speaker count of 0; then the card, reset and with sane volumes, plays
  // its sine as before.
  Session(200,
          "MIXER SB 99999999999 FM -1e40:1e40 SPKR 1e30 MASTER d99999 /NOSHOW\nSNDHOST > OUT1.TXT\n"
          "MIXER SB 100 FM 100 SPKR 100 MASTER 100 /NOSHOW\nSNDSB A 1 > OUT2.TXT\n",
          {"--set", "vorlen_zuv_pcspeaker=true"});
  EXPECT_EQ(Get("OUT1.TXT"), "STILL HERE\r\n");
  EXPECT_EQ(Get("OUT2.TXT"), "DSP 4.05 IRQS 41\r\n");
  const audio::Wav wav = Sound();
  const std::vector<double> left = audio::Side(wav.samples, 0);
  // The sine is the last thing that swings: its 41 blocks before the end.
  const size_t last = audio::CountSwings(left, 2560.0).span.last;
  ASSERT_GT(last, size_t(1.1 * kRate));
  const std::vector<double> tail(left.begin() + long(last - size_t(1.0 * kRate)), left.begin() + long(last) + 10);
  const ToneFigures tone = Measure(tail, 1000.0, 2560.0, 441);
  EXPECT_NEAR(tone.tone.freq, 1000.0, 0.5) << Describe(tone);
  EXPECT_NEAR(tone.tone.amplitude, 25600.0, 500.0) << Describe(tone);
  EXPECT_LT(tone.residual, 400.0) << Describe(tone);
}

// ------------------------------------------------------------------ MIXER.COM

TEST_F(SoundEndToEnd, MixerProgramListsAndSetsVolumes) {
  Session(100, "MIXER > LIST1.TXT\nMIXER SB 25:50 /NOSHOW\nSNDSB A 1 > OUT.TXT\nMIXER > LIST2.TXT\n",
          {"--set", "vorlen_zuv_pcspeaker=true"});
  EXPECT_EQ(Get("OUT.TXT"), "DSP 4.05 IRQS 41\r\n");
  // Every channel of the machine, newest first.
  EXPECT_EQ(Get("LIST1.TXT"),
            "Channel  Main    Main(dB)\r\n"
            "MASTER   100:100  +0.00:+0.00 \r\n"
            "SPKR     100:100  +0.00:+0.00 \r\n"
            "SB       100:100  +0.00:+0.00 \r\n"
            "FM       100:100  +0.00:+0.00 \r\n");
  EXPECT_EQ(Get("LIST2.TXT"),
            "Channel  Main    Main(dB)\r\n"
            "MASTER   100:100  +0.00:+0.00 \r\n"
            "SPKR     100:100  +0.00:+0.00 \r\n"
            "SB        25:50   -12.04:-6.02 \r\n"
            "FM       100:100  +0.00:+0.00 \r\n");

  // A quarter on the left, a half on the right.
  const audio::Wav wav = Sound();
  const ToneFigures left = Measure(audio::Side(wav.samples, 0), 1000.0, 640.0, 441);
  const ToneFigures right = Measure(audio::Side(wav.samples, 1), 1000.0, 1280.0, 441);
  EXPECT_NEAR(left.tone.amplitude, 6400.0, 150.0) << Describe(left);
  EXPECT_NEAR(right.tone.amplitude, 12800.0, 300.0) << Describe(right);
}

TEST_F(SoundEndToEnd, MixerProgramTypedAtThePrompt) {
  // The listing on the text screen, after a master volume in decibels.
  dir.write("type.conf", "[autoexec]\nmount c \"" + work() + "\"\n");
  std::filesystem::remove_all(dir.file("out"));
  auto run = testsupport::RunVorlen(dir.path(), {"--frames", "120", "--out", "out", "--png", "120", "--wav", "none",
                                                 "--type", "30:cls\\nmixer master d-6 fm 80:\\n", "type.conf"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string screen = testsupport::ScreenTextJoined(dir.file("out/frame-000120.png"));
  EXPECT_NE(screen.find("Channel  Main    Main(dB)\nMASTER    50:50   -6.00:-6.00\nSPKR     100:100  +0.00:+0.00\n"
                        "SB       100:100  +0.00:+0.00\nFM        80:100  -1.94:+0.00\n"),
            std::string::npos)
      << screen;
}

}  // namespace
