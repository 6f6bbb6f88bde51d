// The arm64 code emitter: see emitter.h.
#include "dynrec/emitter.h"

#include <array>
#include <cstring>

#include "cpu/lazyflags.h"
#include "cpu/regs.h"
#include "dynrec/a64_encoding.h"
#include "dynrec/code_memory.h"

// Writes arm64 instruction words at the cursor in dyn_code and later patches words already
// written. Constants, host-memory operands, calls and returns are the building blocks; on top of
// them stand the inline lazy-flag records, the INC/DEC record and the ZF/SF test. Operations reach
// their operands in w0 and w1 and leave the result in w0, with w9-w12 as scratch. Branches are
// emitted with offset 0 and retargeted once the cursor stands at their target. Operations that
// compute flags can be noted in dyn_flag_calls, and dyn_flag_calls_rewrite then replaces each
// noted one in place with a form that records no flags.
DynrecScratch dyn_scratch;
DynrecCodeCursor dyn_code;
DynrecFlagCalls dyn_flag_calls;

uint32_t cache_word_at(const uint8_t* pos) {
  uint32_t word;
  std::memcpy(&word, pos, 4);
  return word;
}

// Patching obeys the same limit as emission: a word that would reach past it is dropped and only
// overrun is set. The cursor does not move, so this serves for words behind it.
void cache_patch(uint8_t* pos, uint32_t word) {
  if (pos + 4 > dyn_code.limit) {
    dyn_code.overrun = true;
    return;
  }
  std::memcpy(pos, &word, 4);
}

// Points the branch at pos to the cursor, that is, to whatever is emitted next. The offset counts
// from the branch itself: a placeholder followed by two more words gets 12.
void gen_branch_here(uint8_t* pos) {
  const uint32_t w = cache_word_at(pos);
  const int32_t offset = int32_t(dyn_code.pos - pos);
  // B has its offset in the low 26 bits; B.cond, CBZ and CBNZ in bits 5-23.
  cache_patch(pos, (w & 0xfc000000u) == 0x14000000u ? a64::retarget_b(w, offset) : a64::retarget_imm19(w, offset));
}

// ------------------------------------------------------------- constants

void gen_mov_qword_to_reg_imm(unsigned reg, uint64_t value) {
  // The first non-zero 16-bit chunk goes in by MOVZ, which clears the rest of the register, and
  // later ones by MOVK, which keeps it. Zero chunks cost nothing, so the length varies from one to
  // four words: 0x0001000000005678 takes MOVZ 0x5678 and MOVK 1 at hw 3.
  bool first = true;
  for (unsigned hw = 0; hw < 4; hw++) {
    const uint32_t chunk = uint32_t(value >> (16 * hw)) & 0xffff;
    if (!chunk) continue;
    cache_addd(first ? a64::movz(true, reg, chunk, hw) : a64::movk(true, reg, chunk, hw));
    first = false;
  }
  // No chunk was emitted, so the value is 0 and the register still has to be cleared.
  if (first) cache_addd(a64::movz(true, reg, 0));
}

// Takes one word where a single MOVZ or MOVN can make the value, else two. The length depends on
// the value, so such a sequence cannot be patched later with another constant.
void gen_mov_dword_to_reg_imm(unsigned reg, uint32_t value) {
  const uint32_t lo = value & 0xffff, hi = value >> 16;
  if (value < 0x10000) {
    cache_addd(a64::movz(false, reg, value));
  } else if (lo == 0) {
    cache_addd(a64::movz(false, reg, hi, 1));
  } else if (value >= 0xffff0000u) {
    // MOVN writes the complement of its operand: 0xffff1234 is made from 0xedcb.
    cache_addd(a64::movn(false, reg, ~value & 0xffff));
  } else if (lo == 0xffff) {
    // The same with the operand in the upper half: 0x1234ffff comes from 0xedcb shifted left by
    // 16, whose complement has all ones below.
    cache_addd(a64::movn(false, reg, (~value >> 16) & 0xffff, 1));
  } else {
    cache_addd(a64::movz(false, reg, lo));
    cache_addd(a64::movk(false, reg, hi, 1));
  }
}

// Adds modulo 2^32 in the shortest form that fits: a 12-bit immediate, one shifted left by 12, the
// same two as a subtraction, and last a constant in w11. The last forms destroy w11, so reg must
// not be w11. Adding 0 emits nothing.
void gen_add_imm(unsigned reg, uint32_t value) {
  if (value == 0) return;
  if (value <= 0xfff) {
    cache_addd(a64::add_imm(false, reg, reg, value));
    return;
  }
  if ((value & 0xfff) == 0 && (value >> 12) <= 0xfff) {
    cache_addd(a64::add_imm(false, reg, reg, value >> 12, true));
    return;
  }
  // Large values are often small negative ones: 0xfffffff0 negates to 0x10 and becomes a
  // subtraction of 16.
  const uint32_t negated = 0u - value;
  if (negated <= 0xfff) {
    cache_addd(a64::sub_imm(false, reg, reg, negated));
  } else if ((negated & 0xfff) == 0 && (negated >> 12) <= 0xfff) {
    cache_addd(a64::sub_imm(false, reg, reg, negated >> 12, true));
  } else if (negated < 0x10000) {
    cache_addd(a64::movz(false, HOST_w11, negated));
    cache_addd(a64::sub_reg(reg, reg, HOST_w11));
  } else {
    gen_mov_dword_to_reg_imm(HOST_w11, value);
    cache_addd(a64::add_reg(reg, reg, HOST_w11));
  }
}

void gen_mov_regs(unsigned dest, unsigned src) { cache_addd(a64::mov_reg(dest, src)); }

// ---------------------------------------------------- host-memory operands

namespace {

// Log2 of an access size, as the size field of the load and store encodings wants it: 1, 2, 4, 8
// give 0, 1, 2, 3. The size must be a power of two and not 0.
unsigned size_code(unsigned size) { return unsigned(__builtin_ctz(size)); }

// The bases in the order they are tried.
struct Base {
  unsigned reg;
  uintptr_t addr;
};
// Each address must be the one its register holds while a block runs. The scratch base is the
// field read_value, not the start of dyn_scratch, so every offset into the scratch area is taken
// from there.
const Base bases[3] = {
    {FC_REGS_ADDR, reinterpret_cast<uintptr_t>(&cpu_regs)},
    {FC_SCRATCH, reinterpret_cast<uintptr_t>(&dyn_scratch.read_value)},
    {FC_SEGS_ADDR, reinterpret_cast<uintptr_t>(&Segs)},
};

// The base-relative form of an access, when one fits: its offset, and
// whether it is the scaled unsigned one.
bool base_form(uintptr_t data, unsigned size, uintptr_t base_addr, int64_t& offset, bool& scaled) {
  offset = int64_t(data) - int64_t(base_addr);
  // The scaled form holds 12 bits in units of the access size, so a dword reaches offsets 0 to
  // 16380 in steps of 4.
  if (offset >= 0 && (offset & int64_t(size - 1)) == 0 && offset < 4096 * int64_t(size)) {
    scaled = true;
    return true;
  }
  // (A byte above the base always fits the scaled form.)
  if (offset >= -256 && offset < 256) {
    scaled = false;
    return true;
  }
  return false;
}

uint32_t access_word(bool load, unsigned reg, unsigned base_reg, unsigned size, int64_t offset, bool scaled) {
  const unsigned code = size_code(size);
  if (scaled) {
    // The scaled field counts units, not bytes: a dword at offset 24 has imm12 = 6.
    const uint32_t imm12 = uint32_t(offset >> code);
    return load ? a64::ldr_uoff(code, reg, base_reg, imm12) : a64::str_uoff(code, reg, base_reg, imm12);
  }
  return load ? a64::ldur(code, reg, base_reg, int32_t(offset)) : a64::stur(code, reg, base_reg, int32_t(offset));
}

// Emits the access through a base or x10; true when x10 holds the address.
bool gen_memval(bool load, unsigned reg, uintptr_t data, unsigned size) {
  for (const Base* b = bases; b != bases + 3; b++) {
    int64_t offset;
    bool scaled;
    if (base_form(data, size, b->addr, offset, scaled)) {
      cache_addd(access_word(load, reg, b->reg, size, offset, scaled));
      return false;
    }
  }
  gen_mov_qword_to_reg_imm(HOST_w10, data);
  cache_addd(access_word(load, reg, HOST_w10, size, 0, true));
  return true;
}

}  // namespace

// Tries only the base given and emits nothing when it returns false, so the caller can go on to
// another way.
bool gen_mov_memval_to_reg_helper(unsigned reg, uintptr_t data, unsigned size, unsigned base_reg,
                                  uintptr_t base_addr) {
  int64_t offset;
  bool scaled;
  if (!base_form(data, size, base_addr, offset, scaled)) return false;
  cache_addd(access_word(true, reg, base_reg, size, offset, scaled));
  return true;
}

bool gen_mov_memval_from_reg_helper(unsigned reg, uintptr_t data, unsigned size, unsigned base_reg,
                                    uintptr_t base_addr) {
  int64_t offset;
  bool scaled;
  // Byte stores are refused whatever the offset, so the caller needs another way for them.
  if (size == 1 || !base_form(data, size, base_addr, offset, scaled)) return false;
  cache_addd(access_word(false, reg, base_reg, size, offset, scaled));
  return true;
}

void gen_mov_memval_to_reg(unsigned reg, const void* data, unsigned size) {
  gen_memval(true, reg, reinterpret_cast<uintptr_t>(data), size);
}

void gen_mov_memval_from_reg(unsigned reg, const void* data, unsigned size) {
  gen_memval(false, reg, reinterpret_cast<uintptr_t>(data), size);
}

// A 16-bit load clears the upper half of the register, and a 16-bit store ignores it.
void gen_mov_word_to_reg(unsigned reg, const void* data, bool dword) { gen_mov_memval_to_reg(reg, data, dword ? 4 : 2); }
void gen_mov_word_from_reg(unsigned reg, const void* data, bool dword) {
  gen_mov_memval_from_reg(reg, data, dword ? 4 : 2);
}
void gen_mov_byte_to_reg_low(unsigned reg, const void* data) { gen_mov_memval_to_reg(reg, data, 1); }
void gen_load_param_mem(const void* data, unsigned param) { gen_mov_memval_to_reg(param, data, 4); }

// Adds 32 bits wide through w12, and through x10 as well when no base reaches data, so reg must be
// neither of them.
void gen_add(unsigned reg, const void* data) {
  gen_mov_memval_to_reg(HOST_w12, data, 4);
  cache_addd(a64::add_reg(reg, reg, HOST_w12));
}

// Load, add and store with w12 as the value. A word wraps by itself because only 16 bits are
// stored: 5 plus 0xfffe is 0x10003, stored as 3.
void gen_add_direct_word(void* data, uint32_t value, bool dword) {
  if (!dword) value &= 0xffff;
  if (!value) return;
  const unsigned size = dword ? 4 : 2;
  const bool through_x10 = gen_memval(true, HOST_w12, reinterpret_cast<uintptr_t>(data), size);
  gen_add_imm(HOST_w12, value);
  // x10 still holds the address, since gen_add_imm uses no scratch register but w11; building it
  // again would cost up to four words.
  if (through_x10) cache_addd(a64::str_uoff(dword ? 2 : 1, HOST_w12, HOST_w10, 0));
  else gen_memval(false, HOST_w12, reinterpret_cast<uintptr_t>(data), size);
}

// ----------------------------------------------------------- calls, jumps

namespace {

// The five words of a call site at pos (a write address): a direct BL
// where the code memory holds the site and the function is in its reach,
// else the function's address built in x10 and BLR.
void call_site_words(const uint8_t* pos, const void* function, uint32_t words[5]) {
  const uint64_t f = reinterpret_cast<uintptr_t>(function);
  const uintptr_t base = reinterpret_cast<uintptr_t>(dyn_code_memory.exec);
  // BL is relative to its own address as executed, so the write address is turned into the
  // executable one. The 16 is the offset of the fifth word, where the BL stands.
  const uintptr_t at = reinterpret_cast<uintptr_t>(pos) + 16 - uintptr_t(dyn_code_memory.write_offset);
  const int64_t distance = int64_t(f - at);
  // BL reaches 128 MB either way and only word-aligned targets.
  if (base && at >= base && at < base + dyn_code_memory.size && (f & 3) == 0 && distance >= -(int64_t(1) << 27) &&
      distance < (int64_t(1) << 27)) {
    // The padding keeps both forms at five words, so a site can be rewritten in place, and puts
    // the call last, so both return to the same address.
    words[0] = words[1] = words[2] = words[3] = a64::kNop;
    words[4] = a64::bl(int32_t(distance));
    return;
  }
  words[0] = a64::movz(true, HOST_w10, uint32_t(f) & 0xffff, 0);
  // Zero chunks are not skipped here as in gen_mov_qword_to_reg_imm, because the site must keep
  // its fixed length.
  for (unsigned hw = 1; hw < 4; hw++) words[hw] = a64::movk(true, HOST_w10, uint32_t(f >> (16 * hw)) & 0xffff, hw);
  words[4] = a64::blr(HOST_w10);
}

}  // namespace

// Returns the start of the site, which gen_fill_function_ptr needs to rewrite it later.
uint8_t* gen_call_function_raw(const void* function) {
  uint8_t* const site = dyn_code.pos;
  uint32_t words[5];
  call_site_words(site, function, words);
  // The five words are checked together, so a site is never half written; on overrun the cursor
  // stays where it was.
  if (dyn_code.pos + sizeof words > dyn_code.limit) {
    dyn_code.overrun = true;
    return site;
  }
  std::memcpy(dyn_code.pos, words, sizeof words);
  dyn_code.pos += sizeof words;
  return site;
}

// Undoes the block's entry frame of 0x30 bytes: x29 and x30 at the bottom, x19 to x22 above. The
// pair with the post-index comes last because it releases the frame, and the other two offsets
// count from the stack pointer before that.
void gen_return_epilogue() {
  cache_addd(a64::ldp_x(19, 20, a64::kSp, 0x10));
  cache_addd(a64::ldp_x(21, 22, a64::kSp, 0x20));
  cache_addd(a64::ldp_x_post(29, 30, a64::kSp, 0x30));
  cache_addd(a64::ret());
}

void gen_return(uint32_t code) {
  cache_addd(a64::movz(false, HOST_w0, code));
  gen_return_epilogue();
}

namespace {

constexpr uint32_t kNop = a64::kNop;

// The five words of a flagless inline form, by lazy-flags kind; false for
// the kinds without one.
bool inline_form(Bitu kind, uint32_t w[5]) {
  auto op = [&](uint32_t mid) {
    w[0] = w[1] = w[3] = w[4] = kNop;
    w[2] = mid;
    return true;
  };
  const uint32_t bfi8 = a64::bfi(false, 0, 0, 8, 8), bfi16 = a64::bfi(false, 0, 0, 16, 16);
  const uint32_t mov32 = a64::movz(false, 2, 32), sub_count = a64::sub_reg(2, 2, 1);
  switch (kind) {
    case t_ADDb: case t_ADDw: case t_ADDd: return op(a64::add_reg(0, 0, 1));
    case t_ORb: case t_ORw: case t_ORd: return op(a64::orr_reg(0, 0, 1));
    case t_ANDb: case t_ANDw: case t_ANDd: return op(a64::and_reg(false, 0, 0, 1));
    case t_SUBb: case t_SUBw: case t_SUBd: return op(a64::sub_reg(0, 0, 1));
    case t_XORb: case t_XORw: case t_XORd: return op(a64::eor_reg(0, 0, 1));
    case t_CMPb: case t_CMPw: case t_CMPd:
    // Only flags would come from these, so w0 stays as it is.
    case t_TESTb: case t_TESTw: case t_TESTd: return op(kNop);
    case t_INCb: case t_INCw: case t_INCd: return op(a64::add_imm(false, 0, 0, 1));
    case t_DECb: case t_DECw: case t_DECd: return op(a64::sub_imm(false, 0, 0, 1));
    case t_SHLb: case t_SHLw: case t_SHLd: return op(a64::lslv(false, 0, 0, 1));
    case t_SHRd: return op(a64::lsrv(false, 0, 0, 1));
    case t_SARd: return op(a64::asrv(0, 0, 1));
    case t_RORd: return op(a64::rorv(0, 0, 1));
    case t_NEGb: case t_NEGw: case t_NEGd: return op(a64::neg(0, 0));
    case t_SHRb:
    case t_SHRw:
    case t_SARb:
    case t_SARw: {
      // A right shift brings upper bits down into the result, so the operand is first extended to
      // 32 bits, by sign for SAR and by zero for SHR. Left shifts need no such step.
      const bool byte = kind == t_SHRb || kind == t_SARb;
      const bool arith = kind == t_SARb || kind == t_SARw;
      w[0] = w[2] = w[4] = kNop;
      w[1] = arith ? (byte ? a64::sxtb(0, 0) : a64::sxth(0, 0)) : (byte ? a64::uxtb(0, 0) : a64::uxth(0, 0));
      w[3] = arith ? a64::asrv(0, 0, 1) : a64::lsrv(false, 0, 0, 1);
      return true;
    }
    // The operand is repeated across 32 bits so that a 32-bit rotate acts as a narrow one, and
    // left by n is done as right by 32 - n. For 0x81 rotated left by 1, 0x81818181 becomes
    // 0x03030303, whose low byte is 3. The count is worked out in w2, which is destroyed.
    case t_ROLb: w[0] = mov32; w[1] = bfi8; w[2] = sub_count; w[3] = bfi16; w[4] = a64::rorv(0, 0, 2); return true;
    case t_ROLw: w[0] = mov32; w[1] = bfi16; w[2] = sub_count; w[3] = kNop; w[4] = a64::rorv(0, 0, 2); return true;
    case t_ROLd: w[0] = kNop; w[1] = mov32; w[2] = sub_count; w[3] = a64::rorv(0, 0, 2); w[4] = kNop; return true;
    case t_RORb: w[0] = kNop; w[1] = bfi8; w[2] = bfi16; w[3] = a64::rorv(0, 0, 1); w[4] = kNop; return true;
    case t_RORw: w[0] = kNop; w[1] = bfi16; w[2] = kNop; w[3] = a64::rorv(0, 0, 1); w[4] = kNop; return true;
    case t_SHLDd:
      // The 64-bit shift takes its count modulo 64, so the count is masked to 5 bits first.
      // Destination and source are joined in x1 with the destination on top, and the upper half of
      // the shifted pair is the result: 0x80000001 and 0xc0000000 shifted by 1 give 3.
      w[0] = a64::movz(true, 3, 31);
      w[1] = a64::bfi(true, 1, 0, 32, 32);
      w[2] = a64::and_reg(true, 2, 2, 3);
      w[3] = a64::lslv(true, 0, 1, 2);
      w[4] = a64::lsr_imm_x(0, 0, 32);
      return true;
    case t_SHRDd:
      // The mirror image of SHLD: the source goes above the destination in x0, and the result is
      // the lower half after the shift.
      w[0] = a64::movz(true, 3, 31);
      w[1] = a64::bfi(true, 0, 1, 32, 32);
      w[2] = a64::and_reg(true, 2, 2, 3);
      w[3] = kNop;
      w[4] = a64::lsrv(true, 0, 0, 2);
      return true;
    default: return false;
  }
}

}  // namespace

// Replaces the whole call site at pos, with inline code where the kind has it, else with a call of
// function. All five words are written in either case, so nothing of the old call remains.
void gen_fill_function_ptr(uint8_t* pos, const void* function, Bitu kind) {
  uint32_t w[5];
  if (inline_form(kind, w)) {
    for (unsigned i = 0; i < 5; i++) cache_patch(pos + 4 * i, w[i]);
    return;
  }
  uint32_t words[5];
  call_site_words(pos, function, words);
  for (unsigned i = 0; i < 5; i++) cache_patch(pos + 4 * i, words[i]);
}

// ---------------------------------------------------- inline flag records

static_assert(offsetof(LazyFlags, op1) == 0 && offsetof(LazyFlags, op2) == 4 && offsetof(LazyFlags, res) == 8);
// The emitted loads and stores use index 2 for two fields: as a dword access it is res at 8, as a
// qword access it is kind at 16. A change of the layout must change those indices too.
static_assert(offsetof(LazyFlags, kind) == 16 && sizeof(LazyFlags::kind) == 8);

// To be asked before gen_flag_record, which would treat a kind not listed here as a subtraction.
// INC and DEC are absent because they must keep the carry; gen_inc_dec_record makes theirs.
bool gen_has_flag_record(Bitu kind) {
  switch (kind) {
    case t_ADDb: case t_ADDw: case t_ADDd:
    case t_ORb: case t_ORw: case t_ORd:
    case t_ANDb: case t_ANDw: case t_ANDd:
    case t_SUBb: case t_SUBw: case t_SUBd:
    case t_XORb: case t_XORw: case t_XORd:
    case t_CMPb: case t_CMPw: case t_CMPd:
    case t_TESTb: case t_TESTw: case t_TESTd:
    case t_SHLb: case t_SHLw: case t_SHLd:
    case t_SHRb: case t_SHRw: case t_SHRd:
    case t_SARd: return true;
    default: return false;
  }
}

// A range test, so it depends on the order of the kinds.
bool gen_flag_record_is_shift(Bitu kind) { return kind >= t_SHLb && kind <= t_SARd; }

uint8_t* gen_flag_record(Bitu kind) {
  uint8_t* const site = dyn_code.pos;
  // Kinds run from 1 in groups of byte, word, dword, so the remainder 0, 1 or 2 is the width: kind
  // 1 is a byte form, kind 3 a dword form.
  const unsigned width = unsigned(kind - 1) % 3;
  // A dword gets a NOP instead of nothing, which keeps the record the same length for all widths.
  auto narrow = [&](unsigned r) {
    return width == 0 ? a64::uxtb(r, r) : width == 1 ? a64::uxth(r, r) : kNop;
  };
  uint32_t op;
  switch (kind) {
    case t_ADDb: case t_ADDw: case t_ADDd: op = a64::add_reg(HOST_w10, 0, 1); break;
    case t_ORb: case t_ORw: case t_ORd: op = a64::orr_reg(HOST_w10, 0, 1); break;
    case t_ANDb: case t_ANDw: case t_ANDd:
    case t_TESTb: case t_TESTw: case t_TESTd: op = a64::and_reg(false, HOST_w10, 0, 1); break;
    case t_XORb: case t_XORw: case t_XORd: op = a64::eor_reg(HOST_w10, 0, 1); break;
    case t_SHLb: case t_SHLw: case t_SHLd: op = a64::lslv(false, HOST_w10, 0, 1); break;
    case t_SHRb: case t_SHRw: case t_SHRd: op = a64::lsrv(false, HOST_w10, 0, 1); break;
    case t_SARd: op = a64::asrv(HOST_w10, 0, 1); break;
    default: op = a64::sub_reg(HOST_w10, 0, 1); break;  // SUB, CMP
  }
  const bool test = kind == t_TESTb || kind == t_TESTw || kind == t_TESTd;
  // Both operands are narrowed before they are stored and used, so the record holds no leftovers
  // from wider registers. The kind is built in w11, which clears the upper half of x11, and stored
  // as the full 8 bytes.
  const uint32_t words[kFlagRecordWords] = {
      a64::ldr_uoff(3, HOST_w9, FC_SCRATCH, (offsetof(DynrecScratch, lazy_flags) - offsetof(DynrecScratch, read_value)) / 8),
      narrow(0),
      narrow(1),
      a64::str_uoff(2, 0, HOST_w9, 0),
      a64::str_uoff(2, 1, HOST_w9, 1),
      op,
      narrow(HOST_w10),
      a64::str_uoff(2, HOST_w10, HOST_w9, 2),
      a64::movz(false, HOST_w11, uint32_t(kind)),
      a64::str_uoff(3, HOST_w11, HOST_w9, 2),
      test ? kNop : a64::mov_reg(0, HOST_w10),  // TEST returns its first operand
  };
  for (uint32_t w : words) cache_addd(w);
  return site;
}

namespace {

// How the carry of each lazy kind is found, for INC and DEC.
enum CarryRule : uint8_t { kCarryKept, kCarryClear, kCarryAdd, kCarrySub, kCarryShlD, kCarryCall };

// Indexed by the lazy kind of the previous operation. Kinds given no rule below keep kCarryCall,
// so a kind added later is handled by the call until it gets a rule.
const std::array<uint8_t, t_LASTFLAG> kCarryRules = [] {
  std::array<uint8_t, t_LASTFLAG> r{};
  for (Bitu k = 0; k < t_LASTFLAG; k++) r[k] = kCarryCall;
  r[t_NONE] = kCarryKept;
  for (Bitu w = 0; w < 3; w++) {
    // An INC or DEC record is written only after the older carry has been put into reg_flags, so
    // the next INC or DEC finds it there already.
    r[t_INCb + w] = r[t_DECb + w] = kCarryKept;
    r[t_ORb + w] = r[t_ANDb + w] = r[t_XORb + w] = r[t_TESTb + w] = kCarryClear;
    r[t_ADDb + w] = kCarryAdd;
    r[t_SUBb + w] = r[t_CMPb + w] = kCarrySub;
  }
  r[t_SHLd] = kCarryShlD;
  return r;
}();

// Index of an 8-byte scratch field for a load from FC_SCRATCH; the field must lie at or after
// read_value, at a multiple of 8 from it.
constexpr uint32_t scratch_slot(size_t offset) { return uint32_t(offset - offsetof(DynrecScratch, read_value)) / 8; }

uint8_t* branch_placeholder(uint32_t word) {
  uint8_t* const at = dyn_code.pos;
  cache_addd(word);
  return at;
}

void branch_here(uint8_t* at) { gen_branch_here(at); }

}  // namespace

const uint8_t* dyn_carry_rules() { return kCarryRules.data(); }

// INC and DEC leave CF alone, but their record replaces the one from which CF may still have to be
// derived. The generated code therefore first settles the old carry into reg_flags by the rule of
// the old kind, calling fold where no inline rule applies, and only then writes the new record.
// The operand comes in w0 and the result leaves in w0.
uint8_t* gen_inc_dec_record(Bitu kind, const void* fold, unsigned& words) {
  uint8_t* const site = dyn_code.pos;
  // Separates INC from DEC by order alone, so the caller must pass no other kind.
  const bool inc = kind <= t_INCd;
  const unsigned width = unsigned(kind - 1) % 3;
  auto narrow = [&](unsigned r) { return width == 0 ? a64::uxtb(r, r) : width == 1 ? a64::uxth(r, r) : kNop; };
  // The previous kind and its rule.
  cache_addd(a64::ldr_uoff(3, HOST_w9, FC_SCRATCH, scratch_slot(offsetof(DynrecScratch, lazy_flags))));
  cache_addd(a64::ldr_uoff(3, HOST_w10, HOST_w9, 2));
  // A kind beyond the table goes to the fold call instead of being used as an index.
  cache_addd(a64::cmp_imm(HOST_w10, uint32_t(t_LASTFLAG - 1)));
  uint8_t* const beyond = branch_placeholder(a64::b_cond(a64::HI, 0));
  cache_addd(a64::ldr_uoff(3, HOST_w12, FC_SCRATCH, scratch_slot(offsetof(DynrecScratch, carry_rules))));
  cache_addd(a64::ldr_reg_uxtw(0, HOST_w12, HOST_w12, HOST_w10));
  // CBZ works as the test because kCarryKept is the enumerator with value 0.
  uint8_t* const kept = branch_placeholder(a64::cbz(HOST_w12, 0));
  cache_addd(a64::cmp_imm(HOST_w12, kCarryClear));
  uint8_t* const not_clear = branch_placeholder(a64::b_cond(a64::NE, 0));
  gen_mov_word_to_reg(HOST_w11, &reg_flags, true);
  cache_addd(a64::movz(false, HOST_w2, FLAG_CF));
  cache_addd(a64::bic_reg(HOST_w11, HOST_w11, HOST_w2));
  gen_mov_word_from_reg(HOST_w11, &reg_flags, true);
  uint8_t* const cleared = branch_placeholder(a64::b(0));
  branch_here(not_clear);
  cache_addd(a64::cmp_imm(HOST_w12, kCarryCall));
  uint8_t* const by_call = branch_placeholder(a64::b_cond(a64::EQ, 0));
  // SHL dword: the last bit shifted out, op1 >> (32 - count).
  cache_addd(a64::cmp_imm(HOST_w12, kCarryShlD));
  uint8_t* const not_shl = branch_placeholder(a64::b_cond(a64::NE, 0));
  cache_addd(a64::ldr_uoff(2, HOST_w1, HOST_w9, 0));
  cache_addd(a64::ldr_uoff(2, HOST_w2, HOST_w9, 1));
  cache_addd(a64::uxtb(HOST_w2, HOST_w2));
  cache_addd(a64::movz(false, HOST_w3, 32));
  cache_addd(a64::sub_reg(HOST_w3, HOST_w3, HOST_w2));
  cache_addd(a64::lsrv(false, HOST_w1, HOST_w1, HOST_w3));
  // Keeps bit 0 alone, so w2 is 0 or 1 as the common tail expects. For op1 = 0x80000001 and a
  // count of 1 the shift is by 31 and the carry is 1.
  cache_addd(a64::ubfm(false, HOST_w2, HOST_w1, 0, 0));
  uint8_t* const shl_done = branch_placeholder(a64::b(0));
  branch_here(not_shl);
  // ADD: res < op1; SUB, CMP: op1 < op2, at the width of the kind.
  cache_addd(a64::ldr_uoff(3, HOST_w3, FC_SCRATCH, scratch_slot(offsetof(DynrecScratch, lazy_masks))));
  cache_addd(a64::ldr_w_reg_lsl2(HOST_w3, HOST_w3, HOST_w10));
  cache_addd(a64::ldr_uoff(2, HOST_w1, HOST_w9, 0));
  cache_addd(a64::and_reg(false, HOST_w1, HOST_w1, HOST_w3));
  cache_addd(a64::cmp_imm(HOST_w12, kCarryAdd));
  uint8_t* const sub = branch_placeholder(a64::b_cond(a64::NE, 0));
  cache_addd(a64::ldr_uoff(2, HOST_w2, HOST_w9, 2));  // res
  cache_addd(a64::and_reg(false, HOST_w2, HOST_w2, HOST_w3));
  cache_addd(a64::cmp_reg(HOST_w2, HOST_w1));
  uint8_t* const add_done = branch_placeholder(a64::b(0));
  branch_here(sub);
  cache_addd(a64::ldr_uoff(2, HOST_w2, HOST_w9, 1));  // op2
  cache_addd(a64::and_reg(false, HOST_w2, HOST_w2, HOST_w3));
  cache_addd(a64::cmp_reg(HOST_w1, HOST_w2));
  branch_here(add_done);
  // Both comparisons arrive here with the carry as "unsigned lower"; the branch between them does
  // not touch the host flags.
  cache_addd(a64::cset(HOST_w2, a64::LO));
  branch_here(shl_done);
  gen_mov_word_to_reg(HOST_w11, &reg_flags, true);
  // CF is bit 0 of the flags, so inserting one bit leaves the others unchanged.
  cache_addd(a64::bfi(false, HOST_w11, HOST_w2, 0, 1));
  gen_mov_word_from_reg(HOST_w11, &reg_flags, true);
  uint8_t* const folded = branch_placeholder(a64::b(0));
  branch_here(beyond);
  branch_here(by_call);
  constexpr uint32_t kSaved = uint32_t(offsetof(DynrecScratch, saved) - offsetof(DynrecScratch, read_value)) / 4;
  // The call may destroy w0, which holds the operand, so it waits in the scratch area meanwhile.
  cache_addd(a64::str_uoff(2, 0, FC_SCRATCH, kSaved));
  gen_call_function_raw(fold);
  cache_addd(a64::ldr_uoff(2, 0, FC_SCRATCH, kSaved));
  branch_here(kept);
  branch_here(cleared);
  branch_here(folded);
  // The record: op1, result, kind (op2 untouched, as the interpreter's).
  cache_addd(a64::ldr_uoff(3, HOST_w9, FC_SCRATCH, scratch_slot(offsetof(DynrecScratch, lazy_flags))));
  cache_addd(narrow(0));
  cache_addd(a64::str_uoff(2, 0, HOST_w9, 0));
  cache_addd(inc ? a64::add_imm(false, HOST_w10, 0, 1) : a64::sub_imm(false, HOST_w10, 0, 1));
  cache_addd(narrow(HOST_w10));
  cache_addd(a64::str_uoff(2, HOST_w10, HOST_w9, 2));
  cache_addd(a64::movz(false, HOST_w11, uint32_t(kind)));
  cache_addd(a64::str_uoff(3, HOST_w11, HOST_w9, 2));
  cache_addd(a64::mov_reg(0, HOST_w10));
  // The length is reported because it is not fixed: reaching reg_flags takes more words when no
  // base register does. dyn_flag_calls_append needs it to let a rewrite skip the rest.
  words = unsigned(dyn_code.pos - site) / 4;
  return site;
}

// Leaves 0 or 1 in w0: ZF, or SF with sign, inverted with negate. The fallback's return value is
// used as it comes, so it must already have the same sense, inversion included.
void gen_lazy_zf_sf(bool sign, bool negate, const void* fallback) {
  constexpr uint32_t kScratchBase = offsetof(DynrecScratch, read_value);
  // kind in 1 .. t_LASTFLAG - 1 with a non-zero result mask, else the call
  cache_addd(a64::ldr_uoff(3, HOST_w9, FC_SCRATCH, (offsetof(DynrecScratch, lazy_flags) - kScratchBase) / 8));
  cache_addd(a64::ldr_uoff(3, HOST_w10, HOST_w9, 2));
  // Subtracting 1 lets one unsigned comparison reject both ends: kind 0 wraps to 0xffffffff and
  // exceeds the limit like a kind that is too large.
  cache_addd(a64::sub_imm(false, HOST_w11, HOST_w10, 1));
  cache_addd(a64::cmp_imm(HOST_w11, uint32_t(t_LASTFLAG - 2)));
  uint8_t* const to_call[2] = {dyn_code.pos, nullptr};
  cache_addd(a64::b_cond(a64::HI, 0));
  cache_addd(a64::ldr_uoff(3, HOST_w12, FC_SCRATCH, (offsetof(DynrecScratch, lazy_masks) - kScratchBase) / 8));
  cache_addd(a64::ldr_w_reg_lsl2(HOST_w12, HOST_w12, HOST_w10));
  uint8_t* const no_mask = dyn_code.pos;
  // A zero mask marks a kind whose result cannot be tested this way; it takes the call too.
  cache_addd(a64::cbz(HOST_w12, 0));
  cache_addd(a64::ldr_uoff(2, HOST_w11, HOST_w9, 2));
  // A mask XORed with itself shifted right by 1 leaves its highest bit: 0xff ^ 0x7f = 0x80.
  if (sign) cache_addd(a64::shifted(0x4a000000u, HOST_w12, HOST_w12, HOST_w12, a64::LSR, 1));  // the top bit
  cache_addd(a64::and_reg(false, HOST_w11, HOST_w11, HOST_w12));
  cache_addd(a64::cmp_imm(HOST_w11, 0));
  // ZF: the masked result is 0; SF: its top bit is set.
  cache_addd(a64::cset(HOST_w0, (sign != negate) ? a64::NE : a64::EQ));
  uint8_t* const done = dyn_code.pos;
  cache_addd(a64::b(0));
  cache_patch(to_call[0], a64::retarget_imm19(cache_word_at(to_call[0]), int32_t(dyn_code.pos - to_call[0])));
  cache_patch(no_mask, a64::retarget_imm19(cache_word_at(no_mask), int32_t(dyn_code.pos - no_mask)));
  gen_call_function_raw(fallback);
  cache_patch(done, a64::retarget_b(cache_word_at(done), int32_t(dyn_code.pos - done)));
}

// -------------------------------------------------- pending flag calls

void dyn_flag_calls_clear() { dyn_flag_calls.count = 0; }

// Turns every noted operation into its flagless form, so it may run only when nothing needs their
// flags any more.
void dyn_flag_calls_rewrite() {
  for (unsigned i = 0; i < dyn_flag_calls.count; i++) {
    const DynrecFlagCall& c = dyn_flag_calls.entries[i];
    if (c.record_words) {
      uint32_t w[5];
      // The return value is not looked at: an entry with record_words must be of a kind that has
      // an inline form, as the kinds of gen_has_flag_record and INC and DEC do.
      inline_form(c.kind, w);
      for (unsigned n = 0; n < 5; n++) cache_patch(c.pos + 4 * n, w[n]);
      // The sixth word jumps over the rest of the record. With 11 words the branch at byte 20 goes
      // 24 bytes on, to byte 44, the first one behind it.
      cache_patch(c.pos + 20, a64::b(int32_t(4 * (c.record_words - 5))));
      continue;
    }
    gen_fill_function_ptr(c.pos, c.flagless, c.kind);
  }
  // An empty list keeps a site from being rewritten a second time.
  dyn_flag_calls.count = 0;
}

// pos is the start of either a five-word call site, with record_words 0, or an inline record of
// that many words, which must be at least 6 to have room for the branch.
void dyn_flag_calls_append(uint8_t* pos, const void* flagless, Bitu kind, unsigned record_words) {
  // A full list keeps the call computing its flags, which is always right.
  if (dyn_flag_calls.count == kDynFlagCallsMax) return;
  dyn_flag_calls.entries[dyn_flag_calls.count++] = {pos, flagless, kind, record_words};
}
