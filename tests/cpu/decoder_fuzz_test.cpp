// Random instruction streams on every decoder, from fixed seeds: 64 KB of
// code made of random bytes and of plausible instruction shapes (prefix
// runs, 0Fh map, ModRM forms, x87 escapes, REP string operations with
// large counts, far jumps and calls through gates and TSSs, INT and IRET,
// segment loads, moves to control and debug registers, descriptor-table
// loads, port I/O), run from random registers for a bounded number of
// slices in real mode, in 16- and 32-bit protected mode (CPL 0 or 3, now
// and then virtual-8086 mode) and with paging on. Every handler of the IDT
// and the real-mode vector table resumes one byte further on (a double
// fault halts; see tests/guest/fuzz_handlers.asm), so a run goes on past
// its faults.
//
// Checked: no crash and no sanitizer report; every slice returns, and a
// nested fault run (page fault, virtual-8086 I/O fault) gets a bounded
// number of decoder calls before the fuzz cuts it; after every slice each
// host pointer of the translation cache lies inside guest RAM, and the
// prefetch queue keeps its bounds. Orderly stops of the model (E_Exit) end
// a run and are counted, not failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/cpu.h"
#include "cpu/fpu.h"
#include "cpu/lazyflags.h"
#include "cpu/opcode_table.h"
#include "cpu/prefetch_queue.h"
#include "decoder_list.h"
#include "support/pm_fixture.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/vorlen.h"
#include "support/guest_program.h"

namespace {

using Decoder = BareMachine::Decoder;

enum class Mode { Real, Protected16, Protected32, Paged };
const char* ModeName(Mode m) {
  switch (m) {
    case Mode::Real: return "real";
    case Mode::Protected16: return "pm16";
    case Mode::Protected32: return "pm32";
    case Mode::Paged: return "paged";
  }
  return "?";
}

constexpr PhysAddr kRamBytes = 16u << 20;

// ------------------------------------------------------------- the layout
constexpr PhysAddr kCode = 0x10000, kCodeBytes = 0x10000;  // real mode: CS = 1000h
constexpr uint32_t kRunCodeBytes = 0x2000;                 // new for each run
constexpr PhysAddr kHandlers = 0xf0000;                    // the blob; real mode F000:0000
constexpr PhysAddr kPmHandlers = 0xf1000, kCallGateTarget = 0xf2100;
constexpr PhysAddr kTss = 0xf04000, kTss2 = 0xf07000, kLdt = 0xf08000;
constexpr PhysAddr kDir = 0xe00000, kTables = 0xe01000;  // four tables: 0-16 MB one to one
constexpr PhysAddr kStack0 = 0xe80000;                   // top of the ring 0 stack (TSS)
constexpr uint32_t kTssLimit = 0x67 + 0x2000;            // with the whole I/O bitmap

// GDT entries after the flat ones of support/pm_fixture.h (selector = 8 index).
enum : uint16_t {
  kSelTss = 0x58,        // available 32-bit TSS at kTss, the running task
  kSelLdt = 0x60,        // LDT at kLdt, 4 entries
  kSelCallGate = 0x68,   // 32-bit call gate, DPL 3, to 08:kCallGateTarget
  kSelTss2 = 0x70,       // available 32-bit TSS at kTss2
  kSelTaskGate = 0x78,   // task gate, DPL 3, to kSelTss2
  kSelTss16 = 0x80,      // available 16-bit TSS
  kSelData16User = 0x88, // 16-bit data, DPL 3, base 20000h
  kSelCode16 = 0x90,     // 16-bit code, DPL 0, base kCode
  kSelCode16User = 0x98, // 16-bit code, DPL 3, base kCode
  kSelRandom = 0xa0,     // four entries of random bytes, new every run
  kGdtCount = 24,
};

// Selectors the generated far transfers and segment loads use: every
// entry above with each RPL now and then, LDT ones, null and beyond.
const uint16_t kSelectors[] = {0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x43, 0x4b, 0x50, 0x58, 0x60,
                               0x68, 0x6b, 0x70, 0x78, 0x7b, 0x80, 0x8b, 0x90, 0x9b, 0xa0, 0xa8, 0xb3,
                               0xbb, 0x04, 0x0f, 0x17, 0x1c, 0x00, 0x03, 0xc0, 0xfff8};

// ---------------------------------------------------------- the streams
// splitmix64: cheap enough that filling 64 KB of code per run costs little.
class Rng {
public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint32_t U32() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return uint32_t((z ^ (z >> 31)) >> 16);
  }
  uint32_t Below(uint32_t n) { return U32() % n; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  uint8_t Byte() { return uint8_t(U32()); }
  // Register values: any, small (addresses in the first MB), edges.
  uint32_t Value() {
    static const uint32_t kEdges[] = {0, 1, 0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff, 0x10000,
                                      0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff, 0x00fffff0};
    switch (Below(4)) {
      case 0: return U32();
      case 1: return kEdges[Below(std::size(kEdges))];
      default: return Below(0x100000);
    }
  }
  uint16_t Selector() {
    return OneIn(8) ? uint16_t(U32()) : kSelectors[Below(std::size(kSelectors))];
  }

private:
  uint64_t state_;
};

// The opcode table's rows the shapes draw from: the instructions with
// ModRM of each map (with reg field), the string instructions and the
// prefixes (the 0Fh escape aside).
struct Rows {
  std::vector<const opcodes::Row*> one_byte, two_byte;
  std::vector<uint8_t> strings, prefixes;
};
const Rows& TableRows() {
  static const Rows rows = [] {
    Rows r;
    for (const opcodes::Row& row : opcodes::kRows) {
      if (opcodes::HasModRM(row.form)) (row.index < 0x100 ? r.one_byte : r.two_byte).push_back(&row);
      if (row.Has(opcodes::kString)) r.strings.push_back(uint8_t(row.index));
      if (row.form == opcodes::Form::Prefix && row.index != 0x0f) r.prefixes.push_back(uint8_t(row.index));
    }
    return r;
  }();
  return rows;
}

// Instruction shapes for code of the given default size.
class Stream {
public:
  Stream(Rng& rng, bool code32, bool real) : g_(rng), code32_(code32), real_(real) {}

  std::vector<uint8_t> Fill(size_t bytes) {
    out_.clear();
    while (out_.size() < bytes) Shape(0);
    out_.resize(bytes);
    return out_;
  }

private:
  void B(uint8_t b) { out_.push_back(b); }
  void W(uint16_t w) { B(uint8_t(w)); B(uint8_t(w >> 8)); }
  void D(uint32_t d) { W(uint16_t(d)); W(uint16_t(d >> 16)); }
  void Imm(bool wide) { wide ? D(g_.Value()) : W(uint16_t(g_.Value())); }
  void Offset() { code32_ ? D(OneIn(2) ? kCode + g_.Below(kCodeBytes) : g_.Value()) : W(uint16_t(g_.U32())); }
  bool OneIn(uint32_t n) { return g_.OneIn(n); }

  // A ModRM byte with the given reg field (random when -1) and the SIB
  // and displacement its form asks for; now and then a register form.
  void ModRM(int reg = -1) {
    const unsigned r = reg < 0 ? g_.Below(8) : unsigned(reg);
    const unsigned mod = OneIn(4) ? 3 : g_.Below(3);
    const unsigned rm = g_.Below(8);
    B(uint8_t(mod << 6 | r << 3 | rm));
    if (mod == 3) return;
    if (code32_) {
      if (rm == 4) B(g_.Byte());
      if (mod == 1) B(g_.Byte());
      if (mod == 2 || (mod == 0 && rm == 5)) D(g_.Value());
    } else {
      if (mod == 1) B(g_.Byte());
      if (mod == 2 || (mod == 0 && rm == 6)) W(uint16_t(g_.Value()));
    }
  }
  // Loads a register with a value shaped for what follows.
  void MovRegImm(unsigned reg, uint32_t v) {
    if (!code32_) B(0x66);
    B(uint8_t(0xb8 + reg));
    D(v);
  }
  uint32_t LargeCount() {
    static const uint32_t kCounts[] = {0xffffffff, 0x7fffffff, 0x10000, 0xffff, 0x8000, 0x80000000};
    return OneIn(2) ? kCounts[g_.Below(std::size(kCounts))] : g_.Value();
  }

  // A row of the opcode table and an immediate after its ModRM form.
  void RowWithModRM(const opcodes::Row& row) {
    if (row.index >= 0x100) B(0x0f);
    B(uint8_t(row.index));
    ModRM(row.reg);
    if (row.form == opcodes::Form::MIb) B(g_.Byte());
    if (row.form == opcodes::Form::MIv) Imm(code32_);
    if (row.form == opcodes::Form::Callback) W(uint16_t(g_.U32()));
  }

  void Shape(int depth) {
    const auto& rows = TableRows();
    switch (g_.Below(17)) {
      case 0: case 1: case 2: {  // random bytes
        for (unsigned n = 1 + g_.Below(8); n; n--) B(g_.Byte());
        return;
      }
      case 3: {  // a run of prefixes (now and then past the length limit)
        for (unsigned n = OneIn(16) ? 15 + g_.Below(4) : 1 + g_.Below(3); n; n--)
          B(rows.prefixes[g_.Below(rows.prefixes.size())]);
        if (depth < 2) Shape(depth + 1);
        return;
      }
      case 4: case 5:  // one-byte map with ModRM, then an immediate
        RowWithModRM(*rows.one_byte[g_.Below(rows.one_byte.size())]);
        return;
      case 6: {  // 0Fh map with ModRM, now and then an unlisted opcode
        if (!OneIn(4)) {
          RowWithModRM(*rows.two_byte[g_.Below(rows.two_byte.size())]);
          return;
        }
        B(0x0f);
        B(g_.Byte());
        ModRM();
        if (OneIn(3)) B(g_.Byte());
        return;
      }
      case 7: {  // x87 escape
        if (OneIn(4)) B(0x9b);
        B(uint8_t(0xd8 + g_.Below(8)));
        ModRM();
        return;
      }
      case 8: {  // string operation, often with a large count
        if (OneIn(2)) MovRegImm(1, LargeCount());
        if (OneIn(3)) MovRegImm(OneIn(2) ? 6 : 7, g_.Value());
        if (OneIn(4)) B(OneIn(2) ? 0xfd : 0xfc);  // STD, CLD
        if (OneIn(3)) B(0x67);
        if (OneIn(3)) B(0x66);
        if (OneIn(4)) B(rows.prefixes[g_.Below(rows.prefixes.size())]);
        if (!OneIn(4)) B(OneIn(2) ? 0xf3 : 0xf2);
        B(rows.strings[g_.Below(rows.strings.size())]);
        return;
      }
      case 9: {  // far transfer
        switch (g_.Below(5)) {
          case 0: case 1:
            if (OneIn(4)) B(0x66);
            B(OneIn(2) ? 0xea : 0x9a);
            Offset();
            W(real_ ? uint16_t(OneIn(2) ? kCode >> 4 : g_.U32()) : g_.Selector());
            return;
          case 2:  // JMP/CALL far through memory
            B(0xff);
            ModRM(OneIn(2) ? 3 : 5);
            return;
          case 3:  // far return, now and then with a stack cut
            if (OneIn(4)) B(0x66);
            if (OneIn(2)) {
              B(0xca);
              W(uint16_t(g_.Below(64)));
            } else {
              B(0xcb);
            }
            return;
          default:  // push a selector and an offset, return to them
            B(0x68);
            code32_ ? D(g_.Selector()) : W(g_.Selector());
            B(0x68);
            Offset();
            B(0xcb);
            return;
        }
      }
      case 10: {  // interrupts and returns from them
        switch (g_.Below(6)) {
          case 0: B(0xcd); B(g_.Byte()); return;
          case 1: B(0xcd); B(uint8_t(0x40 + g_.Below(10))); return;  // task, 286 and odd gates
          case 2: B(OneIn(2) ? 0xcc : 0xce); return;
          case 3: B(0xf1); return;
          default:
            if (OneIn(3)) B(0x66);
            B(0xcf);
            return;
        }
      }
      case 11: {  // segment loads
        const uint16_t sel = real_ ? uint16_t(g_.U32()) : g_.Selector();
        switch (g_.Below(4)) {
          case 0:
            B(0xb8);
            code32_ ? D(sel) : W(sel);
            B(0x8e);
            B(uint8_t(0xc0 | g_.Below(6) << 3));  // mov sreg, ax
            return;
          case 1: {
            static const uint8_t kPops[] = {0x07, 0x17, 0x1f};
            B(0x6a);
            B(uint8_t(sel));
            if (OneIn(2)) B(kPops[g_.Below(3)]);
            else { B(0x0f); B(OneIn(2) ? 0xa1 : 0xa9); }
            return;
          }
          case 2: {  // LES/LDS/LSS/LFS/LGS
            static const uint8_t kLoads[] = {0xb2, 0xb4, 0xb5};
            if (OneIn(2)) B(uint8_t(0xc4 + g_.Below(2)));
            else { B(0x0f); B(kLoads[g_.Below(3)]); }
            ModRM();
            return;
          }
          default:  // LLDT, LTR, VERR, VERW, LAR, LSL, ARPL from a register
            B(0xb8);
            code32_ ? D(sel) : W(sel);
            if (OneIn(2)) { B(0x0f); B(0x00); B(uint8_t(0xd0 | g_.Below(4) << 3)); }
            else if (OneIn(2)) { B(0x0f); B(uint8_t(0x02 + g_.Below(2))); B(0xc0 | uint8_t(g_.Below(8) << 3)); }
            else { B(0x63); B(0xc0 | uint8_t(g_.Below(8))); }
            return;
        }
      }
      case 12: {  // control, debug and test registers
        static const uint32_t kCr0[] = {0x00000011, 0x80000011, 0x80000001, 0x00000010, 0x60000011, 0x8000001b};
        const unsigned n = g_.Below(8);
        uint32_t v = g_.Value();
        if (n == 0) v = OneIn(4) ? g_.U32() : kCr0[g_.Below(std::size(kCr0))];
        if (n == 3) v = OneIn(2) ? kDir : g_.U32() & 0xfffff000;
        MovRegImm(0, v);
        B(0x0f);
        B(uint8_t(0x20 + (OneIn(4) ? 1 : 0) + (OneIn(3) ? 0 : 2) + (OneIn(16) ? 4 : 0)));
        B(uint8_t(0xc0 | n << 3));  // eax and CRn/DRn/TRn
        return;
      }
      case 13: {  // descriptor tables and system instructions
        switch (g_.Below(5)) {
          case 0: B(0x0f); B(0x01); ModRM(int(g_.Below(8))); return;  // SGDT .. INVLPG
          case 1: B(0x0f); B(0x01); ModRM(OneIn(2) ? 2 : 3); return;    // LGDT, LIDT
          case 2: B(0x0f); B(0x00); ModRM(int(g_.Below(6))); return;    // SLDT .. VERW
          case 3: {
            static const uint8_t kSystem[] = {0xf4, 0xfa, 0xfb, 0x9c, 0x9d, 0xf5, 0xd6, 0x27, 0x37, 0xd7};
            B(kSystem[g_.Below(std::size(kSystem))]);
            return;
          }
          default: {
            static const uint8_t kSystem0f[] = {0x06, 0x08, 0x09, 0x31, 0xa2, 0x0b, 0xff};
            B(0x0f);
            B(kSystem0f[g_.Below(std::size(kSystem0f))]);
            return;
          }
        }
      }
      case 14: {  // near control flow and the stack
        switch (g_.Below(8)) {
          case 0: B(uint8_t(0x70 + g_.Below(16))); B(g_.Byte()); return;
          case 1: B(0x0f); B(uint8_t(0x80 + g_.Below(16))); Imm(code32_); return;
          case 2: B(OneIn(2) ? 0xeb : 0xe8); OneIn(2) ? B(g_.Byte()) : Imm(code32_); return;
          case 3: B(uint8_t(0xe0 + g_.Below(4))); B(g_.Byte()); return;
          case 4: B(0xc8); W(uint16_t(g_.Value())); B(g_.Byte()); return;  // ENTER, any level
          case 5: B(OneIn(2) ? 0x60 : 0x61); return;
          case 6: B(OneIn(2) ? 0xc3 : 0xc9); return;
          default: MovRegImm(4, g_.Value()); return;  // a new stack pointer
        }
      }
      case 15: {  // port I/O, the string forms with REP
        switch (g_.Below(3)) {
          case 0: B(uint8_t(0xe4 + g_.Below(4))); B(g_.Byte()); return;
          case 1: B(0xba); W(uint16_t(g_.Value())); B(uint8_t(0xec + g_.Below(4))); return;
          default:
            if (OneIn(2)) MovRegImm(1, LargeCount());
            B(0xf3);
            B(uint8_t(0x6c + g_.Below(4)));
            return;
        }
      }
      default: {  // flags: trap flag, NT, IOPL, VM through POPF/IRET
        static const uint32_t kFlags[] = {0x100, 0x4000, 0x3000, 0x20000, 0x40000, 0x200000, 0x3202};
        B(0x68);
        const uint32_t f = uint32_t(kFlags[g_.Below(std::size(kFlags))] | (g_.U32() & 0xfd5) | 2);
        code32_ ? D(f) : W(uint16_t(f));
        B(0x9d);
        return;
      }
    }
  }

  Rng& g_;
  bool code32_, real_;
  std::vector<uint8_t> out_;
};

// ------------------------------------------------- nested fault runs
// The main loop of a nested fault run (page fault, virtual-8086 I/O
// fault): one decoder call per pass, cut once its budget is spent (the
// guest's handler never returned); the cut unwinds like an orderly stop.
struct NestedRunCut {};
int64_t nested_calls_left = 0;
constexpr int64_t kNestedCallsPerSlice = 4000;

Bitu BoundedNestedLoop() {
  if (nested_calls_left-- <= 0) throw NestedRunCut{};
  return (*cpudecoder)() < 0 ? 1 : 0;
}

// ------------------------------------------------------------- checks
// A biased host pointer of linear page lin_page must give a whole page of
// the RAM block.
inline bool InRam(HostPt biased, Bitu lin_page) {
  const uintptr_t host = reinterpret_cast<uintptr_t>(biased) + (uintptr_t(lin_page) << 12);
  const uintptr_t base = reinterpret_cast<uintptr_t>(MemBase);
  return host >= base && host - base <= kRamBytes - MEM_PAGESIZE && ((host - base) & 0xfff) == 0;
}

inline bool CacheInRam(Bitu lin_page) {
  const HostPt r = paging.tlb.read[lin_page], w = paging.tlb.write[lin_page];
  return (!r || InRam(r, lin_page)) && (!w || InRam(w, lin_page));
}

// --------------------------------------------------------------- tally
struct Tally {
  int runs = 0;
  int64_t counts = 0;  // counts the slices used
  int slices = 0;
  int stops = 0;       // E_Exit
  int cuts = 0;        // nested runs cut
  int halts = 0;
  int callbacks = 0;
};

// ------------------------------------------------------------ the fuzz
class DecoderFuzz : public ::testing::TestWithParam<std::tuple<Decoder, Mode>> {
protected:
  static constexpr int kRuns = 24;
  static constexpr int kSlicesPerRun = 12;
  static constexpr uint32_t kMaxSlice = 800;

  void SetUp() override {
    VORLEN_SetLoop(&BoundedNestedLoop);
    saved_auto_ = CPU_AutoDetermineMode;
    CPU_AutoDetermineMode = 0;
    FPU_Init(nullptr);
    ASSERT_TRUE(machine_.LoadFile(kHandlers, GuestProgramPath("fuzz_handlers")));
    handlers_.assign(MemBase + kHandlers, MemBase + kHandlers + 0x3000);
    const Mode mode = std::get<1>(GetParam());
    Rng g(0xc0de + uint32_t(mode));
    const std::vector<uint8_t> code = Stream(g, mode != Mode::Real && mode != Mode::Protected16, mode == Mode::Real)
                                          .Fill(kCodeBytes);
    std::memcpy(MemBase + kCode, code.data(), code.size());
  }
  void TearDown() override {
    VORLEN_SetNormalLoop();
    CPU_AutoDetermineMode = saved_auto_;
    PAGING_Init(nullptr);
    cpu = CPUBlock{};
    cpu_tss = TaskStateSegment();
    reg_flags = 2;
    BareMachine::UseDecoder(Decoder::Normal);
  }

  static void PutDescriptor(unsigned index, uint32_t low, uint32_t high) {
    host_writed(MemBase + pm::kGdt + 8 * index, low);
    host_writed(MemBase + pm::kGdt + 8 * index + 4, high);
  }
  static void PutSegment(PhysAddr table, unsigned index, uint32_t base, uint32_t limit, uint8_t access,
                         uint8_t flags) {
    host_writed(MemBase + table + 8 * index, (limit & 0xffff) | (base << 16));
    host_writed(MemBase + table + 8 * index + 4, ((base >> 16) & 0xff) | uint32_t(access) << 8 | (limit & 0xf0000) |
                                                     uint32_t(flags) << 20 | (base & 0xff000000u));
  }

  // Descriptor tables, TSSs and the LDT; every run starts from them afresh
  // (the fuzzed code may have written over them).
  static void WriteTables(Rng& g) {
    pm::WriteTables();
    PutSegment(pm::kGdt, kSelTss >> 3, kTss, kTssLimit, 0x8b, 0);  // busy: the running task
    PutSegment(pm::kGdt, kSelLdt >> 3, kLdt, 4 * 8 - 1, 0x82, 0);
    PutDescriptor(kSelCallGate >> 3, (kCallGateTarget & 0xffff) | uint32_t(pm::kCode32) << 16,
                  (kCallGateTarget & 0xffff0000u) | 0xec00);
    PutSegment(pm::kGdt, kSelTss2 >> 3, kTss2, 0x67, 0x89, 0);
    PutDescriptor(kSelTaskGate >> 3, uint32_t(kSelTss2) << 16, 0xe500);
    PutSegment(pm::kGdt, kSelTss16 >> 3, kTss2, 0x2b, 0x81, 0);
    PutSegment(pm::kGdt, kSelData16User >> 3, 0x20000, 0xffff, 0xf2, 0);
    PutSegment(pm::kGdt, kSelCode16 >> 3, kCode, 0xffff, 0x9a, 0);
    PutSegment(pm::kGdt, kSelCode16User >> 3, kCode, 0xffff, 0xfa, 0);
    for (unsigned i = 0; i < 4; i++) PutDescriptor((kSelRandom >> 3) + i, g.U32(), g.U32());

    // The IDT: 32-bit interrupt and trap gates, DPL 3, to the ring 0
    // handlers; 40h-43h task gates, 44h-47h 286 gates, 48h not present,
    // 49h DPL 0.
    for (unsigned v = 0; v < 256; v++) {
      const uint32_t offset = kPmHandlers + 16 * v;
      uint32_t low = (offset & 0xffff) | uint32_t(pm::kCode32) << 16;
      uint32_t high = (offset & 0xffff0000u) | (g.OneIn(4) ? 0xef00 : 0xee00);
      if (v >= 0x40 && v <= 0x43) {
        low = uint32_t(kSelTss2) << 16;
        high = 0xe500;
      } else if (v >= 0x44 && v <= 0x47) {
        high = (high & ~0x0f00u) | 0x0600;
      } else if (v == 0x48) {
        high &= ~0x8000u;
      } else if (v == 0x49) {
        high &= ~0x6000u;
      }
      host_writed(MemBase + pm::kIdt + 8 * v, low);
      host_writed(MemBase + pm::kIdt + 8 * v + 4, high);
    }

    // The running task: ring 0 stack, page directory, I/O bitmap of
    // random bytes; the second task starts in the code with flat segments.
    std::memset(MemBase + kTss, 0, kTssLimit + 1);
    host_writed(MemBase + kTss + 4, kStack0);
    host_writew(MemBase + kTss + 8, pm::kData32);
    host_writed(MemBase + kTss + 0x1c, kDir);
    host_writew(MemBase + kTss + 0x66, g.OneIn(8) ? uint16_t(g.U32()) : 0x68);
    for (uint32_t i = 0x68; i + 4 <= kTssLimit + 1; i += 4) {
      const uint32_t r = g.U32();
      host_writed(MemBase + kTss + i, r & g.U32());  // a set bit denies: a quarter of the ports
    }
    std::memset(MemBase + kTss2, 0, 0x68);
    host_writed(MemBase + kTss2 + 0x1c, kDir);
    host_writed(MemBase + kTss2 + 0x20, kCode + g.Below(kCodeBytes));   // EIP
    host_writed(MemBase + kTss2 + 0x24, 2 | (g.U32() & 0x4cd5));        // EFLAGS
    host_writed(MemBase + kTss2 + 0x38, 0x70000 + g.Below(0x10000));   // ESP
    const uint16_t segs[6] = {pm::kData32, pm::kCode32, pm::kData32, pm::kData32, pm::kData32, pm::kData32};
    for (unsigned s = 0; s < 6; s++) host_writew(MemBase + kTss2 + 0x48 + 4 * s, segs[s]);
    host_writew(MemBase + kTss2 + 0x60, kSelLdt);
    if (g.OneIn(4)) MemBase[kTss2 + g.Below(0x68)] = g.Byte();

    PutSegment(kLdt, 0, 0, 0, 0, 0);
    PutSegment(kLdt, 1, 0, 0xfffff, 0xf2, 0xc);
    PutSegment(kLdt, 2, 0, 0xfffff, 0xfa, 0xc);
    host_writed(MemBase + kLdt + 24, g.U32());
    host_writed(MemBase + kLdt + 28, g.U32());

    // Real-mode vectors, all to F000:0000.
    for (unsigned v = 0; v < 256; v++) host_writed(MemBase + 4 * v, 0xf0000000u);
  }

  // The page directory maps 0-16 MB one to one through four tables with
  // some entries not present, read-only or supervisor (not those of the
  // tables, the handlers and the system area); higher directory entries
  // repeat the four tables or are not present.
  static void WritePageTables(Rng& g) {
    for (uint32_t i = 0; i < 1024; i++)
      host_writed(MemBase + kDir + 4 * i, i < 4 || g.OneIn(2) ? (kTables + 0x1000 * (i & 3)) | 7 : 0);
    for (uint32_t page = 0; page < 4096; page++) {
      uint32_t entry = page << 12 | 7;
      const bool reserved = (page >= 0xf0 && page < 0x100) || page >= 0xe00;
      // Each of P, R/W and U/S cleared one time in 32.
      const uint32_t r = g.U32();
      if (!reserved)
        for (uint32_t bit = 0; bit < 3; bit++)
          if (((r >> (5 * bit)) & 31) == 0) entry &= ~(1u << bit);
      host_writed(MemBase + kTables + 4 * page, entry);
    }
  }

  // Data segments for a protected-mode run: loaded as the guest would
  // (a refused one becomes a flat one of the right level).
  static void LoadDataSegments(Rng& g, uint16_t flat) {
    for (SegNames s : {ds, es, fs, gs}) {
      if (CPU_SetSegGeneral(s, g.Selector()) || g.OneIn(3)) {
        Segs.selector[s] = flat;
        Segs.base[s] = 0;
      }
    }
  }

  // A run starts in the code region, one in six at an edge instead.
  void StartRun(Mode mode, Rng& g) {
    const bool code16 = SetUpRun(mode, g);
    if (g.OneIn(6)) MoveToEdge(g, code16);
  }

  // Code that crosses the end of RAM, of the 4 GB space, of a page, of
  // the first megabyte or of a 64 KB segment; a short stream is written
  // there (where RAM outside the handlers' ROM holds it).
  static void MoveToEdge(Rng& g, bool code16) {
    uint32_t eip;
    if (code16 && !cpu.protected_mode) {
      static const uint16_t kSegs[] = {0xffff, 0xfff0, 0x1000, 0x0fff};
      SegSet16(cs, kSegs[g.Below(std::size(kSegs))]);
      eip = 0xffe0 + g.Below(0x20);
    } else if (code16 || Segs.base[cs] != 0) {
      eip = 0xffe0 + g.Below(0x20);
    } else {
      const uint32_t kEdges[] = {kRamBytes, 0, 0x100000, kCode + 0x1000 * g.Below(16)};
      eip = kEdges[g.Below(std::size(kEdges))] - 1 - g.Below(24);
    }
    reg_eip = eip;
    const std::vector<uint8_t> code = Stream(g, !code16, !cpu.protected_mode || (reg_flags & FLAG_VM)).Fill(48);
    for (uint32_t i = 0; i < code.size(); i++) {
      const uint32_t at = Segs.base[cs] + eip + i;
      if (at < kRamBytes && (at < kHandlers || at >= kHandlers + 0x10000)) MemBase[at] = code[i];
    }
  }

  // The machine for one run; true for 16-bit code.
  bool SetUpRun(Mode mode, Rng& g) {
    PAGING_Init(nullptr);  // paging off, the translation cache empty
    cpu = CPUBlock{};
    cpu_tss = TaskStateSegment();
    lflags = LazyFlags{};
    prefetch_queue = PrefetchQueue{};
    static const Bitu kArch[] = {CPU_ARCHTYPE_386SLOW,     CPU_ARCHTYPE_386FAST,     CPU_ARCHTYPE_486OLDSLOW,
                                 CPU_ARCHTYPE_486NEWSLOW, CPU_ARCHTYPE_PENTIUMSLOW, CPU_ARCHTYPE_MIXED};
    CPU_ArchitectureType = kArch[g.Below(std::size(kArch))];
    BareMachine::UseDecoder(std::get<0>(GetParam()));

    std::memcpy(MemBase + kHandlers, handlers_.data(), handlers_.size());
    WriteTables(g);
    if (mode == Mode::Paged) WritePageTables(g);

    const bool v86 = (mode == Mode::Protected32 || mode == Mode::Paged) && g.OneIn(8);
    const bool real_code = mode == Mode::Real || v86;
    const bool code32 = mode == Mode::Protected32 || (mode == Mode::Paged && !v86);

    for (unsigned i = 0; i < 8; i++) cpu_regs.regs[i].dword[0] = g.Value();
    reg_flags = 2 | (g.U32() & (FMASK_TEST | FLAG_DF | FLAG_IF | FLAG_AC | FLAG_ID));
    if (g.OneIn(8)) reg_flags |= FLAG_TF;
    if (g.OneIn(16)) reg_flags |= FLAG_NT;
    cpu.string_step = (reg_flags & FLAG_DF) ? -1 : 1;
    // A fresh stream where the run starts; the rest of the region keeps
    // the earlier runs' streams and whatever they wrote.
    const uint32_t ip = g.Below(kCodeBytes);
    const std::vector<uint8_t> code = Stream(g, code32, real_code).Fill(kRunCodeBytes);
    for (uint32_t i = 0; i < kRunCodeBytes; i++) MemBase[kCode + ((ip + i) & (kCodeBytes - 1))] = code[i];

    if (mode == Mode::Real) {
      machine_.SetRealMode(uint16_t(kCode >> 4), uint16_t(ip), uint16_t(g.U32()));
      for (SegNames s : {es, ss, ds, fs, gs}) SegSet16(s, g.OneIn(2) ? uint16_t(g.U32()) : uint16_t(g.Below(0x1000)));
      cpu.idt.limit = 0x3ff;
      return true;
    }
    pm::Enter(false);
    cpu.gdt.limit = kGdtCount * 8 - 1;
    cpu.cr0 = 0x11;
    cpu_tss.SetSelector(kSelTss);
    (void)CPU_LLDT(kSelLdt);
    reg_flags |= (g.Below(4) << 12) & FLAG_IOPL;
    const bool user = g.OneIn(2);
    if (mode == Mode::Paged) {
      cpu.cr0 |= 0x80000000;
      PAGING_SetDirBase(kDir);
      PAGING_Enable(true);
    }
    if (v86) {
      reg_flags |= FLAG_VM;
      cpu.cpl = 3;
      cpu.code32 = false;
      cpu.stack32 = false;
      cpu.stack_mask = 0xffff;
      cpu.stack_upper_mask = 0xffff0000;
      for (SegNames s : {es, ss, ds, fs, gs}) SegSet16(s, uint16_t(g.Below(0x10000)));
      SegSet16(cs, uint16_t(kCode >> 4));
      reg_eip = ip;
      return true;
    }
    cpu.cpl = user ? 3 : 0;
    if (mode == Mode::Protected16) {
      cpu.code32 = false;
      cpu.stack32 = false;
      cpu.stack_mask = 0xffff;
      cpu.stack_upper_mask = 0xffff0000;
      Segs.selector[cs] = user ? kSelCode16User | 3 : kSelCode16;
      Segs.base[cs] = kCode;
      const uint16_t stack = user ? kSelData16User | 3 : 0x18;
      if (CPU_SetSegGeneral(ss, stack)) ADD_FAILURE() << "the 16-bit stack segment does not load";
      LoadDataSegments(g, user ? pm::kUserData32 : pm::kData32);
      reg_eip = ip;
      return true;
    }
    Segs.selector[cs] = user ? pm::kUserCode32 : pm::kCode32;
    Segs.base[cs] = 0;
    Segs.selector[ss] = user ? pm::kUserData32 : pm::kData32;
    LoadDataSegments(g, user ? pm::kUserData32 : pm::kData32);
    reg_eip = kCode + ip;
    if (!g.OneIn(4)) reg_esp = 0x70000 + g.Below(0x10000);
    return false;
  }

  // One run: slices of random sizes until the run's end, a halt or a stop.
  void Run(Rng& g, Tally& t) {
    t.runs++;
    for (int s = 0; s < kSlicesPerRun; s++) {
      const int32_t slice = int32_t(1 + g.Below(kMaxSlice));
      nested_calls_left = kNestedCallsPerSlice;
      CPU_CycleLeft = 0;
      Bits ret = 0;
      try {
        ret = machine_.RunSlice(slice);
      } catch (const EmulationEnded&) {
        t.stops++;
        return;
      } catch (const NestedRunCut&) {
        t.cuts++;
        return;
      }
      t.slices++;
      ASSERT_LE(CPU_Cycles, slice) << "the slice grew";
      t.counts += slice - std::max<int32_t>(CPU_Cycles, 0);
      if (ret > 0) t.callbacks++;
      ASSERT_LE(prefetch_queue.pq_fill, kPrefetchQueueMax);
      for (Bitu i = 0; i < paging.links.used; i++)
        ASSERT_TRUE(CacheInRam(paging.links.entries[i]))
            << "linear page " << std::hex << paging.links.entries[i] << " leads outside guest RAM";
      if (cpudecoder == &HLT_Decode) {
        t.halts++;
        return;
      }
    }
  }

  BareMachine machine_;
  std::vector<uint8_t> handlers_;
  Bitu saved_auto_ = 0;
};

TEST_P(DecoderFuzz, RandomCodeStaysInsideTheGuest) {
  const Mode mode = std::get<1>(GetParam());
  // The same streams for every decoder of a mode.
  Rng g(0xf022 + 977 * uint32_t(mode));
  Tally t;
  for (int r = 0; r < kRuns && !HasFatalFailure(); r++) {
    StartRun(mode, g);
    Run(g, t);
  }
  for (Bitu page = 0; page < TLB_SIZE; page++)
    if (!CacheInRam(page)) {
      ADD_FAILURE() << "linear page " << std::hex << page << " leads outside guest RAM";
      break;
    }
  // The streams run, not just fault at their first byte.
  EXPECT_GT(t.counts, int64_t(t.runs) * 50);
  RecordProperty("runs", t.runs);
  RecordProperty("counts", std::to_string(t.counts));
  RecordProperty("slices", t.slices);
  RecordProperty("orderly_stops", t.stops);
  RecordProperty("nested_runs_cut", t.cuts);
  RecordProperty("halts", t.halts);
  RecordProperty("callbacks", t.callbacks);
}

std::string FuzzName(const ::testing::TestParamInfo<std::tuple<Decoder, Mode>>& info) {
  return DecoderTestName(std::get<0>(info.param)) + "_" + ModeName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(AllDecoders, DecoderFuzz,
                         ::testing::Combine(::testing::ValuesIn(kAllDecoders),
                                            ::testing::Values(Mode::Real, Mode::Protected16, Mode::Protected32,
                                                              Mode::Paged)),
                         FuzzName);

}  // namespace

namespace {

// Instructions that give their count back, one after another through a
// whole 64 KB segment: a slice still ends within about twice its counts
// (each second one keeps its count). Before, the slice ran the whole
// chain, and with paging mapping every linear page onto one such page it
// never ended.
TEST(SliceBound, RunsOfCountFreeInstructions) {
  struct Case {
    const char* what;
    uint8_t bytes[2];
  };
  const Case cases[] = {
      {"MOV SS,AX", {0x8e, 0xd0}},
      {"POP SS", {0x17, 0x17}},
      {"REP MOVSB with ECX = 0", {0xf3, 0xa4}},
      {"REP SCASB with ECX = 0", {0xf3, 0xae}},
  };
  constexpr int32_t kSlice = 10;
  for (const Decoder decoder : kAllDecoders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(BareMachine::DecoderName(decoder)) + ", " + c.what);
      BareMachine m(decoder);
      for (uint32_t i = 0; i < kCodeBytes; i += 2) {
        m.WriteB(kCode + i, c.bytes[0]);
        m.WriteB(kCode + i + 1, c.bytes[1]);
      }
      m.SetRealMode(uint16_t(kCode >> 4), 0, 0x100);
      reg_eax = 0x2000;
      reg_ecx = 0;
      m.RunSlice(kSlice);
      const uint32_t per_instruction = c.bytes[0] == c.bytes[1] ? 1 : 2;
      EXPECT_LE(reg_eip, (2 * kSlice + 2) * per_instruction);
    }
  }
}

}  // namespace
