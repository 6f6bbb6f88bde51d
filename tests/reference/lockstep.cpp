// This CPU against the reference CPU, instruction by instruction: see
// lockstep.h.
#include "reference/lockstep.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "cpu/cpu.h"
#include "cpu/fpu.h"
#include "cpu/lazyflags.h"
#include "cpu/opcode_table.h"
#include "cpu/prefetch_queue.h"
#include "support/instruction_stream.h"
#include "support/pm_fixture.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "reference/reference_cpu.h"
#include "runtime/vorlen.h"
#include "support/write_tracker.h"

namespace {

using opcodes::Form;
using opcodes::Row;

constexpr uint32_t kRamBytes = 16u << 20;
constexpr uint16_t kRealVectorBase = 0x6000;  // real-mode vector v leads to (6000h + v):0000h
constexpr uint32_t kArith = FLAG_OF | FLAG_SF | FLAG_ZF | FLAG_AF | FLAG_PF | FLAG_CF;
// The flags compared: all but RF, which the reference sets as the chip
// does on faults while this CPU keeps no RF.
constexpr uint32_t kComparedFlags = 0x003f7fd5 & ~0x10000u;

bool Protected(LockstepMode m) { return m != LockstepMode::Real; }

// Memory that a stream's code must not be written over: the real-mode
// vectors and their targets, the descriptor tables and handlers.
bool Reserved(uint32_t a32, uint32_t n) {
  const uint64_t a = a32;
  auto overlaps = [&](uint64_t lo, uint64_t hi) { return a < hi && a + n > lo; };
  return overlaps(0, 0x500) || overlaps(0x60000, 0x61000) || overlaps(pm::kGdt, pm::Handler(256)) ||
         a + n > kRamBytes;
}

// Rows not generated, with the reason; they stand in the list of known
// differences too.
struct NotGenerated {
  const char* reason;
  std::function<bool(const Row&, LockstepMode)> applies;
};
bool SystemWrite(const Row& r) {
  const unsigned i = r.index;
  return (i == 0x100 && (r.reg == 2 || r.reg == 3)) || (i == 0x101 && (r.reg == 2 || r.reg == 3 || r.reg == 6)) ||
         i == 0x106 || i == 0x122 || i == 0x123 || i == 0x126;
}
const NotGenerated kNotGenerated[] = {
    {"x87 instructions: this FPU computes on host doubles, the reference on 80 bits, and the FPU state is not compared",
     [](const Row& r, LockstepMode) { return r.index >= 0xd8 && r.index <= 0xdf; }},
    {"CPUID and RDTSC: the processor's identification and the time stamp are this machine's own",
     [](const Row& r, LockstepMode) { return r.index == 0x1a2 || r.index == 0x131; }},
    {"HLT: the reference stops; at CPL 3 both raise #GP", [](const Row& r, LockstepMode m) {
       return r.index == 0xf4 && m != LockstepMode::User;
     }},
    {"the callback instruction (FE /7) is this emulator's own", [](const Row& r, LockstepMode) {
       return r.form == Form::Callback;
     }},
    {"at CPL 0 the descriptor-table, task-register, MSW and control/debug/test register loads and CLTS would change "
     "the set-up the streams run in (at CPL 3 they run: #GP)",
     [](const Row& r, LockstepMode m) { return m != LockstepMode::User && SystemWrite(r); }},
    {"far CALL and JMP through memory (FF /3, FF /5): the reference library aborts on them (and it hangs on an "
     "IDIV that overflows: such a stream ends unchecked there)",
     [](const Row& r, LockstepMode) { return r.index == 0xff && (r.reg == 3 || r.reg == 5); }},
    {"moves from the debug and test registers: their reset values are this machine's own",
     [](const Row& r, LockstepMode m) { return (r.index == 0x121 || r.index == 0x124) && m != LockstepMode::User; }},
};

std::vector<const Row*> Candidates(LockstepMode mode) {
  std::vector<const Row*> rows;
  for (const Row& r : opcodes::kRows) {
    if (r.form == Form::Prefix) continue;
    bool skip = false;
    for (const NotGenerated& n : kNotGenerated) skip = skip || n.applies(r, mode);
    if (!skip) rows.push_back(&r);
  }
  return rows;
}

// ------------------------------------------------------------- outcomes
struct Outcome {
  ReferenceState state;
  int vector = -1;      // the exception raised, -1 for none
  std::string ended;    // this CPU ended the emulation
};

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

// What a step compares, and what differed.
struct Step {
  LockstepMode mode;
  const Instruction* in;
  ReferenceState before;
  Outcome ours, ref;
  uint32_t undefined = 0;
  std::string what;  // the differences, empty when none
  std::vector<unsigned> pages;  // pages whose contents differ
  struct Byte {
    uint32_t address;
    uint8_t ours, ref;
  };
  std::vector<Byte> bytes;  // the bytes that differ (the first 256)
  bool wrote_own_code = false;  // this CPU wrote to the page of the instruction
};

// An IDIV whose quotient overflows hangs the reference library.
bool IdivOverflow(const Instruction& in) {
  return (in.row->index == 0xf6 || in.row->index == 0xf7) && in.row->reg == 7;
}

// ------------------------------------------------- the listed differences
// Each explains a difference of one step; the step is counted under its
// reason and the reference takes this CPU's state.
struct KnownDifference {
  const char* reason;
  std::function<bool(const Step&)> explains;
};

unsigned Index(const Step& s) { return s.in->row->index; }

uint16_t LastWord(const Step& s) {
  const auto& b = s.in->bytes;
  return uint16_t(b[b.size() - 2] | b[b.size() - 1] << 8);
}

bool OnlyRegisterDiffers(const Step& s, unsigned reg) {
  for (unsigned i = 0; i < 8; i++)
    if (i != reg && s.ours.state.regs[i] != s.ref.state.regs[i]) return false;
  return true;
}

// ENTER as the reference runs it, checked against what it did. It takes
// the frame pointer as ESP - n in 32 bits and writes EBP, and ESP, by the
// stack's size; every outer frame pointer it copies comes out as the
// instruction's linear address: the library's memory-write hook puts the
// address in the temporary that holds the copy. True when the reference's
// registers and the bytes that differ are exactly that.
bool ReferenceEnter(const Step& s) {
  if (Index(s) != 0xc8 || s.bytes.size() >= 256) return false;
  for (size_t at = 0; at < s.what.size();) {  // registers and memory only
    const size_t end = std::min(s.what.find(' ', at + 1), s.what.size());
    const std::string word = s.what.substr(at + 1, end - at - 1);
    if (word != "register" && word != "memory") return false;
    at = end;
  }
  const auto& b = s.in->bytes;
  const unsigned level = b.back() & 31;
  const uint32_t frame_size = uint32_t(b[b.size() - 3] | b[b.size() - 2] << 8);
  const uint32_t size = s.in->op32 ? 4 : 2;
  const uint32_t mask = cpu.stack32 ? 0xffffffffu : 0xffffu;
  const uint32_t ss_base = uint32_t(Segs.base[ss]);
  const uint32_t pc = uint32_t(Segs.base[cs]) + s.before.eip;
  const uint32_t esp = s.before.regs[4], ebp = s.before.regs[5];
  const uint32_t t1 = esp - size;
  std::map<uint32_t, uint8_t> writes;
  auto store = [&](uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < size; i++) writes[ss_base + ((offset & mask) + i)] = uint8_t(value >> (8 * i));
  };
  store(t1, ebp);
  if (level) {
    for (unsigned i = 1; i < level; i++) store(t1 - size * i, pc);
    store(t1 - size * level, t1);
  }
  uint32_t regs[8];
  std::memcpy(regs, s.before.regs, sizeof regs);
  auto set = [&](unsigned r, uint32_t v) { regs[r] = (regs[r] & ~mask) | (v & mask); };
  set(5, t1);
  set(4, t1 - frame_size - size * level);
  if (std::memcmp(regs, s.ref.state.regs, sizeof regs)) return false;
  for (const Step::Byte& d : s.bytes) {
    const auto w = writes.find(d.address);
    if (w == writes.end() || w->second != d.ref) return false;
  }
  return true;
}

// Every byte that differs is the access byte of the descriptor now in CS
// or SS, with the accessed bit set here and clear in the reference.
bool OnlyCodeOrStackAccessedBits(const Step& s) {
  if (s.bytes.empty() || s.bytes.size() >= 256) return false;
  for (const Step::Byte& d : s.bytes) {
    bool explained = false;
    for (SegNames seg : {cs, ss}) {
      const uint16_t sel = s.ours.state.selectors[seg];
      const uint32_t table = (sel & 4) ? cpu.gdt.ldtr_base : uint32_t(cpu.gdt.base);
      explained = explained || (d.address == table + (sel & ~7u) + 5 && d.ours == (d.ref | 1) && d.ours != d.ref);
    }
    if (!explained) return false;
  }
  return true;
}

// A real-mode RETF whose selector (at SP + 2 or + 4) lies across the 64 KB
// wrap of the stack: SP takes it at SS:0000, the reference at SS base +
// 10000h. Where the offset or the selector crosses offset FFFFh the chip
// raises #SS instead.
enum class RetfWrap { None, Selector, Limit };
RetfWrap RealRetfWrap(const Step& s) {
  if ((Index(s) != 0xca && Index(s) != 0xcb) || s.mode != LockstepMode::Real) return RetfWrap::None;
  const uint32_t w = s.in->op32 ? 4 : 2;
  const uint32_t sp = s.before.regs[4] & 0xffff;
  if (sp <= 0x10000 - 2 * w) return RetfWrap::None;
  return sp == 0x10000 - w ? RetfWrap::Selector : RetfWrap::Limit;
}

// A real-mode operand of two parts (a far pointer, a pair of bounds) with
// 16-bit addressing whose second part starts past offset FFFFh: true with
// its segment's base and the unwrapped offset of that part.
bool RealSecondPartPastSegment(const Step& s, uint32_t& base, uint32_t& offset) {
  const unsigned i = Index(s);
  const bool two_parts = i == 0xc4 || i == 0xc5 || i == 0x1b2 || i == 0x1b4 || i == 0x1b5 || i == 0x62 ||
                         (i == 0xff && (s.in->reg == 3 || s.in->reg == 5));
  if (!two_parts || s.mode != LockstepMode::Real || !s.in->memory || s.in->addr32) return false;
  const auto& b = s.in->bytes;
  size_t at = 0;
  int seg = -1;
  for (; at < b.size(); at++) {
    static constexpr uint8_t kPrefix[6] = {0x26, 0x2e, 0x36, 0x3e, 0x64, 0x65};
    const auto p = std::find(std::begin(kPrefix), std::end(kPrefix), b[at]);
    if (p != std::end(kPrefix)) seg = int(p - std::begin(kPrefix));
    else if (b[at] != 0x66 && b[at] != 0x67 && b[at] != 0xf0) break;
  }
  at += (i & 0x100) ? 2 : 1;
  if (at + 1 > b.size()) return false;
  const uint8_t modrm = b[at++];
  const unsigned mod = modrm >> 6, rm = modrm & 7;
  const uint32_t* r = s.before.regs;
  static constexpr int kBase[8][2] = {{3, 6}, {3, 7}, {5, 6}, {5, 7}, {6, -1}, {7, -1}, {5, -1}, {3, -1}};
  uint32_t off = 0;
  if (mod == 0 && rm == 6) {
    if (at + 2 > b.size()) return false;
    off = uint32_t(b[at] | b[at + 1] << 8);
  } else {
    for (int reg : kBase[rm])
      if (reg >= 0) off += r[reg] & 0xffff;
    if (mod == 1 && at < b.size()) off += uint32_t(int32_t(int8_t(b[at])));
    if (mod == 2 && at + 2 <= b.size()) off += uint32_t(b[at] | b[at + 1] << 8);
  }
  off &= 0xffff;
  const bool stack = rm == 2 || rm == 3 || (rm == 6 && mod != 0);
  if (seg < 0) seg = stack ? ss : ds;
  offset = off + (s.in->op32 ? 4 : 2);
  base = uint32_t(s.before.selectors[seg]) << 4;
  return offset > 0xffff;
}

const KnownDifference kKnownDifferences[] = {
    {"BSWAP with a 16-bit operand is undefined; this CPU writes 0",
     [](const Step& s) { return Index(s) >= 0x1c8 && Index(s) <= 0x1cf && !s.in->op32; }},
    {"SHLD and SHRD by more than the operand width leave the result undefined",
     [](const Step& s) { return s.undefined == kArith && s.in->row->count == opcodes::Count::Double; }},
    {"this CPU keeps no segment limits: an offset past a limit (a real-mode offset above FFFFh, an operand "
     "across the 64 KB wrap) raises no #GP or #SS",
     [](const Step& s) { return (s.ref.vector == 12 || s.ref.vector == 13) && s.ours.vector < 0; }},
    {"an instruction that writes to the page of its own code: the reference drops its translation and may stop "
     "before the instruction's end",
     [](const Step& s) { return s.wrote_own_code; }},
    {"this CPU keeps no segment limits: a real-mode RETF whose return offset or selector crosses offset FFFFh of "
     "the stack raises no #SS (the reference raises none either and reads on past 64 KB)",
     [](const Step& s) { return RealRetfWrap(s) == RetfWrap::Limit; }},
    {"an OUT to port 92h with bit 0 set asks the motherboard for a fast CPU reset, on which the memory bus (not "
     "the CPU) ends the emulation",
     [](const Step& s) {
       const unsigned i = Index(s);
       return s.ours.ended == "XMS: CPU reset via port 0x92 not supported." &&
              (i == 0xe6 || i == 0xe7 || i == 0xee || i == 0xef || i == 0x6e || i == 0x6f);
     }},
    {"SMSW to a 32-bit register leaves the upper half undefined", [](const Step& s) {
       return Index(s) == 0x101 && s.in->reg == 4 && !s.in->memory && s.in->op32 && s.what == " register";
     }},
    {"LAR leaves bits 16-19 (the top of the limit) undefined", [](const Step& s) {
       if (Index(s) != 0x102 || s.what != " register") return false;
       for (unsigned i = 0; i < 8; i++)
         if ((s.ours.state.regs[i] ^ s.ref.state.regs[i]) & ~0x000f0000u) return false;
       return true;
     }},
    {"SLDT and STR to a 32-bit register leave the upper half undefined before the P6", [](const Step& s) {
       return Index(s) == 0x100 && s.in->reg <= 1 && !s.in->memory && s.in->op32 && s.what == " register";
     }},
    // Faults of the reference library, checked against the manuals.
    {"ENTER with a nesting level of 2 or more: the reference stores the instruction's linear address in place of "
     "each outer frame pointer it copies (its memory-write hook reuses the temporary that holds the copy)",
     [](const Step& s) { return (s.in->bytes.back() & 31) >= 2 && !s.bytes.empty() && ReferenceEnter(s); }},
    {"ENTER: the reference writes EBP by the stack's size, not the operand size (a 16-bit ENTER on a 32-bit stack "
     "sets all of EBP, a 32-bit one on a 16-bit stack only BP), and takes the frame pointer as ESP - 2 or 4 in 32 "
     "bits (borrowing into the upper half of a 16-bit stack's ESP); in the manuals the frame pointer is the stack "
     "pointer after the push, and it goes to BP or EBP by the operand size",
     [](const Step& s) { return ReferenceEnter(s); }},
    {"far JMP, CALL, RET and IRET: the reference sets no accessed bit in the descriptors it loads into CS and SS "
     "(it sets them for MOV, POP and LDS-style loads; the manuals set them on every segment register load)",
     [](const Step& s) { return s.what == " memory" && OnlyCodeOrStackAccessedBits(s); }},
    {"RET imm16 and RETF imm16: the reference sign-extends the byte count, so on a 32-bit stack a count of 8000h "
     "or more moves ESP down by 10000h minus the count instead of up by the count",
     [](const Step& s) {
       // A RETF may load a CS whose accessed bit the reference leaves clear
       // (the entry above).
       const bool memory = s.what == " register memory" && OnlyCodeOrStackAccessedBits(s);
       return (Index(s) == 0xc2 || Index(s) == 0xca) && LastWord(s) >= 0x8000 && (s.what == " register" || memory) &&
              OnlyRegisterDiffers(s, 4) && s.ref.state.regs[4] == s.ours.state.regs[4] - 0x10000;
     }},
    {"a real-mode RETF with SP = FFFEh (FFFCh for 32 bits): the reference reads the selector at SS base + 10000h, "
     "the chip at SS:0000 after SP wraps",
     [](const Step& s) {
       const uint32_t base = uint32_t(Segs.base[ss]);
       return RealRetfWrap(s) == RetfWrap::Selector && s.ref.state.selectors[cs] == host_readw(MemBase + base + 0x10000) &&
              s.ours.state.selectors[cs] == host_readw(MemBase + base);
     }},
    {"a real-mode far pointer or pair of bounds (LES, LDS, LSS, LFS, LGS, BOUND, far CALL and JMP through "
     "memory) whose second part lies past offset FFFFh: the reference reads it at segment base + 10000h, this CPU "
     "at the bottom of the segment as the 80286 does (the 386 raises #GP: this CPU keeps no segment limits)",
     [](const Step& s) {
       uint32_t base = 0, offset = 0;
       if (!RealSecondPartPastSegment(s, base, offset)) return false;
       const unsigned i = Index(s);
       if (i == 0x62 || i == 0xff) return true;
       const unsigned seg = i == 0xc4 ? es : i == 0xc5 ? ds : i == 0x1b2 ? ss : i == 0x1b4 ? fs : gs;
       return s.ours.state.selectors[seg] == host_readw(MemBase + base + (offset & 0xffff)) &&
              s.ref.state.selectors[seg] == host_readw(MemBase + base + offset);
     }},
    {"IRET at CPL 3 with VM set in the popped EFLAGS: the reference returns to virtual-8086 mode, which the "
     "manuals do only at CPL 0 (above it the return is a protected-mode one that leaves VM clear: here #GP for "
     "the frame's CS)",
     [](const Step& s) {
       return Index(s) == 0xcf && s.mode == LockstepMode::User && s.in->op32 && (s.ref.state.eflags & FLAG_VM) &&
              !(s.ours.state.eflags & FLAG_VM);
     }},
    {"IRET at CPL 0 with VIF or VIP set in the popped EFLAGS: this CPU's Pentium reports no virtual-8086 mode "
     "extensions (CPUID 1: EDX 11h), so EFLAGS bits 19 and 20 are reserved and stay clear; the reference, a "
     "Pentium with them, loads both",
     [](const Step& s) {
       constexpr uint32_t kVifVip = 0x180000;
       const uint32_t d = (s.ours.state.eflags ^ s.ref.state.eflags) & kComparedFlags & ~s.undefined;
       return Index(s) == 0xcf && s.what == " flags" && d && !(d & ~kVifVip) && !(s.ours.state.eflags & kVifVip);
     }},
    {"the reference raises #UD for F6h/F7h /1, which the chips run as TEST, as this CPU does", [](const Step& s) {
       return (Index(s) == 0xf6 || Index(s) == 0xf7) && s.in->reg == 1 && s.ref.vector == 6 && s.ours.vector < 0;
     }},
    {"the reference raises #UD for ICEBP (F1h), which the chips run as INT 1, as this CPU does",
     [](const Step& s) { return Index(s) == 0xf1 && s.ref.vector == 6 && s.ours.vector == 1; }},
    {"the reference computes CF and OF of shifts of a memory operand wrongly (register forms agree; SHR of a byte "
     "02h in memory by 2 gives CF 1 on the chip, 0 there)",
     [](const Step& s) {
       return s.in->row->count != opcodes::Count::None && s.in->memory && s.what == " flags";
     }},
    {"the reference does not test the I/O permission at CPL 3 when the ports are hooked; this CPU raises #GP",
     [](const Step& s) {
       const unsigned i = Index(s);
       const bool port = (i >= 0xe4 && i <= 0xe7) || (i >= 0xec && i <= 0xef) || (i >= 0x6c && i <= 0x6f);
       return port && s.mode == LockstepMode::User && s.ours.vector == 13 && s.ref.vector < 0;
     }},
    {"the reference has no test registers: MOV to and from TR6 and TR7 raise #UD there, #GP at CPL 3 here",
     [](const Step& s) { return (Index(s) == 0x124 || Index(s) == 0x126) && s.ref.vector == 6; }},
    {"the reference ignores LOCK before a MOV, where the chips raise #UD, as this CPU does",
     [](const Step& s) { return s.in->lock && s.ours.vector == 6 && s.ref.vector < 0; }},
    {"the reference runs 0F 66, for which the chips raise #UD, as this CPU does",
     [](const Step& s) { return s.in->index == 0x166 && s.ours.vector == 6 && s.ref.vector < 0; }},
    {"the reference computes the flags of a LOCK NEG wrongly (without LOCK it agrees)", [](const Step& s) {
       return (Index(s) == 0xf6 || Index(s) == 0xf7) && s.in->reg == 3 && s.in->lock && s.what == " flags";
     }},
};

}  // namespace

const char* LockstepModeName(LockstepMode mode) {
  switch (mode) {
    case LockstepMode::Real: return "real";
    case LockstepMode::Protected: return "pm32";
    case LockstepMode::User: return "pm32_cpl3";
  }
  return "?";
}

std::vector<std::string> Lockstep::ListedDifferences() {
  std::vector<std::string> v;
  for (const NotGenerated& n : kNotGenerated) v.push_back(std::string("not generated: ") + n.reason);
  v.push_back("not generated: LOCK where the chip raises #UD, and before 82h, and register forms of the "
              "memory-only instructions (the reference library aborts on some of them; the guest program "
              "exceptions.asm and the opcode table test cover them)");
  for (const KnownDifference& k : kKnownDifferences) v.push_back(k.reason);
  return v;
}

// --------------------------------------------------------------- the run
struct Lockstep::Impl {
  LockstepMode mode;
  BareMachine::Decoder decoder;
  BareMachine machine;
  ReferenceCpu ref;
  std::vector<const Row*> rows;
  bool a20_was;
  const Bitu arch_was = CPU_ArchitectureType, extflags_was = CPU_extflags_toggle;
  const Bitu dir_base_was = PAGING_GetDirBase(), cr2_was = paging.cr2;

  Impl(LockstepMode m, BareMachine::Decoder d)
      : mode(m), decoder(d), machine(d), ref(m == LockstepMode::Real), rows(Candidates(m)) {
    a20_was = MEM_A20_Enabled();
    MEM_A20_Enable(true);
    Rng g(0x5eed);
    for (uint32_t a = 0; a < kRamBytes; a += 4) host_writed(MemBase + a, g.U32());
    for (unsigned v = 0; v < 256; v++) host_writed(MemBase + 4 * v, uint32_t(kRealVectorBase + v) << 16);
    WriteTables();
    ref.WriteMemory(0, MemBase, kRamBytes);
    if (Protected(mode)) {
      ref.SetDescriptorTables(pm::kGdt, uint16_t(8 * std::size(pm::kGdtEntries) - 1), pm::kIdt, 256 * 8 - 1);
      ReferenceToRing0();
    } else {
      ref.SetDescriptorTables(0, 0, 0, 0x3ff);
      ref.SetCr0(uint32_t(CPUBlock{}.cr0));
    }
    ref.SaveClean();
  }
  ~Impl() {
    WriteTracker_Stop();
    MEM_A20_Enable(a20_was);
    cpu = CPUBlock{};
    cpu_tss = TaskStateSegment();
    reg_flags = 2;
    CPU_ArchitectureType = arch_was;
    CPU_extflags_toggle = extflags_was;
    PAGING_SetDirBase(dir_base_was);
    paging.cr2 = cr2_was;
    BareMachine::UseDecoder(BareMachine::Decoder::Normal);
  }

  // The descriptor tables and handlers, the descriptors' accessed bits
  // clear: both CPUs set them as they load segments.
  static void WriteTables() { pm::WriteTables(); }

  static ReferenceState Ours() {
    ReferenceState s;
    for (unsigned i = 0; i < 8; i++) s.regs[i] = cpu_regs.regs[i].dword[0];
    s.eip = reg_eip;
    s.eflags = uint32_t(reg_flags);
    for (unsigned i = 0; i < 6; i++) s.selectors[i] = uint16_t(Segs.selector[i]);
    return s;
  }

  // The exception this CPU delivered, from where it went: the planted
  // real-mode vectors, or the protected-mode handler stubs, with the frame
  // pushed (a far return to a stub's address is no delivery). A real-mode
  // delivery pushed three words, a protected-mode one three or four double
  // words on the same stack (the stubs are conforming code), twice where
  // a fault of the instruction after a stack load followed in the same count.
  static int OurVector(uint32_t esp_before) {
    if (!cpu.protected_mode) {
      const Bitu sel = Segs.selector[cs];
      const bool frame = uint16_t(esp_before - 6) == reg_sp;
      return frame && sel >= kRealVectorBase && sel < kRealVectorBase + 256u && reg_ip == 0
                 ? int(sel - kRealVectorBase)
                 : -1;
    }
    const uint32_t pushed = uint32_t((esp_before - reg_esp) & cpu.stack_mask);
    if ((Segs.selector[cs] & ~3u) != pm::kHandlerCode || reg_eip < pm::kHandlers || reg_eip >= pm::Handler(256) ||
        pushed < 12 || pushed > 32)
      return -1;
    return int((reg_eip - pm::kHandlers) / 8);
  }

  // The reference back at CPL 0 with flat segments (protected mode):
  // protected mode off, the stack loaded as in real mode (CPL 0), on
  // again.
  void ReferenceToRing0() {
    ref.SetCr0(0x10);
    for (unsigned s = 0; s < 6; s++) ref.LoadSegment(s, 0);
    ref.SetCr0(0x11);
    ref.LoadSegment(ss, pm::kData32);
    ref.LoadSegment(cs, pm::kCode32);
  }

  // A new stream: the same random state on both; false when the reference
  // refuses it.
  bool StartStream(Rng& g) {
    cpu = CPUBlock{};
    cpu_tss = TaskStateSegment();  // no task register, as the reference's start
    lflags = LazyFlags{};
    FPU_FINIT();
    // A Pentium, as the reference is; POPF toggles AC and ID.
    CPU_ArchitectureType = CPU_ARCHTYPE_PENTIUMSLOW;
    CPU_extflags_toggle = FLAG_ID | FLAG_AC;
    // CR2 and CR3 as the reference's start.
    PAGING_SetDirBase(0);
    paging.cr2 = 0;
    for (unsigned i = 0; i < 8; i++) cpu_regs.regs[i].dword[0] = g.Value();
    reg_flags = 2 | (g.U32() & (kArith | FLAG_DF | FLAG_IF));
    cpu.string_step = (reg_flags & FLAG_DF) ? -1 : 1;
    if (mode == LockstepMode::Real) {
      // The vectors afresh: the last stream may have written over them.
      for (unsigned v = 0; v < 256; v++) host_writed(MemBase + 4 * v, uint32_t(kRealVectorBase + v) << 16);
      ref.WriteMemory(0, MemBase, 0x400);
      const uint16_t code = uint16_t(0x1000 + 0x10 * g.Below(0x400));
      machine.SetRealMode(code, uint16_t(g.Below(0xff00)), uint16_t(g.U32()));
      for (SegNames s : {es, ss, ds, fs, gs}) SegSet16(s, uint16_t(g.Below(0xf000)));
      cpu.idt.limit = 0x3ff;
    } else {
      // The tables afresh: the last stream may have written over them.
      WriteTables();
      ref.WriteMemory(pm::kGdt, MemBase + pm::kGdt, pm::Handler(256) - pm::kGdt);
      pm::Enter(mode == LockstepMode::User);
      cpu.cr0 = 0x11;
      reg_eip = 0x100000 + g.Below(0xd00000);
      reg_esp = 0x100000 + g.Below(0xd00000);
    }
    BareMachine::UseDecoder(decoder);
    const ReferenceState s = Ours();
    ref.RestoreClean();
    if (mode == LockstepMode::Real) {
      for (unsigned i = 0; i < 6; i++) ref.LoadSegment(i, s.selectors[i]);
    } else {
      if (mode == LockstepMode::User) {
        // To CPL 3: a stack loaded as in virtual-8086 mode has DPL 3, and
        // CPL follows it; then the ring 3 segments load as at CPL 3.
        ReferenceState v86 = s;
        v86.eflags = 2 | FLAG_VM;
        ref.SetRegisters(v86);
        ref.LoadSegment(ss, 0);
        ref.SetRegisters(s);
        if (!ref.LoadSegment(ss, pm::kUserData32) || !ref.LoadSegment(cs, pm::kUserCode32)) return false;
      }
      for (SegNames seg : {es, ds, fs, gs})
        if (!ref.LoadSegment(seg, s.selectors[seg])) return false;
      // Those loads set the accessed bits of the descriptors; this CPU's
      // segments were set up without loads.
      ref.ReadMemory(pm::kGdt, MemBase + pm::kGdt, 8 * std::size(pm::kGdtEntries));
    }
    ref.SetRegisters(s);
    ref.TakeWrittenPages();
    return true;
  }

  // The reference in this CPU's state, from its clean state: system
  // registers, segments (at CPL 0 or in real mode), registers. False when
  // it refuses a segment.
  bool ReferenceFromOurs() {
    ref.RestoreClean();
    ref.SetCr0(uint32_t(cpu.cr0));
    ref.SetDescriptorTables(uint32_t(cpu.gdt.base), uint16_t(cpu.gdt.limit), uint32_t(cpu.idt.base),
                            uint16_t(cpu.idt.limit));
    if (cpu.protected_mode)
      ref.SetSystemSegments(uint16_t(cpu.gdt.ldtr_selector), cpu.gdt.ldtr_base, uint32_t(cpu.gdt.ldtr_limit),
                            uint16_t(cpu_tss.selector), cpu_tss.base, uint32_t(cpu_tss.limit));
    const ReferenceState now = Ours();
    for (SegNames seg : {ss, cs, ds, es, fs, gs})
      if (!ref.LoadSegment(seg, now.selectors[seg])) return false;
    ref.SetRegisters(now);
    ref.TakeWrittenPages();
    return true;
  }

  // Copies this CPU's registers and the given pages to the reference.
  void Resync(const std::bitset<kTrackedPages>& pages) {
    ref.SetRegisters(Ours());
    for (unsigned p = 0; p < kTrackedPages; p++)
      if (pages[p]) ref.WriteMemory(p * 4096, MemBase + p * 4096, 4096);
  }

  // The stream's last instructions before the one described.
  std::vector<std::string> recent;
  void Remember(const Instruction& in) {
    std::string r = std::string(in.row->name) + " [";
    for (uint8_t b : in.bytes) r += " " + Hex(b);
    recent.push_back(r + " ]");
    if (recent.size() > 64) recent.erase(recent.begin());
  }

  void Describe(const Step& s, LockstepTally& t) {
    if (t.reports.size() >= 20) return;
    std::string r = std::string(LockstepModeName(mode)) + " " + BareMachine::DecoderName(decoder) + ", stream " +
                    std::to_string(t.streams) + ": " +
                    s.in->row->name + " [";
    for (uint8_t b : s.in->bytes) r += " " + Hex(b);
    r += " ] differs in" + s.what + "\n  this CPU:  ";
    auto state = [&](const Outcome& o) {
      std::string x;
      const char* const kNames[8] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};
      for (unsigned i = 0; i < 8; i++) x += std::string(kNames[i]) + "=" + Hex(o.state.regs[i]) + " ";
      x += "EIP=" + Hex(o.state.eip) + " EFLAGS=" + Hex(o.state.eflags);
      for (unsigned i = 0; i < 6; i++) x += " " + Hex(o.state.selectors[i]);
      if (o.vector >= 0) x += " exception " + std::to_string(o.vector);
      if (!o.ended.empty()) x += " ended: " + o.ended;
      return x;
    };
    r += state(s.ours) + "\n  reference: " + state(s.ref) + "\n  before:    ";
    for (unsigned i = 0; i < 8; i++) r += Hex(s.before.regs[i]) + " ";
    r += "EIP=" + Hex(s.before.eip) + " EFLAGS=" + Hex(s.before.eflags);
    for (unsigned p : s.pages) r += " page " + Hex(p * 4096);
    // The first bytes that differ: address, this CPU's, the reference's.
    for (size_t i = 0; i < s.bytes.size() && i < 8; i++)
      r += " [" + Hex(s.bytes[i].address) + ": " + Hex(s.bytes[i].ours) + " " + Hex(s.bytes[i].ref) + "]";
    if (recent.size() > 1) {
      r += "\n  after:    ";
      for (size_t i = 0; i + 1 < recent.size(); i++) r += " " + recent[i];
    }
    t.reports.push_back(r);
  }

  // One stream: instructions until a difference, an exception, an
  // access outside the reference's memory, or `budget`.
  void Stream(Rng& g, uint64_t budget, LockstepTally& t) {
    t.streams++;
    if (!StartStream(g)) return;
    recent.clear();
    for (uint64_t n = 0; n < budget; n++) {
      const uint32_t cs_base = uint32_t(Segs.base[cs]);
      const uint32_t pc = cs_base + reg_eip;
      // Encoded for the code segment's size: a far transfer may have gone
      // to 16-bit code.
      InstructionEncoder enc(g, cpu.code32);
      Instruction in = enc.Make(*rows[g.Below(uint32_t(rows.size()))]);
      // After it a NOP, which this CPU runs in the same count after an
      // instruction that gives its count back, and a HLT, where the
      // reference ends the code it translates at once (the random bytes
      // beyond are not for it).
      const uint8_t kTail[2] = {0x90, 0xf4};
      const uint32_t n_bytes = uint32_t(in.bytes.size());
      if (Reserved(pc, n_bytes + 2) || (!cpu.code32 && uint64_t(reg_eip) + n_bytes + 2 > 0xffff)) return;
      in.bytes.insert(in.bytes.end(), std::begin(kTail), std::end(kTail));
      std::memcpy(MemBase + pc, in.bytes.data(), in.bytes.size());
      ref.WriteMemory(pc, in.bytes.data(), in.bytes.size());
      ref.CodeChanged(pc, in.bytes.size());
      const std::vector<uint8_t> planted = in.bytes;
      in.bytes.resize(n_bytes);
      if (in.row->Has(opcodes::kString) && in.rep) {
        const uint32_t count = g.Below(8);
        if (in.addr32) reg_ecx = count;
        else reg_cx = uint16_t(count);
      }
      Step s;
      s.mode = mode;
      s.in = &in;
      s.before = Ours();
      const uint32_t stack_before = uint32_t(Segs.base[ss]) + uint32_t(reg_esp & cpu.stack_mask);
      ref.SetRegisters(s.before);
      const uint32_t next = pc + uint32_t(in.bytes.size());

      // This CPU: the instruction, and a cut REP string instruction to its end.
      // The prefetch queue drops what it read ahead: the stream wrote the
      // instruction after it.
      prefetch_queue.pq_valid = false;
      WriteTracker_Start();
      try {
        for (int slices = 0; slices < 64; slices++) {
          machine.RunSlice(1);
          if (!(in.rep && reg_eip == s.before.eip && OurVector(s.before.regs[4]) < 0 && cpudecoder != &HLT_Decode))
            break;
        }
      } catch (const EmulationEnded& e) {
        s.ours.ended = e.what();
      }
      if (!MEM_A20_Enabled()) MEM_A20_Enable(true);  // an OUT to port 92h closed it
      auto our_pages = WriteTracker_Pages();
      if (!WriteTracker_Intact()) our_pages.set();
      s.ours.state = Ours();
      s.ours.vector = OurVector(s.before.regs[4]);
      s.wrote_own_code = std::memcmp(MemBase + pc, planted.data(), planted.size()) != 0 || our_pages[pc >> 12];

      // A HLT where this CPU went, on both: the reference translates the
      // code at the next instruction before it stops, and random bytes
      // there can abort it.
      // Where that is not possible (the instruction's own bytes, bytes it
      // wrote, memory kept for the set-up, the stack it may have read a
      // return address from) the stream ends unrun there.
      const uint32_t target = uint32_t(Segs.base[cs]) + reg_eip;
      ref.WatchReads(ReferenceCpu::kNoWatch);
      if (s.ours.vector < 0 && s.ours.ended.empty() && (target < pc || target >= next + 2)) {
        if (Reserved(target, 1) || our_pages[target >> 12] ||
            (target >= stack_before - 16 && target < stack_before + 64)) {
          t.unfit++;
          Resync(our_pages);
          return;
        }
        MemBase[target] = 0xf4;
        ref.WriteMemory(target, MemBase + target, 1);
        ref.CodeChanged(target, 1);
        ref.WatchReads(target);
      }
      // An IRETD at CPL 3 whose image has VM set takes the reference to
      // virtual-8086 mode (a listed fault of the reference): a HLT where it
      // goes, so that it does not run the random bytes there.
      if (Index(s) == 0xcf && mode == LockstepMode::User && in.op32) {
        const uint32_t frame = uint32_t(s.before.regs[4]);
        const uint32_t image_ip = host_readw(MemBase + (frame & (kRamBytes - 1)));
        const uint32_t image_cs = host_readw(MemBase + ((frame + 4) & (kRamBytes - 1)));
        const uint32_t image_flags = host_readd(MemBase + ((frame + 8) & (kRamBytes - 1)));
        const uint32_t v86_target = (image_cs << 4) + image_ip;
        if (image_flags & FLAG_VM) {
          if (Reserved(v86_target, 1) || our_pages[v86_target >> 12] ||
              (v86_target + 16 > frame && v86_target < frame + 64) || (v86_target + 16 > pc && v86_target < next + 2)) {
            t.unfit++;
            Resync(our_pages);
            return;
          }
          MemBase[v86_target] = 0xf4;
          ref.WriteMemory(v86_target, MemBase + v86_target, 1);
          ref.CodeChanged(v86_target, 1);
        }
      }
      // The library hangs on an IDIV that overflows (#DE).
      if (IdivOverflow(in) && s.ours.vector == 0) {
        t.unfit++;
        Resync(our_pages);
        return;
      }
      // The reference, as far.
      // A REP string instruction runs on; and an instruction that wrote to
      // the page of its own code runs again where the reference dropped its
      // translation before the instruction's end.
      ReferenceCpu::Step r = ref.Run(s.before.eip, s.before.selectors[cs]);
      const bool ours_moved = s.ours.state.eip != s.before.eip;
      for (int slices = 0; (in.rep || ours_moved) && r.stop == ReferenceCpu::Stop::Done && slices < 64; slices++) {
        if (ref.State(cs_base).eip != s.before.eip) break;
        r = ref.Run(s.before.eip, s.before.selectors[cs]);
      }
      if (r.stop == ReferenceCpu::Stop::Done && s.ours.vector < 0 && s.ours.ended.empty() &&
          cs_base + s.ours.state.eip == next + 1 && uint32_t(Segs.base[cs]) == cs_base) {
        const ReferenceState after = ref.State(cs_base);
        if (cs_base + after.eip == next) r = ref.Run(next - cs_base, s.before.selectors[cs]);  // the NOP this CPU ran in the same count
      }
      // The HLT lies in bytes the instruction read (an indirect jump's
      // operand that holds its own target): the reference read the HLT.
      if (ref.WatchedByteRead()) {
        t.unfit++;
        Resync(our_pages | ref.TakeWrittenPages());
        return;
      }
      const auto pages = our_pages | ref.TakeWrittenPages();
      s.wrote_own_code = s.wrote_own_code || pages[pc >> 12];
      if (r.stop == ReferenceCpu::Stop::Unmapped) {
        t.unmapped++;
        Resync(pages);
        return;
      }
      if (r.stop == ReferenceCpu::Stop::Error) {
        s.what = " the reference's error " + r.error;
      }
      s.ref.state = ref.State(uint32_t(Segs.base[cs]));
      s.ref.vector = r.stop == ReferenceCpu::Stop::Exception ? r.vector : -1;
      // A vector or gate the stream wrote over: this CPU went where it
      // points now.
      // The reference's #UD for ICEBP (a listed fault of it) stands for
      // the INT 1 this CPU delivers; its frame may have gone over the
      // vector.
      if (s.ref.vector >= 0 && s.ours.vector != s.ref.vector) {
        const unsigned v = Index(s) == 0xf1 && s.ref.vector == 6 ? 1u : unsigned(s.ref.vector);
        const bool went = cpu.protected_mode
                              ? (host_readw(MemBase + pm::kIdt + 8 * v) |
                                 uint32_t(host_readw(MemBase + pm::kIdt + 8 * v + 6)) << 16) == reg_eip
                              : host_readd(MemBase + 4 * v) == (uint32_t(Segs.selector[cs]) << 16 | reg_ip);
        if (went) s.ours.vector = int(v);
        // A gate the stream wrote over that this CPU could not go through
        // (its delivery faulted): the reference delivers nothing to hold
        // that against, and the stream ends there.
        const uint32_t gate = pm::kIdt + 8 * v;
        const bool intact = host_readd(MemBase + gate) == ((pm::Handler(v) & 0xffff) | uint32_t(pm::kHandlerCode) << 16) &&
                            host_readd(MemBase + gate + 4) == ((pm::Handler(v) & 0xffff0000u) | 0xee00);
        if (cpu.protected_mode && !went && !intact) {
          t.unfit++;
          Resync(pages);
          return;
        }
      }
      Compare(s, pages);
      t.compared++;
      Remember(in);
      // Every page compared after every step, from the stream whose number
      // the variable gives on (the reports name it).
      const char* debug = std::getenv("VORLEN_REFERENCE_DEBUG");
      if (debug && t.streams >= std::strtoull(debug, nullptr, 0)) {
        static std::vector<uint8_t> all(kRamBytes);
        ref.ReadMemory(0, all.data(), kRamBytes);
        for (uint32_t a = 0; a < kRamBytes; a += 4096)
          if (std::memcmp(all.data() + a, MemBase + a, 4096) && !pages[a >> 12]) {
            std::fprintf(stderr, "memory diverged at page %X after %s, pages tracked:", a, in.row->name);
            for (unsigned p = 0; p < kTrackedPages; p++) if (pages[p]) std::fprintf(stderr, " %X", p);
            for (uint32_t b = a; b < a + 4096; b++)
              if (all[b] != MemBase[b]) std::fprintf(stderr, " [%X: ours %02X ref %02X]", b, MemBase[b], all[b]);
            std::fprintf(stderr, "\n");
            std::fflush(stderr);
            abort();
          }
      }
      if (s.what.empty()) {
        // The reference takes code addresses as offsets of a CS at base 0
        // in protected mode: virtual-8086 mode and based code segments end
        // the stream.
        const bool unfit = Protected(mode) && ((s.ours.state.eflags & FLAG_VM) || Segs.base[cs] != 0);
        if (s.ours.vector >= 0 || (s.ours.state.eflags & FLAG_TF) || unfit) {
          t.exceptions += s.ours.vector >= 0;
          Resync(pages);
          return;
        }
        ref.SetRegisters(s.ours.state);  // the undefined flags
        continue;
      }
      for (const KnownDifference& k : kKnownDifferences)
        if (k.explains(s)) {
          t.known[k.reason]++;
          Resync(pages);
          if (s.ours.vector >= 0 || s.ref.vector >= 0 || !s.ours.ended.empty()) return;
          if (s.ours.state.eflags & (FLAG_TF | FLAG_VM) || s.wrote_own_code) return;
          if (std::memcmp(s.ours.state.selectors, s.ref.state.selectors, sizeof s.ours.state.selectors)) return;
          goto next_instruction;
        }
      t.unexplained++;
      Describe(s, t);
      Resync(pages);
      return;
    next_instruction:;
    }
  }

  void Compare(Step& s, const std::bitset<kTrackedPages>& pages) {
    const Outcome& o = s.ours;
    const Outcome& r = s.ref;
    auto differs = [&](bool d, const char* what) {
      if (d) s.what += std::string(" ") + what;
    };
    if (!o.ended.empty()) {
      differs(true, "end of emulation");
      return;
    }
    differs(o.vector != r.vector, "exception");
    if (o.vector >= 0 || r.vector >= 0) return;  // compared: the vector alone
    for (unsigned i = 0; i < 8; i++) differs(o.state.regs[i] != r.state.regs[i], "register");
    differs(o.state.eip != r.state.eip, "EIP");
    const Row& row = *s.in->row;
    unsigned count = 1;
    if (row.form == Form::MCL) count = s.before.regs[1] & 0xff;
    if (row.form == Form::MIb) count = s.in->bytes[size_t(s.in->count_at)];
    const bool byte = row.index < 0x100 && !(row.index & 1);
    s.undefined = opcodes::UndefinedFlags(row, count, byte ? 8 : s.in->op32 ? 32 : 16);
    differs(((o.state.eflags ^ r.state.eflags) & kComparedFlags & ~s.undefined) != 0, "flags");
    differs(std::memcmp(o.state.selectors, r.state.selectors, sizeof o.state.selectors) != 0, "selectors");
    static uint8_t page[4096];
    for (unsigned p = 0; p < kTrackedPages; p++) {
      if (!pages[p]) continue;
      ref.ReadMemory(p * 4096, page, sizeof page);
      if (!std::memcmp(page, MemBase + p * 4096, sizeof page)) continue;
      s.pages.push_back(p);
      for (uint32_t i = 0; i < 4096 && s.bytes.size() < 256; i++)
        if (page[i] != MemBase[p * 4096 + i]) s.bytes.push_back({p * 4096 + i, MemBase[p * 4096 + i], page[i]});
    }
    differs(!s.pages.empty(), "memory");
  }
};

// ------------------------------------------------------- guest programs
namespace {

// The instruction at CS:EIP as the opcode table sees it; bytes as far as
// this CPU went (at most 15).
Instruction Decode(uint32_t pc, uint32_t length) {
  Instruction in;
  in.op32 = in.addr32 = cpu.code32;
  uint32_t i = 0;
  unsigned index = 0;
  for (; i < 14; i++) {
    const uint8_t b = MemBase[pc + i];
    if (b == 0x66) in.op32 = !cpu.code32;
    else if (b == 0x67) in.addr32 = !cpu.code32;
    else if (b == 0xf2 || b == 0xf3) in.rep = true;
    else if (b == 0xf0) in.lock = true;
    else if (b != 0x26 && b != 0x2e && b != 0x36 && b != 0x3e && b != 0x64 && b != 0x65) break;
  }
  if (MemBase[pc + i] == 0x0f) {
    index = 0x100;
    i++;
  }
  index |= MemBase[pc + i];
  in.index = index;
  const uint8_t modrm = MemBase[pc + i + 1];
  in.reg = (modrm >> 3) & 7;
  in.row = opcodes::Find(index, in.reg);
  static const Row kUnknown = opcodes::R(0, "(not in the opcode table)", Form::None);
  if (!in.row) in.row = &kUnknown;
  in.memory = opcodes::HasModRM(in.row->form) && modrm < 0xc0;
  length = std::min<uint32_t>(std::max<uint32_t>(length, i + 1), 15);
  in.bytes.assign(MemBase + pc, MemBase + pc + length);
  if (in.row->form == Form::MIb) in.count_at = int(length) - 1;
  return in;
}

// Whether this CPU went to the handler of vector v: CS:EIP is its IDT
// gate's target, or its real-mode vector.
bool WentToVector(unsigned v) {
  if (!cpu.protected_mode) {
    if (4 * v + 3 > cpu.idt.limit) return false;
    return host_readd(MemBase + ((cpu.idt.base + 4 * v) & (kRamBytes - 1))) ==
           (uint32_t(Segs.selector[cs]) << 16 | reg_ip);
  }
  if (8 * v + 7 > cpu.idt.limit) return false;
  const uint32_t g = (uint32_t(cpu.idt.base) + 8 * v) & (kRamBytes - 1);
  const uint32_t offset = host_readw(MemBase + g) | uint32_t(host_readw(MemBase + g + 6)) << 16;
  const uint16_t sel = host_readw(MemBase + g + 2);
  return (sel & ~3u) == (Segs.selector[cs] & ~3u) && offset == reg_eip;
}

}  // namespace

std::string Lockstep::RunGuestProgram(const std::string& path, BareMachine::Decoder decoder, LockstepTally& t) {
  Impl run(LockstepMode::Real, decoder);
  BareMachine& m = run.machine;
  std::memset(MemBase, 0, kRamBytes);
  constexpr PhysAddr kLoad = 0x10000;
  if (!m.LoadFile(kLoad, path)) return "cannot load " + path;
  m.SetRealMode(kLoad >> 4, 0);
  cpu.idt.limit = 0x3ff;
  run.ref.WriteMemory(0, MemBase, kRamBytes);
  run.ref.RestoreClean();
  ReferenceState start = Impl::Ours();
  for (unsigned seg = 0; seg < 6; seg++) run.ref.LoadSegment(seg, start.selectors[seg]);
  run.ref.SetRegisters(start);
  run.ref.TakeWrittenPages();
  t.streams++;
  for (uint64_t n = 0; n < 2000000; n++) {
    Step s;
    s.mode = cpu.protected_mode ? (cpu.cpl ? LockstepMode::User : LockstepMode::Protected) : LockstepMode::Real;
    s.before = Impl::Ours();
    const uint32_t cs_base = uint32_t(Segs.base[cs]);
    const uint32_t pc = cs_base + reg_eip;
    const Bitu cpl = cpu.cpl;
    const bool v86 = reg_flags & FLAG_VM;
    if (pc + 16 > kRamBytes) return "code outside memory";
    // The write tracker links every page one to one, past the page walk:
    // with paging on, the pages this CPU writes come from a copy of memory
    // taken before the instruction instead.
    const bool paged = PAGING_Enabled();
    static std::vector<uint8_t> before_copy;
    if (paged) {
      WriteTracker_Stop();
      before_copy.assign(MemBase, MemBase + kRamBytes);
    } else {
      WriteTracker_Start();
    }
    Bits ret = 0;
    try {
      ret = m.RunSlice(1);
      // A REP string instruction cut at the count's end, to its end.
      const Instruction pre = Decode(pc, 15);
      const bool rep_string = pre.rep && pre.row->Has(opcodes::kString);
      for (int slices = 0; rep_string && slices < 1000000 && ret == 0 && reg_eip == s.before.eip &&
                           cpudecoder != &HLT_Decode && reg_esp == s.before.regs[4];
           slices++)
        ret = m.RunSlice(1);
    } catch (const EmulationEnded& e) {
      return std::string("this CPU ended the emulation: ") + e.what();
    }
    if (!MEM_A20_Enabled()) MEM_A20_Enable(true);
    std::bitset<kTrackedPages> our_pages;
    if (paged) {
      for (unsigned p = 0; p < kTrackedPages; p++)
        if (std::memcmp(before_copy.data() + p * 4096, MemBase + p * 4096, 4096)) our_pages.set(p);
    } else {
      our_pages = WriteTracker_Pages();
      if (!WriteTracker_Intact()) our_pages.set();
    }
    // The case-checking frame keeps the failed case's number at offset 4,
    // the value found at offset 6.
    if (ret > 0)
      return "the program's stop, callback " + std::to_string(ret) + " case " + std::to_string(m.ReadW(kLoad + 4)) +
             " got " + Hex(m.ReadD(kLoad + 6));
    if (cpudecoder == &HLT_Decode) return "HLT";
    const Instruction in = Decode(pc, uint32_t(Segs.base[cs] + reg_eip - pc));
    s.in = &in;
    s.ours.state = Impl::Ours();
    // The library hangs on an IDIV that overflows and aborts on some of the
    // encodings the chip answers with #UD: there this CPU's state stands.
    const bool frame = s.ours.state.regs[4] != s.before.regs[4];
    if (frame && ((IdivOverflow(in) && WentToVector(0)) || WentToVector(6))) {
      if (cpu.protected_mode || cpu.cpl != cpl || (reg_flags & FLAG_VM) || v86)
        return "an exception in protected mode the reference cannot run";
      run.Resync(our_pages);
      if (!run.ReferenceFromOurs()) return "the reference refused a segment after interrupt delivery";
      continue;
    }
    ReferenceCpu::Step r = run.ref.Run(s.before.eip, s.before.selectors[cs]);
    for (int again = 0; in.rep && r.stop == ReferenceCpu::Stop::Done && again < 100000; again++) {
      if (run.ref.State(cs_base).eip != s.before.eip) break;
      r = run.ref.Run(s.before.eip, s.before.selectors[cs]);
    }
    // After a stack-segment load (and a REP with nothing to do) this CPU ran
    // the next instruction in the same count.
    const bool gives_back = (in.index == 0x08e && in.reg == 2) || in.index == 0x017 || in.rep;
    if (gives_back && r.stop == ReferenceCpu::Stop::Done &&
        run.ref.State(uint32_t(Segs.base[cs])).eip != s.ours.state.eip)
      r = run.ref.Run(run.ref.State(cs_base).eip, s.before.selectors[cs]);
    const auto pages = our_pages | run.ref.TakeWrittenPages();
    if (r.stop == ReferenceCpu::Stop::Unmapped) return "an access outside the reference's memory";
    if (r.stop == ReferenceCpu::Stop::Error) return "the reference's error " + r.error;
    s.ref.vector = r.stop == ReferenceCpu::Stop::Exception ? r.vector : -1;
    s.ours.vector = s.ref.vector >= 0 && WentToVector(unsigned(s.ref.vector)) ? s.ref.vector : -1;
    // Where the reference raised none: the vector whose handler this CPU
    // went to with a frame pushed.
    if (s.ref.vector < 0 && s.ours.state.regs[4] != s.before.regs[4] && s.ours.state.eip != s.before.eip)
      for (unsigned v = 0; v < 256 && s.ours.vector < 0; v++)
        if (WentToVector(v)) s.ours.vector = int(v);
    s.ref.state = run.ref.State(uint32_t(Segs.base[cs]));
    // In protected mode the reference does not follow far enough into
    // exceptions (it takes some for double faults once it has reported
    // one, and it cannot deliver them): the first ends the run.
    if ((cpu.protected_mode || s.mode == LockstepMode::Protected) && (s.ours.vector >= 0 || s.ref.vector >= 0)) {
      std::string at = std::string(" at ") + in.row->name + " [";
      for (uint8_t b : in.bytes) at += " " + Hex(b);
      return "the first exception in protected mode (this CPU " + std::to_string(s.ours.vector) + ", the reference " +
             std::to_string(s.ref.vector) + ")" + at + " ]";
    }
    run.Compare(s, pages);
    t.compared++;
    if (s.ours.vector >= 0 && s.what.empty()) {
      t.exceptions++;
      // In protected mode the reference takes a later exception for a
      // double fault after a delivery it did not make itself.
      if (cpu.protected_mode || cpu.cpl != cpl || (reg_flags & FLAG_VM) || v86)
        return "interrupt " + std::to_string(s.ours.vector) + " delivered in protected mode";
      // The reference takes the state this CPU delivered, from a clean
      // processor (it would take its next exception for a double fault).
      run.Resync(pages);
      if (!run.ReferenceFromOurs()) return "the reference refused a segment after interrupt delivery";
      continue;
    }
    if (s.what.empty()) {
      run.ref.SetRegisters(s.ours.state);  // the undefined flags
      continue;
    }
    bool known = false;
    for (const KnownDifference& k : kKnownDifferences)
      if (k.explains(s)) {
        t.known[k.reason]++;
        known = true;
        break;
      }
    if (!known) {
      t.unexplained++;
      run.Describe(s, t);
      return "an unexplained difference";
    }
    run.Resync(pages);
    if (std::memcmp(s.ours.state.selectors, s.ref.state.selectors, sizeof s.ours.state.selectors))
      return "a listed difference in the segments";
  }
  return "the instruction budget";
}

Lockstep::Lockstep(LockstepMode mode, BareMachine::Decoder decoder) : impl_(new Impl(mode, decoder)) {}
Lockstep::~Lockstep() { delete impl_; }

void Lockstep::Run(uint64_t seed, uint64_t instructions, LockstepTally& tally) {
  Rng g(seed);
  const uint64_t target = tally.compared + instructions;
  while (tally.compared < target) impl_->Stream(g, std::min<uint64_t>(64, target - tally.compared), tally);
}
