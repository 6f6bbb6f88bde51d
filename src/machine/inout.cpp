// The I/O port space: one read and one write handler per port for each of
// the three access widths, handle objects that claim and give back ranges,
// the per-access I/O delay, and the V86 path that hands a port access the
// task's I/O bitmap forbids to the guest's monitor.
//
// Unclaimed ports read all ones and ignore writes; wide accesses to ports
// with only byte (or word) handlers are split by the default handlers.
// Departure: ports are taken modulo 10000h (the 16 address lines), and more
// than 16 nested V86 I/O faults end the emulation instead of overrunning
// the fault queue.
#include "machine/inout.h"

#include <memory>

#include "cpu/cpu.h"
#include "cpu/lazyflags.h"
#include "runtime/callback.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"

// Tables by width: 0 byte, 1 word, 2 dword.
static IO_ReadHandler io_readhandlers[3][IO_MAX];
static IO_WriteHandler io_writehandlers[3][IO_MAX];

static Bitu IO_ReadBlocked(Bitu /*port*/, Bitu /*iolen*/) { return ~Bitu(0); }
static void IO_WriteBlocked(Bitu /*port*/, Bitu /*val*/, Bitu /*iolen*/) {}

static Bitu IO_ReadDefault(Bitu port, Bitu iolen) {
  switch (iolen) {
  case 1:
    io_readhandlers[0][port] = IO_ReadBlocked;
    return 0xff;
  // Each part of a split read is as wide as its port's access: a blocked
  // port's all-ones answer keeps off its neighbour's bits.
  case 2:
    return (io_readhandlers[0][port](port, 1) & 0xff) | ((io_readhandlers[0][port + 1](port + 1, 1) & 0xff) << 8);
  case 4:
    return (io_readhandlers[1][port](port, 2) & 0xffff) | ((io_readhandlers[1][port + 2](port + 2, 2) & 0xffff) << 16);
  }
  return 0;
}

static void IO_WriteDefault(Bitu port, Bitu val, Bitu iolen) {
  switch (iolen) {
  case 1:
    io_writehandlers[0][port] = IO_WriteBlocked;
    break;
  case 2:
    io_writehandlers[0][port](port, val & 0xff, 1);
    io_writehandlers[0][port + 1](port + 1, (val >> 8) & 0xff, 1);
    break;
  case 4:
    io_writehandlers[1][port](port, val & 0xffff, 2);
    io_writehandlers[1][port + 2](port + 2, (val >> 16) & 0xffff, 2);
    break;
  }
}

static void fill_defaults() {
  for (Bitu w = 0; w < 3; w++) {
    for (Bitu p = 0; p < IO_MAX; p++) {
      io_readhandlers[w][p] = IO_ReadDefault;
      io_writehandlers[w][p] = IO_WriteDefault;
    }
  }
}

// Ports answer (as unclaimed) before IO_Init runs.
[[maybe_unused]] static const bool tables_ready = (fill_defaults(), true);

void IO_RegisterReadHandler(Bitu port, IO_ReadHandler handler, Bitu mask, Bitu range) {
  for (; range && port < IO_MAX; range--, port++) {
    if (mask & IO_MB) io_readhandlers[0][port] = handler;
    if (mask & IO_MW) io_readhandlers[1][port] = handler;
    if (mask & IO_MD) io_readhandlers[2][port] = handler;
  }
}

void IO_RegisterWriteHandler(Bitu port, IO_WriteHandler handler, Bitu mask, Bitu range) {
  for (; range && port < IO_MAX; range--, port++) {
    if (mask & IO_MB) io_writehandlers[0][port] = handler;
    if (mask & IO_MW) io_writehandlers[1][port] = handler;
    if (mask & IO_MD) io_writehandlers[2][port] = handler;
  }
}

void IO_FreeReadHandler(Bitu port, Bitu mask, Bitu range) { IO_RegisterReadHandler(port, IO_ReadDefault, mask, range); }

void IO_FreeWriteHandler(Bitu port, Bitu mask, Bitu range) {
  IO_RegisterWriteHandler(port, IO_WriteDefault, mask, range);
}

// A second install on one object is a programming error; the emulation ends.
static void hold(IO_HeldRange& held, Bitu port, Bitu mask, Bitu range, const char* kind) {
  if (held.installed) E_Exit("IO_%sHandler already installed port %x", kind, unsigned(port));
  held = {true, port, mask, range};
}

IO_ReadHandleObject::~IO_ReadHandleObject() { Uninstall(); }

void IO_ReadHandleObject::Install(Bitu port, IO_ReadHandler handler, Bitu mask, Bitu range) {
  hold(held, port, mask, range, "read");
  IO_RegisterReadHandler(port, handler, mask, range);
}

void IO_ReadHandleObject::Uninstall() {
  if (!held.installed) return;
  IO_FreeReadHandler(held.port, held.mask, held.range);
  held.installed = false;
}

IO_WriteHandleObject::~IO_WriteHandleObject() { Uninstall(); }

void IO_WriteHandleObject::Install(Bitu port, IO_WriteHandler handler, Bitu mask, Bitu range) {
  hold(held, port, mask, range, "write");
  IO_RegisterWriteHandler(port, handler, mask, range);
}

void IO_WriteHandleObject::Uninstall() {
  if (!held.installed) return;
  IO_FreeWriteHandler(held.port, held.mask, held.range);
  held.installed = false;
}

IO_PortSet::~IO_PortSet() { Uninstall(); }

void IO_PortSet::Install(std::span<const IO_PortRange> table, Bitu base) {
  if (installed_) {
    const char* name = table_.empty() || !table_.front().name ? "a device" : table_.front().name;
    E_Exit("IO: ports of %s already installed", name);
  }
  table_ = table;
  base_ = base;
  installed_ = true;
  for (const IO_PortRange& row : table_) {
    if (row.read) IO_RegisterReadHandler(base_ + row.port, row.read, row.widths, row.range);
    if (row.write) IO_RegisterWriteHandler(base_ + row.port, row.write, row.widths, row.range);
  }
}

void IO_PortSet::Uninstall() {
  if (!installed_) return;
  for (const IO_PortRange& row : table_) {
    if (row.read) IO_FreeReadHandler(base_ + row.port, row.widths, row.range);
    if (row.write) IO_FreeWriteHandler(base_ + row.port, row.widths, row.range);
  }
  installed_ = false;
}

// I/O delay: a share of the millisecond's budget per byte or word access.
// The divisions are redone only when CPU_CycleMax changes.
static int32_t delay_cyclemax = -1;
static int32_t delay_write = 0;
static int32_t delay_read = 0;

static inline void io_delay(bool write) {
  if (CPU_CycleMax != delay_cyclemax) {
    delay_cyclemax = CPU_CycleMax;
    delay_write = CPU_CycleMax / 1365;
    delay_read = CPU_CycleMax / 1024;
  }
  int32_t delay = write ? delay_write : delay_read;
  if (CPU_Cycles < delay) delay = CPU_Cycles;
  CPU_Cycles -= delay;
  CPU_IODelayRemoved += delay;
}

// Nested V86 I/O fault runs in progress, newest last.
constexpr Bitu IOF_QUEUESIZE = 16;
static struct {
  Bitu used;
  struct {
    uint16_t cs;
    uint32_t eip;
  } entries[IOF_QUEUESIZE];
} iof_queue;

Bits IOFaultCore() {
  CPU_CycleLeft += CPU_Cycles;
  CPU_Cycles = 1;
  const Bits ret = CPU_Core_Full_Run();
  CPU_CycleLeft += CPU_Cycles;
  if (ret < 0) E_Exit("Got a vorlen close machine in IO-fault core?");
  if (ret) return ret;
  if (!iof_queue.used) E_Exit("IO-faults: queue empty in IO-fault core");
  const auto& entry = iof_queue.entries[iof_queue.used - 1];
  if (entry.cs == SegValue(cs) && entry.eip == reg_eip) return -1;
  return 0;
}

// Offsets of the IN and OUT stubs inside the call_priv_io slot.
static Bitu priv_io_stub(Bitu width, bool write) {
  const Bitu in_offset = width == 1 ? 0 : width == 2 ? 2 : 4;
  return write ? in_offset + 8 : in_offset;
}

Bitu IO_FaultAccess(Bitu port, Bitu width, bool write, Bitu val, Bitu (*nested_run)()) {
  if (iof_queue.used >= IOF_QUEUESIZE)
    E_Exit("IO-faults: more than %u nested I/O permission faults (port %x)", unsigned(IOF_QUEUESIZE),
           unsigned(port));
  const LazyFlags old_lflags = lflags;
  const CPU_NestedFaultRun run(&IOFaultCore);
  iof_queue.entries[iof_queue.used] = {SegValue(cs), reg_eip};
  const CPU_NestedFaultEntry held(iof_queue.used);

  CPU_Push16(SegValue(cs));
  CPU_Push16(reg_ip);
  const uint32_t old_eax = reg_eax;
  const uint16_t old_dx = reg_dx;
  if (write) {
    switch (width) {
    case 1: reg_al = uint8_t(val); break;
    case 2: reg_ax = uint16_t(val); break;
    case 4: reg_eax = uint32_t(val); break;
    }
  }
  reg_dx = uint16_t(port);
  SegSet16(cs, CB_SEG);
  reg_eip = uint32_t(CB_SOFFSET + call_priv_io * CB_SIZE + priv_io_stub(width, write));

  CPU_Exception(cpu.pending_fault.which, cpu.pending_fault.error);
  nested_run();

  Bitu result = 0;
  switch (width) {
  case 1:
    result = reg_al;
    reg_al = uint8_t(old_eax);
    break;
  case 2:
    result = reg_ax;
    reg_ax = uint16_t(old_eax);
    break;
  case 4:
    result = reg_eax;
    reg_eax = old_eax;
    break;
  }
  reg_dx = old_dx;
  lflags = old_lflags;
  return write ? 0 : result;
}

static inline bool io_forbidden(Bitu port, Bitu width) {
  return (reg_flags & FLAG_VM) && CPU_IO_Exception(port, width);
}

// Table index by width: 1 -> 0, 2 -> 1, 4 -> 2.
template <Bitu width>
constexpr Bitu table_of = width / 2;

// Double-word accesses cost no I/O delay. kTested: the caller has made
// the permission test.
template <Bitu width, bool kTested = false>
static inline void io_write(Bitu port, Bitu val) {
  port &= 0xffff;
  if (!kTested && io_forbidden(port, width)) {
    IO_FaultAccess(port, width, true, val, VORLEN_RunMachine);
    return;
  }
  if (width != 4) io_delay(true);
  io_writehandlers[table_of<width>][port](port, val, width);
}

template <Bitu width, bool kTested = false>
static inline Bitu io_read(Bitu port) {
  port &= 0xffff;
  if (!kTested && io_forbidden(port, width)) return IO_FaultAccess(port, width, false, 0, VORLEN_RunMachine);
  if (width != 4) io_delay(false);
  return io_readhandlers[table_of<width>][port](port, width);
}

void IO_WriteB(Bitu port, uint8_t val) { io_write<1>(port, val); }
void IO_WriteW(Bitu port, uint16_t val) { io_write<2>(port, val); }
void IO_WriteD(Bitu port, uint32_t val) { io_write<4>(port, val); }
uint8_t IO_ReadB(Bitu port) { return uint8_t(io_read<1>(port)); }
uint16_t IO_ReadW(Bitu port) { return uint16_t(io_read<2>(port)); }
uint32_t IO_ReadD(Bitu port) { return uint32_t(io_read<4>(port)); }
void IO_PermittedWriteB(Bitu port, uint8_t val) { io_write<1, true>(port, val); }
void IO_PermittedWriteW(Bitu port, uint16_t val) { io_write<2, true>(port, val); }
void IO_PermittedWriteD(Bitu port, uint32_t val) { io_write<4, true>(port, val); }
uint8_t IO_PermittedReadB(Bitu port) { return uint8_t(io_read<1, true>(port)); }
uint16_t IO_PermittedReadW(Bitu port) { return uint16_t(io_read<2, true>(port)); }
uint32_t IO_PermittedReadD(Bitu port) { return uint32_t(io_read<4, true>(port)); }

// Holds nothing; it marks the port space as built.
class IO final : public Module_base {
public:
  using Module_base::Module_base;
};

static std::unique_ptr<IO> io_module;

void IO_Init(Section* section) {
  io_module.reset();
  io_module = std::make_unique<IO>(section);
  iof_queue.used = 0;
  fill_defaults();
  section->AddDestroyFunction(&IO_Destroy);
}

void IO_Destroy(Section* /*section*/) { io_module.reset(); }
