// Random instructions from the opcode table, for the tests that run the
// same instruction stream on two CPUs and compare them: a splitmix64
// generator with register and immediate values biased to edges and to
// guest RAM, and an encoder that turns a row of the table into bytes with
// random prefixes, ModRM, SIB, displacement and immediates.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/opcode_table.h"

// splitmix64
class Rng {
public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint32_t U32();
  uint32_t Below(uint32_t n) { return U32() % n; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  // Register and immediate values: any, small, edges, or inside ram_bytes.
  uint32_t Value(uint32_t ram_bytes = 16u << 20);

private:
  uint64_t state_;
};

struct Instruction {
  std::vector<uint8_t> bytes;
  const opcodes::Row* row = nullptr;
  unsigned index = 0;  // the opcode index (16-bit size), also where no row exists
  unsigned reg = 0;
  bool op32 = false, addr32 = false, rep = false, lock = false, memory = false;
  int count_at = -1;  // the shift count's byte
};

class InstructionEncoder {
public:
  // Values of registers and immediates keep below ram_bytes where they
  // aim at memory.
  InstructionEncoder(Rng& g, bool code32, uint32_t ram_bytes = 16u << 20)
      : g_(g), code32_(code32), ram_bytes_(ram_bytes) {}

  Instruction Make(const opcodes::Row& row);

private:
  void B(uint8_t b) { out_->push_back(b); }
  void W(uint16_t w);
  void D(uint32_t d);
  void V(bool wide);
  void ModRM(unsigned mod, unsigned reg, bool addr32);

  Rng& g_;
  bool code32_;
  uint32_t ram_bytes_;
  std::vector<uint8_t>* out_ = nullptr;
};
