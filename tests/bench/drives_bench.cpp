// Drive speed: the first listing of a host directory of 10,000 long-named
// files with 8.3 names made for all (ms per listing), a find first/next walk
// over it through the kernel and through INT 21h from a guest loop
// (entries per second), sequential reads through
// DOS handles from a FAT16 image and from an ISO image (bytes per second of
// host time), and CD audio decoding with resampling of a FLAC track (the
// "x real time" counter).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bare_machine/bare_sound.h"
#include "cpu/cpu.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "dos/dos_mscdex.h"
#include "drives/cdrom_audio.h"
#include "drives/drive_cache.h"
#include "drives/drive_fat.h"
#include "drives/drive_iso.h"
#include "drives/drive_local.h"
#include "support/dos_machine.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

namespace {

using testsupport::RunTool;
using testsupport::ShellQuote;
using testsupport::TempDir;

constexpr int DIR_FILES = 10000;
constexpr size_t BIG_FILE = 16 << 20;

// A directory of 10,000 files whose names all need numbered 8.3 names.
const TempDir& big_directory() {
  static TempDir dir;
  static bool made = false;
  if (!made) {
    for (int i = 0; i < DIR_FILES; i++) {
      char name[64];
      snprintf(name, sizeof(name), "Long File Name %05d.data", i);
      FILE* f = fopen(dir.file(name).c_str(), "wb");
      fclose(f);
    }
    made = true;
  }
  return dir;
}

// One directory with a FAT16 image and an ISO image, each holding a 16 MB
// file, and a 60-second FLAC track.
const TempDir& images() {
  static TempDir dir;
  static bool made = false;
  if (!made) {
    std::string data(BIG_FILE, 0);
    for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 31 + (i >> 13));
    std::filesystem::create_directories(dir.file("src"));
    dir.write("src/BIG.DAT", data);
    // A 40 MB hard disk: a partition table, then FAT16 from sector 63.
    const std::string fat = dir.file("fat16.img");
    const uint32_t sectors = 80 * 16 * 63;
    std::string mbr(512, '\0');
    mbr[446 + 4] = 6;
    for (int i = 0; i < 4; i++) {
      mbr[size_t(446 + 8 + i)] = char(63 >> (8 * i));
      mbr[size_t(446 + 12 + i)] = char((sectors - 63) >> (8 * i));
    }
    mbr[510] = char(0x55);
    mbr[511] = char(0xaa);
    dir.write("fat16.img", mbr);
    RunTool("truncate -s " + std::to_string(uint64_t(sectors) * 512) + " " + ShellQuote(fat));
    RunTool("mkfs.fat -F 16 -g 16/63 --offset=63 " + ShellQuote(fat));
    RunTool("MTOOLS_SKIP_CHECK=1 mcopy -i " + ShellQuote(fat + "@@32256") + " " + ShellQuote(dir.file("src/BIG.DAT")) +
            " ::BIG.DAT");
    RunTool("xorriso -as mkisofs -quiet -o " + ShellQuote(dir.file("big.iso")) + " " +
            ShellQuote(dir.file("src")));
    RunTool("sox -n -r 48000 -c 2 -b 16 " + ShellQuote(dir.file("track.wav")) + " synth 60 sine 440 sine 660");
    RunTool("flac -s -f " + ShellQuote(dir.file("track.wav")) + " -o " + ShellQuote(dir.file("track.flac")));
    made = true;
  }
  return dir;
}

void BM_FirstListing10000(benchmark::State& state) {
  std::string base = big_directory().path() + "/";
  for (auto _ : state) {
    DOS_Drive_Cache cache(base.c_str());
    uint16_t id;
    benchmark::DoNotOptimize(cache.FindFirst(base.c_str(), id));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * DIR_FILES);
}
BENCHMARK(BM_FirstListing10000)->Unit(benchmark::kMillisecond);

void BM_FindWalk10000(benchmark::State& state) {
  DosMachine machine;
  Drives[3] = new localDrive((big_directory().path() + "/").c_str(), 512, 32, 32765, 16000, 0xf8);
  int64_t entries = 0;
  for (auto _ : state) {
    for (bool more = DOS_FindFirst("D:\\*.*", 0x37); more; more = DOS_FindNext()) entries++;
  }
  state.SetItemsProcessed(entries);
}
BENCHMARK(BM_FindWalk10000)->Unit(benchmark::kMillisecond);

// The same walk by a guest program through INT 21h AH=4Eh/4Fh.
void BM_FindWalk10000ThroughInt21(benchmark::State& state) {
  DosMachine machine;
  Drives[3] = new localDrive((big_directory().path() + "/").c_str(), 512, 32, 32765, 16000, 0xf8);
  int64_t entries = 0;
  for (auto _ : state) {
    machine.bios.loop.LoadProgram("dos_find_loop");
    if (machine.bios.loop.Run(1000000.0f) != BareMachine::kPass) state.SkipWithError("the walk did not finish");
    entries += reg_di;
  }
  if (entries < int64_t(state.iterations()) * DIR_FILES) state.SkipWithError("the walk missed entries");
  state.SetItemsProcessed(entries);
}
BENCHMARK(BM_FindWalk10000ThroughInt21)->Unit(benchmark::kMillisecond);

// Reads the file in 32 KB pieces through DOS handles.
void read_through_dos(benchmark::State& state, const char* path) {
  std::vector<uint8_t> buffer(0x8000);
  int64_t bytes = 0;
  for (auto _ : state) {
    uint16_t handle;
    if (!DOS_OpenFile(path, OPEN_READ, &handle)) {
      state.SkipWithError("cannot open the file");
      return;
    }
    for (;;) {
      uint16_t count = uint16_t(buffer.size());
      if (!DOS_ReadFile(handle, buffer.data(), &count) || !count) break;
      bytes += count;
    }
    DOS_CloseFile(handle);
  }
  state.SetBytesProcessed(bytes);
}

void BM_Fat16SequentialRead(benchmark::State& state) {
  const TempDir& dir = images();
  DosMachine machine;
  auto* drive = new fatDrive(dir.file("fat16.img").c_str(), 512, 63, 16, 80, 0);
  Drives[3] = drive;
  read_through_dos(state, "D:\\BIG.DAT");
}
BENCHMARK(BM_Fat16SequentialRead)->Unit(benchmark::kMillisecond);

void BM_IsoSequentialRead(benchmark::State& state) {
  const TempDir& dir = images();
  DosMachine machine;
  SoundSections sound;
  MSCDEX_Init(&machine.bios.dos);
  int error = 0;
  Drives[3] = new isoDrive('D', dir.file("big.iso").c_str(), 0xf8, error);
  if (error) state.SkipWithError(("the ISO image does not mount: " + std::to_string(error)).c_str());
  else read_through_dos(state, "D:\\BIG.DAT");
  Drives[3]->UnMount();
  Drives[3] = nullptr;
  MSCDEX_ShutDown(nullptr);
}
BENCHMARK(BM_IsoSequentialRead)->Unit(benchmark::kMillisecond);

void BM_FlacDecodeAndResample(benchmark::State& state) {
  const std::string path = images().file("track.flac");
  std::vector<int16_t> out(2 * 588 * 10);
  double seconds_of_audio = 0;
  for (auto _ : state) {
    CDAudioStream* stream = CDAudio_Open(path.c_str());
    if (!stream) {
      state.SkipWithError("cannot open the track");
      return;
    }
    uint64_t at = 0;
    for (uint32_t got; (got = CDAudio_Read(stream, at, out.data(), 588 * 10)) > 0;) at += got;
    seconds_of_audio += double(at) / CDAUDIO_RATE;
    CDAudio_Close(stream);
  }
  state.counters["x_real_time"] = benchmark::Counter(seconds_of_audio, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlacDecodeAndResample)->Unit(benchmark::kMillisecond);

}  // namespace
