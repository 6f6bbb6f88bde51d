// A bare machine for CPU tests and tools: guest memory and the CPU without
// BIOS or DOS. Loads a raw binary at a physical address, sets registers and
// segment state, runs the decoder until a stop callback (FE 38 nn nn), a
// HLT, or an instruction budget, and exposes the state afterwards.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cpu/cpu.h"

class Section_prop;

class BareMachine {
public:
  // Callback numbers the guest programs of tests/guest stop with.
  static constexpr Bitu kPass = 1;
  static constexpr Bitu kFail = 2;

  enum class Stop { Callback, Halt, Budget };
  struct Result {
    Stop stop = Stop::Budget;
    Bitu callback = 0;          // the callback number for Stop::Callback
    uint64_t instructions = 0;  // counts used (one per instruction or string element)
  };

  // The decoder a machine starts on; the prefetch-queue decoder with the
  // 386's 16-byte or the 486's 32-byte queue, starting empty; the
  // table-driven full decoder; the recompiler (the normal decoder on hosts
  // other than arm64).
  enum class Decoder { Normal, Simple, Prefetch386, Prefetch486, Full, Dynamic };

  // Memory comes up once per process (16 MB) and is cleared by each new
  // machine, with every RAM page unlinked in the translation cache and
  // every translation of the recompiler dropped; the CPU starts in real
  // mode at 0:0. With devices, the port
  // space, the interrupt controllers and the timer come up too (on a
  // section of their own, taken down with the machine), and Run drives the
  // event queue between slices as the main loop does.
  explicit BareMachine(bool with_devices = false);
  // The same, starting on the given decoder.
  explicit BareMachine(Decoder decoder, bool with_devices = false);
  ~BareMachine();
  BareMachine(const BareMachine&) = delete;
  BareMachine& operator=(const BareMachine&) = delete;

  // Brings up the port space, paging and 16 MB of memory as a machine does,
  // unless memory is up already (again after a GuestMemory gave it back).
  // For tests that use memory without a machine.
  static void BringUpMemory();

  // Installs a decoder in cpudecoder (and empties the prefetch queue).
  static void UseDecoder(Decoder decoder);
  // "normal", "simple", "prefetch 386", "prefetch 486", "full", "dynamic".
  static const char* DecoderName(Decoder decoder);

  // Raw bytes at a physical address; false when the file cannot be read.
  bool LoadFile(PhysAddr at, const std::string& path);
  void Load(PhysAddr at, const std::vector<uint8_t>& bytes);

  // Real mode: CS:IP, with DS = ES = SS = CS and SP as given.
  void SetRealMode(uint16_t seg, uint16_t ip, uint16_t sp = 0xfffe);
  // Protected-mode style segment state without descriptor tables: each
  // register gets a selector and a base (flat code takes base 0).
  void SetSegment(SegNames seg, uint16_t selector, uint32_t base);
  void SetProtectedFlat(bool code32, bool stack32);

  // Runs slices of at most slice_size counts until a callback, a HLT (with
  // interrupts off when devices run; any HLT without them) or the budget;
  // the decoder is whatever cpudecoder holds. Counts only what ran, also
  // when a decoder hands the rest of a slice back to the millisecond.
  Result Run(uint64_t budget, int32_t slice_size = 10000);
  // One decoder call with exactly this many counts; returns its result.
  Bits RunSlice(int32_t counts);

  // Whether CPU_Interrupt delivers a real-mode interrupt (the CPU
  // routines are real code, not stand-ins); asks once per process.
  static bool HasInterruptDelivery();

  uint8_t ReadB(PhysAddr a) const;
  uint16_t ReadW(PhysAddr a) const;
  uint32_t ReadD(PhysAddr a) const;
  void WriteB(PhysAddr a, uint8_t v);
  void WriteW(PhysAddr a, uint16_t v);
  void WriteD(PhysAddr a, uint32_t v);

  // Registers and flags as text, for failure messages and the tool.
  static std::string DescribeState();

private:
  bool Halted() const;
  std::unique_ptr<Section_prop> devices_;
};

// Test parameters print as the decoder's name.
void PrintTo(BareMachine::Decoder decoder, std::ostream* os);
