// Callbacks: numbered native handlers that guest code reaches through a
// stub holding the callback instruction FE 38 nn nn, and the ways native
// code runs guest code to completion.
//
// The run helpers and the flag setters address the stack as SS*16 + SP:
// they serve real and virtual-8086 mode with a 16-bit stack only.
#pragma once

#include "runtime/types.h"

class Section;

// 0 lets the guest continue; non-zero ends the running VORLEN_RunMachine.
using CallBack_Handler = Bitu (*)();

constexpr Bitu CB_MAX = 128;
constexpr uint16_t CB_SEG = 0xF000;
constexpr uint16_t CB_SOFFSET = 0x1000;  // slot n at F000:1000h + 32n
constexpr Bitu CB_SIZE = 32;
constexpr uint16_t CB_INTCALL_OFFSET = 0x2000;  // INT i block at F000:2000h + 6i

enum class CallbackKind : uint8_t {
  NearReturn = 0,
  FarReturn = 1,
  FarReturnPop8 = 2,
  FarReturnSti = 3,
  FarReturnCli = 4,
  InterruptReturn = 5,
  InterruptReturn32 = 6,
  InterruptReturnSti = 7,
  InterruptReturnEoi = 8,
  TimerInterrupt = 9,
  KeyboardInterrupt = 10,
  Irq9Redirect = 11,
  MouseInterrupt = 12,
  MouseInterruptReturn = 13,
  PcjrKeyboardInterrupt = 14,
  MouseDriverEntry = 15,
  FastConsoleOutput = 16,
  KeyboardService = 17,
  HookableFarReturn = 18,
  DevicePostInterrupt = 19,
  DosService = 22,
  DiskService = 23,
  VesaRetraceWait = 24,
  VesaProtectedWait = 25,
};

extern CallBack_Handler CallBack_Handlers[CB_MAX];

// Fixed callbacks made by CALLBACK_Init.
extern Bitu call_stop, call_idle, call_default, call_priv_io;

inline RealSegOff CALLBACK_RealPointer(Bitu callback) {
  return RealMake(CB_SEG, uint16_t(CB_SOFFSET + callback * CB_SIZE));
}
inline PhysAddr CALLBACK_PhysPointer(Bitu callback) {
  return PhysMake(CB_SEG, uint16_t(CB_SOFFSET + callback * CB_SIZE));
}

Bitu CALLBACK_Allocate();
void CALLBACK_DeAllocate(Bitu in);
void CALLBACK_SetDescription(Bitu nr, const char* descr);
const char* CALLBACK_GetDescription(Bitu nr);
// Writes the stub of a kind straight into guest RAM at a physical address
// (past any page handler) and returns its length; the stub must lie inside
// installed RAM.
Bitu CALLBACK_SetupExtra(Bitu callback, CallbackKind type, PhysAddr physAddress, bool use_cb = true);
bool CALLBACK_Setup(Bitu callback, CallBack_Handler handler, CallbackKind type, const char* descr);
Bitu CALLBACK_Setup(Bitu callback, CallBack_Handler handler, CallbackKind type, PhysAddr addr, const char* descr);
void CALLBACK_RemoveSetup(Bitu callback);

void CALLBACK_RunRealInt(uint8_t intnum);
void CALLBACK_RunRealFar(uint16_t seg, uint16_t off);
// CALLBACK_RunRealFar for guest code that may never return (it came from
// outside): at most `budget` emulated cycles, time in halts and in the
// services it calls included. Past them the code is stopped where it runs,
// at this call's level (a service it called is let finish first), and the
// interrupts that came into service meanwhile are ended; then false.
// Either way the registers, segments and flags are those of the call.
bool CALLBACK_RunRealFarBounded(uint16_t seg, uint16_t off, uint64_t budget);
void CALLBACK_Idle();
// Halts the CPU until the next interrupt has been served, as a BIOS waits
// for a key: the slices in between pass without running guest code.
void CALLBACK_IdleUntilInterrupt();

// Set or clear a flag in the FLAGS word the interrupt pushed, at
// SS*16 + (SP + 4), so that the stub's IRET hands it to the caller.
void CALLBACK_SZF(bool val);
void CALLBACK_SCF(bool val);
void CALLBACK_SIF(bool val);

void CALLBACK_Init(Section* section);

// Owner of one callback number for a module: installs the stub, may point
// an interrupt vector at it, and on Uninstall (or destruction) gives the
// number back, restoring the vector only if nobody changed it since.
class CALLBACK_HandlerObject {
public:
  CALLBACK_HandlerObject() = default;
  ~CALLBACK_HandlerObject();
  CALLBACK_HandlerObject(CALLBACK_HandlerObject const&) = delete;
  CALLBACK_HandlerObject& operator=(CALLBACK_HandlerObject const&) = delete;

  void Install(CallBack_Handler handler, CallbackKind type, const char* description);
  void Install(CallBack_Handler handler, CallbackKind type, PhysAddr addr, const char* description);
  void Allocate(CallBack_Handler handler, const char* description = nullptr);
  void Uninstall();
  void Set_RealVec(uint8_t vec);

  uint16_t Get_callback() const { return uint16_t(callback_number); }
  RealSegOff Get_RealPointer() const { return CALLBACK_RealPointer(callback_number); }

private:
  enum InstallKind { ALLOCATED = 0, SETUP = 1 };
  void Claim(InstallKind kind);

  bool installed = false;
  InstallKind install_kind = ALLOCATED;
  Bitu callback_number = 0;
  bool vector_installed = false;
  uint8_t vector_number = 0;
  RealSegOff old_vector = 0;
};
