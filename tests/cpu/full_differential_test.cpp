// Differential test of the decoders: generated instructions (every one-byte
// and 0Fh opcode with every ModRM reg field, both operand and address
// sizes, random registers and memory) run one at a time on each decoder
// from the same state, in real mode and in 32-bit protected mode; the
// registers, defined flags, FPU state and memory afterwards must match the
// reference decoder's, apart from the differences a column lists.
//
// Memory writes are tracked per page (RAM pages are linked read-only to the
// decoders, with a write handler that records the page), so each run is
// compared and undone page by page.
#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/cpu.h"
#include "cpu/fpu.h"
#include "cpu/lazyflags.h"
#include "cpu/opcode_table.h"
#include "full_decoder_columns.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/vorlen.h"
#include "support/pm_fixture.h"
#include "support/write_tracker.h"

namespace {

constexpr uint16_t kStop = 0x5a5a;  // callback number planted after each instruction

// ------------------------------------------------------- tracked memory
constexpr Bitu kRamPages = kTrackedPages;
std::vector<uint8_t> baseline;  // RAM as every run starts
std::bitset<kRamPages> dirty;

// A translation-cache flush during the run drops the tracking: then every
// page is compared with the baseline.
void CollectWrites() {
  dirty = WriteTracker_Pages();
  if (WriteTracker_Intact()) return;
  for (Bitu q = 0; q < kRamPages; q++)
    if (std::memcmp(MemBase + q * 4096, baseline.data() + q * 4096, 4096)) dirty.set(q);
}

// ----------------------------------------------------------------- cases
// Protected32User runs at CPL 3, where the privileged instructions fault.
enum class Mode { Real16, Protected32, Protected32User };
bool IsProtected(Mode m) { return m != Mode::Real16; }

struct Case {
  Mode mode;
  std::vector<uint8_t> code;
  unsigned index;  // the instruction's opcode index after its prefixes: 0F map + byte
  bool opsize32, addrsize32, rep;
  CPU_Regs regs;
  Segments segs;
  std::string text;
};

struct Outcome {
  Bits ret = 0;
  bool ended = false;
  std::string message;
  CPU_Regs regs{};
  Segments segs{};
  Bitu cr0 = 0;
  int32_t cycles = 0;
  CPU_Decoder* decoder_after = nullptr;
  FPU_rec fpu{};
  std::bitset<kRamPages> pages;
  std::vector<std::pair<Bitu, std::vector<uint8_t>>> contents;
};

constexpr uint32_t kRealCode = 0x1000, kRealIp = 0x10;  // CS = 0100h
constexpr uint32_t kPmCode = 0x00f01000;                  // flat, EIP above 64 KB
FPU_rec fpu_start;

void Apply(const Case& c) {
  cpu = CPUBlock{};
  cpu.cpl = 0;
  if (IsProtected(c.mode)) pm::Enter(c.mode == Mode::Protected32User);
  cpu.string_step = (c.regs.flags & FLAG_DF) ? -1 : 1;
  cpu_regs = c.regs;
  Segs = c.segs;
  lflags = LazyFlags{};
  fpu = fpu_start;
  CPU_ArchitectureType = CPU_ARCHTYPE_MIXED;
}

Outcome RunOn(const DecoderColumn& col, const Case& c) {
  Apply(c);
  BareMachine::UseDecoder(col.decoder);
  CPU_Decoder* const run = cpudecoder;
  WriteTracker_Start();
  Outcome o;
  CPU_Cycles = 1;
  try {
    o.ret = run();
  } catch (const EmulationEnded& e) {
    o.ended = true;
    o.message = e.what();
  }
  CollectWrites();
  o.regs = cpu_regs;
  o.segs = Segs;
  o.cr0 = cpu.cr0;
  o.cycles = CPU_Cycles;
  o.decoder_after = cpudecoder;
  o.fpu = fpu;
  o.pages = dirty;
  for (Bitu p = 0; p < kRamPages; p++)
    if (dirty[p]) {
      o.contents.emplace_back(p, std::vector<uint8_t>(MemBase + p * 4096, MemBase + p * 4096 + 4096));
      std::memcpy(MemBase + p * 4096, baseline.data() + p * 4096, 4096);
    }
  return o;
}

const uint8_t* PageOf(const Outcome& o, Bitu p) {
  for (const auto& [page, bytes] : o.contents)
    if (page == p) return bytes.data();
  return baseline.data() + p * 4096;
}

// --------------------------------------------------------- undefined flags
constexpr Bitu kOSZAPC = FLAG_OF | FLAG_SF | FLAG_ZF | FLAG_AF | FLAG_PF | FLAG_CF;

// The flags the opcode table says the chip leaves undefined; for shifts
// the count is 1, CL or the instruction's last byte.
Bitu UndefinedFlags(const Case& c, const Outcome& ref, unsigned reg) {
  const opcodes::Row* row = opcodes::Find(c.index, reg);
  if (!row) return 0;
  if (row->count == opcodes::Count::None) return row->undefined;
  const uint32_t start = c.mode == Mode::Real16 ? kRealIp : kPmCode;
  const uint32_t after = ref.regs.ip.dword[0];
  const bool by_imm = row->form == opcodes::Form::MIb;
  if (by_imm && after == start) return kOSZAPC;  // it faulted: nothing to decide
  const unsigned count = row->form == opcodes::Form::M1    ? 1
                         : row->form == opcodes::Form::MCL ? c.regs.regs[REGI_CX].byte[0]
                                                           : c.code[after - start - 1];
  const bool byte = c.index < 0x100 && !(c.index & 1);  // C0h, D0h, D2h
  return opcodes::UndefinedFlags(*row, count, byte ? 8 : c.opsize32 ? 32 : 16);
}

// ------------------------------------------------- the listed differences
bool IsString(unsigned index) {
  const opcodes::Row* row = opcodes::Find(index);
  return row && row->Has(opcodes::kString);
}
// The full decoder on purpose:
//  - no single-step trap: where TF comes on (POPF, IRET, far transfers) the
//    normal decoder hands over to its trap wrapper and ends the slice;
//  - REP string instructions hand back the instruction's unit, so REP with
//    a count of 0 costs nothing and the next instruction (the stop) runs.
void FullNormalise(const Case& c, const Outcome& ref, Outcome& o, bool& cycles_matter) {
  if (ref.decoder_after == &CPU_Core_Normal_Trap_Run) cycles_matter = false;
  if (IsString(c.index) && c.rep) {
    cycles_matter = false;
    const uint32_t mask = c.addrsize32 ? 0xffffffff : 0xffff;
    if ((c.regs.regs[REGI_CX].dword[0] & mask) == 0 && o.ret == kStop && ref.ret == 0) {
      o.ret = 0;
      o.regs.ip.dword[0] -= 4;
    }
  }
}

// ---------------------------------------------------------- the generator
class Generator {
public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  uint32_t U32() { return uint32_t(rng_()); }
  uint32_t Below(uint32_t n) { return U32() % n; }

  // A register value: full 32-bit values for the arithmetic, small ones so
  // that addresses stay in RAM, and the edges.
  uint32_t Value() {
    static const uint32_t kEdges[] = {0,    1,    0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000,
                                      0xffffffff, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x3b};
    switch (Below(4)) {
      case 0: return U32();
      case 1: return kEdges[Below(std::size(kEdges))];
      default: return Below(0x10000);
    }
  }

  Case Make(Mode mode, unsigned map, unsigned opcode, unsigned reg, unsigned variant) {
    Case c;
    c.mode = mode;
    const bool code32 = IsProtected(mode);
    const bool toggle_op = variant & 1, toggle_addr = variant & 2;
    c.opsize32 = code32 != toggle_op;
    c.addrsize32 = code32 != toggle_addr;
    c.index = map * 0x100 + opcode;
    const bool string = map == 0 && IsString(opcode);
    c.rep = string && Below(2);
    std::vector<uint8_t>& b = c.code;
    if (toggle_op) b.push_back(0x66);
    if (toggle_addr) b.push_back(0x67);
    static const uint8_t kSegPrefix[] = {0x26, 0x2e, 0x36, 0x3e, 0x64, 0x65};
    if (Below(4) == 0) b.push_back(kSegPrefix[Below(6)]);
    if (c.rep) b.push_back(Below(2) ? 0xf3 : 0xf2);
    if (map) b.push_back(0x0f);
    b.push_back(uint8_t(opcode));
    if (!string) {
      b.push_back(uint8_t((Below(4) << 6) | (reg << 3) | Below(8)));  // ModRM with this reg field
      for (int i = 0; i < 8; i++) b.push_back(uint8_t(U32()));
    }
    b.insert(b.end(), {0xfe, 0x38, uint8_t(kStop & 0xff), uint8_t(kStop >> 8)});

    CPU_Regs& r = c.regs;
    r = CPU_Regs{};
    for (unsigned i = 0; i < 8; i++) r.regs[i].dword[0] = Value();
    // String counts stay short (comparisons run to their end), and so does
    // ECX when the instruction may run a second one (SS loads).
    if (string || opcode == 0x17 || opcode == 0x8e) r.regs[REGI_CX].dword[0] = Below(3) ? Below(24) : Below(0x800);
    r.flags = 2 | (U32() & (kOSZAPC | FLAG_DF | FLAG_IF));
    Segments& s = c.segs;
    if (mode == Mode::Real16) {
      r.regs[REGI_SP].dword[0] = (r.regs[REGI_SP].dword[0] & 0xffff0000) | (0x100 + 2 * Below(0x7f00));
      r.ip.dword[0] = kRealIp;
      for (SegNames seg : {es, ss, ds, fs, gs}) {
        s.selector[seg] = uint16_t(0x2000 + Below(0xc000));
        s.base[seg] = uint32_t(s.selector[seg]) << 4;
      }
      s.selector[cs] = kRealCode >> 4;
      s.base[cs] = kRealCode;
    } else {
      r.regs[REGI_SP].dword[0] = 0x70000 + 4 * Below(0x4000);
      r.ip.dword[0] = kPmCode;
      pm::Enter(mode == Mode::Protected32User);
      s = Segs;
    }
    char buf[64];
    const char* const kModeName[] = {"real", "pm32", "pm32 ring 3"};
    std::snprintf(buf, sizeof buf, "%s index %03X", kModeName[unsigned(mode)], c.index);
    c.text = buf;
    for (uint8_t x : b) {
      std::snprintf(buf, sizeof buf, " %02X", x);
      c.text += buf;
    }
    return c;
  }

private:
  std::mt19937 rng_;
};

// The opcode index of the instruction after its prefixes, and its ModRM
// reg field (a prefix generated as the opcode makes the following bytes the
// instruction).
void Decode(Case& c, unsigned& reg) {
  const bool code32 = IsProtected(c.mode);
  size_t i = 0;
  for (; i < c.code.size(); i++) {
    const uint8_t x = c.code[i];
    if (x == 0x66) c.opsize32 = !code32;
    else if (x == 0x67) c.addrsize32 = !code32;
    else if (x == 0xf2 || x == 0xf3) c.rep = true;
    else if (x != 0x26 && x != 0x2e && x != 0x36 && x != 0x3e && x != 0x64 && x != 0x65) break;
  }
  unsigned map = 0;
  if (i < c.code.size() && c.code[i] == 0x0f) {
    map = 1;
    i++;
  }
  c.index = map * 0x100 + (i < c.code.size() ? c.code[i] : 0);
  const uint8_t modrm = i + 1 < c.code.size() ? c.code[i + 1] : 0;
  reg = (modrm >> 3) & 7;
}

// ----------------------------------------------------------------- fixture
class DecoderDifferential : public testing::Test {
protected:
  static void SetUpTestSuite() {
    BareMachine machine;  // brings up memory and clears it
    std::mt19937 rng(1234);
    for (PhysAddr a = 0; a < 0x100000; a++) MemBase[a] = uint8_t(rng());
    pm::WriteTables();
    baseline.assign(MemBase, MemBase + kRamPages * 4096);
    FPU_Init(nullptr);
    fpu_start = fpu;
  }
  static void TearDownTestSuite() {
    WriteTracker_Stop();
    baseline.clear();
  }

  static void Place(const Case& c) {
    const uint32_t at = c.mode == Mode::Real16 ? kRealCode + kRealIp : kPmCode;
    std::memcpy(MemBase + at, c.code.data(), c.code.size());
    std::memcpy(baseline.data() + at, c.code.data(), c.code.size());
  }

  // Runs the case on every column; returns the number of mismatches.
  static int Compare(Case c) {
    unsigned reg;
    Decode(c, reg);
    Place(c);
    const Outcome ref = RunOn(kDecoderColumns[0], c);
    int failures = 0;
    for (size_t k = 1; k < std::size(kDecoderColumns); k++) {
      const DecoderColumn& col = kDecoderColumns[k];
      Outcome o = RunOn(col, c);
      bool cycles_matter = true;
      if (col.listed == Listed::Full) FullNormalise(c, ref, o, cycles_matter);
      std::string why;
      auto check = [&](bool same, const char* what) {
        if (!same) why += std::string(" ") + what;
      };
      check(o.ret == ref.ret, "result");
      check(o.ended == ref.ended && o.message == ref.message, "E_Exit");
      for (unsigned i = 0; i < 8; i++) check(o.regs.regs[i].dword[0] == ref.regs.regs[i].dword[0], "register");
      check(o.regs.ip.dword[0] == ref.regs.ip.dword[0], "EIP");
      const Bitu defined = ~UndefinedFlags(c, ref, reg);
      check(((o.regs.flags ^ ref.regs.flags) & defined & 0xffffffff) == 0, "flags");
      check(std::memcmp(&o.segs, &ref.segs, sizeof o.segs) == 0, "segments");
      check(o.cr0 == ref.cr0, "CR0");
      if (cycles_matter) check(o.cycles == ref.cycles, "cycles");
      check(std::memcmp(o.fpu.regs, ref.fpu.regs, sizeof o.fpu.regs) == 0 &&
                std::memcmp(o.fpu.tags, ref.fpu.tags, sizeof o.fpu.tags) == 0 &&
                o.fpu.status_word == ref.fpu.status_word && o.fpu.control_word == ref.fpu.control_word &&
                o.fpu.top == ref.fpu.top,
            "FPU");
      const std::bitset<kRamPages> pages = o.pages | ref.pages;
      for (Bitu p = 0; p < kRamPages; p++)
        if (pages[p] && std::memcmp(PageOf(o, p), PageOf(ref, p), 4096)) {
          check(false, "memory");
          break;
        }
      if (!why.empty()) {
        failures++;
        ADD_FAILURE() << col.name << " differs from " << kDecoderColumns[0].name << " in" << why << ": " << c.text
                      << "\nEIP " << std::hex << ref.regs.ip.dword[0] << " / " << o.regs.ip.dword[0] << ", flags "
                      << ref.regs.flags << " / " << o.regs.flags << ", result " << ref.ret << " / " << o.ret
                      << ", cycles " << std::dec << ref.cycles << " / " << o.cycles;
      }
    }
    return failures;
  }

  static void Sweep(Mode mode, unsigned map, uint32_t seed) {
    Generator g(seed);
    int failures = 0;
    for (unsigned opcode = 0; opcode < 256 && failures < 20; opcode++)
      for (unsigned reg = 0; reg < 8; reg++)
        for (unsigned variant = 0; variant < 4; variant++) failures += Compare(g.Make(mode, map, opcode, reg, variant));
  }
};

TEST_F(DecoderDifferential, OneByteMapRealMode) { Sweep(Mode::Real16, 0, 1); }
TEST_F(DecoderDifferential, TwoByteMapRealMode) { Sweep(Mode::Real16, 1, 2); }
TEST_F(DecoderDifferential, OneByteMapProtected32) { Sweep(Mode::Protected32, 0, 3); }
TEST_F(DecoderDifferential, TwoByteMapProtected32) { Sweep(Mode::Protected32, 1, 4); }
TEST_F(DecoderDifferential, OneByteMapRing3) { Sweep(Mode::Protected32User, 0, 5); }
TEST_F(DecoderDifferential, TwoByteMapRing3) { Sweep(Mode::Protected32User, 1, 6); }

}  // namespace
