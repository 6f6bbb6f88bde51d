// Operand decoding: fetching guest code bytes (each counted in the write
// map of its code page), the page step into the next page, immediates of
// bytes the guest has written over (read by the generated code at run
// time instead), and the code that forms 16- and 32-bit effective
// addresses and reads and writes memory operands.
//
// Departure from the plain design: the page step uses the code-page
// handler of the next page only when there is one; a page that faults or
// cannot hold code ends the block before the instruction that needs it.
#include <cstring>

#include "cpu/modrm.h"
#include "cpu/regs.h"
#include "dynrec/a64_encoding.h"
#include "dynrec/code_cache.h"
#include "dynrec/code_page.h"
#include "dynrec/decoder.h"
#include "dynrec/emitter.h"
#include "dynrec/guard.h"
#include "dynrec/support.h"
#include "machine/mem.h"
#include "machine/paging.h"

namespace {

// One code byte by linear address, without running any guest code.
uint8_t fetch_byte(uint32_t addr) {
  const HostPt tlb = get_tlb_read(addr);
  if (tlb) return *tlb_host(tlb, addr);
  uint8_t v;
  if (get_tlb_readhandler(addr)->readb_checked(addr, &v)) throw DynrecFetchFault{};
  return v;
}

uint16_t fetch_word(uint32_t addr) {
  const HostPt tlb = get_tlb_read(addr);
  if (tlb) return host_readw(tlb_host(tlb, addr));
  uint16_t v;
  if (get_tlb_readhandler(addr)->readw_checked(addr, &v)) throw DynrecFetchFault{};
  return v;
}

uint32_t fetch_dword(uint32_t addr) {
  const HostPt tlb = get_tlb_read(addr);
  if (tlb) return host_readd(tlb_host(tlb, addr));
  uint32_t v;
  if (get_tlb_readhandler(addr)->readd_checked(addr, &v)) throw DynrecFetchFault{};
  return v;
}

// The write mask of the block being filled gets the bytes [index, index +
// size) of its page: read at run time, not covered.
void mask_bytes(Bitu index, Bitu size) {
  CacheBlockDynRec* const block = decode.active_block;
  if (!block->write_mask) {
    block->write_mask = new uint8_t[64]();
    block->mask_start = uint16_t(index);
    block->mask_length = 64;
  } else {
    const Bitu c = index - block->mask_start;
    if (c + size >= block->mask_length) {
      Bitu length = Bitu(block->mask_length) * 4;
      if (length < c + size) length = ((c + size) * 2) & ~Bitu(7);
      uint8_t* const grown = new uint8_t[length]();
      std::memcpy(grown, block->write_mask, block->mask_length);
      delete[] block->write_mask;
      block->write_mask = grown;
      block->mask_length = uint16_t(length);
    }
  }
  for (Bitu i = 0; i < size; i++) block->write_mask[index - block->mask_start + i]++;
}

// An immediate of size bytes at the fetch position that the guest has
// written over before: its host address, read at run time; 0 otherwise.
uintptr_t rewritten_immediate(Bitu size) {
  if (!decode.invalidation_map) return 0;
  bool written = false;
  for (Bitu i = 0; i < size; i++) written = written || decode.invalidation_map[decode.page_index + i];
  if (!written) return 0;
  const HostPt tlb = get_tlb_read(decode.code);
  if (!tlb) return 0;
  const uintptr_t host = reinterpret_cast<uintptr_t>(tlb_host(tlb, decode.code));
  mask_bytes(decode.page_index, size);
  decode.page_index += size;
  decode.code += uint32_t(size);
  return host;
}

}  // namespace

// ----------------------------------------------------------------- fetches

void decode_advancepage() {
  decode.active_block->page_end = 4095;
  CodePageHandlerDynRec* next = nullptr;
  if (MakeCodePage(decode.code, next) || !next) throw DynrecFetchFault{};
  CacheBlockDynRec* const cont = cache_getblock();
  decode.active_block->partner = cont;
  cont->partner = decode.active_block;
  cont->page_start = cont->page_end = 0;
  next->AddCrossBlock(cont);
  decode.active_block = cont;
  decode.page_handler = next;
  decode.write_map = next->write_map;
  decode.invalidation_map = next->invalidation_map;
  decode.page_first++;
  decode.page_index = 0;
}

uint8_t decode_fetchb() {
  if (decode.page_index >= 4096) decode_advancepage();
  decode.write_map[decode.page_index]++;
  decode.page_index++;
  return fetch_byte(decode.code++);
}

uint16_t decode_fetchw() {
  if (decode.page_index < 4095) {
    decode.write_map[decode.page_index]++;
    decode.write_map[decode.page_index + 1]++;
    decode.page_index += 2;
    decode.code += 2;
    return fetch_word(decode.code - 2);
  }
  const uint16_t lo = decode_fetchb();
  return uint16_t(lo | decode_fetchb() << 8);
}

uint32_t decode_fetchd() {
  if (decode.page_index < 4093) {
    for (Bitu i = 0; i < 4; i++) decode.write_map[decode.page_index + i]++;
    decode.page_index += 4;
    decode.code += 4;
    return fetch_dword(decode.code - 4);
  }
  const uint32_t lo = decode_fetchw();
  return lo | uint32_t(decode_fetchw()) << 16;
}

bool decode_fetchb_imm(Bitu& val) {
  if (decode.page_index >= 4096) decode_advancepage();
  if (const uintptr_t host = rewritten_immediate(1)) {
    val = host;
    return true;
  }
  val = decode_fetchb();
  return false;
}

bool decode_fetchw_imm(Bitu& val) {
  if (decode.page_index < 4095) {
    if (const uintptr_t host = rewritten_immediate(2)) {
      val = host;
      return true;
    }
  }
  val = decode_fetchw();
  return false;
}

bool decode_fetchd_imm(Bitu& val) {
  if (decode.page_index < 4093) {
    if (const uintptr_t host = rewritten_immediate(4)) {
      val = host;
      return true;
    }
  }
  val = decode_fetchd();
  return false;
}

void dyn_get_modrm() {
  const uint8_t v = decode_fetchb();
  decode.mod = v >> 6;
  decode.reg = (v >> 3) & 7;
  decode.rm = v & 7;
}

// ------------------------------------------------------- guest registers

namespace {
const void* reg32(unsigned r) { return &cpu_regs.regs[r & 7].dword[0]; }
const void* seg_base(unsigned seg) { return &Segs.base[seg]; }
}  // namespace

void dyn_load_reg_byte(unsigned host, unsigned r) { gen_mov_byte_to_reg_low(host, RegByte(r)); }
void dyn_store_reg_byte(unsigned host, unsigned r) { gen_mov_memval_from_reg(host, RegByte(r), 1); }
void dyn_load_reg(unsigned host, unsigned r, bool dword) { gen_mov_word_to_reg(host, reg32(r), dword); }
void dyn_store_reg(unsigned host, unsigned r, bool dword) { gen_mov_word_from_reg(host, reg32(r), dword); }

// ------------------------------------------------------ effective address

namespace {

unsigned segment_or(unsigned default_seg) { return decode.seg_prefix_used ? decode.seg_prefix : default_seg; }

void add_segment(unsigned d, unsigned seg) {
  gen_mov_word_to_reg(HOST_w10, seg_base(seg), true);
  cache_addd(a64::add_reg(d, d, HOST_w10));
}

void dyn_lea_regval_regval(unsigned d, unsigned base, unsigned index, unsigned scale, uint32_t disp) {
  if (scale || disp) {
    gen_mov_word_to_reg(d, reg32(base), true);
    gen_mov_word_to_reg(HOST_w9, reg32(index), true);
    cache_addd(a64::add_reg(d, d, HOST_w9, scale));
    gen_add_imm(d, disp);
  } else {
    gen_mov_word_to_reg(d, reg32(index), true);
    gen_mov_word_to_reg(HOST_w11, reg32(base), true);
    cache_addd(a64::add_reg(d, d, HOST_w11));
  }
}

void dyn_lea_mem_regval(unsigned d, unsigned index, unsigned scale, uint32_t disp) {
  gen_mov_word_to_reg(d, reg32(index), true);
  if (scale) cache_addd(a64::orr_reg(d, a64::kZr, d, scale));
  gen_add_imm(d, disp);
}

void dyn_lea_segphys_regval(unsigned d, unsigned seg, unsigned index, unsigned scale, uint32_t disp) {
  if (scale || disp) {
    gen_mov_word_to_reg(d, seg_base(seg), true);
    gen_mov_word_to_reg(HOST_w9, reg32(index), true);
    cache_addd(a64::add_reg(d, d, HOST_w9, scale));
    gen_add_imm(d, disp);
  } else {
    gen_mov_word_to_reg(d, reg32(index), true);
    gen_mov_word_to_reg(HOST_w10, seg_base(seg), true);
    cache_addd(a64::add_reg(d, d, HOST_w10));
  }
}

void fill_ea16(unsigned d, bool addseg) {
  uint32_t disp = 0;
  if (decode.mod == 1) disp = uint32_t(int32_t(int8_t(decode_fetchb())));
  else if (decode.mod == 2) disp = decode_fetchw();
  static constexpr unsigned kFirst[4] = {REGI_BX, REGI_BX, REGI_BP, REGI_BP};
  static constexpr unsigned kSecond[4] = {REGI_SI, REGI_DI, REGI_SI, REGI_DI};
  unsigned seg = ds;
  switch (decode.rm) {
    case 0:
    case 1:
    case 2:
    case 3: {
      const unsigned first = kFirst[decode.rm], second = kSecond[decode.rm];
      if (decode.rm >= 2) seg = ss;
      if (decode.mod) {
        gen_mov_word_to_reg(d, reg32(first), true);
        gen_mov_word_to_reg(HOST_w9, reg32(second), true);
        cache_addd(a64::add_reg(d, d, HOST_w9));
        gen_add_imm(d, disp);
      } else {
        gen_mov_word_to_reg(d, reg32(second), true);
        gen_mov_word_to_reg(HOST_w11, reg32(first), true);
        cache_addd(a64::add_reg(d, d, HOST_w11));
      }
      break;
    }
    case 6:
      if (decode.mod == 0) {
        gen_mov_dword_to_reg_imm(d, decode_fetchw());
        decode.ea_seg = segment_or(ds);
        if (addseg) add_segment(d, decode.ea_seg);
        return;
      }
      seg = ss;
      [[fallthrough]];
    default: {
      static constexpr unsigned kSingle[8] = {0, 0, 0, 0, REGI_SI, REGI_DI, REGI_BP, REGI_BX};
      gen_mov_word_to_reg(d, reg32(kSingle[decode.rm]), true);
      gen_add_imm(d, disp);
      break;
    }
  }
  cache_addd(a64::uxth(d, d));
  decode.ea_seg = segment_or(seg);
  if (addseg) add_segment(d, decode.ea_seg);
}

void fill_ea32(unsigned d, bool addseg) {
  int base = -1, index = -1;
  unsigned scale = 0, seg = ds;
  uint32_t disp = 0;
  uintptr_t disp_host = 0;  // a displacement read at run time
  auto fetch_disp32 = [&] {
    Bitu v;
    if (decode_fetchd_imm(v)) disp_host = v;
    else disp = uint32_t(v);
  };
  if (decode.rm == 4) {
    const uint8_t sib = decode_fetchb();
    scale = sib >> 6;
    if (((sib >> 3) & 7) != 4) index = (sib >> 3) & 7;
    const unsigned b = sib & 7;
    if (b == 5 && decode.mod == 0) {
      fetch_disp32();
    } else {
      base = int(b);
      if (b == 4 || b == 5) seg = ss;
    }
  } else if (decode.rm == 5 && decode.mod == 0) {
    disp = decode_fetchd();
  } else {
    base = int(decode.rm);
    if (decode.rm == 5) seg = ss;
  }
  if (decode.mod == 1) disp = uint32_t(int32_t(int8_t(decode_fetchb())));
  else if (decode.mod == 2) fetch_disp32();
  seg = segment_or(seg);
  decode.ea_seg = seg;

  if (base < 0 && index < 0 && disp_host) {
    gen_mov_word_to_reg(d, reinterpret_cast<const void*>(disp_host), true);
    if (addseg) add_segment(d, seg);
    return;
  }
  if (!addseg) {
    if (index >= 0) {
      if (base >= 0) dyn_lea_regval_regval(d, unsigned(base), unsigned(index), scale, disp);
      else dyn_lea_mem_regval(d, unsigned(index), scale, disp);
    } else if (base >= 0) {
      gen_mov_word_to_reg(d, reg32(unsigned(base)), true);
      gen_add_imm(d, disp);
    } else {
      gen_mov_dword_to_reg_imm(d, disp);
    }
  } else if (index >= 0) {
    dyn_lea_segphys_regval(d, seg, unsigned(index), scale, disp);
    if (base >= 0) {
      gen_mov_word_to_reg(HOST_w11, reg32(unsigned(base)), true);
      cache_addd(a64::add_reg(d, d, HOST_w11));
    }
  } else {
    gen_mov_word_to_reg(d, seg_base(seg), true);
    if (base >= 0) {
      gen_mov_word_to_reg(HOST_w11, reg32(unsigned(base)), true);
      cache_addd(a64::add_reg(d, d, HOST_w11));
    }
    gen_add_imm(d, disp);
  }
  if (disp_host) gen_add(d, reinterpret_cast<const void*>(disp_host));
}

}  // namespace

void dyn_fill_ea(unsigned reg, bool addseg) {
  if (decode.big_addr) fill_ea32(reg, addseg);
  else fill_ea16(reg, addseg);
}

// ------------------------------------------------------- memory operands

namespace {

// The fast path of an access of 1 << size bytes at the address in w19:
// the TLB entry of its page (x9), taken when it maps host memory and the
// access stays within the page, else a branch to the slow path. Returns
// the positions of the branches to patch to the slow path's start.
struct SlowBranches {
  uint8_t* at[2] = {nullptr, nullptr};
};

SlowBranches tlb_lookup(bool write, unsigned size, unsigned addr = FC_ADDR) {
  SlowBranches slow;
  const uint32_t table = write ? offsetof(DynrecScratch, tlb_write) : offsetof(DynrecScratch, tlb_read);
  cache_addd(a64::ldr_uoff(3, HOST_w9, FC_SCRATCH, (table - offsetof(DynrecScratch, read_value)) / 8));
  cache_addd(a64::ubfm(false, HOST_w10, addr, 12, 31));
  cache_addd(a64::ldr_x_reg_lsl3(HOST_w9, HOST_w9, HOST_w10));
  if (size) {
    // Within the page (LS): the entry compared with 0; across it: Z set.
    cache_addd(a64::ubfm(false, HOST_w10, addr, 0, 11));
    cache_addd(a64::cmp_imm(HOST_w10, 0x1000 - (1u << size)));
    cache_addd(a64::ccmp_x_imm(HOST_w9, 0, 4, a64::LS));
    slow.at[0] = dyn_code.pos;
    cache_addd(a64::b_cond(a64::EQ, 0));
  } else {
    slow.at[0] = dyn_code.pos;
    cache_addd(a64::cbz_x(HOST_w9, 0));
  }
  return slow;
}

// Points the fast path's branches at the code that follows.
void slow_path_here(const SlowBranches& slow) {
  for (uint8_t* at : slow.at)
    if (at) cache_patch(at, a64::retarget_imm19(cache_word_at(at), int32_t(dyn_code.pos - at)));
}

uint8_t* skip_slow_path() {
  uint8_t* const at = dyn_code.pos;
  cache_addd(a64::b(0));
  return at;
}

void slow_path_done(uint8_t* skip) { cache_patch(skip, a64::retarget_b(cache_word_at(skip), int32_t(dyn_code.pos - skip))); }

// The slow path's call keeps w1 through the scratch word on request (the
// stack operations' new ESP).
void keep_w1(bool keep) {
  if (keep) gen_mov_memval_from_reg(HOST_w1, &dyn_scratch.temp8, 4);
}
void restore_w1(bool keep) {
  if (keep) gen_mov_word_to_reg(HOST_w1, &dyn_scratch.temp8, true);
}

// A read into reg from the address in addr: inline through the TLB, a
// checked call otherwise.
void read_memory(unsigned reg, unsigned size, const void* fn, unsigned addr = FC_ADDR, bool keep = false) {
  const SlowBranches slow = tlb_lookup(false, size, addr);
  cache_addd(a64::ldr_reg_uxtw(size, reg, HOST_w9, addr));
  uint8_t* const skip = skip_slow_path();
  slow_path_here(slow);
  keep_w1(keep);
  gen_mov_regs(HOST_w0, addr);
  gen_call_function_raw(fn);
  dyn_check_exception();
  gen_mov_memval_to_reg(reg, &dyn_scratch.read_value, 1u << size);
  restore_w1(keep);
  slow_path_done(skip);
}

// A write of w0: inline through the TLB, a checked call otherwise (pages
// holding code have no write entry, so every write to them is seen).
void write_memory(unsigned size, const void* fn, unsigned addr = FC_ADDR, bool keep = false) {
  const SlowBranches slow = tlb_lookup(true, size, addr);
  cache_addd(a64::str_reg_uxtw(size, HOST_w0, HOST_w9, addr));
  uint8_t* const skip = skip_slow_path();
  slow_path_here(slow);
  keep_w1(keep);
  gen_mov_regs(HOST_w1, HOST_w0);
  gen_mov_regs(HOST_w0, addr);
  gen_call_function_raw(fn);
  dyn_check_exception();
  restore_w1(keep);
  slow_path_done(skip);
}

}  // namespace

uint8_t* dyn_tlb_fast_path(bool write, unsigned size, unsigned addr) { return tlb_lookup(write, size, addr).at[0]; }

void dyn_read_byte(unsigned reg) { read_memory(reg, 0, dyn_fn<&mem_readb_checked_drc>()); }

void dyn_read_byte_canuseword(unsigned reg) { dyn_read_byte(reg); }

void dyn_read_word(unsigned reg, bool dword) {
  if (dword) read_memory(reg, 2, dyn_fn<&mem_readd_checked_drc>());
  else read_memory(reg, 1, dyn_fn<&mem_readw_checked_drc>());
}

void dyn_write_byte() { write_memory(0, dyn_fn<&mem_writeb_checked_drc>()); }

void dyn_write_word(bool dword) {
  if (dword) write_memory(2, dyn_fn<&mem_writed_checked_drc>());
  else write_memory(1, dyn_fn<&mem_writew_checked_drc>());
}

// ------------------------------------------------------------- the stack

namespace {

// w11 = cpu.stack_mask, w12 = cpu.stack_upper_mask, w1 = ESP.
void load_stack_masks_and_esp() {
  constexpr uint32_t base = offsetof(DynrecScratch, read_value);
  cache_addd(a64::ldr_uoff(3, HOST_w9, FC_SCRATCH, (offsetof(DynrecScratch, stack_masks) - base) / 8));
  cache_addd(a64::ldr_uoff(2, HOST_w11, HOST_w9, 0));
  cache_addd(a64::ldr_uoff(2, HOST_w12, HOST_w9, 2));
  gen_mov_word_to_reg(HOST_w1, &reg_esp, true);
}

// w1 = (ESP & upper mask) | ((ESP + delta) & mask), with the low part
// in Wlow.
void stepped_esp(int32_t delta, unsigned low = HOST_w2) {
  cache_addd(delta < 0 ? a64::sub_imm(false, low, HOST_w1, uint32_t(-delta)) : a64::add_imm(false, low, HOST_w1, uint32_t(delta)));
  cache_addd(a64::and_reg(false, low, low, HOST_w11));
  cache_addd(a64::and_reg(false, HOST_w1, HOST_w1, HOST_w12));
  cache_addd(a64::orr_reg(HOST_w1, HOST_w1, low));
}

}  // namespace

// The new ESP stays in w1 through the access (the slow path keeps it).
void dyn_push_value(bool dword) {
  const unsigned bytes = dword ? 4 : 2;
  load_stack_masks_and_esp();
  stepped_esp(-int32_t(bytes));
  gen_mov_word_to_reg(HOST_w3, seg_base(ss), true);
  cache_addd(a64::add_reg(HOST_w2, HOST_w2, HOST_w3));
  if (dword) write_memory(2, dyn_fn<&mem_writed_checked_drc>(), HOST_w2, true);
  else write_memory(1, dyn_fn<&mem_writew_checked_drc>(), HOST_w2, true);
  gen_mov_word_from_reg(HOST_w1, &reg_esp, true);
}

void dyn_pop_value(bool dword) {
  const unsigned bytes = dword ? 4 : 2;
  load_stack_masks_and_esp();
  cache_addd(a64::and_reg(false, HOST_w2, HOST_w1, HOST_w11));
  gen_mov_word_to_reg(HOST_w3, seg_base(ss), true);
  cache_addd(a64::add_reg(HOST_w2, HOST_w2, HOST_w3));
  stepped_esp(int32_t(bytes), HOST_w3);
  if (dword) read_memory(HOST_w0, 2, dyn_fn<&mem_readd_checked_drc>(), HOST_w2, true);
  else read_memory(HOST_w0, 1, dyn_fn<&mem_readw_checked_drc>(), HOST_w2, true);
  gen_mov_word_from_reg(HOST_w1, &reg_esp, true);
}

void dyn_release_stack(uint32_t bytes) {
  load_stack_masks_and_esp();
  gen_mov_dword_to_reg_imm(HOST_w3, bytes & 0xffff);
  cache_addd(a64::add_reg(HOST_w2, HOST_w1, HOST_w3));
  cache_addd(a64::and_reg(false, HOST_w2, HOST_w2, HOST_w11));
  cache_addd(a64::and_reg(false, HOST_w1, HOST_w1, HOST_w12));
  cache_addd(a64::orr_reg(HOST_w1, HOST_w1, HOST_w2));
  gen_mov_word_from_reg(HOST_w1, &reg_esp, true);
}

void dyn_load_imm(unsigned reg, bool dword) {
  Bitu val;
  if (dword ? decode_fetchd_imm(val) : decode_fetchw_imm(val))
    gen_mov_word_to_reg(reg, reinterpret_cast<const void*>(val), dword);
  else gen_mov_dword_to_reg_imm(reg, uint32_t(val));
}

void dyn_prep_word_imm() { dyn_load_imm(HOST_w1, decode.big_op); }

void dyn_far_pointer_part(unsigned bytes) {
  if (decode.big_addr) {
    cache_addd(a64::add_imm(false, FC_ADDR, FC_ADDR, bytes));
    return;
  }
  gen_mov_regs(HOST_w0, FC_ADDR);
  gen_mov_dword_to_reg_imm(HOST_w1, bytes);
  gen_mov_word_to_reg(HOST_w2, seg_base(decode.ea_seg), true);
  gen_call_function_raw(dyn_fn<&dynrec_far_pointer_part>());
  gen_mov_regs(FC_ADDR, HOST_w0);
}
