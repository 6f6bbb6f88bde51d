// Core services every subsystem calls: ending the emulation, the main loop
// and its re-entrant runner.
#pragma once

#include <stdexcept>
#include <string>

#include "runtime/types.h"

// Ends the emulation with a printf-style message (cut to 1023 characters).
// Inside the emulation coroutine it logs the text at error level, marks the
// emulation as ended and switches to the host; should the emulation be
// resumed it throws EmulationEnded. Outside the coroutine (unit tests, the
// host thread) it throws EmulationEnded at once, so callers can catch it.
[[noreturn]] void E_Exit(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Thrown by E_Exit; carries the formatted message.
class EmulationEnded : public std::runtime_error {
public:
  explicit EmulationEnded(const std::string& message) : std::runtime_error(message) {}
};

// One pass of a main loop: 0 to be called again, non-zero ends
// VORLEN_RunMachine.
using LoopHandler = Bitu (*)();

Bitu VORLEN_RunMachine();
void VORLEN_SetLoop(LoopHandler handler);
void VORLEN_SetNormalLoop();
Bitu Normal_Loop();
void increaseticks();
// Counters of the automatic cycle adjustment: host milliseconds since the
// last adjustment, and emulated milliseconds granted in that time.
extern int32_t ticksDone;
extern uint32_t ticksScheduled;
void VORLEN_UnlockSpeed(bool pressed);

class Section;
void VORLEN_Init();
void VORLEN_RealInit(Section* section);

// The emulated machine type and SVGA chipset, set once from the
// configuration at power-on.
enum MachineType { MCH_HERC = 0, MCH_CGA = 1, MCH_TANDY = 2, MCH_PCJR = 3, MCH_EGA = 4, MCH_VGA = 5 };
enum SVGACards { SVGA_None = 0, SVGA_S3Trio, SVGA_TsengET4K, SVGA_TsengET3K, SVGA_ParadisePVGA1A };
extern MachineType machine;
extern SVGACards svgaCard;

inline bool IS_TANDY_ARCH() { return machine == MCH_TANDY || machine == MCH_PCJR; }
inline bool IS_EGAVGA_ARCH() { return machine == MCH_EGA || machine == MCH_VGA; }
inline bool IS_VGA_ARCH() { return machine == MCH_VGA; }
