// The recompiler against the normal interpreter, from identical states:
// random instruction streams from the opcode table (tests/support/
// instruction_stream.h) in real mode, 16- and 32-bit protected mode at CPL
// 0 and 32-bit code at CPL 3 run first on the recompiler, one block per
// decoder call, with each block's end state recorded; then the same
// stream from the same state on the interpreter, one instruction per call,
// which must pass through every recorded state (registers, EIP, segments,
// the flags the instructions define, the x87 state) and end with the same
// memory. With blocks of one instruction (the block budget's test hook)
// and with full blocks. The recompiler runs only on arm64; elsewhere the
// dynamic core is the interpreter and the test is skipped.
//
// Guest memory is cut down to what the streams may touch: the first MB
// and 128 KB (real mode, and the code and data of protected mode) and the
// descriptor tables at 15 MB; the pages between drop writes and read FFh,
// so a stray address costs no comparison.
//
// The differences kept (kKnownDivergences) are counted by reason, never
// hidden: each is a behaviour of the recompiler as designed.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/cpu.h"
#include "cpu/fpu.h"
#include "cpu/lazyflags.h"
#include "cpu/opcode_table.h"
#include "dynrec/dynrec.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/host.h"
#include "support/instruction_stream.h"
#include "support/pm_fixture.h"

namespace {

#if defined(__aarch64__)

using opcodes::Form;
using opcodes::Row;

constexpr uint32_t kLowWindow = 0x120000;              // compared: [0, kLowWindow)
constexpr uint32_t kTableWindow = pm::kGdt;            // and [kTableWindow, kTableEnd)
constexpr uint32_t kTableEnd = pm::Handler(256) + 0x1000;
constexpr uint32_t kRamBytes = 16u << 20;
constexpr uint32_t kValueRange = 0x100000;  // "inside memory" values of the streams
constexpr uint16_t kRealVectorBase = 0x6000;
constexpr uint32_t kArith = FLAG_OF | FLAG_SF | FLAG_ZF | FLAG_AF | FLAG_PF | FLAG_CF;
constexpr uint32_t kComparedFlags = 0x003f7fd5 & ~0x10000u;
constexpr unsigned kStreamLength = 24;
constexpr unsigned kStepsPerBlock = 80;

enum class Mode { Real, Pm16, Pm32, User };
const char* ModeName(Mode m) {
  switch (m) {
    case Mode::Real: return "real";
    case Mode::Pm16: return "pm16";
    case Mode::Pm32: return "pm32";
    case Mode::User: return "pm32_cpl3";
  }
  return "?";
}

// Pages nobody compares: writes vanish, reads give FFh, no code runs.
class DropPageHandler final : public PageHandler {
public:
  DropPageHandler() { flags = PFLAG_NOCODE; }
  Bitu readb(LinearAddr) override { return 0xff; }
  Bitu readw(LinearAddr) override { return 0xffff; }
  Bitu readd(LinearAddr) override { return 0xffffffff; }
  void writeb(LinearAddr, Bitu) override {}
  void writew(LinearAddr, Bitu) override {}
  void writed(LinearAddr, Bitu) override {}
};
DropPageHandler drop_pages;

// Everything of the CPU an instruction may change, for putting a state back.
struct CpuState {
  CPU_Regs regs;
  Segments segs;
  CPUBlock block;
  LazyFlags flags;
  FPU_rec fpu_state;
  TaskStateSegment tss;
  Bitu cr2, cr3;
  bool paging_on, a20;
  void Take() {
    regs = cpu_regs;
    segs = Segs;
    block = cpu;
    flags = lflags;
    fpu_state = fpu;
    tss = cpu_tss;
    cr2 = paging.cr2;
    cr3 = PAGING_GetDirBase();
    paging_on = PAGING_Enabled();
    a20 = MEM_A20_Enabled();
  }
  void Restore() const {
    cpu_regs = regs;
    Segs = segs;
    cpu = block;
    lflags = flags;
    fpu = fpu_state;
    cpu_tss = tss;
    paging.cr2 = cr2;
    PAGING_SetDirBase(cr3);
    PAGING_Enable(paging_on);
    MEM_A20_Enable(a20);
    PAGING_ClearTLB();
  }
};

// What the two runs are compared on at a block's end.
struct Visible {
  uint32_t regs[8];
  uint32_t eip, eflags;
  uint16_t selectors[6];
  uint32_t bases[6];
  Bitu cpl;
  uint16_t fpu_status, fpu_control;
  uint32_t fpu_top;
  uint32_t fpu_tags[8];
  uint64_t fpu_regs[8];
  bool halted;
  std::string ended;  // the emulation was ended, with this text
  static Visible Now() {
    Visible v{};
    for (unsigned i = 0; i < 8; i++) v.regs[i] = cpu_regs.regs[i].dword[0];
    v.eip = reg_eip;
    v.eflags = uint32_t(reg_flags);
    for (unsigned i = 0; i < 6; i++) {
      v.selectors[i] = Segs.selector[i];
      v.bases[i] = Segs.base[i];
    }
    v.cpl = cpu.cpl;
    v.fpu_status = fpu.status_word;
    v.fpu_control = fpu.control_word;
    v.fpu_top = fpu.top;
    for (unsigned i = 0; i < 8; i++) {
      v.fpu_tags[i] = fpu.tags[i];
      v.fpu_regs[i] = fpu.tags[i] == tag_empty ? 0 : std::bit_cast<uint64_t>(fpu.regs[i]);
    }
    v.halted = cpudecoder == &HLT_Decode;
    return v;
  }
  // The differences from o, flags compared outside undefined.
  std::string Differences(const Visible& o, uint32_t undefined) const {
    std::string d;
    if (std::memcmp(regs, o.regs, sizeof regs)) d += " registers";
    if (eip != o.eip) d += " EIP";
    if ((eflags ^ o.eflags) & kComparedFlags & ~undefined) d += " flags";
    if (std::memcmp(selectors, o.selectors, sizeof selectors) || std::memcmp(bases, o.bases, sizeof bases))
      d += " segments";
    if (cpl != o.cpl) d += " CPL";
    if (fpu_status != o.fpu_status || fpu_control != o.fpu_control || fpu_top != o.fpu_top ||
        std::memcmp(fpu_tags, o.fpu_tags, sizeof fpu_tags) || std::memcmp(fpu_regs, o.fpu_regs, sizeof fpu_regs))
      d += " x87";
    if (halted != o.halted) d += " halt";
    if (ended != o.ended) d += " end of emulation";
    return d;
  }
  std::string Describe() const {
    std::ostringstream s;
    static const char* const kNames[8] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};
    s << std::hex << std::uppercase;
    for (unsigned i = 0; i < 8; i++) s << kNames[i] << "=" << regs[i] << " ";
    s << "EIP=" << eip << " EFLAGS=" << eflags << " CS=" << selectors[cs] << " SS=" << selectors[ss];
    s << " x87 top " << fpu_top << " sw " << fpu_status;
    if (halted) s << " halted";
    if (!ended.empty()) s << " ended: " << ended;
    return s.str();
  }
};

struct Tally {
  uint64_t streams = 0, blocks = 0, instructions = 0, unfit = 0;
  std::map<std::string, uint64_t> known;
  std::vector<std::string> reports;
};

// The streams: instruction rows by kind.
enum class Kind { General, X87 };

// The system loads at CPL 0 and the moves to control, debug and test
// registers would change the set-up the streams run in; RDTSC counts the
// machine's own time; the x87 escapes have streams of their own.
bool Generated(const Row& r, Mode m, Kind kind) {
  if (r.form == Form::Prefix) return false;
  const bool x87 = r.index >= 0xd8 && r.index <= 0xdf;
  if (kind == Kind::X87) return x87;
  if (x87 || r.index == 0x131) return false;
  const unsigned i = r.index;
  const bool system_write = (i == 0x100 && (r.reg == 2 || r.reg == 3)) ||
                            (i == 0x101 && (r.reg == 2 || r.reg == 3 || r.reg == 6)) || i == 0x106 ||
                            (i >= 0x120 && i <= 0x126);
  return m == Mode::User || !system_write;
}

// ------------------------------------------------------ known divergences
struct Step {
  Mode mode;
  const Instruction* last = nullptr;  // the stream's instruction the block ended at
  Visible dynrec, interp;
  std::string what;
  bool exception = false;  // the block ended in a delivered exception
  std::vector<Visible> steps;
};
struct KnownDivergence {
  const char* reason;
  std::function<bool(const Step&)> explains;
};
const KnownDivergence kKnownDivergences[] = {
    {"an exception raised inside a block after flag-setting instructions whose flags a later instruction of the "
     "block overwrites: the recompiler computed none of them (its calls were rewritten into flag-free code), so "
     "the EFLAGS the exception pushes hold older arithmetic flags",
     [](const Step& s) {
       if (!s.exception || s.what != " flags") return false;
       return ((s.dynrec.eflags ^ s.interp.eflags) & ~kArith) == 0;
     }},
};
// The same cause shows in the pushed image in memory.
constexpr const char* kPushedFlagsReason =
    "the same, or flags an earlier instruction left undefined, in the flags image an exception pushed (memory)";

// ------------------------------------------------------------- the runs
class Lockstep {
public:
  Lockstep(Mode mode, Kind kind, unsigned block_budget)
      : mode_(mode), kind_(kind), budget_(block_budget), machine_(BareMachine::Decoder::Dynamic) {
    for (const Row& r : opcodes::kRows)
      if (Generated(r, mode, kind)) rows_.push_back(&r);
    a20_was_ = MEM_A20_Enabled();
    MEM_A20_Enable(true);
    MEM_SetPageHandler(kLowWindow >> 12, (kTableWindow - kLowWindow) >> 12, &drop_pages);
    PAGING_ClearTLB();
    Rng g(0x5eed);
    for (uint32_t a = 0; a < kLowWindow; a += 4) host_writed(MemBase + a, g.U32());
    pm::WriteTables();
    CPU_ArchitectureType = CPU_ARCHTYPE_PENTIUMSLOW;
    CPU_extflags_toggle = FLAG_ID | FLAG_AC;
    DYNREC_SetBlockBudget(block_budget);
  }
  ~Lockstep() {
    DYNREC_SetBlockBudget(32);
    DYNREC_ReleaseCodePages();
    MEM_ResetPageHandler(kLowWindow >> 12, (kTableWindow - kLowWindow) >> 12);
    MEM_A20_Enable(a20_was_);
    cpu = CPUBlock{};
    cpu_tss = TaskStateSegment();
    PAGING_Enable(false);
    PAGING_SetDirBase(0);
    PAGING_ClearTLB();
    CPU_ArchitectureType = CPU_ARCHTYPE_MIXED;
    CPU_extflags_toggle = 0;
    BareMachine::UseDecoder(BareMachine::Decoder::Normal);
  }

  void Run(uint64_t seed, uint64_t instructions, Tally& t) {
    Rng g(seed);
    while (t.instructions < instructions && t.unfit < 1000) Stream(g, t);
  }

private:
  // ------------------------------------------------------------ a stream
  void StartState(Rng& g) {
    cpu = CPUBlock{};
    cpu_tss = TaskStateSegment();
    lflags = LazyFlags{};
    FPU_FINIT();
    if (kind_ == Kind::X87) {
      // A few values on the stack, some slots free.
      for (unsigned i = 0, n = g.Below(7); i < n; i++) {
        static const double kValues[] = {0.0, 1.0, -2.5, 3.14159, 1e300, -1e-300, 65536.0, 0.1};
        FPU_PREP_PUSH();
        fpu.regs[fpu.top] = kValues[g.Below(8)] * (g.OneIn(2) ? 1.0 : double(g.Below(1000)));
      }
      FPU_SetCW(uint16_t(0x37f | (g.Below(4) << 10)));
    }
    PAGING_SetDirBase(0);
    paging.cr2 = 0;
    for (unsigned i = 0; i < 8; i++) cpu_regs.regs[i].dword[0] = g.Value(kValueRange);
    reg_flags = 2 | (g.U32() & (kArith | FLAG_DF | FLAG_IF));
    cpu.string_step = (reg_flags & FLAG_DF) ? -1 : 1;
    if (mode_ == Mode::Real) {
      // Each vector leads to a HLT of its own.
      for (unsigned v = 0; v < 256; v++) {
        host_writed(MemBase + 4 * v, uint32_t(kRealVectorBase + v) << 16);
        MemBase[(uint32_t(kRealVectorBase + v) << 4)] = 0xf4;
      }
      const uint16_t code = uint16_t(0x1000 + 0x10 * g.Below(0x800));
      machine_.SetRealMode(code, uint16_t(g.Below(0xfe00)), uint16_t(g.U32()));
      for (SegNames s : {es, ss, ds, fs, gs}) SegSet16(s, uint16_t(g.Below(0xf000)));
      cpu.idt.limit = 0x3ff;
    } else {
      pm::WriteTables();
      pm::Enter(mode_ == Mode::User);
      cpu.cr0 = 0x11;
      if (mode_ == Mode::Pm16) {
        cpu.code32 = false;
        Segs.selector[cs] = 0x20;
      }
      reg_eip = mode_ == Mode::Pm16 ? 0x1000 + g.Below(0xe000) : 0x20000 + g.Below(0xd0000);
      reg_esp = 0x20000 + g.Below(0xd0000);
    }
  }

  // Lays out a stream at CS:EIP; false when it does not fit.
  bool Plant(Rng& g) {
    stream_.clear();
    at_.clear();
    const uint32_t cs_base = Segs.base[cs];
    uint32_t eip = reg_eip;
    code_start_ = cs_base + eip;
    std::vector<uint8_t> bytes;
    for (unsigned n = 0; n < kStreamLength; n++) {
      InstructionEncoder enc(g, cpu.code32, kValueRange);
      Instruction in = enc.Make(*rows_[g.Below(uint32_t(rows_.size()))]);
      at_[cs_base + eip + uint32_t(bytes.size())] = stream_.size();
      bytes.insert(bytes.end(), in.bytes.begin(), in.bytes.end());
      stream_.push_back(in);
    }
    // The end: the callback instruction.
    for (uint8_t b : {0xfe, 0x38, 0x07, 0x00}) bytes.push_back(b);
    code_end_ = code_start_ + uint32_t(bytes.size());
    if (!cpu.code32 && uint64_t(eip) + bytes.size() > 0xffff) return false;
    if (code_end_ > kLowWindow || code_start_ < 0x500) return false;
    if (mode_ == Mode::Real && code_start_ < 0x61000 && code_end_ > 0x60000) return false;  // the vectors' targets
    std::memcpy(MemBase + code_start_, bytes.data(), bytes.size());
    code_ = bytes;
    // Small counts for REP strings, so they end inside the stream.
    const uint32_t count = g.Below(6);
    if (g.OneIn(2)) reg_ecx = count;
    else reg_cx = uint16_t(count);
    return true;
  }

  bool InStream(uint32_t eip) const {
    const uint32_t pc = Segs.base[cs] + eip;
    return pc >= code_start_ && pc < code_end_ - 4;
  }

  // One decoder call with one count; false when the emulation was ended.
  bool Slice(std::string& ended) {
    try {
      const Bits ret = machine_.RunSlice(1);
      if (ret > 0) ended = "callback " + std::to_string(ret);
    } catch (const EmulationEnded& e) {
      ended = e.what();
      return false;
    }
    if (!MEM_A20_Enabled()) MEM_A20_Enable(true);
    return ended.empty();
  }

  static bool Runs() { return !(reg_flags & FLAG_TF) && cpudecoder != &HLT_Decode; }

  // At the handler of an exception or interrupt: a real-mode vector's
  // target, or a protected-mode handler stub.
  static bool Delivered() {
    if (!cpu.protected_mode) {
      const uint16_t sel = Segs.selector[cs];
      return sel >= kRealVectorBase && sel < kRealVectorBase + 256 && reg_ip == 0;
    }
    return (Segs.selector[cs] & ~3u) == pm::kHandlerCode && reg_eip >= pm::kHandlers && reg_eip < pm::Handler(256);
  }

  void Stream(Rng& g, Tally& t) {
    t.streams++;

    DYNREC_ReleaseCodePages();
    StartState(g);
    if (!Plant(g)) {
      t.unfit++;
      return;
    }
    CpuState start;
    start.Take();
    const std::vector<uint8_t> memory_before = Window();

    // The recompiler, one block per call.
    BareMachine::UseDecoder(BareMachine::Decoder::Dynamic);
    std::vector<Visible> blocks;
    std::vector<uint32_t> block_start;
    // To the end of the stream; from an exception's handler one block more,
    // its HLT (the interpreter may run it in the same count as the fault).
    bool handler_block = false;
    for (unsigned n = 0; n < kStreamLength * 2 && Runs(); n++) {
      if (!InStream(reg_eip)) {
        if (handler_block || !Delivered()) break;
        handler_block = true;
      }
      block_start.push_back(reg_eip);
      std::string ended;
      const bool more = Slice(ended);
      Visible v = Visible::Now();
      v.ended = ended;
      blocks.push_back(v);
      if (!more) break;
    }
    const std::vector<uint8_t> memory_dynrec = Window();
    const bool wrote_code = std::memcmp(memory_dynrec.data() + Offset(code_start_), code_.data(), code_.size()) != 0;

    // The interpreter from the same state, through every block end.
    DYNREC_ReleaseCodePages();
    SetWindow(memory_before);
    start.Restore();
    BareMachine::UseDecoder(BareMachine::Decoder::Normal);
    uint32_t undefined = 0;
    for (size_t b = 0; b < blocks.size(); b++) {
      Step s;
      s.mode = mode_;
      s.dynrec = blocks[b];
      bool matched = false;
      std::vector<Visible> steps;  // the interpreter after each of its steps
      bool delivered = false;
      for (unsigned n = 0; n < kStepsPerBlock; n++) {
        const uint32_t pc = Segs.base[cs] + reg_eip;
        const auto at = at_.find(pc);
        if (at != at_.end()) {
          const Instruction& in = stream_[at->second];
          s.last = &in;
          undefined |= Undefined(in);
          t.instructions++;
        } else {
          undefined |= kArith;  // inside an instruction of the stream
        }
        std::string ended;
        Slice(ended);
        s.interp = Visible::Now();
        s.interp.ended = ended;
        s.exception = Delivered();
        s.what = s.dynrec.Differences(s.interp, undefined);
        if (s.what.empty()) {
          matched = true;
          break;
        }
        // An instruction that gives its count back (a stack-segment load, a
        // REP with nothing to do) runs with the next in one interpreter
        // step: the next block's end stands for both.
        if (b + 1 < blocks.size() && blocks[b + 1].Differences(s.interp, undefined | kArith).empty() &&
            blocks[b + 1].Differences(s.interp, undefined).empty()) {
          matched = true;
          b++;
          break;
        }
        steps.push_back(s.interp);
        delivered = s.exception;
        if (!ended.empty() || !Runs() || delivered) break;
      }
      if (!matched) {
        // The closest step: the last at the block's end EIP, else the last.
        s.interp = steps.back();
        for (const Visible& v : steps)
          if (v.eip == s.dynrec.eip && v.selectors[cs] == s.dynrec.selectors[cs]) s.interp = v;
        s.what = s.dynrec.Differences(s.interp, undefined);
        s.exception = delivered;
        s.steps = steps;
      }
      t.blocks++;
      if (matched) {
        // The flags the instructions leave undefined, as the recompiler
        // left them: they are not carried on as differences.
        reg_flags = (reg_flags & ~Bitu(undefined & kArith)) | (blocks[b].eflags & undefined & kArith);
        undefined = 0;
        continue;
      }
      // A listed difference, at this block's end or, for an instruction
      // the interpreter ran with the next in one count, the next block's.
      auto known = [&](Step& k) {
        for (const KnownDivergence& d : kKnownDivergences)
          if (d.explains(k)) {
            t.known[d.reason]++;
            return true;
          }
        return false;
      };
      if (known(s)) return;
      if (b + 1 < blocks.size()) {
        Step next = s;
        next.dynrec = blocks[b + 1];
        next.interp = steps.back();
        next.what = next.dynrec.Differences(next.interp, undefined);
        if (next.what.empty() || known(next)) return;
      }
      Report(t, s, block_start[b], b);
      return;
    }
    // The memory both runs left, unless the stream wrote over its own code.
    if (wrote_code) {
      t.known["a stream that wrote over its own code (the self-modifying code tests cover that)"]++;
      return;
    }
    const std::vector<uint8_t> memory_interp = Window();
    if (memory_interp != memory_dynrec) {
      if (!PushedFlagsOnly(memory_interp, memory_dynrec)) {
        Step s;
        s.mode = mode_;
        s.dynrec = blocks.back();
        s.interp = Visible::Now();
        s.what = " memory" + FirstMemoryDifference(memory_interp, memory_dynrec);
        Report(t, s, block_start.back(), blocks.size() - 1);
      } else {
        t.known[kPushedFlagsReason]++;
      }
    }
  }

  // Whether the memories differ only in the low byte of a flags image on
  // the stack an exception frame left (the arithmetic flags).
  bool PushedFlagsOnly(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
    size_t first = a.size(), last = 0;
    for (size_t i = 0; i < a.size(); i++)
      if (a[i] != b[i]) {
        first = std::min(first, i);
        last = i;
      }
    if (first == a.size() || last - first > 1) return false;
    const uint8_t low = a[first] ^ b[first];
    if (last == first) return (low & ~uint8_t(kArith)) == 0 || (low & ~uint8_t(kArith >> 8)) == 0;
    return (low & ~uint8_t(kArith)) == 0 && ((a[last] ^ b[last]) & ~uint8_t(kArith >> 8)) == 0;
  }

  std::string FirstMemoryDifference(const std::vector<uint8_t>& interp, const std::vector<uint8_t>& dynrec) const {
    std::ostringstream s;
    s << std::hex;
    unsigned shown = 0;
    for (size_t i = 0; i < interp.size() && shown < 8; i++)
      if (interp[i] != dynrec[i]) {
        s << " [" << Address(i) << ": interpreter " << unsigned(interp[i]) << " recompiler " << unsigned(dynrec[i]) << "]";
        shown++;
      }
    return s.str();
  }

  uint32_t Undefined(const Instruction& in) const {
    const Row& row = *in.row;
    unsigned count = 1;
    if (row.form == Form::MCL) count = reg_cl;
    if (row.form == Form::MIb) count = in.bytes[size_t(in.count_at)];
    const bool byte = row.index < 0x100 && !(row.index & 1);
    return opcodes::UndefinedFlags(row, count, byte ? 8 : in.op32 ? 32 : 16);
  }

  void Report(Tally& t, const Step& s, uint32_t eip, size_t block) {
    if (t.reports.size() >= 10) {
      t.reports.push_back("");
      return;
    }
    std::ostringstream r;
    r << ModeName(mode_) << ", blocks of " << budget_ << ", stream " << t.streams << ", block " << block
      << " at EIP " << std::hex << eip;
    const auto at = at_.find(Segs.base[cs] + eip);
    if (at != at_.end()) r << " (" << stream_[at->second].row->name << ")";
    r << " differs in" << s.what << "\n  recompiler:  " << s.dynrec.Describe()
      << "\n  interpreter: " << s.interp.Describe() << "\n  interpreter steps:";
    for (size_t i = 0; i < s.steps.size() && i < 8; i++) r << "\n    " << s.steps[i].Describe();
    r << "\n  stream:";
    for (const Instruction& in : stream_) {
      r << "\n    " << in.row->name << " [";
      for (uint8_t b : in.bytes) r << " " << unsigned(b);
      r << " ]";
    }
    t.reports.push_back(r.str());
  }

  // ------------------------------------------------------------ memory
  static size_t Offset(uint32_t a) { return a < kLowWindow ? a : kLowWindow + (a - kTableWindow); }
  static uint32_t Address(size_t i) { return i < kLowWindow ? uint32_t(i) : uint32_t(kTableWindow + (i - kLowWindow)); }
  static std::vector<uint8_t> Window() {
    std::vector<uint8_t> w(MemBase, MemBase + kLowWindow);
    w.insert(w.end(), MemBase + kTableWindow, MemBase + kTableEnd);
    return w;
  }
  static void SetWindow(const std::vector<uint8_t>& w) {
    std::memcpy(MemBase, w.data(), kLowWindow);
    std::memcpy(MemBase + kTableWindow, w.data() + kLowWindow, kTableEnd - kTableWindow);
  }

  Mode mode_;
  Kind kind_;
  unsigned budget_;
  BareMachine machine_;
  std::vector<const Row*> rows_;
  bool a20_was_ = false;
  std::vector<Instruction> stream_;
  std::map<uint32_t, size_t> at_;
  std::vector<uint8_t> code_;
  uint32_t code_start_ = 0, code_end_ = 0;
};

struct Param {
  Mode mode;
  Kind kind;
  unsigned budget;
};
std::string ParamName(const testing::TestParamInfo<Param>& info) {
  return std::string(ModeName(info.param.mode)) + (info.param.kind == Kind::X87 ? "_x87" : "") + "_blocks_of_" +
         std::to_string(info.param.budget);
}

class DynrecLockstep : public testing::TestWithParam<Param> {};

TEST_P(DynrecLockstep, MatchesTheInterpreter) {
  const Param p = GetParam();
  Tally t;
  {
    Lockstep run(p.mode, p.kind, p.budget);
    run.Run(0x4c0c + unsigned(p.mode) * 16 + p.budget, p.kind == Kind::X87 ? 1500 : 4000, t);
  }
  for (const std::string& r : t.reports)
    if (!r.empty()) ADD_FAILURE() << r;
  EXPECT_TRUE(t.reports.empty()) << t.reports.size() << " streams differ";
  EXPECT_GT(t.blocks, t.streams / 2) << "the streams run";
  EXPECT_LT(t.unfit, 1000u) << "the streams fit";
  RecordProperty("streams", std::to_string(t.streams));
  RecordProperty("blocks", std::to_string(t.blocks));
  RecordProperty("instructions", std::to_string(t.instructions));
  RecordProperty("unfit", std::to_string(t.unfit));
  for (const auto& [reason, n] : t.known) RecordProperty(reason, std::to_string(n));
}

INSTANTIATE_TEST_SUITE_P(Streams, DynrecLockstep,
                         testing::Values(Param{Mode::Real, Kind::General, 1}, Param{Mode::Real, Kind::General, 32},
                                         Param{Mode::Pm16, Kind::General, 32}, Param{Mode::Pm32, Kind::General, 1},
                                         Param{Mode::Pm32, Kind::General, 32}, Param{Mode::User, Kind::General, 32},
                                         Param{Mode::Real, Kind::X87, 32}, Param{Mode::Pm32, Kind::X87, 1}),
                         ParamName);

#else
TEST(DynrecLockstep, MatchesTheInterpreter) { GTEST_SKIP() << "generated code runs on arm64 hosts only"; }
#endif

}  // namespace
