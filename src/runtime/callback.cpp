// Callbacks: 128 numbered native handlers, the x86 stubs through which
// guest code reaches them, and the helpers that run guest code to
// completion from native code.
//
// Layout in segment F000h: the stub of callback n in its 32-byte slot at
// 1000h + 32n, and for every vector i the pair INT i / stop callback at
// 2000h + 6i. Stubs are written straight into guest RAM, past the ROM
// handler of the BIOS area. The stub bytes are what guest software sees;
// they are kept exactly, including two oddities: the KeyboardService stub
// without a handler ends in a jump to 3 bytes before itself, and the
// VesaProtectedWait stub saves AX/DX with 66h prefixes in 32-bit code and
// has no RET without a handler.
#include "runtime/callback.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/vorlen.h"

CallBack_Handler CallBack_Handlers[CB_MAX] = {};
Bitu call_stop = 0, call_idle = 0, call_default = 0, call_priv_io = 0;

namespace {

std::optional<std::string> descriptions[CB_MAX];

Bitu illegal_handler() { E_Exit("Illegal CallBack Called"); }
Bitu stop_handler() { return 1; }
Bitu default_handler() { return 0; }

bool fits_in_ram(PhysAddr addr, Bitu size) { return Bitu(addr) + size <= MEM_TotalPages() * MEM_PAGESIZE; }

// A stub assembled in a buffer, then written in one go.
class Stub {
public:
  Stub(Bitu callback, bool with_handler) : number(uint16_t(callback)), with_handler(with_handler) {}

  Stub& bytes(std::initializer_list<uint8_t> list) {
    for (uint8_t b : list) {
      code[size] = b;
      written[size++] = true;
    }
    return *this;
  }
  // The callback instruction FE 38 nn nn, present only with a handler.
  Stub& call() {
    if (with_handler) bytes({0xfe, 0x38, uint8_t(number), uint8_t(number >> 8)});
    return *this;
  }
  Stub& repeat(uint8_t b, Bitu count) {
    for (Bitu i = 0; i < count; i++) bytes({b});
    return *this;
  }
  // Bytes left as they are (room for the guest).
  Stub& skip(Bitu count) {
    size += count;
    return *this;
  }

  Bitu length() const { return size; }

  void write(PhysAddr addr) const {
    if (!fits_in_ram(addr, size)) E_Exit("CALLBACK:Setup: stub at %x outside guest RAM", addr);
    for (Bitu i = 0; i < size; i++)
      if (written[i]) phys_writeb(addr + PhysAddr(i), code[i]);
  }

  bool has_handler() const { return with_handler; }

private:
  uint16_t number;
  bool with_handler;
  std::array<uint8_t, CB_SIZE + 8> code{};
  std::array<bool, CB_SIZE + 8> written{};
  Bitu size = 0;
};

// Builds the stub of a kind; the result is the length reported to callers.
Bitu build_stub(Stub& s, CallbackKind kind) {
  using K = CallbackKind;
  switch (kind) {
    case K::NearReturn: s.call().bytes({0xc3}); break;
    case K::FarReturn: s.call().bytes({0xcb}); break;
    case K::FarReturnPop8: s.call().bytes({0xca, 0x08, 0x00}); break;
    case K::FarReturnSti: s.bytes({0xfb}).call().bytes({0xcb}); break;
    case K::FarReturnCli: s.bytes({0xfa}).call().bytes({0xcb}); break;
    case K::InterruptReturn: s.call().bytes({0xcf}); break;
    case K::InterruptReturn32: s.call().bytes({0x66, 0xcf}); break;
    case K::InterruptReturnSti: s.bytes({0xfb}).call().bytes({0xcf}); break;
    case K::InterruptReturnEoi:  // EOI to the master controller, IRET
      s.call().bytes({0x50, 0xb0, 0x20, 0xe6, 0x20, 0x58, 0xcf});
      break;
    case K::TimerInterrupt:  // STI, INT 1Ch, EOI, IRET
      s.bytes({0xfb}).call().bytes({0x1e, 0x50, 0x52, 0xcd, 0x1c, 0xfa, 0xb0, 0x20, 0xe6, 0x20, 0x5a, 0x58, 0x1f, 0xcf});
      break;
    case K::KeyboardInterrupt:  // IN AL,60h; INT 15h AH=4Fh; callback unless CF clear; EOI
      s.bytes({0x50, 0xe4, 0x60, 0xb4, 0x4f, 0xf9, 0xcd, 0x15});
      if (s.has_handler()) s.bytes({0x73, 0x04}).call();
      s.bytes({0xfa, 0xb0, 0x20, 0xe6, 0x20, 0x58, 0xcf});
      s.bytes({0xfa, 0xb0, 0x20, 0xe6, 0x20, 0x55, 0xcd, 0x05, 0x5d, 0x58, 0xcf});  // second entry: INT 5
      break;
    case K::Irq9Redirect:  // EOI to the slave, INT 0Ah
      s.call().bytes({0x50, 0xb0, 0x61, 0xe6, 0xa0, 0xcd, 0x0a, 0xfa, 0x58, 0xcf});
      break;
    case K::MouseInterrupt:
      if (!s.has_handler()) E_Exit("int74 callback must implement a callback handler!");
      s.bytes({0xfb, 0x1e, 0x06, 0x66, 0x60}).call();
      s.bytes({0x50, 0xb0, 0x20, 0xe6, 0xa0, 0xe6, 0x20, 0x58, 0xfc, 0xcb});
      break;
    case K::MouseInterruptReturn:
      s.bytes({0xfa, 0xb0, 0x20, 0xe6, 0xa0, 0xe6, 0x20}).call().bytes({0x66, 0x61, 0x07, 0x1f, 0xcf});
      break;
    case K::PcjrKeyboardInterrupt:  // JE over the callback to the EOI for E0h
      s.bytes({0x50, 0xe4, 0x60, 0x3c, 0xe0, 0x74, uint8_t(s.has_handler() ? 0x0b : 0x07)}).call();
      s.bytes({0x1e, 0x6a, 0x40, 0x1f, 0xcd, 0x09, 0x1f, 0xfa, 0xb0, 0x20, 0xe6, 0x20, 0x58, 0xcf});
      break;
    case K::MouseDriverEntry:  // JMP over seven bytes that belong to the driver
      s.bytes({0xeb, 0x07}).skip(7).call().bytes({0xcf});
      break;
    case K::FastConsoleOutput:  // INT 10h AH=0Eh
      s.call().bytes({0x50, 0x53, 0xb4, 0x0e, 0xbb, 0x07, 0x00, 0xcd, 0x10, 0x5b, 0x58, 0xcf});
      break;
    case K::KeyboardService:  // IRET, then a NOP pad and a jump back by 19
      s.bytes({0xfb}).call().bytes({0xcf}).repeat(0x90, 12).bytes({0xeb, 0xed});
      return s.length() - 4;
    case K::HookableFarReturn: s.bytes({0xeb, 0x03, 0x90, 0x90, 0x90}).call().bytes({0xcb}); break;
    case K::DevicePostInterrupt:  // INT 15h AX=91FBh, EOI
      s.call().bytes({0x50, 0xb8, 0xfb, 0x91, 0xcd, 0x15, 0xfa, 0xb0, 0x20, 0xe6, 0x20, 0x58, 0xcf});
      break;
    case K::DosService:  // IRET; RETF; a short LOOP delay
      s.bytes({0xfb}).call().bytes({0xcf, 0xcb, 0x51, 0xb9, 0x40, 0x01, 0xe2, 0xfe, 0x59, 0xcf});
      break;
    case K::DiskService: s.bytes({0xfb}).call().bytes({0xcf, 0xcd, 0x0e, 0xcf}); break;
    case K::VesaRetraceWait:  // 16-bit: wait for the end of retrace, then for the next
      if (s.has_handler()) E_Exit("VESA wait must not implement a callback handler!");
      s.bytes({0xfb, 0x50, 0x52, 0xba, 0xda, 0x03, 0xec, 0xa8, 0x08, 0x75, 0xfb, 0xec, 0xa8, 0x08, 0x74, 0xfb,
               0x5a, 0x58, 0xcb});
      break;
    case K::VesaProtectedWait:  // 32-bit: the same wait when BL bit 7 is set
      s.call().bytes({0xf6, 0xc3, 0x80, 0x74, 0x16, 0x66, 0x50, 0x66, 0x52, 0x66, 0xba, 0xda, 0x03, 0xec,
                      0xa8, 0x08, 0x75, 0xfb, 0xec, 0xa8, 0x08, 0x74, 0xfb, 0x66, 0x5a, 0x66, 0x58});
      if (s.has_handler()) s.bytes({0xc3});
      break;
    default: E_Exit("CALLBACK:Setup:Illegal type %u", unsigned(kind));
  }
  return s.length();
}

// Points CS:IP at code, runs the machine until it stops, restores CS:EIP.
void run_at(uint16_t seg, uint16_t off) {
  const uint32_t old_eip = reg_eip;
  const uint16_t old_cs = SegValue(cs);
  reg_eip = off;
  SegSet16(cs, seg);
  VORLEN_RunMachine();
  reg_eip = old_eip;
  SegSet16(cs, old_cs);
}

LinearAddr stack_addr(uint16_t offset) { return (LinearAddr(SegValue(ss)) << 4) + offset; }

void set_pushed_flag(uint16_t flag, bool on) {
  const LinearAddr at = stack_addr(uint16_t(reg_sp + 4));
  const uint16_t flags = mem_readw(at);
  mem_writew(at, on ? uint16_t(flags | flag) : uint16_t(flags & ~flag));
}

}  // namespace

Bitu CALLBACK_Allocate() {
  for (Bitu i = 1; i < CB_MAX; i++) {
    if (CallBack_Handlers[i] == &illegal_handler) {
      CallBack_Handlers[i] = nullptr;
      return i;
    }
  }
  E_Exit("CALLBACK:Can't allocate handler.");
}

void CALLBACK_DeAllocate(Bitu in) {
  if (in < CB_MAX) CallBack_Handlers[in] = &illegal_handler;
}

void CALLBACK_SetDescription(Bitu nr, const char* descr) {
  if (nr >= CB_MAX) return;
  if (descr) descriptions[nr] = descr;
  else descriptions[nr].reset();
}

const char* CALLBACK_GetDescription(Bitu nr) {
  if (nr >= CB_MAX || !descriptions[nr]) return nullptr;
  return descriptions[nr]->c_str();
}

Bitu CALLBACK_SetupExtra(Bitu callback, CallbackKind type, PhysAddr physAddress, bool use_cb) {
  if (callback >= CB_MAX) return 0;
  Stub stub(callback, use_cb);
  const Bitu length = build_stub(stub, type);
  stub.write(physAddress);
  return length;
}

bool CALLBACK_Setup(Bitu callback, CallBack_Handler handler, CallbackKind type, const char* descr) {
  if (callback >= CB_MAX) return false;
  CALLBACK_SetupExtra(callback, type, CALLBACK_PhysPointer(callback), handler != nullptr);
  CallBack_Handlers[callback] = handler;
  CALLBACK_SetDescription(callback, descr);
  return true;
}

Bitu CALLBACK_Setup(Bitu callback, CallBack_Handler handler, CallbackKind type, PhysAddr addr, const char* descr) {
  if (callback >= CB_MAX) return 0;
  const Bitu length = CALLBACK_SetupExtra(callback, type, addr, handler != nullptr);
  if (!length) return 0;
  CallBack_Handlers[callback] = handler;
  CALLBACK_SetDescription(callback, descr);
  return length;
}

void CALLBACK_RemoveSetup(Bitu callback) {
  const PhysAddr slot = CALLBACK_PhysPointer(callback);
  // Modules may outlive the memory at shut-down; there is nothing to clear then.
  if (callback >= CB_MAX || !fits_in_ram(slot, CB_SIZE)) return;
  std::memset(MemBase + slot, 0, CB_SIZE);
}

void CALLBACK_RunRealInt(uint8_t intnum) { run_at(CB_SEG, uint16_t(CB_INTCALL_OFFSET + intnum * 6)); }

void CALLBACK_RunRealFar(uint16_t seg, uint16_t off) {
  reg_sp -= 4;
  const RealSegOff stop = CALLBACK_RealPointer(call_stop);
  mem_writew(stack_addr(reg_sp), RealOff(stop));
  mem_writew(stack_addr(uint16_t(reg_sp + 2)), RealSeg(stop));
  run_at(seg, off);
}

namespace {

// A far call with a budget (CALLBACK_RunRealFarBounded); the innermost
// last, an event per call checking it every emulated millisecond.
struct BoundedCall {
  uint64_t budget;
  uint64_t spent;
  unsigned depth;  // VORLEN_RunDepth of the code it runs
  bool protected_mode;
  bool stopped;
};
std::vector<BoundedCall*> bounded_calls;
constexpr float BOUNDED_CHECK_MS = 1.0f;

void check_bounded_call(Bitu index) {
  if (index >= bounded_calls.size()) return;
  BoundedCall& call = *bounded_calls[index];
  call.spent += uint64_t(CPU_CycleMax > 0 ? CPU_CycleMax : 1);
  // Stopped through the stop callback, again each millisecond until it
  // gets there (an interrupt handler of the code may run first).
  if (call.spent >= call.budget && VORLEN_RunDepth() == call.depth && cpu.protected_mode == call.protected_mode) {
    call.stopped = true;
    SegSet16(cs, CB_SEG);
    reg_eip = RealOff(CALLBACK_RealPointer(call_stop));
  }
  PIC_AddEvent(&check_bounded_call, BOUNDED_CHECK_MS, index, "budget of a guest call");
}

}  // namespace

bool CALLBACK_RunRealFarBounded(uint16_t seg, uint16_t off, uint64_t budget) {
  const CPU_Regs regs = cpu_regs;
  std::array<uint16_t, 6> segs{};
  for (size_t i = 0; i < segs.size(); i++) segs[i] = SegValue(SegNames(i));
  const uint16_t in_service = PIC_InService();

  BoundedCall call{budget, 0, VORLEN_RunDepth() + 1, cpu.protected_mode, false};
  const Bitu index = bounded_calls.size();
  bounded_calls.push_back(&call);
  struct Release {
    Bitu index;
    ~Release() {
      PIC_RemoveSpecificEvents(&check_bounded_call, index);
      bounded_calls.resize(index);
    }
  } release{index};
  PIC_AddEvent(&check_bounded_call, BOUNDED_CHECK_MS, index, "budget of a guest call");
  CALLBACK_RunRealFar(seg, off);

  if (call.stopped) PIC_EndService(uint16_t(PIC_InService() & ~in_service));
  cpu_regs = regs;
  for (size_t i = 0; i < segs.size(); i++) SegSet16(SegNames(i), segs[i]);
  return !call.stopped;
}

void CALLBACK_Idle() {
  const bool had_if = GETFLAG_IF();
  reg_flags |= FLAG_IF;
  run_at(CB_SEG, RealOff(CALLBACK_RealPointer(call_idle)));
  if (had_if) reg_flags |= FLAG_IF;
  else reg_flags &= ~FLAG_IF;
  if (!CPU_CycleAutoAdjust && CPU_Cycles > 0) CPU_Cycles = 0;
}

void CALLBACK_IdleUntilInterrupt() {
  const bool had_if = GETFLAG_IF();
  reg_flags |= FLAG_IF;
  const uint32_t old_eip = reg_eip;
  const uint16_t old_cs = SegValue(cs);
  // Halted at the stop stub: the interrupt returns to it, which ends the run.
  SegSet16(cs, CB_SEG);
  CPU_HLT(RealOff(CALLBACK_RealPointer(call_stop)));
  VORLEN_RunMachine();
  reg_eip = old_eip;
  SegSet16(cs, old_cs);
  if (had_if) reg_flags |= FLAG_IF;
  else reg_flags &= ~FLAG_IF;
}

void CALLBACK_SZF(bool val) { set_pushed_flag(uint16_t(FLAG_ZF), val); }
void CALLBACK_SCF(bool val) { set_pushed_flag(uint16_t(FLAG_CF), val); }
void CALLBACK_SIF(bool val) { set_pushed_flag(uint16_t(FLAG_IF), val); }

void CALLBACK_Init(Section*) {
  for (Bitu i = 0; i < CB_MAX; i++) {
    CallBack_Handlers[i] = &illegal_handler;
    descriptions[i].reset();
  }

  call_stop = CALLBACK_Allocate();
  CallBack_Handlers[call_stop] = &stop_handler;
  CALLBACK_SetDescription(call_stop, "stop");
  Stub(call_stop, true).call().write(CALLBACK_PhysPointer(call_stop));

  // Twelve NOPs let pending interrupts in before the idle run stops.
  call_idle = CALLBACK_Allocate();
  CallBack_Handlers[call_idle] = &stop_handler;
  CALLBACK_SetDescription(call_idle, "idle");
  Stub(call_idle, true).repeat(0x90, 12).call().write(CALLBACK_PhysPointer(call_idle));

  call_default = CALLBACK_Allocate();
  CALLBACK_Setup(call_default, &default_handler, CallbackKind::InterruptReturn, "default");
  const RealSegOff default_vector = CALLBACK_RealPointer(call_default);
  for (unsigned vec = 0x00; vec <= 0x5f; vec++) RealSetVec(uint8_t(vec), default_vector);
  for (unsigned vec = 0x68; vec <= 0x6f; vec++) RealSetVec(uint8_t(vec), default_vector);

  for (unsigned i = 0; i < 256; i++) {
    Stub(call_stop, true).bytes({0xcd, uint8_t(i)}).call().write(PhysMake(CB_SEG, uint16_t(CB_INTCALL_OFFSET + i * 6)));
  }

  RealSetVec(0x66, default_vector);
  RealSetVec(0x67, default_vector);
  if (machine == MCH_CGA) RealSetVec(0x68, 0);
  RealSetVec(0x5c, default_vector);

  // Port access for the I/O permission path: IN/OUT of each width, RETF.
  call_priv_io = CALLBACK_Allocate();
  Stub(call_priv_io, false)
      .bytes({0xec, 0xcb, 0xed, 0xcb, 0x66, 0xed, 0xcb})  // +0 IN AL,DX  +2 IN AX,DX  +4 IN EAX,DX
      .skip(1)
      .bytes({0xee, 0xcb, 0xef, 0xcb, 0x66, 0xef, 0xcb})  // +8 OUT DX,AL  +0Ah OUT DX,AX  +0Ch OUT DX,EAX
      .write(CALLBACK_PhysPointer(call_priv_io));
}

// ------------------------------------------------------- handler object
CALLBACK_HandlerObject::~CALLBACK_HandlerObject() { Uninstall(); }

void CALLBACK_HandlerObject::Claim(InstallKind kind) {
  if (installed) E_Exit("Callback handler object already installed");
  installed = true;
  install_kind = kind;
  callback_number = CALLBACK_Allocate();
}

void CALLBACK_HandlerObject::Install(CallBack_Handler handler, CallbackKind type, const char* description) {
  Claim(SETUP);
  CALLBACK_Setup(callback_number, handler, type, description);
}

void CALLBACK_HandlerObject::Install(CallBack_Handler handler, CallbackKind type, PhysAddr addr,
                                     const char* description) {
  Claim(SETUP);
  CALLBACK_Setup(callback_number, handler, type, addr, description);
}

void CALLBACK_HandlerObject::Allocate(CallBack_Handler handler, const char* description) {
  Claim(ALLOCATED);
  CALLBACK_SetDescription(callback_number, description);
  CallBack_Handlers[callback_number] = handler;
}

void CALLBACK_HandlerObject::Uninstall() {
  if (!installed) return;
  if (install_kind == SETUP) {
    // A vector a guest program has hooked since stays its own.
    if (vector_installed && RealGetVec(vector_number) == Get_RealPointer()) RealSetVec(vector_number, old_vector);
    CALLBACK_RemoveSetup(callback_number);
  }
  CALLBACK_SetDescription(callback_number, nullptr);
  CALLBACK_DeAllocate(callback_number);
  installed = false;
  vector_installed = false;
}

void CALLBACK_HandlerObject::Set_RealVec(uint8_t vec) {
  if (vector_installed) E_Exit("double usage of vector handler");
  vector_installed = true;
  vector_number = vec;
  old_vector = RealGetVec(vec);
  RealSetVec(vec, Get_RealPointer());
}
