// The prefetch-queue decoder: the switch decoder template with every code
// byte taken from the prefetch queue (prefetch_queue.h), so code that
// rewrites bytes just ahead of itself runs the old bytes as a 386 or 486
// does. Control transfers and the whole 0Fh map drop the queue: the next
// instruction refills it from its own address.
#include <array>

#include "cpu/decoder_template.h"
#include "cpu/opcode_table.h"
#include "cpu/prefetch_queue.h"

namespace {

// One-byte opcodes after which the queue is dropped (the opcode table's
// column: Jcc, CALL, RET, ENTER, LEAVE, INT, IRET, LOOP, JCXZ, JMP and
// group FFh).
constexpr std::array<bool, 256> kDropsQueue = [] {
  std::array<bool, 256> t{};
  for (const opcodes::Row& r : opcodes::kRows)
    if (r.index < 0x100 && r.Has(opcodes::kDropsQueue)) t[r.index] = true;
  return t;
}();

// Set by the last opcode byte fetched in this call; false on entry, so a
// listed instruction ending a slice keeps the queue for the next call.
bool pq_drop = false;
// The byte fetched next is an opcode of the 0Fh map.
bool after_0f = false;

struct PrefetchFetch : decoder::LinearCode {
  static constexpr CPU_Decoder* Run = &CPU_Core_Prefetch_Run;
  static constexpr CPU_Decoder* TrapRun = &CPU_Core_Prefetch_Trap_Run;

  static void InstructionStart() {
    if (pq_drop) prefetch_queue.pq_valid = false;
    after_0f = false;
  }
  static void OpcodeFetched(uint8_t opcode) {
    pq_drop = after_0f || kDropsQueue[opcode];
    after_0f = !after_0f && opcode == 0x0f;
  }

  static uint8_t Fetchb(CodeAddr& a) { return PQ_Fetch<uint8_t>(a); }
  // Reading ahead for the LOCK test leaves the queue as it is.
  static uint8_t Peekb(CodeAddr& a) { return PQ_Peek(a++); }
  static uint16_t Fetchw(CodeAddr& a) { return PQ_Fetch<uint16_t>(a); }
  static uint32_t Fetchd(CodeAddr& a) { return PQ_Fetch<uint32_t>(a); }
};

}  // namespace

Bits CPU_Core_Prefetch_Run() {
  pq_drop = false;
  return decoder::Run<PrefetchFetch>();
}
Bits CPU_Core_Prefetch_Trap_Run() { return decoder::TrapRun<PrefetchFetch>(); }
void CPU_Core_Prefetch_Init() {}
