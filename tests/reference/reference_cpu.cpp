// The unicorn library as the reference CPU: see reference_cpu.h.
#include "reference/reference_cpu.h"

#include <unicorn/unicorn.h>

#include <stdexcept>

#include "machine/inout.h"

namespace {

constexpr int kSegRegs[6] = {UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS,
                             UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS};
constexpr int kGprs[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                          UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};

void Check(uc_err e, const char* what) {
  if (e != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(e));
}

}  // namespace

// The library keeps the page bitmaps it makes when it drops translated code
// past uc_close: a leak of the library's, not this project's, which the
// leak checker of a sanitizing build is told to pass over.
extern "C" [[gnu::visibility("default"), gnu::used]] const char* __lsan_default_suppressions() {
  return "leak:libunicorn.so\n";
}

ReferenceCpu::ReferenceCpu(bool code16) : code16_(code16) {
  Check(uc_open(UC_ARCH_X86, code16 ? UC_MODE_16 : UC_MODE_32, &uc_), "uc_open");
  Check(uc_ctl_set_cpu_model(uc_, int(UC_CPU_X86_PENTIUM)), "cpu model");
  Check(uc_mem_map(uc_, 0, uint64_t(kPages) * 4096, UC_PROT_ALL), "uc_mem_map");
  uc_hook h;
  Check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0), "interrupt hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&OnWrite), this, 1, 0), "write hook");
  // A read hook changes what the library's 16-bit mode reads back as EIP
  // after a far transfer: only its 32-bit mode watches reads.
  if (!code16) Check(uc_hook_add(uc_, &h, UC_HOOK_MEM_READ, reinterpret_cast<void*>(&OnRead), this, 1, 0), "read hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&OnIn), this, 1, 0, UC_X86_INS_IN), "IN hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&OnOut), this, 1, 0, UC_X86_INS_OUT), "OUT hook");
}

ReferenceCpu::~ReferenceCpu() {
  if (clean_) uc_context_free(clean_);
  if (uc_) uc_close(uc_);
}

void ReferenceCpu::SaveClean() {
  if (!clean_) Check(uc_context_alloc(uc_, &clean_), "uc_context_alloc");
  Check(uc_context_save(uc_, clean_), "uc_context_save");
}
void ReferenceCpu::RestoreClean() { Check(uc_context_restore(uc_, clean_), "uc_context_restore"); }

void ReferenceCpu::OnInterrupt(uc_struct* uc, uint32_t vector, void* self) {
  static_cast<ReferenceCpu*>(self)->vector_ = int(vector);
  uc_emu_stop(uc);
}
void ReferenceCpu::OnWrite(uc_struct*, int, uint64_t addr, int size, int64_t, void* self) {
  auto& written = static_cast<ReferenceCpu*>(self)->written_;
  for (uint64_t a = addr; a < addr + uint64_t(size); a++)
    if ((a >> 12) < kPages) written.set(a >> 12);
}
void ReferenceCpu::OnRead(uc_struct*, int, uint64_t addr, int size, int64_t, void* self) {
  auto* ref = static_cast<ReferenceCpu*>(self);
  if (ref->watched_ - addr < uint64_t(size)) ref->watched_read_ = true;
}
// The ports are this machine's (outside the CPU): reads come from its port
// space; writes went there already from this CPU and go nowhere here.
uint32_t ReferenceCpu::OnIn(uc_struct*, uint32_t port, int size, void*) {
  if (size == 1) return uint32_t(IO_ReadB(port));
  if (size == 2) return uint32_t(IO_ReadW(port));
  return uint32_t(IO_ReadD(port));
}
void ReferenceCpu::OnOut(uc_struct*, uint32_t, int, uint32_t, void*) {}

void ReferenceCpu::WriteMemory(uint32_t addr, const void* bytes, size_t n) {
  Check(uc_mem_write(uc_, addr, bytes, n), "uc_mem_write");
}
void ReferenceCpu::ReadMemory(uint32_t addr, void* bytes, size_t n) {
  Check(uc_mem_read(uc_, addr, bytes, n), "uc_mem_read");
}
void ReferenceCpu::CodeChanged(uint32_t addr, size_t n) { uc_ctl_remove_cache(uc_, uint64_t(addr), uint64_t(addr) + n); }

void ReferenceCpu::SetRegisters(const ReferenceState& s) {
  for (unsigned i = 0; i < 8; i++) {
    uint32_t v = s.regs[i];
    Check(uc_reg_write(uc_, kGprs[i], &v), "register");
  }
  uint32_t eflags = s.eflags;
  Check(uc_reg_write(uc_, UC_X86_REG_EFLAGS, &eflags), "EFLAGS");
}

bool ReferenceCpu::LoadSegment(unsigned seg, uint16_t selector) {
  uint32_t v = selector;
  return uc_reg_write(uc_, kSegRegs[seg], &v) == UC_ERR_OK;
}

void ReferenceCpu::SetDescriptorTables(uint32_t gdt_base, uint16_t gdt_limit, uint32_t idt_base, uint16_t idt_limit) {
  uc_x86_mmr gdt{0, gdt_base, gdt_limit, 0}, idt{0, idt_base, idt_limit, 0};
  Check(uc_reg_write(uc_, UC_X86_REG_GDTR, &gdt), "GDTR");
  Check(uc_reg_write(uc_, UC_X86_REG_IDTR, &idt), "IDTR");
}

void ReferenceCpu::SetCr0(uint32_t cr0) {
  uint64_t v = cr0;
  Check(uc_reg_write(uc_, UC_X86_REG_CR0, &v), "CR0");
}

void ReferenceCpu::SetSystemSegments(uint16_t ldt_sel, uint32_t ldt_base, uint32_t ldt_limit, uint16_t tr_sel,
                                     uint32_t tr_base, uint32_t tr_limit) {
  uc_x86_mmr ldt{ldt_sel, ldt_base, ldt_limit, 0x8200}, tr{tr_sel, tr_base, tr_limit, 0x8b00};
  Check(uc_reg_write(uc_, UC_X86_REG_LDTR, &ldt), "LDTR");
  Check(uc_reg_write(uc_, UC_X86_REG_TR, &tr), "TR");
}

ReferenceState ReferenceCpu::State(uint32_t cs_base) {
  ReferenceState s;
  for (unsigned i = 0; i < 8; i++) {
    uint32_t v = 0;
    uc_reg_read(uc_, kGprs[i], &v);
    s.regs[i] = v;
  }
  uint32_t v = 0;
  uc_reg_read(uc_, UC_X86_REG_EFLAGS, &v);
  s.eflags = v;
  for (unsigned i = 0; i < 6; i++) {
    v = 0;
    uc_reg_read(uc_, kSegRegs[i], &v);
    s.selectors[i] = uint16_t(v);
  }
  v = 0;
  // The library reads back the linear address as EIP.
  uc_reg_read(uc_, UC_X86_REG_EIP, &v);
  s.eip = v - cs_base;
  return s;
}

// A run starts at the offset in the library's 32-bit mode; in its 16-bit
// mode at the offset plus 16 times the CS selector, whatever the mode.
ReferenceCpu::Step ReferenceCpu::Run(uint32_t eip, uint16_t cs_selector) {
  vector_ = -1;
  const uc_err e = uc_emu_start(uc_, code16_ ? (uint32_t(cs_selector) << 4) + eip : eip, 0, 0, 1);
  Step s;
  if (vector_ >= 0) {
    s.stop = Stop::Exception;
    s.vector = vector_;
    return s;
  }
  switch (e) {
    case UC_ERR_OK: return s;
    case UC_ERR_INSN_INVALID:
      s.stop = Stop::Exception;
      s.vector = 6;
      return s;
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_FETCH_UNMAPPED: s.stop = Stop::Unmapped; return s;
    default:
      s.stop = Stop::Error;
      s.error = uc_strerror(e);
      return s;
  }
}

std::bitset<ReferenceCpu::kPages> ReferenceCpu::TakeWrittenPages() {
  const auto w = written_;
  written_.reset();
  return w;
}
