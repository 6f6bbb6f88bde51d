// A bare machine driven by the product's main loop: guest memory, the CPU,
// the port space, the interrupt controllers, the timer and the callbacks of
// CALLBACK_Init, run by VORLEN_RunMachine with Normal_Loop, so that nested
// runs (callback helpers, page faults, V86 I/O faults) go the product's way.
// Fast-forward is on, so host time never matters.
#pragma once

#include <string>

#include "bare_machine/bare_machine.h"

class LoopMachine {
public:
  // Every interrupt line starts masked; a guest unmasks what it serves.
  // The guest programs' fail stop (callback 2) is the idle callback's
  // number; here its handler ends a run with BareMachine::kFail, which
  // ends an idle run just as its own handler would.
  explicit LoopMachine(BareMachine::Decoder decoder = BareMachine::Decoder::Normal);
  ~LoopMachine();
  LoopMachine(const LoopMachine&) = delete;
  LoopMachine& operator=(const LoopMachine&) = delete;

  // Loads tests/guest/<name>.bin at 1000h:0000h and starts it there in real
  // mode (DS = ES = SS = CS, SP FFFEh).
  bool LoadProgram(const std::string& name);

  // VORLEN_RunMachine until a handler ends it; its result (kPass for the
  // guest's pass stop, kFail for its fail stop). A guest still running
  // after budget_ms emulated milliseconds ends the emulation
  // (EmulationEnded).
  Bitu Run(float budget_ms = 2000.0f);

  // The failing case and value a guest program left, and the registers.
  std::string Describe() const;

  BareMachine bare;
};
