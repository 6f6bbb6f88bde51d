// The opcode table against the decoders: every decoder handles exactly the
// rows the table lists. Each of the 1024 opcode indices, with each ModRM
// reg field in a register and a memory form, runs once on each decoder:
// an index and reg field without a row, a register form of a memory-only
// row, a protected-mode-only row in real mode and a row of a later
// generation raise #UD; everything else does not (it may raise another
// exception). Also checked: the table's own shape.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/fpu.h"
#include "cpu/lazyflags.h"
#include "cpu/opcode_table.h"
#include "decoder_list.h"
#include "support/pm_fixture.h"
#include "machine/paging.h"
#include "runtime/vorlen.h"

namespace {

using opcodes::Form;
using Decoder = BareMachine::Decoder;

TEST(OpcodeTable, RowsAreWellFormed) {
  std::set<std::pair<unsigned, int>> seen;
  for (const opcodes::Row& r : opcodes::kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_LT(r.index, 0x200u);
    EXPECT_TRUE(seen.insert({r.index, r.reg}).second) << "listed twice";
    if (r.reg != opcodes::kAnyReg) {
      EXPECT_TRUE(opcodes::HasModRM(r.form)) << "a group member without ModRM";
      EXPECT_FALSE(seen.count({r.index, opcodes::kAnyReg})) << "a group member of a whole row";
    }
    // LOCK needs a memory destination to lock.
    if (r.Has(opcodes::kLock)) {
      EXPECT_TRUE(opcodes::HasModRM(r.form));
    }
    // The whole 0Fh map drops the prefetch queue.
    if (r.index >= 0x100) {
      EXPECT_TRUE(r.Has(opcodes::kDropsQueue));
    }
    EXPECT_TRUE(r.generation == opcodes::kGen386 || r.generation == opcodes::kGen486 ||
                r.generation == opcodes::kGen486Cpuid || r.generation == opcodes::kGenPentium);
  }
  // Every byte of the one-byte map is an instruction or a prefix.
  for (unsigned op = 0; op < 0x100; op++) EXPECT_TRUE(opcodes::Listed(op)) << std::hex << op;
  static_assert(opcodes::kGen486 == CPU_ARCHTYPE_486OLDSLOW && opcodes::kGen486Cpuid == CPU_ARCHTYPE_486NEWSLOW &&
                opcodes::kGenPentium == CPU_ARCHTYPE_PENTIUMSLOW && opcodes::kGen386 == CPU_ARCHTYPE_386SLOW);
  static_assert(opcodes::kCF == FLAG_CF && opcodes::kPF == FLAG_PF && opcodes::kAF == FLAG_AF &&
                opcodes::kZF == FLAG_ZF && opcodes::kSF == FLAG_SF && opcodes::kOF == FLAG_OF);
}

// ------------------------------------------------------------ one probe
enum class Mode { Real, Protected, Ring3 };

constexpr PhysAddr kRealCode = 0x10000;  // 1000h:0000h, data at DS:1000h
constexpr uint32_t kPmCode = 0x00e00000;
constexpr uint16_t kRealVectorBase = 0x6000;  // vector v goes to (6000h + v):0000h

// The bytes of opcode index (any of the 1024) with ModRM reg field reg in
// a register (C0h) or a memory form ([BX] or [EBX]), padded with NOPs that
// serve as immediates.
std::vector<uint8_t> Encode(Mode mode, unsigned index, unsigned reg, bool memory) {
  std::vector<uint8_t> b;
  const bool code32 = mode != Mode::Real;
  if (bool(index & 0x200) != code32) b.push_back(0x66);
  if (index & 0x100) b.push_back(0x0f);
  b.push_back(uint8_t(index));
  const opcodes::Row* row = opcodes::Find(index, reg);
  if (!row || opcodes::HasModRM(row->form))
    b.push_back(uint8_t((memory ? 0x00 : 0xc0) | reg << 3 | (memory ? (code32 ? 3 : 7) : 0)));
  b.insert(b.end(), 12, 0x90);
  return b;
}

class Probe {
public:
  explicit Probe(Decoder decoder) : decoder_(decoder), machine_(decoder) {
    pm::WriteTables();
    for (unsigned v = 0; v < 256; v++) machine_.WriteD(4 * v, uint32_t(kRealVectorBase + v) << 16);
  }
  ~Probe() {
    PAGING_Enable(false);
    PAGING_SetDirBase(dir_base_);
    paging.cr2 = cr2_;
    cpu = CPUBlock{};
    reg_flags = 2;
    CPU_ArchitectureType = CPU_ARCHTYPE_MIXED;
    BareMachine::UseDecoder(Decoder::Normal);
  }

  // Runs one instruction; true when it raised #UD.
  bool RaisesUd(Mode mode, const std::vector<uint8_t>& code, Bitu arch, std::string& ended) {
    PAGING_Enable(false);
    cpu = CPUBlock{};
    lflags = LazyFlags{};
    FPU_FINIT();
    CPU_ArchitectureType = arch;
    for (unsigned i = 0; i < 8; i++) cpu_regs.regs[i].dword[0] = 0x1000;
    reg_flags = 2;
    cpu.string_step = 1;
    if (mode == Mode::Real) {
      machine_.Load(kRealCode, code);
      machine_.SetRealMode(uint16_t(kRealCode >> 4), 0, 0x8000);
      cpu.idt.limit = 0x3ff;
    } else {
      machine_.Load(kPmCode, code);
      pm::Enter(mode == Mode::Ring3);
      cpu.cr0 = 0x11;
      reg_eip = kPmCode;
      reg_esp = 0x80000;
    }
    BareMachine::UseDecoder(decoder_);
    ended.clear();
    try {
      machine_.RunSlice(1);
    } catch (const EmulationEnded& e) {
      ended = e.what();
      return false;
    }
    if (mode == Mode::Real) return !cpu.protected_mode && Segs.selector[cs] == kRealVectorBase + EXCEPTION_UD;
    return (Segs.selector[cs] & ~3) == pm::kHandlerCode && reg_eip == pm::Handler(EXCEPTION_UD);
  }

private:
  Decoder decoder_;
  BareMachine machine_;
  // MOV CR2 and CR3 change them.
  const Bitu dir_base_ = PAGING_GetDirBase(), cr2_ = paging.cr2;
};

std::string Show(const std::vector<uint8_t>& code) {
  std::string s;
  char buf[8];
  for (uint8_t x : code) {
    if (x == 0x90 && !s.empty()) break;
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  return s;
}

const char* const kModeName[] = {"real mode: ", "protected mode: ", "ring 3: "};

class DecoderOpcodes : public testing::TestWithParam<Decoder> {};

TEST_P(DecoderOpcodes, HandleExactlyTheListedRows) {
  Probe probe(GetParam());
  int failures = 0, probes = 0, uds = 0;
  for (Mode mode : {Mode::Real, Mode::Protected, Mode::Ring3}) {
    for (unsigned index = 0; index < 1024 && failures < 20; index++) {
      const opcodes::Row* any = opcodes::Find(index);
      if (any && any->form == Form::Prefix) continue;
      for (unsigned reg = 0; reg < 8; reg++) {
        const opcodes::Row* row = opcodes::Find(index, reg);
        const bool modrm = !row || opcodes::HasModRM(row->form);
        if (!modrm && reg) break;
        for (bool memory : {false, true}) {
          if (!modrm && memory) break;
          const std::vector<uint8_t> code = Encode(mode, index, reg, memory);
          bool expect_ud = !row || (row->form == Form::Mem && !memory) ||
                           (row->Has(opcodes::kProtectedOnly) && mode == Mode::Real);
          // At CPL 3 the moves to and from CRn, DRn and TRn raise #GP before
          // they look at the register number.
          if (mode == Mode::Ring3 && opcodes::Listed(index) && (index & 0x1ff) >= 0x120 && (index & 0x1ff) <= 0x126)
            expect_ud = false;
          std::string ended;
          const bool ud = probe.RaisesUd(mode, code, CPU_ARCHTYPE_MIXED, ended);
          probes++;
          uds += ud;
          if (ud != expect_ud) {
            failures++;
            ADD_FAILURE() << kModeName[unsigned(mode)] << Show(code)
                          << (row ? row->name : "(no row)") << (expect_ud ? " runs" : " raises #UD")
                          << (ended.empty() ? "" : ", ended: " + ended);
          }
          // A later generation's instruction is #UD before it.
          if (!row || row->generation == opcodes::kGen386 || expect_ud || mode == Mode::Ring3) continue;
          for (Bitu arch : {Bitu(CPU_ARCHTYPE_386FAST), Bitu(CPU_ARCHTYPE_486OLDSLOW),
                            Bitu(CPU_ARCHTYPE_486NEWSLOW), Bitu(CPU_ARCHTYPE_PENTIUMSLOW)}) {
            if (probe.RaisesUd(mode, code, arch, ended) != (arch < row->generation)) {
              failures++;
              ADD_FAILURE() << Show(code) << row->name << " on type " << std::hex << arch
                            << (arch < row->generation ? " runs" : " raises #UD");
            }
          }
        }
      }
    }
  }
  // Both answers came up often: the probe runs the instructions.
  EXPECT_GT(uds, 5000);
  EXPECT_GT(probes - uds, 5000);
}

INSTANTIATE_TEST_SUITE_P(AllDecoders, DecoderOpcodes, testing::ValuesIn(kAllDecoders),
                         [](const auto& info) { return DecoderTestName(info.param); });

}  // namespace
