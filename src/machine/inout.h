// The I/O port space: handler tables per width, handle objects that give
// ports back, and the port access functions.
#pragma once

#include <span>

#include "runtime/types.h"

class Section;

// Width masks for registering handlers.
enum : Bitu { IO_MB = 0x1, IO_MW = 0x2, IO_MD = 0x4, IO_MA = IO_MB | IO_MW | IO_MD };

// Handlers get the port and the access width (1, 2 or 4).
using IO_ReadHandler = Bitu (*)(Bitu port, Bitu iolen);
using IO_WriteHandler = void (*)(Bitu port, Bitu val, Bitu iolen);

constexpr Bitu IO_MAX = 0x10000 + 3;  // ports 0-FFFFh plus three for split accesses

void IO_RegisterReadHandler(Bitu port, IO_ReadHandler handler, Bitu mask, Bitu range = 1);
void IO_RegisterWriteHandler(Bitu port, IO_WriteHandler handler, Bitu mask, Bitu range = 1);
void IO_FreeReadHandler(Bitu port, Bitu mask, Bitu range = 1);
void IO_FreeWriteHandler(Bitu port, Bitu mask, Bitu range = 1);

// The ports a handle object has claimed.
struct IO_HeldRange {
  bool installed = false;
  Bitu port = 0, mask = 0, range = 0;
};

class IO_ReadHandleObject {
public:
  IO_ReadHandleObject() = default;
  ~IO_ReadHandleObject();
  IO_ReadHandleObject(IO_ReadHandleObject const&) = delete;
  IO_ReadHandleObject& operator=(IO_ReadHandleObject const&) = delete;
  void Install(Bitu port, IO_ReadHandler handler, Bitu mask, Bitu range = 1);
  void Uninstall();

private:
  IO_HeldRange held;
};

class IO_WriteHandleObject {
public:
  IO_WriteHandleObject() = default;
  ~IO_WriteHandleObject();
  IO_WriteHandleObject(IO_WriteHandleObject const&) = delete;
  IO_WriteHandleObject& operator=(IO_WriteHandleObject const&) = delete;
  void Install(Bitu port, IO_WriteHandler handler, Bitu mask, Bitu range = 1);
  void Uninstall();

private:
  IO_HeldRange held;
};

// One row of a device's port table: `range` ports from `port` (plus the
// set's base) at the access widths in `widths` (IO_MB, IO_MW, IO_MD); a
// null handler leaves that direction unclaimed. `name` says what the ports
// are, for traces and messages.
struct IO_PortRange {
  Bitu port;
  Bitu range;
  Bitu widths;
  IO_ReadHandler read;
  IO_WriteHandler write;
  const char* name;
};

// The ports of one device, declared once as a table: Install claims every
// row, Uninstall and the destructor give them back. The table must outlive
// the set (a constexpr array of the device's file).
class IO_PortSet {
public:
  IO_PortSet() = default;
  ~IO_PortSet();
  IO_PortSet(IO_PortSet const&) = delete;
  IO_PortSet& operator=(IO_PortSet const&) = delete;
  // A second install without an uninstall between ends the emulation.
  void Install(std::span<const IO_PortRange> table, Bitu base = 0);
  void Uninstall();

private:
  std::span<const IO_PortRange> table_;
  Bitu base_ = 0;
  bool installed_ = false;
};

void IO_WriteB(Bitu port, uint8_t val);
void IO_WriteW(Bitu port, uint16_t val);
void IO_WriteD(Bitu port, uint32_t val);
uint8_t IO_ReadB(Bitu port);
uint16_t IO_ReadW(Bitu port);
uint32_t IO_ReadD(Bitu port);
// The same for the decoders' IN, OUT, INS and OUTS, which have made the
// I/O permission test themselves (CPU_IO_Exception) and raised its fault
// as the instruction's: no second test in virtual-8086 mode.
void IO_PermittedWriteB(Bitu port, uint8_t val);
void IO_PermittedWriteW(Bitu port, uint16_t val);
void IO_PermittedWriteD(Bitu port, uint32_t val);
uint8_t IO_PermittedReadB(Bitu port);
uint16_t IO_PermittedReadW(Bitu port);
uint32_t IO_PermittedReadD(Bitu port);

// Virtual-8086 path, taken when the task's I/O bitmap forbids an access
// (CPU_IO_Exception prepared the fault): the access runs through the
// call_priv_io stub under the guest's monitor in a nested run. Returns the
// value read (0 for a write). Port accesses pass VORLEN_RunMachine as
// nested_run; tests pass a stand-in that plays the monitor.
Bitu IO_FaultAccess(Bitu port, Bitu width, bool write, Bitu val, Bitu (*nested_run)());
// The decoder of that nested run: one full-decoder instruction per call,
// -1 once execution is back at the faulting CS:EIP.
Bits IOFaultCore();

void IO_Init(Section* section);
void IO_Destroy(Section* section);
