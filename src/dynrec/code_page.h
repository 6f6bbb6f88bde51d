// The code-page handler: a page handler the recompiler installs on every
// guest page that holds translated code. Reads keep going to host memory;
// every write comes here, and a write that changes a byte some
// translation covers clears those translations and counts the change. A
// page that stops holding code gives the handler back after 16 changing
// writes. Also the memory access functions generated code calls.
//
// Departures from the plain design, with the fault each avoids:
// - Coverage counts are 16-bit (a byte can lie inside more than 255
//   translations when code is entered at many offsets, and an 8-bit count
//   would wrap to "not covered"), and the counts of changes saturate per
//   byte instead of carrying into the neighbour's.
// - A checked write from generated code refuses itself when it clears the
//   block that is running (or that block's other half across a page end),
//   which the position of EIP alone misses on the second page.
// - Installing a handler empties the whole translation cache, not just the
//   entry of the one linear page, so writes through another linear page
//   mapped to the same physical page are seen too.
#pragma once

#include <cstdint>

#include "machine/mem.h"

struct CacheBlockDynRec;

constexpr Bitu kDynHashSlots = 1 + 256;  // slot 0: continuation blocks
constexpr Bitu kDynReleaseCountdown = 16;
// A byte changed this often is left to the interpreter.
constexpr uint8_t kDynInterpretAfterChanges = 4;

class CodePageHandlerDynRec final : public PageHandler {
public:
  ~CodePageHandlerDynRec() override { delete[] invalidation_map; }
  // Takes over physical page phys_page from old (the handler the TLB had).
  void SetupAt(Bitu phys_page, PageHandler* old);

  void AddCacheBlock(CacheBlockDynRec* block);
  void AddCrossBlock(CacheBlockDynRec* block);
  void DelCacheBlock(CacheBlockDynRec* block);
  // Clears every block of the page and gives the page back.
  void ClearRelease();
  // Gives the page back to its old handler (blocks left as they are).
  void Release();

  // The first block starting at page offset start, or null.
  CacheBlockDynRec* FindCacheBlock(Bitu start) const;

  void writeb(LinearAddr addr, Bitu val) override;
  void writew(LinearAddr addr, Bitu val) override;
  void writed(LinearAddr addr, Bitu val) override;
  bool writeb_checked(LinearAddr addr, Bitu val) override;
  bool writew_checked(LinearAddr addr, Bitu val) override;
  bool writed_checked(LinearAddr addr, Bitu val) override;
  HostPt GetHostReadPt(Bitu phys_page) override;
  HostPt GetHostWritePt(Bitu phys_page) override;

  uint16_t write_map[4096] = {};          // blocks covering each byte
  uint8_t* invalidation_map = nullptr;    // changes of covered bytes, per byte
  CodePageHandlerDynRec* next = nullptr;  // used list (newer), or free list
  CodePageHandlerDynRec* prev = nullptr;  // used list (older)
  PageHandler* old_pagehandler = nullptr;
  CacheBlockDynRec* hash_map[kDynHashSlots] = {};
  Bitu active_blocks = 0;
  Bitu active_count = kDynReleaseCountdown;
  HostPt hostmem = nullptr;
  Bitu phys_page = 0;

private:
  // The write of a covered range, or a countdown on an empty page. For the
  // checked writes: true when the running block was cleared (nothing is
  // stored then).
  template <class T> void Write(LinearAddr addr, T val, char kind);
  template <class T> bool WriteChecked(LinearAddr addr, T val, char kind);
  void CountChanges(Bitu start, Bitu bytes);
  bool Covered(Bitu start, Bitu bytes) const;
  // Clears the blocks covering [start, end]; true when one of them was the
  // running block (or its other half).
  bool InvalidateRange(Bitu start, Bitu end);
  void CountDown();
};

// Finds or installs the handler of the page holding linear address addr,
// for code of the current size. True when reading the page raised a guest
// exception (pending in cpu); otherwise the handler, or null for a page
// that cannot hold translated code.
bool MakeCodePage(LinearAddr addr, CodePageHandlerDynRec*& handler);
// The handler of the page being translated, which MakeCodePage keeps when
// it has to release one.
extern CodePageHandlerDynRec* dyn_translating_page;

// Empties every code page: all translations go, every page gets its own
// handler back.
void dyn_release_code_pages();

// Memory access for generated code (address in w0, value in w1); true when
// a guest exception was prepared. Reads leave the value in the scratch
// record's read-value word.
bool mem_readb_checked_drc(uint32_t address);
bool mem_readw_checked_drc(uint32_t address);
bool mem_readd_checked_drc(uint32_t address);
bool mem_writeb_checked_drc(uint32_t address, uint32_t val);
bool mem_writew_checked_drc(uint32_t address, uint32_t val);
bool mem_writed_checked_drc(uint32_t address, uint32_t val);
