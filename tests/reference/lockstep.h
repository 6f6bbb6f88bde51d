// This CPU and the reference CPU (reference_cpu.h) in lockstep: random
// instruction streams drawn from the opcode table, in real mode and in
// 32-bit protected mode at CPL 0 and 3, run one instruction at a time on
// both from the same state; the registers, the defined flags (the flags
// the table calls undefined are copied over afterwards), the segment
// selectors, the memory written and the exceptions raised are compared
// after each instruction. The known, deliberate differences are listed in
// lockstep.cpp (kKnownDifferences, kNotGenerated); a difference they do
// not explain is reported.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bare_machine/bare_machine.h"

enum class LockstepMode { Real, Protected, User };
const char* LockstepModeName(LockstepMode mode);

struct LockstepTally {
  uint64_t compared = 0;    // instructions run and compared on both
  uint64_t exceptions = 0;  // of them, the same exception on both (a stream ends there)
  uint64_t streams = 0;
  uint64_t unmapped = 0;    // streams ended by an access outside the reference's memory
  uint64_t unfit = 0;       // streams ended where the reference cannot follow (see Stream)
  std::map<std::string, uint64_t> known;  // differences by listed reason
  uint64_t unexplained = 0;
  std::vector<std::string> reports;  // the first unexplained differences, described
};

class Lockstep {
public:
  Lockstep(LockstepMode mode, BareMachine::Decoder decoder);
  ~Lockstep();
  Lockstep(const Lockstep&) = delete;
  Lockstep& operator=(const Lockstep&) = delete;

  // Runs streams from seed until at least `instructions` are compared.
  void Run(uint64_t seed, uint64_t instructions, LockstepTally& tally);

  // A guest program of tests/guest (the bare-machine frame: loaded at
  // 1000h:0000h, stopping with the callback instruction) on both, from its
  // start in real mode, instruction by instruction, as far as the
  // reference can follow: an exception or interrupt both raise in real
  // mode is delivered by this CPU and the reference takes its state; the
  // first one in protected mode ends the run (the library would take the
  // next for a double fault). Returns why it ended.
  static std::string RunGuestProgram(const std::string& path, BareMachine::Decoder decoder, LockstepTally& tally);

  // The reasons of kKnownDifferences and kNotGenerated, for listings.
  static std::vector<std::string> ListedDifferences();

private:
  struct Impl;
  Impl* impl_;
};
