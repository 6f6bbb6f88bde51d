// vorlen-bare: runs a raw guest binary on the bare machine and prints the
// registers. Usage:
//   vorlen-bare FILE.bin [--at PHYS] [--seg SEG] [--ip IP] [--budget N] [--devices 1]
// The program is loaded at PHYS (default 10000h) and started in real mode
// at SEG:IP (default PHYS/16 : 0) with DS = ES = SS = SEG; --devices 1 adds
// the port space, interrupt controllers and timer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bare_machine/bare_machine.h"
#include "runtime/vorlen.h"

static unsigned long Number(const char* text) { return std::strtoul(text, nullptr, 0); }

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.bin [--at PHYS] [--seg SEG] [--ip IP] [--budget N] [--devices 1]\n", argv[0]);
    return 2;
  }
  PhysAddr at = 0x10000;
  long seg = -1;
  uint16_t ip = 0;
  uint64_t budget = 100000000;
  bool devices = false;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--at")) at = PhysAddr(Number(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--seg")) seg = long(Number(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--ip")) ip = uint16_t(Number(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--budget")) budget = Number(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--devices")) devices = Number(argv[i + 1]) != 0;
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  BareMachine machine(devices);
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
  return 0;
}
