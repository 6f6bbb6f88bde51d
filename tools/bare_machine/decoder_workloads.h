// The decoder workloads of vorlen-bench and the CPU benchmarks: small guest
// loops on the bare machine, each ending with callback 1.
#pragma once

#include <cstdint>
#include <vector>

#include "bare_machine/bare_machine.h"

struct DecoderWorkload {
  const char* name;
  // Loads the loop for `passes` passes into m and sets the machine up.
  void (*load)(BareMachine& m, uint32_t passes);
  uint32_t passes;          // a run of about a second on this machine
  uint64_t bytes_per_pass;  // bytes a pass copies (rep_movsd), else 0
};

// real16_alu_mem, pm32_paged_alu_mem, call_ret, x87_mix, rep_movsd.
extern const std::vector<DecoderWorkload> kDecoderWorkloads;

// The workload of that name, or nullptr.
const DecoderWorkload* FindDecoderWorkload(const char* name);

// Runs a loaded workload to its end with one unlimited slice after
// another and takes paging down again; false (and a message) when it did
// not end at its callback.
bool RunDecoderWorkload(BareMachine& m, BareMachine::Result& result);
