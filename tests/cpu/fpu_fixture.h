// Drives the FPU through its escape entry points as a decoder would:
// an opcode byte D8h-DFh, a ModRM byte and, for memory forms, the operand's
// linear address in the bare machine's memory (paging off).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/cpu.h"
#include "cpu/fpu.h"
#include "machine/mem.h"

class FpuTest : public ::testing::Test {
protected:
  static constexpr LinearAddr kData = 0x1000;     // scratch operand
  static constexpr LinearAddr kImage = 0x2000;    // environment images
  static constexpr uint16_t kCwNearest = 0x037f;  // FNINIT control word
  static constexpr uint16_t kCwDown = 0x077f;
  static constexpr uint16_t kCwUp = 0x0b7f;
  static constexpr uint16_t kCwChop = 0x0f7f;

  static void SetUpTestSuite() { BareMachine::BringUpMemory(); }

  void SetUp() override {
    std::memset(MemBase, 0, 0x10000);
    cpu.code32 = false;
    reg_eax = 0;
    FPU_Init(nullptr);
  }

  // Register form: modrm C0h-FFh.
  static void Reg(uint8_t opcode, uint8_t modrm) {
    using Fn = void (*)(Bitu);
    static constexpr Fn table[8] = {FPU_ESC0_Normal, FPU_ESC1_Normal, FPU_ESC2_Normal, FPU_ESC3_Normal,
                                    FPU_ESC4_Normal, FPU_ESC5_Normal, FPU_ESC6_Normal, FPU_ESC7_Normal};
    table[opcode - 0xd8](modrm);
  }

  // Memory form with the given reg field (mod 0, rm 6: a 16-bit direct address).
  static void Mem(uint8_t opcode, unsigned group, LinearAddr addr = kData) {
    using Fn = void (*)(Bitu, LinearAddr);
    static constexpr Fn table[8] = {FPU_ESC0_EA, FPU_ESC1_EA, FPU_ESC2_EA, FPU_ESC3_EA,
                                    FPU_ESC4_EA, FPU_ESC5_EA, FPU_ESC6_EA, FPU_ESC7_EA};
    table[opcode - 0xd8](Bitu((group << 3) | 6), addr);
  }

  static void PutBytes(LinearAddr addr, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) mem_writeb(addr + LinearAddr(i), bytes[i]);
  }
  static std::vector<uint8_t> GetBytes(LinearAddr addr, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; i++) out[i] = mem_readb(addr + LinearAddr(i));
    return out;
  }
  static void PutQword(LinearAddr addr, uint64_t v) {
    mem_writed(addr, uint32_t(v));
    mem_writed(addr + 4, uint32_t(v >> 32));
  }
  static uint64_t GetQword(LinearAddr addr) { return mem_readd(addr) | (uint64_t(mem_readd(addr + 4)) << 32); }

  // FLD m64real of v.
  static void Push(double v) {
    PutQword(kData, std::bit_cast<uint64_t>(v));
    Mem(0xdd, 0);
  }
  // Pushes b then a, so that ST(0) = a and ST(1) = b.
  static void Push2(double a, double b) {
    Push(b);
    Push(a);
  }
  // Value and tag of ST(i), read from the record.
  static double St(unsigned i) { return fpu.regs[FPU_STV(i)]; }
  static uint32_t TagOf(unsigned i) { return fpu.tags[FPU_STV(i)]; }
  static uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

  // The memory operand 2 in the format of an arithmetic escape: 32-bit
  // real, 32-bit integer, 64-bit real, 16-bit integer.
  static void PutTwo(uint8_t opcode) {
    switch (opcode) {
    case 0xd8: mem_writed(kData, std::bit_cast<uint32_t>(2.0f)); break;
    case 0xda: mem_writed(kData, 2); break;
    case 0xdc: PutQword(kData, Bits(2.0)); break;
    case 0xde: mem_writew(kData, 2); break;
    }
  }

  static void SetControlWord(uint16_t cw) {
    mem_writew(kImage - 2, cw);
    Mem(0xd9, 5, kImage - 2);  // FLDCW
  }
  static uint16_t StatusWord() {
    Reg(0xdf, 0xe0);  // FNSTSW AX
    return reg_ax;
  }
  static uint16_t TagWord() { return FPU_GetTag(); }
  // C3 C2 C1 C0 of the status word.
  static uint16_t CondBits() { return StatusWord() & 0x4700; }
};
