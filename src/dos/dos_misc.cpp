// INT 2Fh offers each call to the list's handlers from the front until one
// claims it; the kernel's own handler, registered first, is the last.
// AX=1216h (system file table entries) waits for the open-file table.
#include "dos/dos_misc.h"

#include <algorithm>
#include <list>

#include "cpu/regs.h"
#include "machine/mem.h"
#include "runtime/callback.h"

namespace {

std::list<MultiplexHandler> multiplex;

Bitu INT2F_Handler() {
  for (MultiplexHandler handler : multiplex)
    if (handler()) break;
  return 0;
}

Bitu INT2A_Handler() { return 0; }

bool DOS_MultiplexFunctions() {
  switch (reg_ax) {
    case 0x1607:
      if (reg_bx == 0x15) {  // the DOS manager device of 386 enhanced-mode Windows
        switch (reg_cx) {
          case 0x0000:
            reg_cx = 1;
            reg_dx = 0x50;
            SegSet16(es, 0x50);
            reg_bx = 0x60;
            return true;
          case 0x0001:
            reg_ax = 0xb97c;
            reg_bx = reg_dx & 0x16;
            reg_dx = 0xa2ab;
            return true;
          case 0x0003:
            if (reg_dx == 1) {
              reg_ax = 0xb97c;
              reg_dx = 0xa2ab;
              reg_cx = 0x0e;
            }
            return true;
          case 0x0004: reg_dx = 0; return true;
          case 0x0005:
            reg_ax = 0;
            reg_dx = 0;
            return true;
          default: return false;
        }
      }
      return reg_bx == 0x18;
    case 0x1680:
    case 0x1689:
    case 0x168f: return true;
    case 0x4a01:
    case 0x4a02:  // no HMA
      reg_bx = 0;
      SegSet16(es, 0xffff);
      reg_di = 0xffff;
      return true;
    default: return false;
  }
}

}  // namespace

void DOS_AddMultiplexHandler(MultiplexHandler handler) { multiplex.push_front(handler); }

void DOS_DelMultiplexHandler(MultiplexHandler handler) {
  auto it = std::find(multiplex.begin(), multiplex.end(), handler);
  if (it != multiplex.end()) multiplex.erase(it);
}

void DOS_SetupMisc() {
  multiplex.clear();
  const Bitu int2f = CALLBACK_Allocate();
  CALLBACK_Setup(int2f, &INT2F_Handler, CallbackKind::InterruptReturn, "DOS Int 2f");
  RealSetVec(0x2f, CALLBACK_RealPointer(int2f));
  DOS_AddMultiplexHandler(&DOS_MultiplexFunctions);
  const Bitu int2a = CALLBACK_Allocate();
  CALLBACK_Setup(int2a, &INT2A_Handler, CallbackKind::InterruptReturn, "DOS Int 2a");
  RealSetVec(0x2a, CALLBACK_RealPointer(int2a));
}
