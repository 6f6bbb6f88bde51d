// vorlen-bench: decoder speed on the bare machine, one host thread, an
// unlimited cycle budget. Prints one line per workload:
//   <workload> <value> MIPS   (million guest instructions per second)
//   rep_movsd <value> MBps
//   translation <value> us per instruction   (with --core dynamic)
// --core picks the decoder that runs the loops (normal by default; simple,
// full, prefetch, dynamic: the recompiler on arm64 hosts). An optional
// factor (above 0, at most 1) shortens every workload (0.01 for a short
// run, as under callgrind).
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/fpu.h"
#include "dynrec/dynrec.h"
#include "machine/mem.h"
#include "machine/paging.h"

namespace {

double scale = 1.0;
BareMachine::Decoder core = BareMachine::Decoder::Normal;

// A loop count scaled by the command line's factor, at least 1.
uint32_t Count(uint32_t n) {
  const double scaled = double(n) * scale;
  return scaled < 1.0 ? 1 : uint32_t(scaled);
}

constexpr PhysAddr kCode = 0x10000;  // 1000h:0000h
const std::vector<uint8_t> kStop = {0xfe, 0x38, 0x01, 0x00};

struct Timed {
  double seconds;
  uint64_t instructions;
};

Timed RunTimed(BareMachine& m) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = m.Run(UINT64_MAX, 1 << 30);
  const auto t1 = std::chrono::steady_clock::now();
  if (r.stop != BareMachine::Stop::Callback || r.callback != 1) std::fprintf(stderr, "workload did not finish\n");
  return {std::chrono::duration<double>(t1 - t0).count(), r.instructions};
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// add eax,ecx; xor edx,eax; mov [bx],eax; add esi,[bx]; shl edx,1;
// dec ecx; jnz: 16-bit code, 32-bit operands, data one page above. With
// the default core, run on the normal decoder and again on the simple one.
void Real16AluMem(BareMachine::Decoder decoder, const char* workload) {
  BareMachine m(decoder);
  const std::vector<uint8_t> loop = {0x66, 0x01, 0xc8, 0x66, 0x31, 0xc2, 0x66, 0x89, 0x07, 0x66, 0x03,
                                     0x37, 0x66, 0xd1, 0xe2, 0x66, 0x49, 0x75, 0xed};
  m.Load(kCode, Join(loop, kStop));
  m.SetRealMode(0x1000, 0);
  reg_ecx = Count(30000000);
  reg_ebx = 0x2000;
  const Timed t = RunTimed(m);
  std::printf("%s %.1f MIPS\n", workload, double(t.instructions) / t.seconds / 1e6);
}

// The same loop in 32-bit protected mode with flat segments and paging on
// (4 MB identity-mapped through one page table).
void Pm32PagedAluMem() {
  BareMachine m(core);
  constexpr PhysAddr kDir = 0x200000, kTable = 0x201000;
  m.WriteD(kDir, kTable | 7);
  for (uint32_t i = 0; i < 1024; i++) m.WriteD(kTable + 4 * i, (i << 12) | 7);
  const std::vector<uint8_t> loop = {0x01, 0xc8, 0x31, 0xc2, 0x89, 0x03, 0x03, 0x33,
                                     0xd1, 0xe2, 0x49, 0x75, 0xf3};
  m.Load(kCode, Join(loop, kStop));
  m.SetProtectedFlat(true, true);
  for (SegNames s : {es, ss, ds, fs, gs}) m.SetSegment(s, 0x10, 0);
  m.SetSegment(cs, 0x08, 0);
  reg_eip = kCode;
  reg_esp = 0x80000;
  reg_ecx = Count(30000000);
  reg_ebx = 0x12000;
  cpu.cr0 |= 0x80000000;
  PAGING_SetDirBase(kDir);
  PAGING_Enable(true);
  const Timed t = RunTimed(m);
  PAGING_Enable(false);
  std::printf("pm32_paged_alu_mem %.1f MIPS\n", double(t.instructions) / t.seconds / 1e6);
}

// loop: call f; dec ecx; jnz loop   f: push eax; pop eax; ret
void CallRet() {
  BareMachine m(core);
  const std::vector<uint8_t> code = {0xe8, 0x08, 0x00,  // call f (at 0Bh)
                                     0x66, 0x49,        // dec ecx
                                     0x75, 0xf9,        // jnz 0
                                     0xfe, 0x38, 0x01, 0x00,
                                     0x50, 0x58, 0xc3};  // f
  m.Load(kCode, code);
  m.SetRealMode(0x1000, 0);
  reg_ecx = Count(20000000);
  const Timed t = RunTimed(m);
  std::printf("call_ret %.1f MIPS\n", double(t.instructions) / t.seconds / 1e6);
}

// fld qword [a]; fmul qword [b]; fadd qword [c]; fstp qword [d];
// dec ecx; jnz: 16-bit code, the doubles one page above.
void X87Mix() {
  BareMachine m(core);
  FPU_FINIT();
  const std::vector<uint8_t> loop = {0xdd, 0x06, 0x00, 0x20,   // fld qword [2000h]
                                     0xdc, 0x0e, 0x08, 0x20,   // fmul qword [2008h]
                                     0xdc, 0x06, 0x10, 0x20,   // fadd qword [2010h]
                                     0xdd, 0x1e, 0x18, 0x20,   // fstp qword [2018h]
                                     0x66, 0x49, 0x75, 0xec};  // dec ecx; jnz
  m.Load(kCode, Join(loop, kStop));
  const double operands[] = {1.5, 1.000001, 0.25};
  for (unsigned i = 0; i < 3; i++) {
    const uint64_t bits = std::bit_cast<uint64_t>(operands[i]);
    m.WriteD(kCode + 0x2000 + 8 * i, uint32_t(bits));
    m.WriteD(kCode + 0x2004 + 8 * i, uint32_t(bits >> 32));
  }
  m.SetRealMode(0x1000, 0);
  reg_ecx = Count(20000000);
  const Timed t = RunTimed(m);
  std::printf("x87_mix %.1f MIPS\n", double(t.instructions) / t.seconds / 1e6);
}

// Blocks of 64 KB: mov ecx,4000h; xor si,si; xor di,di; rep movsd;
// dec bp; jnz.
void RepMovsd() {
  BareMachine m(core);
  const std::vector<uint8_t> code = {0x66, 0xb9, 0x00, 0x40, 0x00, 0x00,  // mov ecx, 4000h
                                     0x31, 0xf6, 0x31, 0xff,              // xor si,si; xor di,di
                                     0xf3, 0x66, 0xa5,                    // rep movsd
                                     0x4d, 0x75, 0xf0,                    // dec bp; jnz 0
                                     0xfe, 0x38, 0x01, 0x00};
  m.Load(kCode, code);
  m.SetRealMode(0x1000, 0);
  m.SetSegment(ds, 0x2000, 0x20000);
  m.SetSegment(es, 0x3000, 0x30000);
  const uint32_t blocks = Count(20000);
  reg_ebp = blocks;
  const Timed t = RunTimed(m);
  std::printf("rep_movsd %.1f MBps\n", double(blocks) * 65536.0 / t.seconds / 1e6);
}


// The cost of translating: straight-line blocks of 32 instructions
// (register and memory ALU forms), each translated once and run once.
void Translation() {
  BareMachine m(core);
  std::vector<uint8_t> code;
  const uint32_t blocks = Count(20000);
  for (uint32_t b = 0; b < blocks && code.size() < 0x70000; b++) {
    for (unsigned i = 0; i < 31; i++) {
      const uint8_t forms[4][3] = {{0x01, 0xc8, 0x90}, {0x31, 0x07, 0x90}, {0x03, 0x37, 0x90}, {0xd1, 0xe2, 0x90}};
      code.insert(code.end(), forms[i & 3], forms[i & 3] + 2);
    }
    code.push_back(0x90);
  }
  const uint32_t instructions = uint32_t(code.size() / 63 * 32);
  code.insert(code.end(), kStop.begin(), kStop.end());
  MEM_A20_Enable(true);
  m.Load(0x100000, code);
  m.SetProtectedFlat(true, true);
  for (SegNames s : {es, cs, ss, ds, fs, gs}) m.SetSegment(s, 0x10, 0);
  reg_eip = 0x100000;
  reg_ebx = 0x200000;
  const Timed t = RunTimed(m);
  MEM_A20_Enable(false);
  std::printf("translation %.2f us per instruction (%u translated once and run)\n",
              t.seconds * 1e6 / double(instructions), instructions);
}

bool ParseCore(const char* name) {
  static const struct {
    const char* name;
    BareMachine::Decoder decoder;
  } kCores[] = {{"normal", BareMachine::Decoder::Normal},   {"simple", BareMachine::Decoder::Simple},
                {"full", BareMachine::Decoder::Full},       {"prefetch", BareMachine::Decoder::Prefetch486},
                {"dynamic", BareMachine::Decoder::Dynamic}};
  for (const auto& c : kCores)
    if (!std::strcmp(name, c.name)) {
      core = c.decoder;
      return true;
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: vorlen-bench [--core normal|simple|full|prefetch|dynamic] [scale factor, above 0 and at most 1 (the "
      "default)]\n";
  bool have_scale = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--core")) {
      if (++i == argc || !ParseCore(argv[i])) {
        std::fputs(usage, stderr);
        return 2;
      }
      continue;
    }
    char* end = nullptr;
    scale = std::strtod(argv[i], &end);
    if (have_scale || end == argv[i] || *end != '\0' || !(scale > 0.0) || scale > 1.0) {
      std::fputs(usage, stderr);
      return 2;
    }
    have_scale = true;
  }
  if (core == BareMachine::Decoder::Normal) {
    Real16AluMem(BareMachine::Decoder::Normal, "real16_alu_mem");
    Real16AluMem(BareMachine::Decoder::Simple, "real16_alu_mem_simple");
  } else {
    Real16AluMem(core, "real16_alu_mem");
  }
  Pm32PagedAluMem();
  CallRet();
  RepMovsd();
  X87Mix();
  if (core == BareMachine::Decoder::Dynamic) Translation();
  return 0;
}
