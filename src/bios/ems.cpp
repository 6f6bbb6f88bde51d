// The EMS driver.
//
// Departures that keep the host and other modules safe:
// - AH=57h checks length + offset in 64 bits against the handle, moves at
//   most 1 MB (96h beyond, as EMS 4.0 specifies), and stops at the end of
//   a backing chain;
// - AH=51h on a handle with no pages, for 0 pages or more than are free,
//   answers 88h or keeps the handle empty instead of ending the emulation;
// - removing the module frees every handle, unmaps the frame and the
//   mapped windows, and gives the INT 67h callback back.
#include "bios/ems.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "bios/bios.h"
#include "bios/vcpi.h"
#include "cpu/cpu.h"
#include "dos/dos_devices.h"
#include "dos/dos_tables.h"
#include "machine/dma.h"
#include "machine/paging.h"
#include "runtime/callback.h"
#include "runtime/setup.h"
#include "runtime/host.h"
#include "runtime/vorlen.h"

// The pages field doubles as the slot state: NULL_HANDLE marks a free slot, while 0 is an open
// handle that owns no memory. Slot 0 is kept for the system handle.
EMM_Handle emm_handles[EMM_MAX_HANDLES];
// Records what each 16 KB frame page shows. The paging layer holds the effective mapping, so a
// change here takes effect only once EMM_MapPage or EMM_RestoreMappingTable applies it.
EMM_Mapping emm_mappings[EMM_MAX_PHYS];
EMSFlavour ems_type = EMSFlavour::Off;

namespace {

// One entry per 16 KB window of the first megabyte, indexed by segment >> 10, so segment 0xd000
// uses entry 0x34. Windows inside the page frame are tracked in emm_mappings instead.
EMM_Mapping emm_segmentmappings[0x40];
// Segment of the block that holds the INT 67h entry at offset 4 and the device name at 0x0a. It is
// allocated once and reused when the module is rebuilt.
uint16_t ems_baseseg = 0;
uint16_t GEMMIS_seg = 0;
constexpr uint32_t MAX_REGION = 0x100000;

// The range test comes first because it guards the array access. A handle with 0 pages counts as
// valid; callers that need memory must compare against its page count.
bool valid_handle(uint16_t handle) { return handle < EMM_MAX_HANDLES && emm_handles[handle].pages != NULL_HANDLE; }

// The pool counts 4 KB pages and EMS counts 16 KB pages, so 1023 free pool pages give 255. The cap
// keeps the result within a 16-bit register.
Bitu free_pages() { return std::min<Bitu>(MEM_FreeTotal() / 4, 0x7fff); }

// Undoes a mapping by letting four 4 KB pages show their own addresses again. The caller must
// clear the TLB afterwards, or stale translations stay in use.
void map_to_self(Bitu first_page) {
  for (Bitu i = 0; i < 4; i++) PAGING_MapPage(first_page + i, first_page + i);
}

// Logical page n begins 4 * n pool pages into the handle's chain. The four pages are found by
// following the chain, since they need not be adjacent. The caller has to check log_page
// beforehand and clear the TLB afterwards.
void map_backing(Bitu first_page, uint16_t handle, uint16_t log_page) {
  MemHandle memh = MEM_NextHandleAt(emm_handles[handle].mem, Bitu(log_page) * 4);
  for (Bitu i = 0; i < 4; i++) {
    PAGING_MapPage(first_page + i, Bitu(memh));
    memh = MEM_NextHandle(memh);
  }
}

// The search starts at 1 because slot 0 belongs to the system handle. NULL_HANDLE as the result
// means that the table is full.
uint16_t first_free_handle() {
  for (uint16_t handle = 1; handle < EMM_MAX_HANDLES; handle++)
    if (emm_handles[handle].pages == NULL_HANDLE) return handle;
  return NULL_HANDLE;
}

// The checks run before anything is allocated, so a refused request leaves both the handle table
// and dhandle as they were.
uint8_t EMM_AllocateMemory(uint16_t pages, uint16_t& dhandle, bool can_allocate_zpages) {
  if (pages == 0 && !can_allocate_zpages) return EMM_ZERO_PAGES;
  if (pages > free_pages()) return EMM_OUT_OF_LOG;
  const uint16_t handle = first_free_handle();
  if (handle == NULL_HANDLE) return EMM_OUT_OF_HANDLES;
  MemHandle mem = 0;
  if (pages) {
    mem = MEM_AllocatePages(Bitu(pages) * 4, false);
    // The request was already checked against the free count, so a failure here means that the
    // pool disagrees with itself, and the emulation ends.
    if (!mem) E_Exit("EMS:Memory allocation failure");
  }
  emm_handles[handle].pages = pages;
  emm_handles[handle].mem = mem;
  std::memset(emm_handles[handle].name, 0, 8);
  dhandle = handle;
  return EMM_NO_ERROR;
}

// Splits into three cases: a handle without memory gets a fresh chain, a request for 0 drops the
// chain but keeps the handle open, and anything else resizes the existing chain.
uint8_t EMM_ReallocatePages(uint16_t handle, uint16_t& pages) {
  if (handle >= EMM_MAX_HANDLES) return EMM_INVALID_HANDLE;
  if (emm_handles[handle].pages == NULL_HANDLE) return EMM_INVALID_HANDLE;
  if (emm_handles[handle].pages == 0) {
    // A handle without pages gets new ones (none for a request of 0).
    if (pages == 0) return EMM_NO_ERROR;
    if (pages > free_pages()) return EMM_OUT_OF_LOG;
    const MemHandle mem = MEM_AllocatePages(Bitu(pages) * 4, false);
    if (!mem) return EMM_OUT_OF_LOG;
    emm_handles[handle].mem = mem;
    emm_handles[handle].pages = pages;
    return EMM_NO_ERROR;
  }
  // The handle stays valid with 0 pages. Clearing mem together with pages keeps the released chain
  // from being used or released again.
  if (pages == 0) {
    MEM_ReleasePages(emm_handles[handle].mem);
    emm_handles[handle].mem = 0;
    emm_handles[handle].pages = 0;
    return EMM_NO_ERROR;
  }
  // The resize may hand back a different first page, so it works on a local copy and the handle is
  // updated only on success.
  MemHandle mem = emm_handles[handle].mem;
  if (!MEM_ReAllocatePages(mem, Bitu(pages) * 4, false)) return EMM_OUT_OF_LOG;
  emm_handles[handle].mem = mem;
  emm_handles[handle].pages = pages;
  return EMM_NO_ERROR;
}

uint8_t EMM_ReleaseMemory(uint16_t handle) {
  if (!valid_handle(handle)) return EMM_INVALID_HANDLE;
  // A handle with 0 pages owns no chain, so there is nothing to give back.
  if (emm_handles[handle].pages != 0) {
    MEM_ReleasePages(emm_handles[handle].mem);
    emm_handles[handle].mem = 0;
  }
  // With 0 pages slot 0 still counts as open, while any other slot becomes available to
  // first_free_handle.
  emm_handles[handle].pages = handle == 0 ? 0 : NULL_HANDLE;  // the system handle stays
  emm_handles[handle].saved_page_map = false;
  std::memset(emm_handles[handle].name, 0, 8);
  return EMM_NO_ERROR;
}

// Each handle has room for one saved map, so a second save is refused until EMM_RestorePageMap has
// consumed the first. Only the page frame is saved, not the windows in emm_segmentmappings.
uint8_t EMM_SavePageMap(uint16_t handle) {
  // Handle 0 is accepted even when no system memory could be allocated for it and its slot is
  // still marked NULL_HANDLE.
  if (handle != 0 && !valid_handle(handle)) return EMM_INVALID_HANDLE;
  if (emm_handles[handle].saved_page_map) return EMM_PAGE_MAP_SAVED;
  std::copy(emm_mappings, emm_mappings + EMM_MAX_PHYS, emm_handles[handle].page_map);
  emm_handles[handle].saved_page_map = true;
  return EMM_NO_ERROR;
}

// A saved map can be restored once, because the flag is cleared here. Copying the table changes
// nothing visible by itself; EMM_RestoreMappingTable then redoes the paging.
uint8_t EMM_RestorePageMap(uint16_t handle) {
  if (handle != 0 && !valid_handle(handle)) return EMM_INVALID_HANDLE;
  if (!emm_handles[handle].saved_page_map) return EMM_NO_SAVED_PAGE_MAP;
  emm_handles[handle].saved_page_map = false;
  std::copy(emm_handles[handle].page_map, emm_handles[handle].page_map + EMM_MAX_PHYS, emm_mappings);
  EMM_RestoreMappingTable();
  return EMM_NO_ERROR;
}

// Includes the system handle and handles with 0 pages, matching the entries that AH=4Dh lists.
uint16_t used_handles() {
  uint16_t count = 0;
  for (const EMM_Handle& h : emm_handles)
    if (h.pages != NULL_HANDLE) count++;
  return count;
}

// Stores a handle word and a logical page word for each frame page. Four such entries make up the
// 0x10 bytes that AX=4E03h reports as the buffer size.
void write_map(LinearAddr to) {
  for (Bitu i = 0; i < EMM_MAX_PHYS; i++) {
    mem_writew(LinearAddr(to + i * 4), emm_mappings[i].handle);
    mem_writew(LinearAddr(to + i * 4 + 2), emm_mappings[i].page);
  }
}

// Expects the layout of write_map and applies the new table at once through
// EMM_RestoreMappingTable.
void read_map(LinearAddr from) {
  for (Bitu i = 0; i < EMM_MAX_PHYS; i++) {
    emm_mappings[i].handle = mem_readw(LinearAddr(from + i * 4));
    emm_mappings[i].page = mem_readw(LinearAddr(from + i * 4 + 2));
  }
  EMM_RestoreMappingTable();
}

// Getting reads a count and a list of segments at DS:SI and writes the count plus four bytes per
// entry to ES:DI: window, handle, logical page. Setting reads that same output format from DS:SI.
uint8_t partial_map(bool set) {
  LinearAddr list = SegBase(ds) + reg_si;
  if (!set) {
    LinearAddr data = SegBase(es) + reg_di;
    const uint16_t count = mem_readw(list);
    list += 2;
    mem_writew(data, count);
    data += 2;
    for (uint16_t i = 0; i < count; i++, list += 2, data += 4) {
      const uint16_t segment = mem_readw(list);
      if (segment >= EMM_PAGEFRAME && segment < EMM_PAGEFRAME + 0x1000) {
        // Frame segments become page numbers by dropping the low 10 bits: 0x400 paragraphs are 16
        // KB, so EMM_PAGEFRAME + 0x800 is page 2.
        const uint16_t page = uint16_t((segment - EMM_PAGEFRAME) >> 10);
        mem_writeb(data, uint8_t(page));
        // The handle is cut to one byte here. An unmapped entry still restores properly, because
        // the mapping functions test the page word for NULL_PAGE before they look at the handle.
        mem_writeb(data + 1, uint8_t(emm_mappings[page].handle));
        mem_writew(data + 2, emm_mappings[page].page);
        continue;
      }
      const bool anywhere = ems_type == EMSFlavour::True || ems_type == EMSFlavour::Emm386;
      if (!anywhere && !((segment >= 0xa000 && segment < 0xb000) || (segment >= 0xd000 && segment < 0xe000)))
        return EMM_ILL_PHYS;
      // Outside the frame the window number is the segment in 16 KB units, for example 0xd000 >>
      // 10 = 0x34, which is also the index into emm_segmentmappings.
      const uint16_t window = uint16_t(segment >> 10);
      mem_writeb(data, uint8_t(window));
      mem_writeb(data + 1, uint8_t(emm_segmentmappings[window].handle));
      mem_writew(data + 2, emm_segmentmappings[window].page);
    }
    return EMM_NO_ERROR;
  }
  const uint16_t count = mem_readw(list);
  list += 2;
  for (uint16_t i = 0; i < count; i++, list += 4) {
    const uint8_t window = mem_readb(list);
    const EMM_Mapping entry{mem_readb(list + 1), mem_readw(list + 2)};
    // Numbers below 4 select a frame page, the others a 16 KB window of the first megabyte. The
    // entries only fill the tables; the mapping itself follows after the loop.
    if (window < 4) emm_mappings[window] = entry;
    else if (window < 0x40) emm_segmentmappings[window] = entry;
    else return EMM_ILL_PHYS;
  }
  EMM_RestoreMappingTable();
  return EMM_NO_ERROR;
}

// One side of an AH=57h region: a conventional address, or a position in
// a handle's backing chain (pool page and offset inside it).
struct RegionSide {
  bool expanded = false;
  LinearAddr conventional = 0;
  // Negative once the chain has ended, which is also how MEM_NextHandle reports that there is no
  // further page.
  MemHandle page = -1;
  // Stays the same for the whole transfer, because full chunks are exactly one pool page long.
  uint32_t offset = 0;

  // The bytes of a chunk of up to 4 KB; false at the end of the chain.
  bool transfer(uint8_t* buffer, uint32_t length, bool write) const {
    if (!expanded) {
      if (write) MEM_BlockWrite(conventional, buffer, length);
      else MEM_BlockRead(conventional, buffer, length);
      return true;
    }
    if (page < 0) return false;
    // A chunk that starts inside a pool page spills into the next one. With offset 768 and length
    // 4096, the first piece is 3328 bytes and the remaining 768 come from the start of the
    // following page.
    const uint32_t first = std::min(length, 4096 - offset);
    // A pool page number is also the 4 KB page number in memory, so multiplying by 4096 gives its
    // address.
    const LinearAddr at = LinearAddr(page) * 4096 + offset;
    if (write) MEM_BlockWrite(at, buffer, first);
    else MEM_BlockRead(at, buffer, first);
    if (length == first) return true;
    const MemHandle next = MEM_NextHandle(page);
    if (next < 0) return false;
    if (write) MEM_BlockWrite(LinearAddr(next) * 4096, buffer + first, length - first);
    else MEM_BlockRead(LinearAddr(next) * 4096, buffer + first, length - first);
    return true;
  }
  // Moves an expanded side by exactly one pool page whatever the length. This holds because only
  // the last chunk can be shorter than 4096 bytes, and nothing is read after it.
  void advance(uint32_t length) {
    if (!expanded) conventional += length;
    else if (page >= 0) page = MEM_NextHandle(page);
  }
};

// Decodes a 7-byte description: type byte, handle word, offset word, then a logical page or
// segment word. Type 0 is conventional memory, and any other value is treated as expanded.
uint8_t region_side(LinearAddr record, uint32_t length, RegionSide& side) {
  const uint8_t type = mem_readb(record);
  const uint16_t handle = mem_readw(record + 1);
  const uint16_t offset = mem_readw(record + 3);
  const uint16_t page_or_segment = mem_readw(record + 5);
  if (type == 0) {
    side.conventional = PhysMake(page_or_segment, 0) + offset;
    return EMM_NO_ERROR;
  }
  if (!valid_handle(handle)) return EMM_INVALID_HANDLE;
  // The region may end exactly at the end of the handle. With 4 pages (65536 bytes), page 3,
  // offset 0 and length 16384 pass, while one byte more is refused.
  if (uint64_t(length) + offset + uint64_t(page_or_segment) * 16384 > uint64_t(emm_handles[handle].pages) * 16384)
    return EMM_LOG_OUT_RANGE;
  side.expanded = true;
  // The offset can span several pool pages. Logical page 1 with offset 0x2345 gives chain index 1
  // * 4 + 2 = 6 and a remainder of 0x345 inside that page.
  side.page = MEM_NextHandleAt(emm_handles[handle].mem, Bitu(page_or_segment) * 4 + offset / 4096);
  side.offset = offset % 4096;
  return EMM_NO_ERROR;
}

// The record at DS:SI holds a 32-bit length, the source at +4 and the destination at +11. Both
// sides are checked before the first byte moves.
uint8_t memory_region() {
  const LinearAddr record = SegBase(ds) + reg_si;
  const uint32_t length = mem_readd(record);
  // The limit is inclusive: a length of exactly 0x100000 is accepted.
  if (length > MAX_REGION) return EMM_MOVE_TOO_LONG;
  RegionSide src, dest;
  uint8_t status = region_side(record + 4, length, src);
  if (status == EMM_NO_ERROR) status = region_side(record + 11, length, dest);
  if (status != EMM_NO_ERROR) return status;
  static uint8_t buf_src[4096], buf_dest[4096];
  for (uint32_t done = 0; done < length;) {
    const uint32_t chunk = std::min<uint32_t>(length - done, 4096);
    if (reg_al == 0) {
      if (!src.transfer(buf_src, chunk, false) || !dest.transfer(buf_src, chunk, true)) return EMM_LOG_OUT_RANGE;
    } else {
      // An exchange reads both chunks before writing either, since writing first would destroy the
      // data the other side still needs.
      if (!src.transfer(buf_src, chunk, false) || !dest.transfer(buf_dest, chunk, false)) return EMM_LOG_OUT_RANGE;
      // The results can be ignored here, because the same chunk was just read through the same
      // pages.
      src.transfer(buf_dest, chunk, true);
      dest.transfer(buf_src, chunk, true);
    }
    src.advance(chunk);
    dest.advance(chunk);
    done += chunk;
  }
  return EMM_NO_ERROR;
}

uint16_t GetEMSImportSegment();

// The character device "EMMXXXX0".
class device_EMM final : public DOS_Device {
public:
  explicit device_EMM(bool is_emm386) : is_emm386(is_emm386) { SetName("EMMXXXX0"); }
  bool Read(uint8_t*, uint16_t*) override { return false; }
  bool Write(uint8_t*, uint16_t*) override { return false; }
  bool Seek(uint32_t*, uint32_t) override { return false; }
  bool Close() override { return false; }
  uint16_t GetInformation() override { return 0xc0c0; }
  // The first byte of the caller's buffer selects the request, and the reply overwrites that
  // buffer. Each request demands its exact reply size and otherwise fails without writing
  // anything.
  bool ReadFromControlChannel(PhysAddr bufptr, uint16_t size, uint16_t* retcode) override {
    switch (mem_readb(bufptr)) {
      case 0x00:
        if (size != 6) return false;
        mem_writew(bufptr, 0x0023);
        mem_writed(bufptr + 2, 0);
        *retcode = 6;
        return true;
      case 0x01: {
        if (!is_emm386 || size != 6) return false;
        const uint16_t seg = GetEMSImportSegment();
        mem_writed(bufptr, PhysMake(seg, 0));
        mem_writew(bufptr + 4, 0x0001);
        *retcode = 6;
        return true;
      }
      case 0x02:
        if (!is_emm386 || size != 2) return false;
        mem_writeb(bufptr, 0x04);
        mem_writeb(bufptr + 1, 0x00);
        *retcode = 2;
        return true;
      default: return false;
    }
  }
  bool WriteToControlChannel(PhysAddr, uint16_t, uint16_t*) override { return true; }

private:
  bool is_emm386;  // import information available
};

// Allocates the block once and refills it on every call, so the system handle fields reflect the
// current state. The last field ends at 0x199 + 4 = 0x19d, the value stored at +2, which fits in
// the 0x200 bytes reserved.
uint16_t GetEMSImportSegment() {
  if (!GEMMIS_seg) GEMMIS_seg = DOS_GetMemory(0x20);
  const PhysAddr imp = PhysMake(GEMMIS_seg, 0);
  mem_writew(imp + 0x00, 0x0004);
  mem_writew(imp + 0x02, 0x019d);
  mem_writew(imp + 0x04, 0x0001);
  mem_writed(imp + 0x06, 0);
  for (PhysAddr i = 0; i < 60; i++) {
    const PhysAddr entry = imp + 0x0a + i * 6;
    // Entries 0x38 to 0x3b are the same windows that EMM_RestoreMappingTable leaves to the page
    // frame, and they carry the frame page numbers 0 to 3.
    if (i < 0x38) {
      mem_writeb(entry, 0x00);
      mem_writeb(entry + 1, 0xff);
      mem_writew(entry + 2, 0xffff);
      mem_writeb(entry + 4, 0xff);
      mem_writeb(entry + 5, 0xaa);
    } else {
      mem_writeb(entry, 0x03);
      mem_writeb(entry + 1, 0xff);
      mem_writew(entry + 2, 0x7fff);
      mem_writeb(entry + 4, uint8_t(i - 0x38));
      mem_writeb(entry + 5, 0x00);
    }
  }
  mem_writeb(imp + 0x18a, 0x74);
  mem_writeb(imp + 0x18b, 0x00);
  mem_writeb(imp + 0x18c, 0x01);
  mem_writew(imp + 0x18d, 0);
  mem_writed(imp + 0x18f, 0);
  mem_writed(imp + 0x193, 0);
  const EMM_Handle& system = emm_handles[0];
  if (system.pages != NULL_HANDLE) {
    // Converts 16 KB pages to 64 KB units, rounding up: 24 pages give 6 and 25 pages give 7.
    mem_writew(imp + 0x197, uint16_t((system.pages + 3) / 4));
    // The shift turns a 4 KB page number into a byte address.
    mem_writed(imp + 0x199, uint32_t(system.mem) << 12);
  } else {
    mem_writew(imp + 0x197, 1);
    mem_writed(imp + 0x199, 0x110000);
  }
  return GEMMIS_seg;
}

class EMS final : public Module_base {
public:
  explicit EMS(Section* configuration);
  ~EMS() override;

private:
  CALLBACK_HandlerObject call_int4b;
  CALLBACK_HandlerObject call_int67;
  // The vector that was in place before installation, needed to hand INT 67h back in the
  // destructor.
  RealSegOff old67_pointer = 0;
  device_EMM* emm_device = nullptr;
  // Set once VCPI_Setup has run, so that the destructor calls VCPI_Shutdown only to match it.
  bool vcpi_on = false;
};

EMS::EMS(Section* configuration) : Module_base(configuration) {
  // Installed before the EMS setting is read, so INT 4Bh is served even with EMS off. The
  // destructor therefore removes it unconditionally.
  call_int4b.Install(&INT4B_Handler, CallbackKind::InterruptReturn, "Int 4b vdma");
  call_int4b.Set_RealVec(0x4b);

  auto* section = static_cast<Section_prop*>(configuration);
  const std::string value = section->Get_string("ems");
  ems_type = value == "true" ? EMSFlavour::True : value == "emsboard" ? EMSFlavour::Board
           : value == "emm386" ? EMSFlavour::Emm386 : EMSFlavour::Off;
  if (machine == MCH_PCJR) {
    ems_type = EMSFlavour::Off;
    GFX_ShowMsg("EMS disabled for PCJr machine");
  }
  if (ems_type == EMSFlavour::Off) return;

  BIOS_ZeroExtendedSize(true);
  // Two paragraphs hold both the INT 67h entry and the name. The block survives a rebuild, so it
  // is requested only when no segment is known yet.
  if (!ems_baseseg) ems_baseseg = DOS_GetMemory(2);
  // Programs look for this name at offset 0x0a of the segment in the INT 67h vector, so the vector
  // has to point into this same block. The nine bytes include the terminator.
  MEM_BlockWrite(PhysMake(ems_baseseg, 0x0a), "EMMXXXX0", 9);
  call_int67.Install(&INT67_Handler, CallbackKind::InterruptReturn, PhysMake(ems_baseseg, 4), "Int 67 ems");
  // Must be read before the vector is replaced, or the destructor would restore this module's own
  // entry.
  old67_pointer = RealGetVec(0x67);
  RealSetVec(0x67, RealMake(ems_baseseg, 4));

  // EMS is known to be on at this point, so the argument is true for the True and Emm386 flavours.
  emm_device = new device_EMM(ems_type != EMSFlavour::Board);
  DOS_AddDevice(emm_device);

  // The tables are globals that outlive the module, so each new instance starts by marking every
  // handle free and every window unmapped.
  for (EMM_Handle& handle : emm_handles) handle = EMM_Handle{NULL_HANDLE, 0, {}, false, {}};
  for (EMM_Mapping& map : emm_mappings) map = {NULL_HANDLE, NULL_PAGE};
  for (EMM_Mapping& map : emm_segmentmappings) map = {NULL_HANDLE, NULL_PAGE};

  // When the pool is too small, slot 0 stays marked NULL_HANDLE and VCPI_Setup is told that no
  // system memory exists.
  bool system_memory = false;
  if (MEM_FreeTotal() >= EMM_SYSTEM_HANDLE_PAGES * 4) {
    const MemHandle mem = MEM_AllocatePages(EMM_SYSTEM_HANDLE_PAGES * 4, false);
    if (!mem) E_Exit("EMS:System handle memory allocation failure");
    emm_handles[0].pages = EMM_SYSTEM_HANDLE_PAGES;
    emm_handles[0].mem = mem;
    system_memory = true;
  }
  if (ems_type == EMSFlavour::Emm386) DMA_SetWrapping(0xffffffff);
  if (ems_type != EMSFlavour::Board) {
    VCPI_Setup(emm_handles[0].mem, system_memory);
    vcpi_on = true;
  }
}

// The order matters: VCPI is shut down first, then the windows are unmapped, and only then are the
// handles' pages released. Otherwise guest addresses would still show pages already returned to
// the pool.
EMS::~EMS() {
  call_int4b.Uninstall();
  if (vcpi_on) VCPI_Shutdown();
  if (ems_type != EMSFlavour::Off) {
    BIOS_ZeroExtendedSize(false);
    if (emm_device) DOS_DelDevice(emm_device);
    GEMMIS_seg = 0;
    // Clears both paragraphs, so a search for the device name no longer finds it.
    for (PhysAddr i = 0; i < 32; i++) mem_writeb(PhysMake(ems_baseseg, 0) + i, 0);
    // The vector is put back only if it still points here. A program that hooked INT 67h later
    // keeps its own entry.
    if (RealGetVec(0x67) == RealMake(ems_baseseg, 4)) RealSetVec(0x67, old67_pointer);
    call_int67.Uninstall();
    // The frame and every mapped window show their own memory again.
    for (Bitu page = 0; page < EMM_MAX_PHYS; page++) EMM_MapPage(page, NULL_HANDLE, NULL_PAGE);
    for (Bitu window = 0; window < 0x40; window++) {
      if (emm_segmentmappings[window].handle == NULL_HANDLE) continue;
      map_to_self(window * 4);
      emm_segmentmappings[window] = {NULL_HANDLE, NULL_PAGE};
    }
    // map_to_self does not clear the TLB, so one call here covers all the windows just restored.
    PAGING_ClearTLB();
    for (uint16_t handle = 0; handle < EMM_MAX_HANDLES; handle++) {
      if (emm_handles[handle].pages != NULL_HANDLE && emm_handles[handle].pages != 0)
        MEM_ReleasePages(emm_handles[handle].mem);
      emm_handles[handle] = EMM_Handle{NULL_HANDLE, 0, {}, false, {}};
    }
  }
  if (vcpi.enabled && cpu.protected_mode && (reg_flags & FLAG_VM)) VCPI_LeaveV86();
  vcpi.enabled = false;
  ems_type = EMSFlavour::Off;
}

std::unique_ptr<EMS> ems_module;

}  // namespace

// Table and paging change only after all checks have passed, so a refused call leaves the earlier
// mapping in place.
uint8_t EMM_MapPage(Bitu phys_page, uint16_t handle, uint16_t log_page) {
  if (phys_page >= EMM_MAX_PHYS) return EMM_ILL_PHYS;
  // Segments count 16 bytes and pages 4096, hence the shift by 8. Each physical page then covers
  // four 4 KB pages.
  const Bitu first = (EMM_PAGEFRAME >> 8) + phys_page * 4;
  // Tested before the handle, so unmapping works with any handle value, including NULL_HANDLE.
  if (log_page == NULL_PAGE) {
    emm_mappings[phys_page] = {NULL_HANDLE, NULL_PAGE};
    map_to_self(first);
    PAGING_ClearTLB();
    return EMM_NO_ERROR;
  }
  if (!valid_handle(handle)) return EMM_INVALID_HANDLE;
  if (log_page >= emm_handles[handle].pages) return EMM_LOG_OUT_RANGE;
  emm_mappings[phys_page] = {handle, log_page};
  map_backing(first, handle, log_page);
  PAGING_ClearTLB();
  return EMM_NO_ERROR;
}

// Does the work of EMM_MapPage for a segment address. Segments in the page frame are recorded in
// emm_mappings, so both ways of mapping the frame share one record.
uint8_t EMM_MapSegment(Bitu segment, uint16_t handle, uint16_t log_page) {
  if (ems_type == EMSFlavour::Board && !((segment >= 0xa000 && segment < 0xb000) ||
                                         (segment >= EMM_PAGEFRAME && segment < EMM_PAGEFRAME + 0x1000)))
    return EMM_ILL_PHYS;
  segment &= 0xffff;
  // The comparison with 0xdc00 is strict so that window 0x37, which EMM_RestoreMappingTable passes
  // as exactly 0xdc00, keeps its own entry in emm_segmentmappings.
  const bool in_frame = segment > 0xdc00 && segment < EMM_PAGEFRAME + 0x1000;
  EMM_Mapping& entry =
      in_frame ? emm_mappings[segment < EMM_PAGEFRAME ? 0 : (segment - EMM_PAGEFRAME) >> 10] : emm_segmentmappings[segment >> 10];
  const Bitu first = segment >> 8;
  if (log_page == NULL_PAGE) {
    entry = {NULL_HANDLE, NULL_PAGE};
    map_to_self(first);
    PAGING_ClearTLB();
    return EMM_NO_ERROR;
  }
  if (!valid_handle(handle)) return EMM_INVALID_HANDLE;
  if (log_page >= emm_handles[handle].pages) return EMM_LOG_OUT_RANGE;
  entry = {handle, log_page};
  map_backing(first, handle, log_page);
  PAGING_ClearTLB();
  return EMM_NO_ERROR;
}

// Replays both tables into the paging layer. Entries holding NULL_PAGE are mapped back to their
// own memory, so windows that are no longer in use get cleared as well.
void EMM_RestoreMappingTable() {
  for (Bitu window = 0; window < 0x40; window++) {
    // Windows 0x38 to 0x3b start at segment 0xe000 and are recorded in emm_mappings, which the
    // second loop applies.
    if (window >= 0x38 && window < 0x3c) continue;
    EMM_MapSegment(window << 10, emm_segmentmappings[window].handle, emm_segmentmappings[window].page);
  }
  for (Bitu page = 0; page < EMM_MAX_PHYS; page++) EMM_MapPage(page, emm_mappings[page].handle, emm_mappings[page].page);
}

// AH selects the function and returns its status, while results go into the other registers or the
// caller's buffer. Unknown functions answer EMM_FUNC_NOSUP.
Bitu INT67_Handler() {
  switch (reg_ah) {
    case 0x40: reg_ah = EMM_NO_ERROR; break;  // status
    case 0x41:  // page frame
      reg_bx = EMM_PAGEFRAME;
      reg_ah = EMM_NO_ERROR;
      break;
    case 0x42:  // page counts
      reg_dx = uint16_t(MEM_TotalPages() / 4);
      reg_bx = uint16_t(free_pages());
      reg_ah = EMM_NO_ERROR;
      break;
    case 0x43:  // allocate
      // DX is passed by reference and receives the new handle only on success.
      reg_ah = EMM_AllocateMemory(reg_bx, reg_dx, false);
      break;
    case 0x44: reg_ah = EMM_MapPage(reg_al, reg_dx, reg_bx); break;
    case 0x45: reg_ah = EMM_ReleaseMemory(reg_dx); break;
    case 0x46:  // version 4.0
      // A single write sets both halves: AH becomes 0 for success and AL holds the version.
      reg_ax = 0x0040;
      break;
    case 0x47: reg_ah = EMM_SavePageMap(reg_dx); break;
    case 0x48: reg_ah = EMM_RestorePageMap(reg_dx); break;
    case 0x4b:
      reg_bx = used_handles();
      reg_ah = EMM_NO_ERROR;
      break;
    case 0x4c:
      if (!valid_handle(reg_dx)) {
        reg_ah = EMM_INVALID_HANDLE;
        break;
      }
      reg_bx = emm_handles[reg_dx].pages;
      reg_ah = EMM_NO_ERROR;
      break;
    case 0x4d: {
      // Writes four bytes per open handle, its number and its page count. BX ends up as the number
      // of entries written.
      LinearAddr to = SegBase(es) + reg_di;
      reg_bx = 0;
      for (uint16_t handle = 0; handle < EMM_MAX_HANDLES; handle++) {
        if (emm_handles[handle].pages == NULL_HANDLE) continue;
        mem_writew(to, handle);
        mem_writew(to + 2, emm_handles[handle].pages);
        to += 4;
        reg_bx++;
      }
      reg_ah = EMM_NO_ERROR;
      break;
    }
    case 0x4e:
      switch (reg_al) {
        case 0x00: write_map(SegBase(es) + reg_di); reg_ah = EMM_NO_ERROR; break;
        case 0x01: read_map(SegBase(ds) + reg_si); reg_ah = EMM_NO_ERROR; break;
        case 0x02:
          // The current map must be stored before read_map replaces it.
          write_map(SegBase(es) + reg_di);
          read_map(SegBase(ds) + reg_si);
          reg_ah = EMM_NO_ERROR;
          break;
        case 0x03: reg_ax = 0x0010; break;
        default: reg_ah = EMM_INVALID_SUB; break;
      }
      break;
    case 0x4f:
      switch (reg_al) {
        case 0x00: reg_ah = partial_map(false); break;
        case 0x01: reg_ah = partial_map(true); break;
        case 0x02:
          // Size of a partial map buffer: a count word plus four bytes per entry, so BL = 4 gives
          // 18.
          reg_al = uint8_t(reg_bl * 4 + 2);
          reg_ah = EMM_NO_ERROR;
          break;
        default: reg_ah = EMM_FUNC_NOSUP; break;
      }
      break;
    case 0x50:
      if (reg_al > 1) {
        reg_ah = EMM_INVALID_SUB;
        break;
      }
      {
        LinearAddr list = SegBase(ds) + reg_si;
        uint8_t status = EMM_NO_ERROR;
        // Each pair holds the logical page and its target, a frame page number for AL=0 or a
        // segment for AL=1. The loop stops at the first error; pairs handled before it stay
        // mapped.
        for (uint16_t i = 0; i < reg_cx && status == EMM_NO_ERROR; i++, list += 4) {
          const uint16_t log_page = mem_readw(list);
          const uint16_t where = mem_readw(list + 2);
          status = reg_al == 0 ? EMM_MapPage(where, reg_dx, log_page) : EMM_MapSegment(where, reg_dx, log_page);
        }
        reg_ah = status;
      }
      break;
    case 0x51: {
      uint16_t pages = reg_bx;
      reg_ah = EMM_ReallocatePages(reg_dx, pages);
      break;
    }
    case 0x52:
      switch (reg_al) {
        case 0x00:
          if (!valid_handle(reg_dx)) {
            reg_ah = EMM_INVALID_HANDLE;
            break;
          }
          reg_ax = 0;  // volatile
          break;
        case 0x01:
          if (!valid_handle(reg_dx)) reg_ah = EMM_INVALID_HANDLE;
          else reg_ah = reg_bl == 0 ? EMM_NO_ERROR : reg_bl == 1 ? EMM_FEAT_NOSUP : 0x90;
          break;
        case 0x02: reg_ax = 0; break;  // volatile only
        default: reg_ah = EMM_INVALID_SUB; break;
      }
      break;
    case 0x53:
      switch (reg_al) {
        case 0x00:
          if (!valid_handle(reg_dx)) {
            reg_ah = EMM_INVALID_HANDLE;
            break;
          }
          // Names are eight raw bytes without a guaranteed terminator, so they are copied by
          // length.
          MEM_BlockWrite(SegBase(es) + reg_di, emm_handles[reg_dx].name, 8);
          reg_ah = EMM_NO_ERROR;
          break;
        case 0x01:
          if (!valid_handle(reg_dx)) {
            reg_ah = EMM_INVALID_HANDLE;
            break;
          }
          MEM_BlockRead(SegBase(ds) + reg_si, emm_handles[reg_dx].name, 8);
          reg_ah = EMM_NO_ERROR;
          break;
        default: reg_ah = EMM_INVALID_SUB; break;
      }
      break;
    case 0x54:
      switch (reg_al) {
        case 0x00: {
          LinearAddr to = SegBase(es) + reg_di;
          uint8_t count = 0;
          for (uint16_t handle = 0; handle < EMM_MAX_HANDLES; handle++) {
            if (emm_handles[handle].pages == NULL_HANDLE) continue;
            mem_writew(to, handle);
            MEM_BlockWrite(to + 2, emm_handles[handle].name, 8);
            // Ten bytes per entry: the handle word and its eight-byte name.
            to += 10;
            count++;
          }
          reg_al = count;
          reg_ah = EMM_NO_ERROR;
          break;
        }
        case 0x01: {
          // The ninth byte leaves room for a terminator. The comparison below stops at eight
          // because the stored names may have none.
          char name[9];
          MEM_StrCopy(SegBase(ds) + reg_si, name, 9);
          // Preset as the answer for a search without a match. With several matching names the
          // lowest handle wins.
          reg_ah = EMM_NOT_FOUND;
          for (uint16_t handle = 0; handle < EMM_MAX_HANDLES; handle++) {
            if (emm_handles[handle].pages == NULL_HANDLE) continue;
            if (std::strncmp(name, emm_handles[handle].name, 8) == 0) {
              reg_dx = handle;
              reg_ah = EMM_NO_ERROR;
              break;
            }
          }
          break;
        }
        case 0x02:
          reg_bx = EMM_MAX_HANDLES;
          reg_ah = EMM_NO_ERROR;
          break;
        default: reg_ah = EMM_INVALID_SUB; break;
      }
      break;
    case 0x57:
      if (reg_al > 1) reg_ah = EMM_FUNC_NOSUP;
      else reg_ah = memory_region();
      break;
    case 0x58:
      // AL=0 also writes the table, one segment and page number per entry in steps of 0x400
      // paragraphs (16 KB). Other values only return the number of entries in CX.
      if (reg_al == 0x00) {
        const LinearAddr to = SegBase(es) + reg_di;
        for (uint16_t i = 0; i < 4; i++) {
          mem_writew(to + i * 4, uint16_t(EMM_PAGEFRAME + i * 0x400));
          mem_writew(to + i * 4 + 2, i);
        }
      }
      reg_cx = 4;
      reg_ah = EMM_NO_ERROR;
      break;
    case 0x59:
      switch (reg_al) {
        case 0x00: {
          const LinearAddr to = SegBase(es) + reg_di;
          // The third word equals the map size that AX=4E03h returns, so the two should change
          // together.
          const uint16_t info[5] = {0x0400, 0x0000, 0x0010, 0x0000, 0x0000};
          for (uint16_t i = 0; i < 5; i++) mem_writew(to + i * 2, info[i]);
          reg_ah = EMM_NO_ERROR;
          break;
        }
        case 0x01:
          reg_dx = uint16_t(MEM_TotalPages() / 4);
          reg_bx = uint16_t(free_pages());
          reg_ah = EMM_NO_ERROR;
          break;
        default: reg_ah = EMM_INVALID_SUB; break;
      }
      break;
    case 0x5a:
      if (reg_al > 1) reg_ah = EMM_INVALID_SUB;
      else reg_ah = EMM_AllocateMemory(reg_bx, reg_dx, true);
      break;
    case 0xde:
      if (vcpi.enabled) VCPI_Function();
      else reg_ah = EMM_FUNC_NOSUP;
      break;
    default: reg_ah = EMM_FUNC_NOSUP; break;
  }
  return 0;
}

// Answers only AH=81h, with carry set and AX=1. For other values the registers are left untouched.
Bitu INT4B_Handler() {
  if (reg_ah == 0x81) {
    reg_ax = 0x0001;
    CALLBACK_SCF(true);
  }
  return 0;
}

void EMS_ShutDown(Section*) { ems_module.reset(); }

// The segments above stay across rebuilds of the section and are given up
// with the kernel's private memory when the machine is torn down.
static bool ems_session_hooked = false;
// Forgets the segment numbers without freeing them, so the next module allocates new ones.
// Resetting the flag lets EMS_Init register this function again.
static void EMS_EndSession(Section*) {
  ems_baseseg = 0;
  GEMMIS_seg = 0;
  ems_session_hooked = false;
}

// The session hook is registered once per session, while the module's shutdown function is
// registered on each call.
void EMS_Init(Section* section) {
  if (!ems_session_hooked) {
    section->AddDestroyFunction(&EMS_EndSession);
    ems_session_hooked = true;
  }
  // The old module has to be gone before the new one is built. Otherwise its destructor would run
  // afterwards and wipe the shared tables and the INT 67h entry of its successor.
  ems_module.reset();
  ems_module = std::make_unique<EMS>(section);
  section->AddDestroyFunction(&EMS_ShutDown, true);
}
