// vorlen-reference: the long lockstep run of this CPU against the reference
// CPU (tests/reference/lockstep.h), in real mode and in 32-bit protected
// mode at CPL 0 and 3, on each decoder (the prefetch-queue one with its
// queue dropped before each instruction, which the stream writes just
// before running it). Prints per mode and decoder how many
// instructions it compared, the listed differences by reason, and every
// unexplained difference; exits with 1 when there is one.
//   vorlen-reference [instructions per mode and decoder, default 1000000] [seed]
//                    [decoder, e.g. "normal"] [mode: real, pm32 or pm32_cpl3]
// The last two pick one decoder and one mode. Each 500,000 instructions of
// a mode and decoder run on a new reference, from a seed of their own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reference/lockstep.h"

int main(int argc, char** argv) {
  const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 0) : 1000000;
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 1;
  if (count == 0) {
    std::fprintf(stderr, "usage: vorlen-reference [instructions > 0] [seed]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines out as they come
  std::printf("listed differences:\n");
  for (const std::string& d : Lockstep::ListedDifferences()) std::printf("  - %s\n", d.c_str());
  uint64_t total = 0, unexplained = 0;
  for (const BareMachine::Decoder decoder :
       {BareMachine::Decoder::Normal, BareMachine::Decoder::Simple, BareMachine::Decoder::Prefetch386,
        BareMachine::Decoder::Prefetch486, BareMachine::Decoder::Full}) {
    if (argc > 3 && std::strcmp(argv[3], BareMachine::DecoderName(decoder))) continue;
    for (const LockstepMode mode : {LockstepMode::Real, LockstepMode::Protected, LockstepMode::User}) {
      if (argc > 4 && std::strcmp(argv[4], LockstepModeName(mode))) continue;
      // A fresh reference every kChunk instructions: the library's memory
      // grows with the code it translated, and past a few million
      // instructions it faults.
      constexpr uint64_t kChunk = 500000;
      LockstepTally t;
      for (uint64_t part = 0; part * kChunk < count; part++) {
        Lockstep run(mode, decoder);
        run.Run(seed * 7919 + unsigned(mode) + part * 104729, std::min(kChunk, count - part * kChunk), t);
      }
      std::printf("%s %s: %llu instructions compared in %llu streams (%llu ended by the same exception, %llu by "
                  "an access outside the reference's memory, %llu where it cannot follow), %llu unexplained "
                  "differences\n",
                  BareMachine::DecoderName(decoder), LockstepModeName(mode), (unsigned long long)t.compared,
                  (unsigned long long)t.streams, (unsigned long long)t.exceptions, (unsigned long long)t.unmapped,
                  (unsigned long long)t.unfit, (unsigned long long)t.unexplained);
      for (const auto& [reason, n] : t.known) std::printf("  %llu listed: %s\n", (unsigned long long)n, reason.c_str());
      for (const std::string& r : t.reports) std::printf("  %s\n", r.c_str());
      total += t.compared;
      unexplained += t.unexplained;
    }
  }
  std::printf("%llu instructions compared, %llu unexplained differences\n", (unsigned long long)total,
              (unsigned long long)unexplained);
  return unexplained ? 1 : 0;
}
