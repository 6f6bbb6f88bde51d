// A machine with the BIOS services on the main loop: the loop machine
// (memory, ports, interrupt controllers, timer, callbacks), the CMOS, the
// keyboard controller, then the power-on chain of the BIOS, the least video
// BIOS services, the mouse driver, the DOS structures, XMS and EMS, as the
// sections "joystick" and "dos" build them. The local time is pinned to
// 12:00:00.000 on 15 June 2023.
//
// Handler fixtures call a service as an INT would (FLAGS, CS, IP pushed on
// a scratch stack at 7000:FFF0) and read back the FLAGS it returns; guest
// programs run on the loop. Everything global is put back at the end.
#pragma once

#include <memory>
#include <string>

#include "bios/mouse.h"
#include "runtime/callback.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "support/loop_machine.h"

struct BiosMachineOptions {
  MachineType machine = MCH_VGA;
  std::string ems = "true";
  bool xms = true;
  bool umb = true;
};

class BiosMachine {
public:
  explicit BiosMachine(BiosMachineOptions options = {});
  ~BiosMachine();
  BiosMachine(const BiosMachine&) = delete;
  BiosMachine& operator=(const BiosMachine&) = delete;

  // Calls a native service with the current registers as from INT n: the
  // pushed FLAGS hold `flags`; returns the FLAGS word the stub's IRET
  // would take.
  uint16_t Call(CallBack_Handler handler, uint16_t flags = 0x0202);
  // The service behind an interrupt vector's callback stub.
  static CallBack_Handler VectorHandler(uint8_t vector);
  uint16_t CallInt(uint8_t vector, uint16_t flags = 0x0202) { return Call(VectorHandler(vector), flags); }

  // Runs a guest program of tests/guest (at 1000:0000) until it stops.
  Bitu RunProgram(const std::string& name, float budget_ms = 2000.0f);

  // Rebuilds the "dos" section's XMS and EMS modules with a new setting,
  // as a run-time change does.
  void ChangeDos(const std::string& line);

  LoopMachine loop;
  Section_prop vorlen{"vorlen"};
  Section_prop joystick{"joystick"};
  Section_prop dos{"dos"};

private:
  MachineType saved_machine;
  MouseDriverState saved_mouse;
  uint16_t saved_memseg;
  bool saved_a20;
};
