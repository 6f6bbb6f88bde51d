// The decoder workloads: see decoder_workloads.h.
#include "bare_machine/decoder_workloads.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "cpu/fpu.h"
#include "machine/paging.h"

namespace {

constexpr PhysAddr kCode = 0x10000;  // 1000h:0000h
const std::vector<uint8_t> kStop = {0xfe, 0x38, 0x01, 0x00};

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// add eax,ecx; xor edx,eax; mov [bx],eax; add esi,[bx]; shl edx,1;
// dec ecx; jnz: 16-bit code, 32-bit operands, data one page above.
void LoadReal16AluMem(BareMachine& m, uint32_t passes) {
  const std::vector<uint8_t> loop = {0x66, 0x01, 0xc8, 0x66, 0x31, 0xc2, 0x66, 0x89, 0x07, 0x66, 0x03,
                                     0x37, 0x66, 0xd1, 0xe2, 0x66, 0x49, 0x75, 0xed};
  m.Load(kCode, Join(loop, kStop));
  m.SetRealMode(0x1000, 0);
  reg_ecx = passes;
  reg_ebx = 0x2000;
}

// The same loop in 32-bit protected mode with flat segments and paging on
// (4 MB identity-mapped through one page table).
void LoadPm32PagedAluMem(BareMachine& m, uint32_t passes) {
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
  reg_ecx = passes;
  reg_ebx = 0x12000;
  cpu.cr0 |= 0x80000000;
  PAGING_SetDirBase(kDir);
  PAGING_Enable(true);
}

// loop: call f; dec ecx; jnz loop   f: push eax; pop eax; ret
void LoadCallRet(BareMachine& m, uint32_t passes) {
  const std::vector<uint8_t> code = {0xe8, 0x08, 0x00,  // call f (at 0Bh)
                                     0x66, 0x49,        // dec ecx
                                     0x75, 0xf9,        // jnz 0
                                     0xfe, 0x38, 0x01, 0x00,
                                     0x50, 0x58, 0xc3};  // f
  m.Load(kCode, code);
  m.SetRealMode(0x1000, 0);
  reg_ecx = passes;
}

// fld qword [a]; fmul qword [b]; fadd qword [c]; fstp qword [d];
// dec ecx; jnz: 16-bit code, the doubles one page above.
void LoadX87Mix(BareMachine& m, uint32_t passes) {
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
  reg_ecx = passes;
}

// Blocks of 64 KB: mov ecx,4000h; xor si,si; xor di,di; rep movsd;
// dec bp; jnz.
void LoadRepMovsd(BareMachine& m, uint32_t passes) {
  const std::vector<uint8_t> code = {0x66, 0xb9, 0x00, 0x40, 0x00, 0x00,  // mov ecx, 4000h
                                     0x31, 0xf6, 0x31, 0xff,              // xor si,si; xor di,di
                                     0xf3, 0x66, 0xa5,                    // rep movsd
                                     0x4d, 0x75, 0xf0,                    // dec bp; jnz 0
                                     0xfe, 0x38, 0x01, 0x00};
  m.Load(kCode, code);
  m.SetRealMode(0x1000, 0);
  m.SetSegment(ds, 0x2000, 0x20000);
  m.SetSegment(es, 0x3000, 0x30000);
  reg_ebp = passes;
}

}  // namespace

const std::vector<DecoderWorkload> kDecoderWorkloads = {
    {"real16_alu_mem", LoadReal16AluMem, 30000000, 0},
    {"pm32_paged_alu_mem", LoadPm32PagedAluMem, 30000000, 0},
    {"call_ret", LoadCallRet, 20000000, 0},
    {"x87_mix", LoadX87Mix, 20000000, 0},
    {"rep_movsd", LoadRepMovsd, 20000, 65536},
};

const DecoderWorkload* FindDecoderWorkload(const char* name) {
  for (const DecoderWorkload& w : kDecoderWorkloads)
    if (std::strcmp(w.name, name) == 0) return &w;
  return nullptr;
}

bool RunDecoderWorkload(BareMachine& m, BareMachine::Result& result) {
  result = m.Run(UINT64_MAX, 1 << 30);
  PAGING_Enable(false);
  if (result.stop == BareMachine::Stop::Callback && result.callback == 1) return true;
  std::fprintf(stderr, "workload did not finish\n");
  return false;
}
