// The BIOS machine: see bios_machine.h.
#include "support/bios_machine.h"

#include <cstring>

#include "bios/bios.h"
#include "bios/bios_disk.h"
#include "bios/ems.h"
#include "bios/xms.h"
#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_tables.h"
#include "machine/cmos.h"
#include "machine/inout.h"
#include "machine/keyboard.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "video/int10.h"

namespace {

// Both time sources draw on this one moment, so the BIOS clock and the CMOS clock agree. The tm
// fields count years from 1900 and months from 0, hence 5 for June.
void pinned_bios_time(std::tm& local, unsigned& milliseconds) {
  local = std::tm{};
  local.tm_year = 2023 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 12;
  milliseconds = 0;
}

bool pinned_cmos_time(std::tm& out) {
  unsigned ms;
  pinned_bios_time(out, ms);
  return true;
}

// Port 92h as the memory module serves it: the loop machine built its port
// space after memory came up, which dropped the memory's claim.
Bitu read_p92(Bitu, Bitu) { return MEM_A20_Enabled() ? 0x02 : 0x00; }
// Bit 1 of the port is the A20 gate: writing 02h opens it, writing 00h closes it, and read_p92
// reports the state in the same bit.
void write_p92(Bitu, Bitu val, Bitu) { MEM_A20_Enable((val & 2) != 0); }

}  // namespace

// The loop member is declared before the saved_ members, so the loop machine already stands when
// these globals are saved. They must be saved in the initialisers, because the body starts
// overwriting them at once.
BiosMachine::BiosMachine(BiosMachineOptions options)
    : saved_machine(machine), saved_mouse(mouse), saved_memseg(dos_memseg), saved_a20(MEM_A20_Enabled()) {
  machine = options.machine;
  dos_memseg = DOS_PRIVATE_SEGMENT;
  CMOS_SetTimeSource(pinned_cmos_time);
  BIOS_SetTimeSource(pinned_bios_time);
  IO_RegisterReadHandler(0x92, read_p92, IO_MB);
  IO_RegisterWriteHandler(0x92, write_p92, IO_MB);
  CMOS_Init(&vorlen);
  KEYBOARD_Init(&vorlen);
  KEYBOARD_ClrBuffer();
  // The section has to hold its properties before DOS_Init, XMS_Init and EMS_Init are handed it
  // further down.
  dos.Add_bool("xms", Property::Changeable::Idle, options.xms);
  dos.Add_string("ems", Property::Changeable::Idle, options.ems.c_str());
  dos.Add_bool("umb", Property::Changeable::Idle, options.umb);
  BIOS_Init(&joystick);
  mem_writeb(0x449, 0x03);  // what the video BIOS leaves: mode 03h, 80x25
  mem_writew(0x44a, 80);
  // The BIOS data area keeps the number of rows minus one here, so 24 means 25 rows.
  mem_writeb(0x484, 24);
  mem_writew(0x463, 0x3d4);
  CurMode = nullptr;
  INT10_SetCurMode();
  MOUSE_Init(&joystick);
  DOS_Init(&dos);
  XMS_Init(&dos);
  EMS_Init(&dos);
  // Masks every line of both interrupt controllers, and comes last so that it overrides whatever
  // mask the init chain left.
  IO_WriteB(0x21, 0xff);  // the loop machine's guests unmask what they serve
  IO_WriteB(0xa1, 0xff);
}

// The modules go down in the reverse of their start order, EMS and XMS before the DOS they were
// built on. The loop member is destroyed only after this body, so memory and ports still work for
// these calls and for the A20 restore.
BiosMachine::~BiosMachine() {
  EMS_ShutDown(&dos);
  XMS_ShutDown(&dos);
  DOS_ShutDown(&dos);
  BIOS_Destroy(&joystick);
  for (imageDisk*& disk : imageDiskList) disk = nullptr;
  for (imageDisk*& disk : diskSwap) disk = nullptr;
  BIOS_SetDosDriveQuery(nullptr);
  BIOS_SetTimeSource(nullptr);
  CMOS_SetTimeSource(nullptr);
  KEYBOARD_ClrBuffer();
  CurMode = nullptr;
  mouse = saved_mouse;
  dos_memseg = saved_memseg;
  machine = saved_machine;
  MEM_A20_Enable(saved_a20);
}

CallBack_Handler BiosMachine::VectorHandler(uint8_t vector) {
  // The callback number is the word after FE 38 in the stub.
  PhysAddr at = Real2Phys(RealGetVec(vector));
  // A short jump is two bytes plus its displacement: EB 03 moves the search on by 2 + 3 = 5 bytes.
  // The displacement is taken as unsigned, so only forward jumps are followed.
  if (phys_readb(at) == 0xeb) at += 2 + phys_readb(at + 1);  // over a leading short jump
  for (int i = 0; i < 32; i++, at++) {
    // The remainder keeps the index inside the handler table whatever word follows the marker. If
    // 32 bytes hold no marker the result is null, which Call accepts and skips.
    if (phys_readb(at) == 0xfe && phys_readb(at + 1) == 0x38) return CallBack_Handlers[phys_readw(at + 2) % CB_MAX];
  }
  return nullptr;
}

// From SP FFF0h the three pushes put FLAGS at FFEEh, CS at FFECh and IP at FFEAh. A handler
// reports carry or zero by editing the FLAGS word on the stack, so the result is read from SP + 4
// = FFEEh and not from the live flags. The handler must leave SP where it found it. With a null
// handler the given flags come back unchanged.
uint16_t BiosMachine::Call(CallBack_Handler handler, uint16_t flags) {
  SegSet16(ss, 0x7000);
  reg_esp = 0xfff0;
  CPU_Push16(flags);
  CPU_Push16(0xf000);
  CPU_Push16(0x1234);
  if (handler) handler();
  const uint16_t pushed = mem_readw(PhysMake(0x7000, uint16_t(reg_sp + 4)));
  return pushed;
}

Bitu BiosMachine::RunProgram(const std::string& name, float budget_ms) {
  if (!loop.LoadProgram(name)) return 0;
  return loop.Run(budget_ms);
}

// Both modules are shut down before the setting changes and started again after it, with XMS first
// as in the constructor.
void BiosMachine::ChangeDos(const std::string& line) {
  EMS_ShutDown(&dos);
  XMS_ShutDown(&dos);
  dos.HandleInputline(line);
  XMS_Init(&dos);
  EMS_Init(&dos);
}
