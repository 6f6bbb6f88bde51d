// MEM.COM (see program_mem.h).
#include "shell/program_mem.h"

#include <algorithm>

#include "cpu/regs.h"
#include "dos/dos_files.h"
#include "dos/dos_memory.h"
#include "dos/dos_structures.h"
#include "runtime/callback.h"
#include "runtime/messages.h"

namespace {

// Prints up to four lines of free memory, asking DOS for the conventional and upper figures and
// the XMS and EMS managers for the others. When an upper memory chain exists, the allocation
// strategy and the chain's link are changed to measure each area on its own and then put back,
// since both are system-wide settings that would outlive MEM. Each manager is tested for before it
// is asked.
constexpr uint16_t NO_UMB_CHAIN = 0xffff;
constexpr uint16_t STRATEGY_LOW_FIRST_FIT = 0x00;
constexpr uint16_t STRATEGY_UPPER_ONLY = 0x40;

// The largest free block in paragraphs: an allocation that must fail.
uint16_t largest_free() {
  uint16_t segment = 0;
  uint16_t blocks = 0xffff;
  // The failing call writes the size of the largest free block into blocks; 0 ends the loop in
  // Run.
  DOS_AllocateMemory(&segment, &blocks);
  return blocks;
}

}  // namespace

void MEM::Run() {
  WriteOut("\n");
  const uint16_t umb_start = dos_infoblock.GetStartOfUMBChain();
  const uint8_t umb_flag = dos_infoblock.GetUMBChainState();
  const uint8_t old_strategy = uint8_t(DOS_GetMemAllocStrategy() & 0xff);

  if (umb_start == NO_UMB_CHAIN) {
    WriteOut(MSG_Get("PROGRAM_MEM_CONVEN"), largest_free() / 64);
  } else {
    // Linked upper blocks could be counted as conventional memory, so they are taken out of the
    // chain first. 64 paragraphs make 1 KB: 38400 of them print as 600.
    if (umb_flag & 1) DOS_LinkUMBsToMemChain(0);
    DOS_SetMemAllocStrategy(STRATEGY_LOW_FIRST_FIT);
    WriteOut(MSG_Get("PROGRAM_MEM_CONVEN"), largest_free() / 64);

    DOS_LinkUMBsToMemChain(1);
    DOS_SetMemAllocStrategy(STRATEGY_UPPER_ONLY);
    uint32_t total = 0;
    uint16_t largest = 0, count = 0;
    // Each block found is taken, so the next question finds the next one;
    // DOS frees them when MEM ends.
    for (uint16_t blocks = largest_free(); blocks; blocks = largest_free()) {
      uint16_t segment = 0;
      if (!DOS_AllocateMemory(&segment, &blocks)) break;
      total += blocks;
      count++;
      largest = std::max(largest, blocks);
    }
    if ((dos_infoblock.GetUMBChainState() & 1) != (umb_flag & 1)) DOS_LinkUMBsToMemChain(umb_flag);
    DOS_SetMemAllocStrategy(old_strategy);
    if (count) WriteOut(MSG_Get("PROGRAM_MEM_UPPER"), int(total / 64), int(count), int(largest / 64));
  }

  reg_ax = 0x4300;
  CALLBACK_RunRealInt(0x2f);
  if (reg_al == 0x80) {
    reg_ax = 0x4310;
    CALLBACK_RunRealInt(0x2f);
    const uint16_t entry_segment = SegValue(es);
    const uint16_t entry_offset = reg_bx;
    reg_ah = 0x08;
    CALLBACK_RunRealFar(entry_segment, entry_offset);
    // XMS function 08h returns the total free KB in DX, and 0 in BL when there was no error.
    if (!reg_bl) WriteOut(MSG_Get("PROGRAM_MEM_EXTEND"), int(reg_dx));
  }

  uint16_t handle = 0;
  // This device name opens when an EMS manager is present; without one, interrupt 67h must not be
  // called.
  if (!DOS_OpenFile("EMMXXXX0", OPEN_READ, &handle)) return;
  DOS_CloseFile(handle);
  reg_ah = 0x42;
  CALLBACK_RunRealInt(0x67);
  // EMS counts in pages of 16 KB, so 256 free pages print as 4096.
  WriteOut(MSG_Get("PROGRAM_MEM_EXPAND"), int(reg_bx) * 16);
}

void MEM_ProgramStart(Program** make) { *make = new MEM; }

void MEM_AddMessages() {
  MSG_Add("PROGRAM_MEM_CONVEN", "%10d Kb free conventional memory\n");
  MSG_Add("PROGRAM_MEM_EXTEND", "%10d Kb free extended memory\n");
  MSG_Add("PROGRAM_MEM_EXPAND", "%10d Kb free expanded memory\n");
  MSG_Add("PROGRAM_MEM_UPPER", "%10d Kb free upper memory in %d blocks (largest UMB %d Kb)\n");
}
