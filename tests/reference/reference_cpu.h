// An independent x86 implementation to hold this CPU against: the unicorn
// CPU emulator library (Debian's libunicorn-dev), as a Pentium, over its
// own copy of guest memory. It
// runs one instruction at a time and says how it ended; it delivers no
// interrupt or exception itself, it reports the vector. Port reads come
// from this machine's port space.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

struct uc_struct;
struct uc_context;

// Registers in encoding order (EAX .. EDI), segment selectors in SegNames
// order (ES, CS, SS, DS, FS, GS).
struct ReferenceState {
  uint32_t regs[8] = {};
  uint32_t eip = 0;  // the offset in CS
  uint32_t eflags = 0;
  uint16_t selectors[6] = {};
};

class ReferenceCpu {
public:
  enum class Stop { Done, Exception, Unmapped, Error };
  struct Step {
    Stop stop = Stop::Done;
    int vector = -1;    // Stop::Exception
    std::string error;  // Stop::Error
  };
  static constexpr unsigned kPages = 4096;  // 16 MB of memory

  // code16: the library's 16-bit mode, for real-mode code; else its 32-bit
  // mode, at CPL 0 with the GDT and IDT given later.
  explicit ReferenceCpu(bool code16);
  ~ReferenceCpu();
  ReferenceCpu(const ReferenceCpu&) = delete;
  ReferenceCpu& operator=(const ReferenceCpu&) = delete;

  void WriteMemory(uint32_t addr, const void* bytes, size_t n);
  void ReadMemory(uint32_t addr, void* bytes, size_t n);
  // Code at [addr, addr + n) changed: drop what was translated from it.
  void CodeChanged(uint32_t addr, size_t n);

  void SetRegisters(const ReferenceState& s);  // general registers and EFLAGS (Run sets EIP)
  // Loads a segment register as a MOV would (descriptor from the GDT in
  // protected mode); false when refused.
  bool LoadSegment(unsigned seg, uint16_t selector);
  void SetDescriptorTables(uint32_t gdt_base, uint16_t gdt_limit, uint32_t idt_base, uint16_t idt_limit);
  void SetCr0(uint32_t cr0);
  // The LDT and task registers as loaded (32-bit TSS, busy).
  void SetSystemSegments(uint16_t ldt_sel, uint32_t ldt_base, uint32_t ldt_limit, uint16_t tr_sel, uint32_t tr_base,
                         uint32_t tr_limit);
  // The state with EIP as an offset in the code segment at cs_base.
  ReferenceState State(uint32_t cs_base);

  // Runs the instruction at offset eip of the code segment cs_selector.
  Step Run(uint32_t eip, uint16_t cs_selector);

  // The processor state as it is now, and back to it (memory aside): the
  // library keeps exceptions it raised in its state, and would take the
  // next one for a double fault.
  void SaveClean();
  void RestoreClean();

  // The pages written since the last call.
  std::bitset<kPages> TakeWrittenPages();

  // Watches reads of the byte at addr from now on (kNoWatch: none); whether
  // one read it since. The library's 16-bit mode watches nothing.
  static constexpr uint64_t kNoWatch = ~uint64_t(0);
  void WatchReads(uint64_t addr) {
    watched_ = addr;
    watched_read_ = false;
  }
  bool WatchedByteRead() const { return watched_read_; }

private:
  static void OnInterrupt(uc_struct* uc, uint32_t vector, void* self);
  static void OnWrite(uc_struct* uc, int type, uint64_t addr, int size, int64_t value, void* self);
  static void OnRead(uc_struct* uc, int type, uint64_t addr, int size, int64_t value, void* self);
  static uint32_t OnIn(uc_struct* uc, uint32_t port, int size, void* self);
  static void OnOut(uc_struct* uc, uint32_t port, int size, uint32_t value, void* self);

  uc_struct* uc_ = nullptr;
  uc_context* clean_ = nullptr;
  bool code16_;
  int vector_ = -1;
  std::bitset<kPages> written_;
  uint64_t watched_ = kNoWatch;
  bool watched_read_ = false;
};
