// vorlen-bench: decoder speed on the bare machine, one host thread, an
// unlimited cycle budget. Prints one line per workload:
//   <workload> <value> MIPS   (million guest instructions per second)
//   rep_movsd <value> MBps
//   translation <value> us per instruction   (with --core dynamic)
// --core picks the decoder that runs the loops (normal by default; simple,
// full, prefetch386, prefetch486 or prefetch (486), dynamic: the
// recompiler on arm64 hosts). An optional factor (above 0, at most 1)
// shortens every workload (0.01 for a short run, as under callgrind).
// Workload names pick the workloads to run (default: all of them, and
// with the default core real16_alu_mem on the simple decoder too).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bare_machine/bare_machine.h"
#include "bare_machine/decoder_workloads.h"
#include "machine/mem.h"

namespace {

double scale = 1.0;
BareMachine::Decoder core = BareMachine::Decoder::Normal;

// A loop count scaled by the command line's factor, at least 1.
uint32_t Count(uint32_t n) {
  const double scaled = double(n) * scale;
  return scaled < 1.0 ? 1 : uint32_t(scaled);
}

void RunOne(const DecoderWorkload& w, BareMachine::Decoder decoder, const std::string& label) {
  BareMachine m(decoder);
  const uint32_t passes = Count(w.passes);
  w.load(m, passes);
  BareMachine::Result r;
  const auto t0 = std::chrono::steady_clock::now();
  RunDecoderWorkload(m, r);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (w.bytes_per_pass) std::printf("%s %.1f MBps\n", label.c_str(), double(passes) * double(w.bytes_per_pass) / seconds / 1e6);
  else std::printf("%s %.1f MIPS\n", label.c_str(), double(r.instructions) / seconds / 1e6);
}

// The cost of translating: straight-line blocks of 32 instructions
// (register and memory ALU forms), each translated once and run once.
void Translation() {
  BareMachine m(core);
  std::vector<uint8_t> code;
  const uint32_t blocks = Count(20000);
  for (uint32_t b = 0; b < blocks && code.size() < 0x70000; b++) {
    for (unsigned i = 0; i < 31; i++) {
      const uint8_t forms[4][3] = {{0x01, 0xc8, 0x90}, {0x31, 0x07, 0x90}, {0x03, 0x37, 0x90}, {0xd1, 0xe2, 0x90}};
      code.insert(code.end(), forms[i & 3], forms[i & 3] + 2);
    }
    code.push_back(0x90);
  }
  const uint32_t instructions = uint32_t(code.size() / 63 * 32);
  code.insert(code.end(), {0xfe, 0x38, 0x01, 0x00});
  MEM_A20_Enable(true);
  m.Load(0x100000, code);
  m.SetProtectedFlat(true, true);
  for (SegNames s : {es, cs, ss, ds, fs, gs}) m.SetSegment(s, 0x10, 0);
  reg_eip = 0x100000;
  reg_ebx = 0x200000;
  BareMachine::Result r;
  const auto t0 = std::chrono::steady_clock::now();
  RunDecoderWorkload(m, r);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  MEM_A20_Enable(false);
  std::printf("translation %.2f us per instruction (%u translated once and run)\n",
              seconds * 1e6 / double(instructions), instructions);
}

bool ParseCore(const char* name) {
  static const struct {
    const char* name;
    BareMachine::Decoder decoder;
  } kCores[] = {{"normal", BareMachine::Decoder::Normal},           {"simple", BareMachine::Decoder::Simple},
                {"full", BareMachine::Decoder::Full},               {"prefetch", BareMachine::Decoder::Prefetch486},
                {"prefetch386", BareMachine::Decoder::Prefetch386}, {"prefetch486", BareMachine::Decoder::Prefetch486},
                {"dynamic", BareMachine::Decoder::Dynamic}};
  for (const auto& c : kCores)
    if (!std::strcmp(name, c.name)) {
      core = c.decoder;
      return true;
    }
  return false;
}

int Usage() {
  std::fprintf(stderr,
               "usage: vorlen-bench [--core normal|simple|full|prefetch|prefetch386|prefetch486|dynamic] [factor] "
               "[workload...]\n"
               "  factor: above 0 and at most 1 (the default)\n  workloads:");
  for (const DecoderWorkload& w : kDecoderWorkloads) std::fprintf(stderr, " %s", w.name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool have_scale = false, chosen_core = false;
  std::vector<const DecoderWorkload*> chosen;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--core")) {
      if (++i == argc || !ParseCore(argv[i])) return Usage();
      chosen_core = true;
      continue;
    }
    if (const DecoderWorkload* w = FindDecoderWorkload(argv[i])) {
      chosen.push_back(w);
      continue;
    }
    char* end = nullptr;
    scale = std::strtod(argv[i], &end);
    if (have_scale || end == argv[i] || *end != '\0' || !(scale > 0.0) || scale > 1.0) return Usage();
    have_scale = true;
  }
  if (!chosen.empty()) {
    for (const DecoderWorkload* w : chosen) RunOne(*w, core, w->name);
    return 0;
  }
  for (const DecoderWorkload& w : kDecoderWorkloads) {
    RunOne(w, core, w.name);
    if (!chosen_core && std::strcmp(w.name, "real16_alu_mem") == 0)
      RunOne(w, BareMachine::Decoder::Simple, "real16_alu_mem_simple");
  }
  if (core == BareMachine::Decoder::Dynamic) Translation();
  return 0;
}
