// The bare machine on the main loop: see loop_machine.h.
#include "support/loop_machine.h"

#include <sstream>

#include "cpu/cpu.h"
#include "machine/inout.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "runtime/vorlen.h"
#include "support/guest_program.h"

namespace {

constexpr PhysAddr kLoad = 0x10000;

Bitu guest_failed() { return BareMachine::kFail; }

void watchdog(Bitu) { E_Exit("the guest is still running at the end of its time budget"); }

}  // namespace

LoopMachine::LoopMachine(BareMachine::Decoder decoder) : bare(decoder, true) {
  PAGING_Init(nullptr);  // no nested fault left over from an earlier machine
  CALLBACK_Init(nullptr);
  CallBack_Handlers[BareMachine::kFail] = &guest_failed;
  IO_WriteB(0x21, 0xff);
  IO_WriteB(0xa1, 0xff);
  CPU_Cycles = 0;
  CPU_IODelayRemoved = 0;
  VORLEN_ResetPacing();
  VORLEN_UnlockSpeed(true);
}

// Later tests in the process find the CPU as at power-on: real mode,
// paging off, the normal decoder.
LoopMachine::~LoopMachine() {
  PIC_RemoveEvents(&watchdog);
  VORLEN_UnlockSpeed(false);
  VORLEN_SetNormalLoop();
  PAGING_Enable(false);
  cpu = CPUBlock{};
  cpu_regs = CPU_Regs{};
  reg_flags = 2;
  bare.SetRealMode(0, 0);
  BareMachine::UseDecoder(BareMachine::Decoder::Normal);
}

bool LoopMachine::LoadProgram(const std::string& name) {
  if (!bare.LoadFile(kLoad, GuestProgramPath(name))) return false;
  bare.SetRealMode(kLoad >> 4, 0);
  return true;
}

Bitu LoopMachine::Run(float budget_ms) {
  PIC_AddEvent(&watchdog, budget_ms);
  const Bitu result = VORLEN_RunMachine();
  PIC_RemoveEvents(&watchdog);
  return result;
}

std::string LoopMachine::Describe() const {
  std::ostringstream text;
  text << "case " << bare.ReadW(kLoad + 4) << " found " << std::hex << bare.ReadD(kLoad + 6) << "\n"
       << BareMachine::DescribeState();
  return text.str();
}
