// Guest descriptors and the descriptor-table registers (GDT, LDT).
#pragma once

#include "runtime/types.h"

// Descriptor types (the 5-bit type field, S bit included).
enum DescriptorType : uint8_t {
  DESC_INVALID = 0x00,
  DESC_286_TSS_A = 0x01,
  DESC_LDT = 0x02,
  DESC_286_TSS_B = 0x03,
  DESC_286_CALL_GATE = 0x04,
  DESC_TASK_GATE = 0x05,
  DESC_286_INT_GATE = 0x06,
  DESC_286_TRAP_GATE = 0x07,
  DESC_386_TSS_A = 0x09,
  DESC_386_TSS_B = 0x0b,
  DESC_386_CALL_GATE = 0x0c,
  DESC_386_INT_GATE = 0x0e,
  DESC_386_TRAP_GATE = 0x0f,
  DESC_DATA_RO = 0x10,
  DESC_DATA_RO_A = 0x11,
  DESC_DATA_RW = 0x12,
  DESC_DATA_RW_A = 0x13,
  DESC_DATA_ED_RO = 0x14,
  DESC_DATA_ED_RO_A = 0x15,
  DESC_DATA_ED_RW = 0x16,
  DESC_DATA_ED_RW_A = 0x17,
  DESC_CODE_N_NC = 0x18,
  DESC_CODE_N_NC_A = 0x19,
  DESC_CODE_R_NC = 0x1a,
  DESC_CODE_R_NC_A = 0x1b,
  DESC_CODE_N_C = 0x1c,
  DESC_CODE_N_C_A = 0x1d,
  DESC_CODE_R_C = 0x1e,
  DESC_CODE_R_C_A = 0x1f,
};

// One 8-byte descriptor as two little-endian double words.
class Descriptor {
public:
  uint32_t low = 0;
  uint32_t high = 0;

  void Load(LinearAddr address);
  void Save(LinearAddr address) const;

  uint32_t GetBase() const { return (low >> 16) | ((high & 0xff) << 16) | (high & 0xff000000u); }
  uint32_t GetLimit() const {
    uint32_t limit = (low & 0xffff) | (high & 0xf0000);
    return (high & 0x800000) ? (limit << 12) | 0xfff : limit;
  }
  uint32_t GetOffset() const { return (high & 0xffff0000u) | (low & 0xffff); }
  uint32_t GetSelector() const { return low >> 16; }
  uint32_t Type() const { return (high >> 8) & 0x1f; }
  uint32_t Conforming() const { return (high >> 8) & 0x04; }
  uint32_t DPL() const { return (high >> 13) & 3; }
  uint32_t Big() const { return (high >> 22) & 1; }
  uint32_t Present() const { return (high >> 15) & 1; }
  uint32_t ParamCount() const { return high & 0x1f; }
};

class GDTDescriptorTable {
public:
  uint32_t base = 0;
  Bitu limit = 0;
  uint32_t ldtr_base = 0;
  Bitu ldtr_limit = 0;
  Bitu ldtr_selector = 0;

  // Looks a selector up in the GDT or, with TI set, the LDT; false without
  // reading when the entry's last byte lies beyond the table's limit.
  bool GetDescriptor(Bitu selector, Descriptor& desc);
  bool SetDescriptor(Bitu selector, Descriptor const& desc);
  // A code or data descriptor loaded into a segment register: its
  // accessed bit (type bit 0) set in desc and, when it was clear, in the
  // table entry.
  void MarkAccessed(Bitu selector, Descriptor& desc);
  bool LLDT(Bitu value);
  Bitu SLDT() const { return ldtr_selector; }
};

uint32_t SelBase(Bitu selector);
