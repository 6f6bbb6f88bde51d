// vorlen-bare: runs a raw guest binary on the bare machine and prints the
// registers. Usage:
//   vorlen-bare FILE.bin [--at PHYS] [--seg SEG] [--ip IP] [--budget N] [--devices 1] [--wav OUT.wav]
// The program is loaded at PHYS (default 10000h) and started in real mode
// at SEG:IP (default PHYS/16 : 0) with DS = ES = SS = SEG; --devices 1 adds
// the port space, interrupt controllers and timer; --wav adds the devices
// and the sound devices with their defaults (the mixer, DMA, a Sound
// Blaster 16 at 220h with its OPL3, the PC speaker and port 61h; every
// interrupt line masked until the guest unmasks it) and writes the mixed
// sound, pulled a frame every 1000/60 ms, to OUT.wav.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <memory>

#include "bare_machine/bare_machine.h"
#include "bare_machine/bare_sound.h"
#include "machine/inout.h"
#include "machine/keyboard.h"
#include "runtime/vorlen.h"
#include "sound/mixer.h"

static unsigned long Number(const char* text) { return std::strtoul(text, nullptr, 0); }

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.bin [--at PHYS] [--seg SEG] [--ip IP] [--budget N] [--devices 1] [--wav OUT.wav]\n",
                 argv[0]);
    return 2;
  }
  PhysAddr at = 0x10000;
  long seg = -1;
  uint16_t ip = 0;
  uint64_t budget = 100000000;
  bool devices = false;
  const char* wav = nullptr;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--at")) at = PhysAddr(Number(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--seg")) seg = long(Number(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--ip")) ip = uint16_t(Number(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--budget")) budget = Number(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--devices")) devices = Number(argv[i + 1]) != 0;
    else if (!std::strcmp(argv[i], "--wav")) wav = argv[i + 1];
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  BareMachine machine(devices || wav);
  std::unique_ptr<SoundSections> sound;
  std::unique_ptr<FramePuller> puller;
  if (wav) {
    // Every interrupt line starts masked: a guest unmasks what it serves.
    IO_WriteB(0x21, 0xff);
    IO_WriteB(0xa1, 0xff);
    KEYBOARD_Init(nullptr);
    sound = std::make_unique<SoundSections>();
    sound->StartDma();
    sound->StartSoundBlaster();
    sound->StartSpeaker();
    puller = std::make_unique<FramePuller>();
  }
  if (!machine.LoadFile(at, argv[1])) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  machine.SetRealMode(uint16_t(seg >= 0 ? seg : at >> 4), ip);
  BareMachine::Result r;
  try {
    r = machine.Run(budget);
  } catch (const EmulationEnded& e) {
    std::printf("emulation ended: %s\n", e.what());
    std::fputs(BareMachine::DescribeState().c_str(), stdout);
    return 1;
  }
  const char* why = r.stop == BareMachine::Stop::Callback ? "callback" : r.stop == BareMachine::Stop::Halt ? "halt" : "budget";
  std::printf("stopped: %s", why);
  if (r.stop == BareMachine::Stop::Callback) std::printf(" %zu", size_t(r.callback));
  std::printf(" after %llu instructions\n", (unsigned long long)r.instructions);
  std::fputs(BareMachine::DescribeState().c_str(), stdout);
  if (wav) {
    if (!WriteWav(wav, mixer.freq, puller->sound)) {
      std::fprintf(stderr, "cannot write %s\n", wav);
      return 1;
    }
    std::printf("sound: %zu frames at %u Hz (%zu pulls, %zu short) written to %s\n", puller->sound.size() / 2,
                unsigned(mixer.freq), puller->pulls, puller->short_pulls, wav);
  }
  return 0;
}
