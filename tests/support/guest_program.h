// The self-checking guest programs of tests/guest on the bare machine: each
// runs a group of cases and stops with "passed" or "failed" (case number
// and the value found at fixed offsets).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bare_machine/bare_machine.h"

// The path of a guest program assembled at build time.
std::string GuestProgramPath(const std::string& name);

struct GuestProgramInfo {
  const char* name;
  bool needs_interrupts;  // exceptions or far transfers: the CPU routines
};
// Test parameters print as the program's name.
inline void PrintTo(const GuestProgramInfo& program, std::ostream* os) { *os << program.name; }

// The programs every decoder must pass: those that stay in real mode, and
// those that enter protected mode (paging only without page faults),
// virtual-8086 mode included.
extern const std::vector<GuestProgramInfo> kRealModeGuestPrograms;
extern const std::vector<GuestProgramInfo> kProtectedModeGuestPrograms;

// Loads the program at 1000h:0000h and runs it on the decoder; reports a
// failed case through GoogleTest, and skips a program whose CPU routines
// are still stand-ins.
void RunGuestProgram(const GuestProgramInfo& program, BareMachine::Decoder decoder);
