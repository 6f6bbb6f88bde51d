// The bare machine: see bare_machine.h.
#include "bare_machine/bare_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>

#include "cpu/lazyflags.h"
#include "cpu/prefetch_queue.h"
#include "dynrec/dynrec.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "machine/pit8254.h"
#include "runtime/setup.h"

namespace {

// 4096 pages of 4 KB. The constructor clears this many bytes from MemBase, so the memory that
// MEM_Init sets up must be at least as large.
constexpr PhysAddr kRamBytes = 16u << 20;

}  // namespace

void BareMachine::BringUpMemory() {
  if (MemBase) return;
  // Static, so the section outlives this call and serves again if memory has to be brought up a
  // second time.
  static Section_prop section("bare");
  IO_Init(&section);
  PAGING_Init(nullptr);
  MEM_Init(nullptr);
}

BareMachine::BareMachine(bool with_devices) : BareMachine(Decoder::Normal, with_devices) {}

// Apart from devices_, the machine's state lives in globals, so constructing a second machine
// resets the first one's registers and memory. Memory has to be up before anything here touches
// MemBase.
BareMachine::BareMachine(Decoder decoder, bool with_devices) {
  BringUpMemory();
  DYNREC_ReleaseCodePages();
  std::memset(MemBase, 0, kRamBytes);
  cpu_regs = CPU_Regs{};
  // Bit 1 of the x86 flags register always reads as 1; interrupts start disabled.
  reg_flags = 2;
  cpu = CPUBlock{};
  lflags = LazyFlags{};
  CPU_Cycles = 0;
  CPU_ArchitectureType = CPU_ARCHTYPE_MIXED;
  PAGING_Enable(false);
  // The listed links, then any a test set by hand outside the list.
  PAGING_ClearTLB();
  PAGING_UnlinkPages(0, kRamBytes >> 12);
  UseDecoder(decoder);
  // Must follow the reset of the cpu block above, which would otherwise wipe the stack masks set
  // here.
  SetRealMode(0, 0);
  if (with_devices) {
    // 3000 counts make up a millisecond, and the first one starts with all of them left.
    CPU_CycleMax = CPU_CycleLeft = 3000;
    devices_ = std::make_unique<Section_prop>("vorlen");
    // The port space comes first because the interrupt controllers and the timer register their
    // ports in it.
    IO_Init(devices_.get());
    PIC_Init(devices_.get());
    TIMER_Init(devices_.get());
  }
}

void BareMachine::UseDecoder(Decoder decoder) {
  prefetch_queue = PrefetchQueue{};
  // Both prefetch decoders share one run function, so this size is all that tells the 386 from the
  // 486.
  CPU_PrefetchQueueSize = decoder == Decoder::Prefetch486 ? 32 : decoder == Decoder::Prefetch386 ? 16 : 0;
  switch (decoder) {
    case Decoder::Normal: cpudecoder = &CPU_Core_Normal_Run; break;
    case Decoder::Simple: cpudecoder = &CPU_Core_Simple_Run; break;
    case Decoder::Prefetch386:
    case Decoder::Prefetch486: cpudecoder = &CPU_Core_Prefetch_Run; break;
    case Decoder::Full: cpudecoder = &CPU_Core_Full_Run; break;
    case Decoder::Dynamic:
      CPU_Core_Dynrec_Cache_Init(true);
      cpudecoder = &CPU_Core_Dynrec_Run;
      break;
  }
}

const char* BareMachine::DecoderName(Decoder decoder) {
  switch (decoder) {
    case Decoder::Normal: return "normal";
    case Decoder::Simple: return "simple";
    case Decoder::Prefetch386: return "prefetch 386";
    case Decoder::Prefetch486: return "prefetch 486";
    case Decoder::Full: return "full";
    case Decoder::Dynamic: return "dynamic";
  }
  // Reached only by a value outside the enumeration, such as a cast integer.
  return "?";
}

// GoogleTest finds this overload by argument-dependent lookup, which is why it stands in the
// enumeration's own namespace.
void PrintTo(BareMachine::Decoder decoder, std::ostream* os) { *os << BareMachine::DecoderName(decoder); }

// Defined here, where Section_prop is a complete type, because the header only declares it and
// unique_ptr needs the full type to delete it.
BareMachine::~BareMachine() = default;

bool BareMachine::LoadFile(PhysAddr at, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The start is checked first so that the unsigned subtraction cannot wrap. A file of 200h bytes
  // at FFFF00h is refused, as only 100h fit; an empty file loads successfully.
  if (at >= kRamBytes || bytes.size() > kRamBytes - at) return false;
  Load(at, bytes);
  return true;
}

void BareMachine::Load(PhysAddr at, const std::vector<uint8_t>& bytes) {
  // Bytes past the end of RAM are dropped silently, unlike in LoadFile, which refuses them
  // beforehand.
  for (size_t i = 0; i < bytes.size() && at + i < kRamBytes; i++) MemBase[at + i] = bytes[i];
}

void BareMachine::SetRealMode(uint16_t seg, uint16_t ip, uint16_t sp) {
  cpu.protected_mode = false;
  cpu.code32 = false;
  cpu.stack32 = false;
  // The two masks split ESP: pushes and pops move within the low 16 bits, and the upper half is
  // kept.
  cpu.stack_mask = 0xffff;
  cpu.stack_upper_mask = 0xffff0000;
  cpu.cpl = 0;
  for (SegNames s : {es, cs, ss, ds, fs, gs}) SegSet16(s, seg);
  reg_eip = ip;
  reg_esp = sp;
}

// The base is independent of the selector, since no descriptor is looked up: selector 8 may have
// base 0.
void BareMachine::SetSegment(SegNames seg, uint16_t selector, uint32_t base) {
  Segs.selector[seg] = selector;
  Segs.base[seg] = base;
}

// Leaves the segment registers, EIP and ESP as they are, so callers set those themselves.
void BareMachine::SetProtectedFlat(bool code32, bool stack32) {
  cpu.protected_mode = true;
  cpu.cr0 |= 1;
  cpu.code32 = code32;
  cpu.stack32 = stack32;
  cpu.stack_mask = stack32 ? 0xffffffff : 0xffff;
  cpu.stack_upper_mask = stack32 ? 0 : 0xffff0000;
}

// Skips the event queue and the accounting of Run; the counts left over stay in CPU_Cycles.
Bits BareMachine::RunSlice(int32_t counts) {
  CPU_Cycles = counts;
  return (*cpudecoder)();
}

// HLT hands over to the halt decoder.
bool BareMachine::Halted() const { return cpudecoder == &HLT_Decode; }

// The result starts as Budget, so only a callback or a halt has to set a stop reason, and a budget
// of 0 returns without running anything. slice_size must be positive for the loop to progress.
BareMachine::Result BareMachine::Run(uint64_t budget, int32_t slice_size) {
  Result r;
  while (r.instructions < budget) {
    // With a budget of 25000 and slices of 10000 the limits are 10000, 10000 and 5000.
    const int32_t limit = int32_t(std::min<uint64_t>(budget - r.instructions, uint64_t(slice_size)));
    if (devices_) {
      // A false return means the millisecond has no counts left; the tick starts the next one, and
      // the queue is asked again before any code runs.
      if (!PIC_RunQueue()) {
        TIMER_AddTick();
        continue;
      }
      if (CPU_Cycles > limit) {
        // What exceeds the limit goes back to the millisecond, so no emulated time is lost: 3000
        // counts against a limit of 1000 return 2000.
        CPU_CycleLeft += CPU_Cycles - limit;
        CPU_Cycles = limit;
      }
    } else {
      CPU_Cycles = limit;
    }
    const int32_t slice = CPU_Cycles;
    // Taken after the excess was returned, so that a later rise is only what the decoder itself
    // handed back.
    const int32_t millisecond_left = CPU_CycleLeft;
    const Bits ret = (*cpudecoder)();
    // A slice that ran out leaves the counter at -1; one ended early or by
    // a callback leaves the counts it did not use. A decoder that hands
    // the rest of its slice on (the recompiler to the interpreter, the
    // simple decoder when paging comes on) or an event that ends the slice
    // early moves the counts it did not use to CPU_CycleLeft.
    const int64_t left = CPU_Cycles < 0 && ret == 0 ? CPU_Cycles + 1 : CPU_Cycles;
    const int64_t moved = std::max<int64_t>(int64_t(CPU_CycleLeft) - millisecond_left, 0);
    // A slice of 1000 that ends at -1 counts 1000; one that ends at 0 after moving 400 to
    // CPU_CycleLeft counts 600. The clamp keeps a negative difference from wrapping the unsigned
    // total.
    r.instructions += uint64_t(std::max<int64_t>(int64_t(slice) - left - moved, 0));
    // Without devices no millisecond takes them back.
    if (!devices_) CPU_CycleLeft = millisecond_left;
    if (ret > 0) {
      r.stop = Stop::Callback;
      r.callback = Bitu(ret);
      return r;
    }
    // With devices and interrupts enabled a HLT is only a wait, so the loop goes on until an
    // interrupt can wake the CPU.
    if (Halted() && (!devices_ || !GETFLAG_IF())) {
      r.stop = Stop::Halt;
      return r;
    }
  }
  return r;
}

// Probes with a real-mode software interrupt and puts everything it
// touched back, so it can be asked at any point of a test.
bool BareMachine::HasInterruptDelivery() {
  static const bool real = [] {
    BringUpMemory();
    const CPU_Regs regs = cpu_regs;
    const Segments segs = Segs;
    const CPUBlock block = cpu;
    const LazyFlags flags = lflags;
    // The vector lies at 200h. The stack top is 1000h + 100h = 1100h, and the three words an
    // interrupt pushes fill 10FAh to 10FFh, within the 16 bytes saved from 10F0h.
    constexpr PhysAddr kVector = 0x80 * 4, kStack = 0x1000 + 0xf0;
    uint8_t saved_vector[4], saved_stack[16];
    std::memcpy(saved_vector, MemBase + kVector, 4);
    std::memcpy(saved_stack, MemBase + kStack, 16);
    host_writed(MemBase + kVector, 0x12340000);  // vector 80h -> 1234:0000
    SegSet16(cs, 0);
    SegSet16(ss, 0x100);
    reg_esp = 0x100;
    cpu.protected_mode = false;
    cpu.stack_mask = 0xffff;
    cpu.stack_upper_mask = 0xffff0000;
    CPU_Interrupt(0x80, CPU_INT_SOFTWARE, 0);
    // CS was set to 0 above, so it can hold 1234h only if the call really went through the vector.
    const bool delivered = Segs.selector[cs] == 0x1234;
    std::memcpy(MemBase + kVector, saved_vector, 4);
    std::memcpy(MemBase + kStack, saved_stack, 16);
    cpu_regs = regs;
    Segs = segs;
    cpu = block;
    lflags = flags;
    return delivered;
  }();
  return real;
}

// Addresses wrap at 16 MB, so ReadW(FFFFFFh) takes its high byte from address 0. The access goes
// straight to RAM, past paging.
uint8_t BareMachine::ReadB(PhysAddr a) const { return MemBase[a % kRamBytes]; }
uint16_t BareMachine::ReadW(PhysAddr a) const { return uint16_t(ReadB(a) | ReadB(a + 1) << 8); }
uint32_t BareMachine::ReadD(PhysAddr a) const { return ReadW(a) | uint32_t(ReadW(a + 2)) << 16; }
void BareMachine::WriteB(PhysAddr a, uint8_t v) { MemBase[a % kRamBytes] = v; }
// Low byte first, as the guest's x86 code expects; each byte wraps on its own.
void BareMachine::WriteW(PhysAddr a, uint16_t v) { WriteB(a, uint8_t(v)); WriteB(a + 1, uint8_t(v >> 8)); }
void BareMachine::WriteD(PhysAddr a, uint32_t v) { WriteW(a, uint16_t(v)); WriteW(a + 2, uint16_t(v >> 16)); }

std::string BareMachine::DescribeState() {
  char buf[512];
  // A clear flag prints as a dash in its place, so zero and carry alone give [--Z--C].
  std::snprintf(buf, sizeof buf,
                "EAX=%08X EBX=%08X ECX=%08X EDX=%08X\n"
                "ESI=%08X EDI=%08X EBP=%08X ESP=%08X\n"
                "CS=%04X DS=%04X ES=%04X SS=%04X FS=%04X GS=%04X EIP=%08X\n"
                "EFLAGS=%08X [%s%s%s%s%s%s]\n",
                reg_eax, reg_ebx, reg_ecx, reg_edx, reg_esi, reg_edi, reg_ebp, reg_esp, Segs.selector[cs],
                Segs.selector[ds], Segs.selector[es], Segs.selector[ss], Segs.selector[fs], Segs.selector[gs], reg_eip,
                unsigned(reg_flags), reg_flags & FLAG_OF ? "O" : "-", reg_flags & FLAG_SF ? "S" : "-",
                reg_flags & FLAG_ZF ? "Z" : "-", reg_flags & FLAG_AF ? "A" : "-", reg_flags & FLAG_PF ? "P" : "-",
                reg_flags & FLAG_CF ? "C" : "-");
  return buf;
}
