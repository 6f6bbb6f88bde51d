// The XMS driver.
//
// Departures that keep other blocks' memory safe: a 0 KB block owns no
// page (it only remembers the next free page for its lock address), so
// freeing or resizing it never releases pages of another block; AH=89h
// takes all 32 bits of EDX, and AH=8Fh refuses 64 MB or more (A0h) where
// a cut to 16 bits would shrink the block.
#include "bios/xms.h"

#include <memory>
#include <string>

#include "bios/bios.h"
#include "cpu/regs.h"
#include "dos/dos_memory.h"
#include "dos/dos_misc.h"
#include "dos/dos_structures.h"
#include "dos/dos_tables.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/setup.h"
#include "runtime/host.h"
#include "runtime/vorlen.h"

namespace {

// One slot of the handle table. The size, not mem, tells whether the block owns pages: a block in
// use with size 0 still has a page number in mem, but that page belongs to the pool, so code that
// releases pages must test size first.
struct XMS_Block {
  uint32_t size;  // KB
  MemHandle mem;  // first pool page, -1 when free
  // Lock count; resizing is refused while it is above zero.
  uint8_t locked;
  bool free;
};

// Indexed directly by the handle the client holds. Slot 0 is never handed out, because handle 0 in
// a move means a real-mode address.
XMS_Block xms_handles[XMS_HANDLES];
RealSegOff xms_callback = 0;
bool umb_available = false;

// The range test must come before the table lookup, since handles arrive straight from client
// registers or memory.
bool invalid_handle(Bitu handle) { return !handle || handle >= XMS_HANDLES || xms_handles[handle].free; }

// Rounds up to whole 4 KB pages: 1 to 4 KB give 1 page, 5 KB gives 2, 0 KB gives 0.
Bitu pages_for(uint32_t size_kb) { return (Bitu(size_kb) + 3) / 4; }

bool multiplex_xms() {
  switch (reg_ax) {
    case 0x4300:  // installed
      reg_al = 0x80;
      return true;
    case 0x4310:  // entry point
      SegSet16(es, RealSeg(xms_callback));
      reg_bx = RealOff(xms_callback);
      return true;
    default: return false;
  }
}

// Writes BL on success too (as 0), so a function that returns data in BX or BL must store it after
// this call.
void set_result(Bitu code) {
  reg_ax = code ? 0 : 1;
  reg_bl = uint8_t(code);
}

// Serves the request, DX paragraphs, through the DOS allocator: link the upper chain, switch the
// allocation strategy, allocate, then put both back as they were. The early returns come before
// either is changed, so they have nothing to restore.
Bitu umb_request() {
  if (!umb_available) {
    reg_ax = 0;
    reg_bl = XMS_FUNCTION_NOT_IMPLEMENTED;
    return 0;
  }
  if (dos_infoblock.GetStartOfUMBChain() == 0xffff) {
    reg_ax = 0;
    reg_bl = UMB_NO_BLOCKS_AVAILABLE;
    reg_dx = 0;
    return 0;
  }
  const uint8_t umb_flag = dos_infoblock.GetUMBChainState();
  // Bit 0 is the link state. The upper blocks must be linked before the allocation, or the
  // allocator would not reach them.
  if ((umb_flag & 1) == 0) DOS_LinkUMBsToMemChain(1);
  const uint16_t old_memstrat = DOS_GetMemAllocStrategy();
  DOS_SetMemAllocStrategy(0x40);  // upper memory only, first fit
  uint16_t size = reg_dx;
  uint16_t seg = 0;
  if (DOS_AllocateMemory(&seg, &size)) {
    reg_ax = 1;
    reg_bx = seg;
  } else {
    reg_ax = 0;
    // After a failed allocation, size holds the largest block available. Zero means there is none;
    // otherwise DX passes it back so that the client can ask again for less.
    reg_bl = size == 0 ? UMB_NO_BLOCKS_AVAILABLE : UMB_ONLY_SMALLER_BLOCK;
    reg_dx = size;
  }
  const uint8_t current_umb_flag = dos_infoblock.GetUMBChainState();
  // Relinks only if the state now differs from the one found on entry, so a program that had the
  // chain linked keeps it linked.
  if ((current_umb_flag & 1) != (umb_flag & 1)) DOS_LinkUMBsToMemChain(umb_flag);
  DOS_SetMemAllocStrategy(old_memstrat);
  return 0;
}

Bitu umb_release() {
  if (!umb_available) {
    reg_ax = 0;
    reg_bl = XMS_FUNCTION_NOT_IMPLEMENTED;
    return 0;
  }
  // The chain test comes first, so DOS is not asked to free anything when there is no upper memory
  // chain.
  if (dos_infoblock.GetStartOfUMBChain() != 0xffff && DOS_FreeMemory(reg_dx)) {
    reg_ax = 1;
    return 0;
  }
  reg_ax = 0;
  reg_bl = UMB_NO_BLOCKS_AVAILABLE;
  return 0;
}

class XMS final : public Module_base {
public:
  explicit XMS(Section* configuration);
  ~XMS() override;

private:
  CALLBACK_HandlerObject callbackhandler;
  bool installed = false;
};

XMS::XMS(Section* configuration) : Module_base(configuration) {
  auto* section = static_cast<Section_prop*>(configuration);
  umb_available = false;
  // Leaves installed false, so the destructor skips the handler, the BIOS size and the block
  // table.
  if (!section->Get_bool("xms")) return;
  installed = true;
  BIOS_ZeroExtendedSize(true);
  DOS_AddMultiplexHandler(&multiplex_xms);
  const uint16_t paragraph = DOS_GetMemory(1);
  // Names the allocated paragraph by a segment one lower and offset 10h: paragraph 0D00h becomes
  // 0CFFh:0010h, which is still linear D000h.
  const RealSegOff entry = RealMake(uint16_t(paragraph - 1), 0x10);
  callbackhandler.Install(&XMS_Handler, CallbackKind::HookableFarReturn, Real2Phys(entry), "XMS Handler");
  xms_callback = entry;
  for (XMS_Block& block : xms_handles) block = {0, -1, 0, true};
  umb_available = section->Get_bool("umb");
  const std::string ems = section->Get_string("ems");
  const bool ems_available = ems == "true" || ems == "emsboard" || ems == "emm386";
  DOS_BuildUMBChain(umb_available, ems_available);
}

XMS::~XMS() {
  dos_infoblock.SetStartOfUMBChain(0xffff);
  if (umb_available) {
    dos_infoblock.SetUMBChainState(0);
    umb_available = false;
  }
  if (installed) {
    BIOS_ZeroExtendedSize(false);
    DOS_DelMultiplexHandler(&multiplex_xms);
    // Returns the pages of blocks that clients never freed to the pool.
    for (Bitu i = 1; i < XMS_HANDLES; i++)
      if (!xms_handles[i].free) XMS_FreeMemory(i);
  }
}

std::unique_ptr<XMS> xms_module;

}  // namespace

Bitu XMS_QueryFreeMemory(uint32_t& largestFree, uint32_t& totalFree) {
  totalFree = uint32_t(MEM_FreeTotal() * 4);
  largestFree = uint32_t(MEM_FreeLargest() * 4);
  if (!totalFree) return XMS_OUT_OF_SPACE;
  return 0;
}

// Takes the lowest free slot. The slot and the handle are written only once the pages are
// obtained, so a failure changes neither.
Bitu XMS_AllocateMemory(uint32_t size, uint16_t& handle) {
  Bitu index = 1;
  while (!xms_handles[index].free) {
    if (++index >= XMS_HANDLES) return XMS_OUT_OF_HANDLES;
  }
  MemHandle mem;
  if (size != 0) {
    mem = MEM_AllocatePages(pages_for(size), true);
    if (!mem) return XMS_OUT_OF_SPACE;
  } else {
    mem = MEM_GetNextFreePage();  // owns nothing: only its lock address
  }
  xms_handles[index] = {size, mem, 0, false};
  handle = uint16_t(index);
  return 0;
}

Bitu XMS_FreeMemory(Bitu handle) {
  if (invalid_handle(handle)) return XMS_INVALID_HANDLE;
  if (xms_handles[handle].size) MEM_ReleasePages(xms_handles[handle].mem);
  xms_handles[handle] = {0, -1, 0, true};
  return 0;
}

// Reads a 16-byte request: length, then a handle and offset for the source and for the
// destination. Both ends are checked before the copy, so an error moves nothing. With handle 0 the
// offset is a real-mode segment:offset pair.
Bitu XMS_MoveMemory(PhysAddr bpt) {
  const uint32_t length = mem_readd(bpt);
  const Bitu src_handle = mem_readw(bpt + 4);
  const uint32_t src_offset = mem_readd(bpt + 6);
  const Bitu dest_handle = mem_readw(bpt + 10);
  const uint32_t dest_offset = mem_readd(bpt + 12);
  PhysAddr srcpt, destpt;
  if (src_handle) {
    if (invalid_handle(src_handle)) return XMS_INVALID_SOURCE_HANDLE;
    // Held in 64 bits because a size of 400000h KB is already 2^32 bytes.
    const uint64_t size = uint64_t(xms_handles[src_handle].size) * 1024;
    if (src_offset >= size) return XMS_INVALID_SOURCE_OFFSET;
    // Compares with the room left, since offset plus length could wrap in 32 bits. The test above
    // keeps the subtraction from going negative: in a 64 KB block, offset 65000 leaves 536 bytes.
    if (length > size - src_offset) return XMS_INVALID_LENGTH;
    // Plain offset arithmetic, which relies on the pages of a block being consecutive.
    srcpt = PhysAddr(xms_handles[src_handle].mem) * 4096 + src_offset;
  } else {
    srcpt = Real2Phys(src_offset);
  }
  if (dest_handle) {
    if (invalid_handle(dest_handle)) return XMS_INVALID_DEST_HANDLE;
    const uint64_t size = uint64_t(xms_handles[dest_handle].size) * 1024;
    if (dest_offset >= size) return XMS_INVALID_DEST_OFFSET;
    if (length > size - dest_offset) return XMS_INVALID_LENGTH;
    destpt = PhysAddr(xms_handles[dest_handle].mem) * 4096 + dest_offset;
  } else {
    destpt = Real2Phys(dest_offset);
  }
  mem_memcpy(destpt, srcpt, length);
  return 0;
}

Bitu XMS_LockMemory(Bitu handle, uint32_t& address) {
  if (invalid_handle(handle)) return XMS_INVALID_HANDLE;
  // Stops at 255, because wrapping to 0 would make a locked block look unlocked.
  if (xms_handles[handle].locked < 255) xms_handles[handle].locked++;
  address = uint32_t(xms_handles[handle].mem) * 4096;
  return 0;
}

Bitu XMS_UnlockMemory(Bitu handle) {
  if (invalid_handle(handle)) return XMS_INVALID_HANDLE;
  // Keeps the count from wrapping from 0 to 255.
  if (!xms_handles[handle].locked) return XMS_BLOCK_NOT_LOCKED;
  xms_handles[handle].locked--;
  return 0;
}

Bitu XMS_GetHandleInformation(Bitu handle, uint8_t& lockCount, uint8_t& numFree, uint32_t& size) {
  if (invalid_handle(handle)) return XMS_INVALID_HANDLE;
  lockCount = xms_handles[handle].locked;
  numFree = 0;
  // Starts at 1 because slot 0 is marked free too but can't be allocated.
  for (Bitu i = 1; i < XMS_HANDLES; i++)
    if (xms_handles[i].free) numFree++;
  size = xms_handles[handle].size;
  return 0;
}

// The size is stored last and every failure returns before it, so a failed resize leaves the block
// as it was.
Bitu XMS_ResizeMemory(Bitu handle, uint32_t newSize) {
  if (invalid_handle(handle)) return XMS_INVALID_HANDLE;
  XMS_Block& block = xms_handles[handle];
  // The client may be using the address it got from the lock, and a resize could move the block.
  if (block.locked) return XMS_BLOCK_LOCKED;
  if (newSize == 0) {
    if (block.size) MEM_ReleasePages(block.mem);
    block.mem = MEM_GetNextFreePage();
  } else if (block.size == 0) {
    // An empty block owns no pages, so there is nothing to reallocate and it needs a fresh run.
    const MemHandle mem = MEM_AllocatePages(pages_for(newSize), true);
    if (!mem) return XMS_OUT_OF_SPACE;
    block.mem = mem;
  } else {
    // Works on a copy, because the first page may change; it is stored back only on success.
    MemHandle mem = block.mem;
    if (!MEM_ReAllocatePages(mem, pages_for(newSize), true)) return XMS_OUT_OF_SPACE;
    block.mem = mem;
  }
  block.size = newSize;
  return 0;
}

// Changes only bit 1 of port 92h and writes the other bits back as read, since they control other
// hardware functions.
void XMS_EnableA20(bool enable) {
  uint8_t val = IO_ReadB(0x92);
  if (enable) val |= 2;
  else val &= uint8_t(~2);
  IO_WriteB(0x92, val);
}

bool XMS_GetEnabledA20() { return (IO_ReadB(0x92) & 2) != 0; }

RealSegOff XMS_EntryPoint() { return xms_callback; }

Bitu XMS_Handler() {
  switch (reg_ah) {
    case 0x00:  // version
      reg_ax = 0x0300;
      reg_bx = 0x0301;
      reg_dx = 0x0000;  // no HMA
      break;
    case 0x01:
    case 0x02:  // HMA request / release
      reg_ax = 0;
      reg_bl = HIGH_MEMORY_NOT_EXIST;
      break;
    case 0x03:
    // The global and local A20 calls act alike: there is no nesting count, so one disable undoes
    // any number of enables.
    case 0x05:
      XMS_EnableA20(true);
      reg_ax = 1;
      reg_bl = 0;
      break;
    case 0x04:
    case 0x06:
      XMS_EnableA20(false);
      reg_ax = 1;
      reg_bl = 0;
      break;
    case 0x07:
      reg_ax = XMS_GetEnabledA20() ? 1 : 0;
      reg_bl = 0;
      break;
    case 0x08: {
      uint32_t largest, total;
      reg_bl = uint8_t(XMS_QueryFreeMemory(largest, total));
      reg_ax = uint16_t(largest);
      reg_dx = uint16_t(total);
      break;
    }
    case 0x09:
    case 0x89: {  // allocate DX (EDX) KB
      uint16_t handle = 0;
      const uint32_t size = reg_ah == 0x89 ? reg_edx : reg_dx;
      set_result(XMS_AllocateMemory(size, handle));
      // The handle is still 0 if the allocation failed.
      reg_dx = handle;
      break;
    }
    case 0x0a: set_result(XMS_FreeMemory(reg_dx)); break;
    case 0x0b: set_result(XMS_MoveMemory(SegBase(ds) + reg_si)); break;
    case 0x0c: {
      uint32_t address = 0;
      const Bitu result = XMS_LockMemory(reg_dx, address);
      set_result(result);
      // Filled after set_result, which writes BL; on failure BX must keep the error code. Address
      // 110000h returns as DX=0011h, BX=0000h.
      if (!result) {
        reg_bx = uint16_t(address & 0xffff);
        reg_dx = uint16_t(address >> 16);
      }
      break;
    }
    case 0x0d: set_result(XMS_UnlockMemory(reg_dx)); break;
    case 0x0e: {
      uint8_t locks = 0, free_handles = 0;
      uint32_t size = 0;
      const Bitu result = XMS_GetHandleInformation(reg_dx, locks, free_handles, size);
      set_result(result);
      if (!result) {
        reg_bh = locks;
        // Replaces the 0 that set_result left in BL, so here AX alone signals success.
        reg_bl = free_handles;
        reg_dx = uint16_t(size);
      }
      break;
    }
    case 0x0f: set_result(XMS_ResizeMemory(reg_dx, reg_bx)); break;
    case 0x10: umb_request(); break;
    case 0x11: umb_release(); break;
    case 0x88: {
      uint32_t largest, total;
      reg_bl = uint8_t(XMS_QueryFreeMemory(largest, total));
      reg_eax = uint32_t((MEM_FreeLargest() % 0x4000) * 4);
      reg_edx = uint32_t(total & 0xffff);
      reg_ecx = uint32_t(MEM_TotalPages() * 4096 - 1);
      if (!reg_edx) reg_bl = XMS_OUT_OF_SPACE;
      break;
    }
    case 0x8e: {
      uint8_t locks = 0, free_handles = 0;
      uint32_t size = 0;
      const Bitu result = XMS_GetHandleInformation(reg_dx, locks, free_handles, size);
      set_result(result);
      if (!result) {
        reg_bh = locks;
        // The free count goes to CX here, so BL keeps its 0, and EDX carries the full 32-bit size.
        reg_cx = free_handles;
        reg_edx = size;
      }
      break;
    }
    case 0x8f:
      if (reg_ebx > 0xffff) {
        GFX_ShowMsg("64MB memory limit!");
        set_result(XMS_OUT_OF_SPACE);
        break;
      }
      set_result(XMS_ResizeMemory(reg_dx, reg_ebx));
      break;
    default:
      reg_ax = 0;
      reg_bl = XMS_FUNCTION_NOT_IMPLEMENTED;
      break;
  }
  return 0;
}

void XMS_ShutDown(Section*) { xms_module.reset(); }

void XMS_Init(Section* section) {
  // The old driver must be gone before the new one is built. Assignment alone would run the new
  // constructor first, and the old destructor would then tear down the shared handler, chain and
  // handle table that the new driver had just set up.
  xms_module.reset();
  xms_module = std::make_unique<XMS>(section);
  section->AddDestroyFunction(&XMS_ShutDown, true);
}
