// INT 2Fh offers each call to the list's handlers from the front until one
// claims it; the kernel's own handler, registered first, is the last.
//
// AX=1216h describes the open file of system file number BX; the PSP's
// handle BX only chooses between the file and the device form. An empty
// slot answers with CF set (the entry's reference count 0), as no file
// can be described.
#include "dos/dos_misc.h"

#include <algorithm>
#include <cstring>
#include <list>

#include "cpu/regs.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "dos/dos_tables.h"
#include "machine/mem.h"
#include "runtime/callback.h"

namespace {

std::list<MultiplexHandler> multiplex;

// The FCB-form name of a file at +20h of its entry; false when the name
// has no usable base (an extension as long as the whole name).
bool write_entry_name(PhysAddr entry, const char* fullname) {
  const char* name = fullname ? fullname : "";
  if (const char* slash = std::strrchr(name, '\\')) name = slash + 1;
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  char field[11];
  std::memset(field, ' ', sizeof(field));
  const size_t length = std::strlen(name);
  if (const char* dot = std::strrchr(name, '.')) {
    const size_t ext_length = std::strlen(dot + 1);
    if (ext_length >= length) return false;
    const size_t name_length = size_t(dot - name);
    std::memcpy(field, name, std::min<size_t>(name_length, 8));
    std::memcpy(field + 8, dot + 1, std::min<size_t>(ext_length, 3));
  } else {
    std::memcpy(field, name, std::min<size_t>(length, 8));
  }
  MEM_BlockWrite(entry + 0x20, field, sizeof(field));
  return true;
}

void system_file_table_entry() {
  if (reg_bx > 127) {
    CALLBACK_SCF(true);
    return;
  }
  CALLBACK_SCF(false);
  if (reg_bx >= DOS_SFT_ENTRIES) return;
  const RealSegOff table = dos_infoblock.GetFirstFileTable();
  const uint16_t offset = uint16_t(RealOff(table) + 6 + DOS_SFT_ENTRY_SIZE * reg_bx);
  const PhysAddr entry = PhysMake(RealSeg(table), offset);
  DOS_File* file = reg_bx < DOS_FILES ? Files[reg_bx] : nullptr;
  mem_writeb(entry, file ? uint8_t(file->refCtr) : 0);
  if (!file) {
    CALLBACK_SCF(true);
    return;
  }
  if (DOS_PSP(DOS_GetCurrentPSP()).GetFileHandle(reg_bx) < DOS_FILES) {
    mem_writew(entry + 0x02, uint16_t(file->flags & 3));
    mem_writeb(entry + 0x04, uint8_t(file->attr));
    mem_writew(entry + 0x05, uint16_t(0x40 | file->hdrive));
    mem_writed(entry + 0x07, RealMake(dos.tables.dpb, uint16_t(file->hdrive * 9)));
    mem_writew(entry + 0x0d, file->time);
    mem_writew(entry + 0x0f, file->date);
    uint32_t position = 0;
    file->Seek(&position, DOS_SEEK_CUR);
    uint32_t end = 0;
    file->Seek(&end, DOS_SEEK_END);
    mem_writed(entry + 0x11, end);
    mem_writed(entry + 0x15, position);
    file->Seek(&position, DOS_SEEK_SET);
  } else {
    mem_writew(entry + 0x02, 2);
    mem_writeb(entry + 0x04, 0);
    mem_writew(entry + 0x05, file->GetInformation());
    mem_writed(entry + 0x07, 0);
    mem_writew(entry + 0x0d, 0);
    mem_writew(entry + 0x0f, 0);
    mem_writed(entry + 0x11, 0);
    mem_writed(entry + 0x15, 0);
  }
  if (!write_entry_name(entry, file->GetName())) return;
  SegSet16(es, RealSeg(table));
  reg_di = offset;
  reg_ax = 0xc000;
}

Bitu INT2F_Handler() {
  for (MultiplexHandler handler : multiplex)
    if (handler()) break;
  return 0;
}

Bitu INT2A_Handler() { return 0; }

bool DOS_MultiplexFunctions() {
  switch (reg_ax) {
    case 0x1216: system_file_table_entry(); return true;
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

void DOS_ShutDownMisc() { multiplex.clear(); }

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
