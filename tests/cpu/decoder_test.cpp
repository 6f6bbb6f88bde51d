// The normal decoder's frame on the bare machine: slice counting, the
// prefixes, effective addresses for every ModRM byte, the callback
// instruction, the single-step wrapper, code fetch across pages and self-
// modifying code, and the invalid encodings that must not stop the
// emulation.
#include <gtest/gtest.h>

#include <random>

#include "bare_machine/bare_machine.h"
#include "cpu/lazyflags.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "decoder_list.h"

namespace {

constexpr PhysAddr kCode = 0x10000;  // 1000h:0000h
constexpr uint16_t kSeg = 0x1000;
using Decoder = BareMachine::Decoder;

// Real-mode vectors 00h-3Fh lead to stubs at 0000:0500h + 4 * vector that
// stop with callback 40h + vector, so a test sees which vector was taken;
// the frame (IP, CS, FLAGS) is at SS:SP.
constexpr Bitu kVectorStop = 0x40;

struct Machine : BareMachine {
  explicit Machine(const std::vector<uint8_t>& code, PhysAddr at = kCode) {
    for (uint8_t v = 0; v < 0x40; v++) {
      const PhysAddr stub = 0x500 + 4 * v;
      WriteD(4 * v, stub);  // 0000:stub
      Load(stub, {0xfe, 0x38, uint8_t(kVectorStop + v), 0x00});
    }
    Load(at, code);
    SetRealMode(kSeg, uint16_t(at - kCode));
  }
  uint16_t FrameIp() const { return ReadW(Segs.base[ss] + reg_sp); }
};

// The instruction at IP ip (the next to run) raises vector.
void ExpectFault(Machine& m, Bitu vector, uint16_t ip, const char* what) {
  EXPECT_EQ(m.RunSlice(2), Bits(kVectorStop + vector)) << what;
  EXPECT_EQ(m.FrameIp(), ip) << what;
}

TEST(Decoder, SliceOfNCountsRunsNInstructions) {
  std::vector<uint8_t> code;
  for (int i = 0; i < 50; i++) code.insert(code.end(), {0x40, 0x66, 0x43, 0x26, 0x90});  // INC AX; INC EBX; ES: NOP
  Machine m(code);
  EXPECT_EQ(m.RunSlice(30), 0);
  EXPECT_EQ(CPU_Cycles, -1);
  EXPECT_EQ(reg_ax, 10);
  EXPECT_EQ(reg_ebx, 10u);
  EXPECT_EQ(reg_eip, 50u);
}

// LOCK is a prefix: the prefixes before and after it apply, the whole is
// one instruction; an instruction that does not allow LOCK, or a register
// destination, raises #UD. On every decoder.
TEST(Decoder, LockIsAPrefix) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    bool ud;
    PhysAddr at;  // where the dword that the instruction changes lies
    uint32_t value;
  };
  constexpr PhysAddr kDs = kCode + 0x100, kEs = 0x20000 + 0x100;  // [BX] with DS = 1000h, ES = 2000h
  const Case cases[] = {
      {"66h LOCK ADD [BX],EAX", {0x66, 0xf0, 0x01, 0x07}, false, kDs, 0x00020002},
      {"LOCK ES: ADD [BX],AX", {0xf0, 0x26, 0x01, 0x07}, false, kEs, 0x00010002},
      {"ES: LOCK 66h ADD DWORD [BX],1", {0x26, 0xf0, 0x66, 0x83, 0x07, 0x01}, false, kEs, 0x00010002},
      {"LOCK LOCK XCHG [BX],AL", {0xf0, 0xf0, 0x86, 0x07}, false, kDs, 0x00010001},
      {"LOCK BTS WORD [BX],1", {0xf0, 0x0f, 0xba, 0x2f, 0x01}, false, kDs, 0x00010003},
      {"LOCK ADD AX,AX", {0xf0, 0x01, 0xc0}, true, 0, 0},
      {"LOCK ADD AX,[BX]", {0xf0, 0x03, 0x07}, true, 0, 0},
      {"LOCK NOP", {0xf0, 0x90}, true, 0, 0},
      {"LOCK MOV [BX],AX", {0xf0, 0x89, 0x07}, true, 0, 0},
      {"LOCK REP MOVSB", {0xf0, 0xf3, 0xa4}, true, 0, 0},
      {"LOCK BT [BX],AX", {0xf0, 0x0f, 0xa3, 0x07}, true, 0, 0},
      {"LOCK CMP [BX],AX", {0xf0, 0x39, 0x07}, true, 0, 0},
  };
  for (const Decoder decoder : kAllDecoders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(BareMachine::DecoderName(decoder)) + ": " + c.what);
      Machine m(c.code);
      BareMachine::UseDecoder(decoder);
      SegSet16(es, 0x2000);
      reg_bx = 0x100;
      reg_eax = 0x00010001;
      m.WriteD(kDs, 0x00010001);
      m.WriteD(kEs, 0x00010001);
      if (c.ud) {
        ExpectFault(m, EXCEPTION_UD, 0, c.what);
        EXPECT_EQ(m.ReadD(kDs), 0x00010001u);
        continue;
      }
      EXPECT_EQ(m.RunSlice(1), 0);
      EXPECT_EQ(reg_eip, c.code.size());
      EXPECT_EQ(m.ReadD(c.at), c.value);
    }
  }
  BareMachine::UseDecoder(Decoder::Normal);
}

TEST(Decoder, StackSegmentLoadsKeepTheNextInstructionInTheSlice) {
  Machine m({0x17, 0x40, 0x40});  // POP SS; INC AX; INC AX
  m.WriteW(kCode + 0xfffe, kSeg);
  m.RunSlice(1);
  EXPECT_EQ(reg_ax, 1);
  Machine n({0x8e, 0xd0, 0x40, 0x40});  // MOV SS,AX; INC AX; INC AX
  reg_ax = kSeg;
  n.RunSlice(1);
  EXPECT_EQ(reg_ax, kSeg + 1);
}

// With devices the guest reaches the interrupt controller's ports, and the
// event queue drives the slices.
TEST(Decoder, BareMachineWithDevices) {
  BareMachine m(true);
  m.Load(kCode, {0xb0, 0xa5, 0xe6, 0x21,   // MOV AL,A5h; OUT 21h,AL
                 0x30, 0xc0, 0xe4, 0x21,   // XOR AL,AL; IN AL,21h
                 0xfe, 0x38, 0x01, 0x00});
  m.SetRealMode(kSeg, 0);
  const auto r = m.Run(1000);
  EXPECT_EQ(r.stop, BareMachine::Stop::Callback);
  EXPECT_EQ(reg_al, 0xa5);
}

// A translation entry a test links by hand stays outside the link list,
// so no cache flush drops it; the next machine starts with it unlinked, and
// paging then sees the page tables.
TEST(Decoder, HandLinkedPagesDoNotOutliveTheMachine) {
  constexpr Bitu kPage = 0x40;
  constexpr PhysAddr kDir = 0x80000, kTable = 0x81000, kFrame = 0x50000;
  {
    BareMachine m;
    paging.tlb.read[kPage] = MemBase;  // linear 40000h on physical 40000h
  }
  BareMachine m;
  m.WriteD(kDir, kTable | 7);
  for (uint32_t page = 0; page < 1024; page++) m.WriteD(kTable + page * 4, page << 12 | 7);
  m.WriteD(kTable + kPage * 4, kFrame | 7);
  m.WriteB(kFrame, 0xab);
  PAGING_SetDirBase(kDir);
  PAGING_Enable(true);
  EXPECT_EQ(mem_readb(LinearAddr(kPage << 12)), 0xab);
  PAGING_Enable(false);
}

TEST(Decoder, StiWithAPendingInterruptEndsTheSlice) {
  Machine m({0xfb, 0x40, 0x40});  // STI; INC AX; INC AX
  PIC_IRQCheck = 1;
  EXPECT_EQ(m.RunSlice(10), 0);
  PIC_IRQCheck = 0;
  EXPECT_TRUE(reg_flags & FLAG_IF);
  EXPECT_EQ(reg_eip, 1u);
  EXPECT_EQ(reg_ax, 0);
}

struct PrefixCase {
  const char* what;
  std::vector<uint8_t> code;
  int counts;
  uint32_t eax, eip;
};

TEST(Decoder, Prefixes) {
  const PrefixCase cases[] = {
      {"66 66 B8 is a 32-bit MOV", {0x66, 0x66, 0xb8, 0x44, 0x33, 0x22, 0x11}, 1, 0x11223344, 7},
      {"66 B8 in 16-bit code", {0x66, 0xb8, 0x44, 0x33, 0x22, 0x11}, 1, 0x11223344, 6},
      {"the last override wins", {0x26, 0x3e, 0x8b, 0x07}, 1, 0x0000beef, 4},
      {"ES override", {0x26, 0x8b, 0x07}, 1, 0x0000cafe, 3},
      {"SS override for [SI]", {0x36, 0x8b, 0x04}, 1, 0x00005555, 3},
      {"DS override for [BP]", {0x3e, 0x8b, 0x46, 0x00}, 1, 0x0000beef, 4},
      {"67 selects 32-bit addressing", {0x67, 0x8b, 0x03}, 1, 0x0000beef, 3},
      {"67 twice does not toggle back", {0x67, 0x67, 0x8b, 0x03}, 1, 0x0000beef, 4},
      {"REP before a non-string instruction", {0xf3, 0x40}, 1, 0x00000001, 2},
  };
  for (const PrefixCase& c : cases) {
    Machine m(c.code);
    m.SetSegment(ds, 0x2000, 0x20000);
    m.SetSegment(es, 0x3000, 0x30000);
    m.SetSegment(ss, 0x4000, 0x40000);
    reg_eax = 0;
    reg_ebx = 0x100;
    reg_esi = 0x200;
    reg_ebp = 0x100;
    m.WriteW(0x20100, 0xbeef);
    m.WriteW(0x30100, 0xcafe);
    m.WriteW(0x40200, 0x5555);
    m.RunSlice(c.counts);
    EXPECT_EQ(reg_eax, c.eax) << c.what;
    EXPECT_EQ(reg_eip, c.eip) << c.what;
  }
}

// A page of prefixes cannot hold the decoder: the instruction faults
// (#GP) once it is longer than 15 bytes.
TEST(Decoder, EndlessPrefixesFault) {
  std::vector<uint8_t> code(8192, 0x66);
  Machine m(code);
  ExpectFault(m, EXCEPTION_GP, 0, "prefix run");
  std::vector<uint8_t> fourteen(14, 0x2e);
  fourteen.push_back(0x40);
  Machine ok(fourteen);
  ok.RunSlice(1);
  EXPECT_EQ(reg_ax, 1);
  EXPECT_EQ(reg_eip, 15u);
}

// Encodings the chip answers with #UD: the emulation goes on.
TEST(Decoder, InvalidEncodingsRaiseUd) {
  const std::vector<std::vector<uint8_t>> codes = {
      {0xfe, 0xd0},              // FE /2
      {0xfe, 0x30},              // FE /6
      {0x0f, 0xba, 0xc0, 0x05},  // 0F BA /0
      {0x0f, 0xba, 0x18, 0x05},  // 0F BA /3, memory
      {0x0f, 0x0b},              // UD2
      {0x0f, 0x66},              // 0F 66 is not a prefix pair
      {0x66, 0x0f, 0xff},        // the 0Fh map above CFh, 32-bit index
      {0xff, 0xf8},              // FF /7
      {0x8c, 0xf0},              // MOV Ew, Sreg 6
      {0x0f, 0x01, 0x28},        // 0F 01 /5, memory
  };
  for (const auto& code : codes) {
    Machine m(code);
    EXPECT_NO_THROW(ExpectFault(m, EXCEPTION_UD, 0, "invalid encoding"));
  }
}

// In 32-bit code above 64 KB, a taken near transfer with 16-bit operand
// size clears EIP's upper half; one not taken goes on above 64 KB.
TEST(Decoder, SixteenBitNearTransfersClearTheUpperHalfOfEip) {
  const struct {
    const char* what;
    std::vector<uint8_t> code;
    uint32_t ecx, eip;
  } cases[] = {
      {"JZ rel8", {0x66, 0x74, 0x10}, 0, 0x2353},
      {"JZ rel16", {0x66, 0x0f, 0x84, 0x10, 0x00}, 0, 0x2355},
      {"LOOP", {0x66, 0xe2, 0x10}, 5, 0x2353},
      {"LOOPE", {0x66, 0xe1, 0x10}, 5, 0x2353},
      {"JECXZ", {0x66, 0xe3, 0x10}, 0, 0x2353},
      {"JNZ not taken", {0x66, 0x75, 0x10}, 0, 0x12343},
  };
  for (const auto& c : cases) {
    BareMachine m;
    m.SetProtectedFlat(true, true);
    for (SegNames s : {es, cs, ss, ds, fs, gs}) m.SetSegment(s, 8, 0);
    m.Load(0x12340, c.code);
    reg_eip = 0x12340;
    reg_ecx = c.ecx;
    reg_flags = 2 | FLAG_ZF;
    m.RunSlice(1);
    EXPECT_EQ(reg_eip, c.eip) << c.what;
  }
}

// IDIV of the most negative value by -1 must not trap in the host.
TEST(Decoder, IdivOverflowDoesNotTrapTheHost) {
  struct { std::vector<uint8_t> code; uint32_t eax, edx, ecx; } cases[] = {
      {{0x66, 0xf7, 0xf9}, 0x00000000, 0x80000000, 0xffffffff},  // EDX:EAX = -2^63
      {{0x66, 0xf7, 0xf9}, 0x80000000, 0xffffffff, 0xffffffff},  // -2^31
      {{0xf7, 0xf9}, 0x00000000, 0x00008000, 0x0000ffff},        // DX:AX = -2^31
      {{0xf6, 0xf9}, 0x00008000, 0, 0x000000ff},                 // AX = -32768 by CL = -1
  };
  for (const auto& c : cases) {
    Machine m(c.code);
    reg_eax = c.eax;
    reg_edx = c.edx;
    reg_ecx = c.ecx;
    ExpectFault(m, EXCEPTION_DE, 0, "idiv");
    EXPECT_EQ(reg_eax, c.eax);
    EXPECT_EQ(reg_edx, c.edx);
  }
}

TEST(Decoder, CallbackInstruction) {
  for (uint8_t modrm : {0x38, 0x3f, 0xf8}) {
    Machine m({0x90, 0xfe, modrm, 0x34, 0x12, 0x40});
    lflags.kind = t_ADDb;  // folded before the return
    lflags.op1 = lflags.op2 = 0x80;
    lflags.res = 0;
    EXPECT_EQ(m.RunSlice(100), 0x1234) << int(modrm);
    EXPECT_EQ(reg_eip, 5u);
    EXPECT_EQ(CPU_Cycles, 98);
    EXPECT_EQ(lflags.kind, t_NONE);
    EXPECT_TRUE(reg_flags & FLAG_ZF);
  }
}

TEST(Decoder, TrapWrapperRunsOneInstruction) {
  Machine m({0x40, 0x40, 0x40});
  cpudecoder = &CPU_Core_Normal_Trap_Run;
  CPU_Cycles = 10;
  EXPECT_EQ(CPU_Core_Normal_Trap_Run(), 0);
  EXPECT_EQ(cpudecoder, &CPU_Core_Normal_Run);
  EXPECT_EQ(CPU_Cycles, 9);
  EXPECT_EQ(reg_ax, 1);
  EXPECT_EQ(m.RunSlice(1), Bits(kVectorStop + EXCEPTION_DB));  // the debug trap came after it
  EXPECT_EQ(m.FrameIp(), 1);
  // A software interrupt asks the wrapper to skip the debug trap.
  Machine n({0xcd, 0x21});
  cpudecoder = &CPU_Core_Normal_Trap_Run;
  CPU_Cycles = 5;
  CPU_Core_Normal_Trap_Run();
  EXPECT_TRUE(cpu.skip_trap);
  EXPECT_EQ(n.RunSlice(1), Bits(kVectorStop + 0x21));
}

// HLT hands over to the halt decoder, also when single-stepped: the
// wrapper leaves it in place, and it resumes the decoder, not the wrapper.
TEST(Decoder, HltHandsOverToTheHaltDecoder) {
  Machine m({0xfa, 0xf4, 0x40});  // CLI; HLT
  const auto r = m.Run(100);
  EXPECT_EQ(r.stop, BareMachine::Stop::Halt);
  EXPECT_EQ(reg_eip, 2u);
  Machine t({0xf4});
  cpudecoder = &CPU_Core_Normal_Trap_Run;
  CPU_Cycles = 5;
  CPU_Core_Normal_Trap_Run();
  EXPECT_EQ(cpudecoder, &HLT_Decode);
  EXPECT_EQ(cpu.halt.old_decoder, &CPU_Core_Normal_Run);
}

// POPF that sets TF: the next instruction runs under the wrapper and is
// followed by the debug exception.
TEST(Decoder, PopfWithTrapFlagSingleSteps) {
  Machine m({0x9c, 0x58, 0x0d, 0x00, 0x01, 0x50, 0x9d,  // PUSHF; POP AX; OR AX,100h; PUSH AX; POPF
             0x41, 0x41, 0x41});                         // INC CX (3 times)
  const auto r = m.Run(100, 50);
  EXPECT_EQ(r.stop, BareMachine::Stop::Callback);
  EXPECT_EQ(r.callback, kVectorStop + EXCEPTION_DB);
  EXPECT_EQ(reg_cx, 1);
  EXPECT_EQ(m.FrameIp(), 8);
}

// A page served by a handler (no host pointer): code and data reach it
// through readb/readw/readd, and accesses that cross into it from a RAM
// page are split.
class PatternPage : public PageHandler {
public:
  uint8_t bytes[4096] = {};
  Bitu readb(LinearAddr a) override { return bytes[a & 0xfff]; }
  void writeb(LinearAddr a, Bitu v) override { bytes[a & 0xfff] = uint8_t(v); }
};

TEST(Decoder, FetchAndDataThroughAHandlerPage) {
  static PatternPage page;
  Machine m({0xb8, 0x34}, 0x10ffe);  // MOV AX,1234h; its last byte on the handler page
  MEM_SetPageHandler(0x11, 1, &page);
  PAGING_ClearTLB();
  const uint8_t rest[] = {0x12,                    // end of the MOV
                          0x8b, 0x1e, 0xff, 0x0f,  // MOV BX,[0FFFh]: a word split across the pages
                          0xa3, 0x10, 0x10,        // MOV [1010h],AX: a store into the handler page
                          0xfe, 0x38, 0x01, 0x00};
  std::memcpy(page.bytes, rest, sizeof rest);
  EXPECT_EQ(m.RunSlice(10), 1);
  MEM_ResetPageHandler(0x11, 1);
  PAGING_ClearTLB();
  EXPECT_EQ(reg_ax, 0x1234);
  EXPECT_EQ(reg_bx, 0x1234);
  EXPECT_EQ(page.bytes[0x10], 0x34);
  EXPECT_EQ(page.bytes[0x11], 0x12);
}

// INS and OUTS move their elements through the port handlers.
TEST(Decoder, PortStrings) {
  static std::vector<uint8_t> written;
  written.clear();
  BareMachine m(true);
  IO_RegisterWriteHandler(0x300, [](Bitu, Bitu v, Bitu) { written.push_back(uint8_t(v)); }, IO_MB);
  IO_RegisterReadHandler(0x300, [](Bitu, Bitu) -> Bitu { return 0x5a; }, IO_MB);
  m.Load(kCode, {0xf3, 0x6e,         // REP OUTSB
                 0xb9, 0x03, 0x00,   // MOV CX,3
                 0xf3, 0x6c,         // REP INSB
                 0xfe, 0x38, 0x01, 0x00});
  m.SetRealMode(kSeg, 0);
  for (int i = 0; i < 5; i++) m.WriteB(kCode + 0x100 + i, uint8_t(0x10 + i));
  reg_dx = 0x300;
  reg_si = 0x100;
  reg_di = 0x200;
  reg_cx = 5;
  const auto r = m.Run(1000);
  EXPECT_EQ(r.stop, BareMachine::Stop::Callback);
  EXPECT_EQ(written, (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14}));
  EXPECT_EQ(reg_cx, 0);
  for (int i = 0; i < 3; i++) EXPECT_EQ(m.ReadB(kCode + 0x200 + i), 0x5a);
  EXPECT_EQ(m.ReadB(kCode + 0x203), 0);
  EXPECT_EQ(reg_si, 0x105);
  EXPECT_EQ(reg_di, 0x203);
  IO_FreeWriteHandler(0x300, IO_MB);
  IO_FreeReadHandler(0x300, IO_MB);
}

// Reference effective-address offsets, written out independently.
uint32_t Reg32(unsigned n) { return cpu_regs.regs[n].dword[0]; }
uint32_t Ref16(uint8_t modrm, const uint8_t* disp) {
  const unsigned mod = modrm >> 6, rm = modrm & 7;
  static const int kBase[8][2] = {{REGI_BX, REGI_SI}, {REGI_BX, REGI_DI}, {REGI_BP, REGI_SI}, {REGI_BP, REGI_DI},
                                  {REGI_SI, -1},      {REGI_DI, -1},      {REGI_BP, -1},      {REGI_BX, -1}};
  if (mod == 0 && rm == 6) return uint32_t(disp[0] | disp[1] << 8);
  uint32_t v = cpu_regs.regs[kBase[rm][0]].word[0];
  if (kBase[rm][1] >= 0) v += cpu_regs.regs[kBase[rm][1]].word[0];
  if (mod == 1) v += uint32_t(int32_t(int8_t(disp[0])));
  if (mod == 2) v += uint32_t(disp[0] | disp[1] << 8);
  return v & 0xffff;
}
uint32_t Ref32(uint8_t modrm, uint8_t sib, const uint8_t* disp) {
  const unsigned mod = modrm >> 6, rm = modrm & 7;
  uint32_t v;
  auto d32 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); };
  if (rm == 4) {
    const unsigned base = sib & 7, index = (sib >> 3) & 7, scale = sib >> 6;
    v = index == 4 ? 0 : Reg32(index) << scale;
    if (base == 5 && mod == 0) v += d32(disp);
    else v += Reg32(base);
  } else if (rm == 5 && mod == 0) {
    return d32(disp);
  } else {
    v = Reg32(rm);
  }
  if (mod == 1) v += uint32_t(int32_t(int8_t(disp[0])));
  if (mod == 2) v += d32(disp);
  return v;
}

// LEA over every memory ModRM byte, both address sizes, every SIB byte.
TEST(Decoder, LeaOverAllModRM) {
  std::mt19937 rng(7);
  const uint8_t disp[4] = {0x9c, 0xff, 0x34, 0x82};
  int failures = 0;
  for (int addr32 = 0; addr32 < 2; addr32++) {
    for (unsigned modrm = 0; modrm < 0xc0; modrm++) {
      for (unsigned sib = 0; sib < (addr32 && (modrm & 7) == 4 ? 256u : 1u); sib++) {
        std::vector<uint8_t> code = {0x66};
        if (addr32) code.push_back(0x67);
        code.push_back(0x8d);
        code.push_back(uint8_t(modrm));
        if (addr32 && (modrm & 7) == 4) code.push_back(uint8_t(sib));
        code.insert(code.end(), disp, disp + 4);
        Machine m(code);
        for (int r = 0; r < 8; r++) cpu_regs.regs[r].dword[0] = rng();
        const unsigned dst = (modrm >> 3) & 7;
        const uint32_t want = addr32 ? Ref32(uint8_t(modrm), uint8_t(sib), disp) : Ref16(uint8_t(modrm), disp);
        m.RunSlice(1);
        if (cpu_regs.regs[dst].dword[0] != want && ++failures < 8)
          ADD_FAILURE() << "addr32=" << addr32 << std::hex << " modrm " << modrm << " sib " << sib << " got "
                        << cpu_regs.regs[dst].dword[0] << " want " << want;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The segment each addressing mode takes.
TEST(Decoder, DefaultSegments) {
  struct { const char* what; std::vector<uint8_t> code; uint16_t want; } cases[] = {
      {"[BP] uses SS", {0x8b, 0x46, 0x00}, 0x5555},
      {"[BP+SI] uses SS", {0x8b, 0x02}, 0x5555},
      {"mod 0 rm 6 is [d16] in DS", {0x8b, 0x06, 0x00, 0x01}, 0xbeef},
      {"[EBP+ESI*4+0] uses SS", {0x67, 0x8b, 0x44, 0xb5, 0x00}, 0x5555},
      {"[ESI+EBP] uses DS", {0x67, 0x8b, 0x04, 0x2e}, 0xbeef},
      {"[ESP] uses SS", {0x67, 0x8b, 0x04, 0x24}, 0x5555},
      {"[d32+index] with base 5, mod 0, uses DS", {0x67, 0x8b, 0x04, 0x25, 0x00, 0x01, 0x00, 0x00}, 0xbeef},
  };
  for (const auto& c : cases) {
    Machine m(c.code);
    m.SetSegment(ds, 0x2000, 0x20000);
    m.SetSegment(ss, 0x4000, 0x40000);
    reg_ebp = 0x100;
    reg_esi = 0;
    reg_esp = 0x100;
    m.WriteW(0x20100, 0xbeef);
    m.WriteW(0x40100, 0x5555);
    m.RunSlice(1);
    EXPECT_EQ(reg_ax, c.want) << c.what;
  }
}

// A word at offset FFFFh reads the byte at base + 10000h.
TEST(Decoder, OffsetWrapsOnlyInTheSum) {
  Machine m({0x8b, 0x06, 0xff, 0xff, 0x8b, 0x48, 0xff});  // MOV AX,[FFFFh]; MOV CX,[BX+SI-1]
  m.WriteB(kCode + 0xffff, 0x34);
  m.WriteB(kCode + 0x10000, 0x12);
  m.WriteW(kCode, 0x068b);
  reg_bx = 0xffff;
  reg_si = 2;
  m.RunSlice(2);
  EXPECT_EQ(reg_ax, 0x1234);
  EXPECT_EQ(reg_cx, 0x068b);  // (FFFFh + 2 - 1) mod 10000h = 0
}

TEST(Decoder, ProcessorGates) {
  struct { const char* what; std::vector<uint8_t> code; Bitu generation; bool runs; } cases[] = {
      {"BSWAP on a 386", {0x66, 0x0f, 0xc8}, CPU_ARCHTYPE_386FAST, false},
      {"BSWAP on a 486", {0x66, 0x0f, 0xc8}, CPU_ARCHTYPE_486NEWSLOW, true},
      {"RDTSC on a 486", {0x0f, 0x31}, CPU_ARCHTYPE_486NEWSLOW, false},
      {"RDTSC on auto", {0x0f, 0x31}, CPU_ARCHTYPE_MIXED, true},
      {"XADD on a 386", {0x0f, 0xc1, 0xc0}, CPU_ARCHTYPE_386SLOW, false},
      {"CMPXCHG on a 486", {0x0f, 0xb1, 0xc0}, CPU_ARCHTYPE_486OLDSLOW, true},
  };
  for (const auto& c : cases) {
    Machine m(c.code);
    CPU_ArchitectureType = c.generation;
    if (c.runs) {
      m.RunSlice(1);
      EXPECT_EQ(reg_eip, c.code.size()) << c.what;
    } else {
      ExpectFault(m, EXCEPTION_UD, 0, c.what);
    }
  }
}

}  // namespace
