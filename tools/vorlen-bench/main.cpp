// vorlen-bench: decoder speed on the bare machine, one host thread, an
// unlimited cycle budget. Prints one line per workload:
//   <workload> <value> MIPS   (million guest instructions per second)
//   rep_movsd <value> MBps
// An optional factor (above 0, at most 1) shortens every workload (0.01 for a
// short run, as under callgrind); then optionally a decoder and the
// workloads to run (default: every workload on the normal decoder, and
// real16_alu_mem on the simple one too).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bare_machine/bare_machine.h"
#include "bare_machine/decoder_workloads.h"

namespace {

constexpr BareMachine::Decoder kDecoders[] = {
    BareMachine::Decoder::Normal,      BareMachine::Decoder::Simple, BareMachine::Decoder::Prefetch386,
    BareMachine::Decoder::Prefetch486, BareMachine::Decoder::Full,
};

// The decoder's name without blanks ("prefetch386").
std::string CompactName(BareMachine::Decoder decoder) {
  std::string name;
  for (const char* c = BareMachine::DecoderName(decoder); *c; c++)
    if (*c != ' ') name += *c;
  return name;
}

void RunOne(const DecoderWorkload& w, BareMachine::Decoder decoder, double scale, const std::string& label) {
  BareMachine m(decoder);
  const double scaled = double(w.passes) * scale;
  const uint32_t passes = scaled < 1.0 ? 1 : uint32_t(scaled);
  w.load(m, passes);
  BareMachine::Result r;
  const auto t0 = std::chrono::steady_clock::now();
  RunDecoderWorkload(m, r);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (w.bytes_per_pass) std::printf("%s %.1f MBps\n", label.c_str(), double(passes) * double(w.bytes_per_pass) / seconds / 1e6);
  else std::printf("%s %.1f MIPS\n", label.c_str(), double(r.instructions) / seconds / 1e6);
}

int Usage() {
  std::fprintf(stderr,
               "usage: vorlen-bench [factor] [--decoder normal|simple|prefetch386|prefetch486|full] [workload...]\n"
               "  factor: above 0 and at most 1 (the default)\n  workloads:");
  for (const DecoderWorkload& w : kDecoderWorkloads) std::fprintf(stderr, " %s", w.name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double scale = 1.0;
  int arg = 1;
  if (arg < argc && argv[arg][0] != '-' && !FindDecoderWorkload(argv[arg])) {
    char* end = nullptr;
    scale = std::strtod(argv[arg], &end);
    if (end == argv[arg] || *end != '\0' || !(scale > 0.0) || scale > 1.0) return Usage();
    arg++;
  }
  bool chosen_decoder = false;
  BareMachine::Decoder decoder = BareMachine::Decoder::Normal;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--decoder") == 0) {
    bool known = false;
    for (BareMachine::Decoder d : kDecoders)
      if (CompactName(d) == argv[arg + 1]) {
        decoder = d;
        known = true;
      }
    if (!known) return Usage();
    chosen_decoder = true;
    arg += 2;
  }
  std::vector<const DecoderWorkload*> chosen;
  for (; arg < argc; arg++) {
    const DecoderWorkload* w = FindDecoderWorkload(argv[arg]);
    if (!w) return Usage();
    chosen.push_back(w);
  }
  if (chosen.empty()) {
    for (const DecoderWorkload& w : kDecoderWorkloads) {
      RunOne(w, decoder, scale, w.name);
      if (!chosen_decoder && std::strcmp(w.name, "real16_alu_mem") == 0)
        RunOne(w, BareMachine::Decoder::Simple, scale, "real16_alu_mem_simple");
    }
    return 0;
  }
  for (const DecoderWorkload* w : chosen) RunOne(*w, decoder, scale, w->name);
  return 0;
}
