// CPU state and the CPU module: the register file, segment registers,
// control block and cycle counters; the stack and flag routines every
// instruction uses; the "cpu" section's module (power-on reset, core,
// cputype and cycles settings) and the two speed hot keys.
//
// Departure from the settings as written: the speed-up key stops at
// kHotKeyCycleLimit instead of overflowing the 32-bit cycle counters;
// core "simple" is taken only while paging is off (the simple decoder
// fetches without the translation cache); and a decoder chosen while a
// nested fault run is in progress is installed when the outermost run
// ends, since replacing the run's own decoder would keep it from ending.
#include "cpu/cpu.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "cpu/cpu_module.h"
#include "cpu/cpu_pmode.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/cmdline.h"
#include "runtime/host.h"
#include "runtime/vorlen.h"

CPU_Regs cpu_regs;
Segments Segs;
CPUBlock cpu;

int32_t CPU_Cycles = 0;
int32_t CPU_CycleLeft = 3000;
int32_t CPU_CycleMax = 3000;
int32_t CPU_OldCycleMax = 3000;
int32_t CPU_CyclePercUsed = 100;
int32_t CPU_CycleLimit = -1;
int32_t CPU_CycleUp = 0;
int32_t CPU_CycleDown = 0;
int64_t CPU_IODelayRemoved = 0;
bool CPU_CycleAutoAdjust = false;
bool CPU_SkipCycleAutoAdjust = false;
Bitu CPU_AutoDetermineMode = 0;

CPU_Decoder* cpudecoder = &CPU_Core_Normal_Run;

Bitu CPU_ArchitectureType = CPU_ARCHTYPE_MIXED;
Bitu CPU_extflags_toggle = 0;
Bitu CPU_PrefetchQueueSize = 0;

// ------------------------------------------------------------ stack, flags

void CPU_Push16(uint16_t value) {
  const uint32_t new_esp = uint32_t((reg_esp & cpu.stack_upper_mask) | ((reg_esp - 2) & cpu.stack_mask));
  mem_writew(SegBase(ss) + uint32_t(new_esp & cpu.stack_mask), value);
  reg_esp = new_esp;
}

void CPU_Push32(uint32_t value) {
  const uint32_t new_esp = uint32_t((reg_esp & cpu.stack_upper_mask) | ((reg_esp - 4) & cpu.stack_mask));
  mem_writed(SegBase(ss) + uint32_t(new_esp & cpu.stack_mask), value);
  reg_esp = new_esp;
}

uint16_t CPU_Pop16() {
  const uint16_t value = mem_readw(SegBase(ss) + uint32_t(reg_esp & cpu.stack_mask));
  reg_esp = uint32_t((reg_esp & cpu.stack_upper_mask) | ((reg_esp + 2) & cpu.stack_mask));
  return value;
}

uint32_t CPU_Pop32() {
  const uint32_t value = mem_readd(SegBase(ss) + uint32_t(reg_esp & cpu.stack_mask));
  reg_esp = uint32_t((reg_esp & cpu.stack_upper_mask) | ((reg_esp + 4) & cpu.stack_mask));
  return value;
}

void CPU_SetFlags(Bitu value, Bitu mask) {
  reg_flags = (reg_flags & ~mask) | (value & mask) | 2;
  cpu.string_step = (reg_flags & FLAG_DF) ? -1 : 1;
}

// --------------------------------------------------------------- decoders

namespace {
// Nested fault runs in progress, and the decoder installed during them.
Bitu fault_runs = 0;
CPU_Decoder* decoder_after_fault_runs = nullptr;
}  // namespace

CPU_NestedFaultRun::CPU_NestedFaultRun(CPU_Decoder* fault_decoder) : outer_decoder_(cpudecoder) {
  fault_runs++;
  cpudecoder = fault_decoder;
}

CPU_NestedFaultRun::~CPU_NestedFaultRun() {
  cpudecoder = outer_decoder_;
  if (--fault_runs || !decoder_after_fault_runs) return;
  cpudecoder = decoder_after_fault_runs;
  decoder_after_fault_runs = nullptr;
  if (CPU_Cycles > 0) {
    CPU_CycleLeft += CPU_Cycles;
    CPU_Cycles = 0;
  }
}

void CPU_InstallDecoder(CPU_Decoder* decoder) {
  if (fault_runs) decoder_after_fault_runs = decoder;
  else cpudecoder = decoder;
}

// --------------------------------------------------------------- hot keys

// The speed-up key stops here: the tick arithmetic of the main loop adds
// and subtracts cycle counts in 32 bits.
constexpr int64_t kHotKeyCycleLimit = 1000000000;

void CPU_CycleIncrease(bool pressed) {
  if (!pressed) return;
  if (CPU_CycleAutoAdjust) {
    CPU_CyclePercUsed = std::min(CPU_CyclePercUsed, int32_t(100)) + 5;
    GFX_ShowMsg("CPU speed: max %d percent.", int(CPU_CyclePercUsed));
    GFX_SetTitle(CPU_CyclePercUsed, -1, false);
    return;
  }
  const int64_t old_cycles = CPU_CycleMax;
  const int64_t step = CPU_CycleUp;
  int64_t cycles = step >= 100 ? old_cycles + step : int64_t((1.0 + double(step) / 100.0) * double(old_cycles));
  const int64_t limit = std::max(kHotKeyCycleLimit, old_cycles);
  cycles = std::min(cycles, limit);
  if (cycles == old_cycles && cycles < limit) cycles++;
  CPU_CycleMax = int32_t(cycles);
  CPU_CycleLeft = 0;
  CPU_Cycles = 0;
  if (CPU_CycleMax > 15000)
    GFX_ShowMsg("CPU speed: fixed %d cycles. If you need more than 20000, try core=dynamic in Vorlen's options.",
                int(CPU_CycleMax));
  else
    GFX_ShowMsg("CPU speed: fixed %d cycles.", int(CPU_CycleMax));
  GFX_SetTitle(CPU_CycleMax, -1, false);
}

void CPU_CycleDecrease(bool pressed) {
  if (!pressed) return;
  if (CPU_CycleAutoAdjust) {
    const int32_t percent = std::max(CPU_CyclePercUsed, int32_t(6));
    CPU_CyclePercUsed = percent - 5;
    if (percent < 76)
      GFX_ShowMsg("CPU speed: max %d percent. If the game runs too fast, try a fixed cycles amount in Vorlen's options.",
                  int(CPU_CyclePercUsed));
    else
      GFX_ShowMsg("CPU speed: max %d percent.", int(CPU_CyclePercUsed));
    GFX_SetTitle(CPU_CyclePercUsed, -1, false);
    return;
  }
  const int64_t step = CPU_CycleDown;
  int64_t cycles = step >= 100 ? int64_t(CPU_CycleMax) - step
                               : int64_t(double(CPU_CycleMax) / (1.0 + double(step) / 100.0));
  CPU_CycleMax = int32_t(std::max(cycles, int64_t(1)));
  CPU_CycleLeft = 0;
  CPU_Cycles = 0;
  GFX_ShowMsg("CPU speed: fixed %d cycles.", int(CPU_CycleMax));
  GFX_SetTitle(CPU_CycleMax, -1, false);
}

void CPU_Enable_SkipAutoAdjust() {
  if (CPU_CycleAutoAdjust) CPU_CycleMax = std::max(CPU_CycleMax / 2, int32_t(200));
  CPU_SkipCycleAutoAdjust = true;
}

void CPU_Disable_SkipAutoAdjust() { CPU_SkipCycleAutoAdjust = false; }

void CPU_Reset_AutoAdjust() {
  CPU_IODelayRemoved = 0;
  pacing.ticksDone = 0;
  pacing.ticksScheduled = 0;
}

// ------------------------------------------------------------- the module

bool CPU::inited = false;

namespace {

std::unique_ptr<CPU> cpu_module;

// The leading decimal integer of a word, read as a text stream reads an
// int: leading blanks and a sign allowed; 0 when there is none.
int word_number(std::string const& word) {
  const long value = std::strtol(word.c_str(), nullptr, 10);
  return int(std::clamp(value, long(INT_MIN), long(INT_MAX)));
}

// The words of a "cycles" parameter text, numbered from 1.
class CycleWords {
public:
  explicit CycleWords(std::string const& text) : line_(nullptr, text.c_str()), count_(line_.GetCount()) {}
  unsigned count() const { return count_; }
  std::string word(unsigned which) {
    std::string value;
    line_.FindCommand(which, value);
    return value;
  }

private:
  CommandLine line_;
  unsigned count_;
};

// Scans the words of "max" and "auto": "N%" sets the percentage (1-105),
// "limit N" the upper bound; a bare number, where taken, the cycle amount.
void scan_cycle_words(CycleWords& words, bool take_amount) {
  for (unsigned i = 1; i <= words.count(); i++) {
    const std::string word = words.word(i);
    const size_t percent_sign = word.find('%');
    if (percent_sign != std::string::npos && percent_sign + 1 == word.size()) {
      const int percent = word_number(word);
      if (percent >= 1 && percent <= 105) CPU_CyclePercUsed = percent;
    } else if (word == "limit") {
      const int limit = word_number(words.word(++i));
      if (limit > 0) CPU_CycleLimit = limit;
    } else if (take_amount) {
      const int amount = word_number(word);
      if (amount > 0) CPU_CycleMax = CPU_OldCycleMax = amount;
    }
  }
}

void apply_cycles(Section_prop* cycles) {
  const std::string type = cycles->Get_string("type");
  CycleWords words(cycles->Get_string("parameters"));
  if (type == "max") {
    CPU_CycleMax = 0;
    CPU_CyclePercUsed = 100;
    CPU_CycleAutoAdjust = true;
    CPU_CycleLimit = -1;
    scan_cycle_words(words, false);
  } else if (type == "auto") {
    CPU_AutoDetermineMode |= CPU_AUTODETERMINE_CYCLES;
    CPU_CycleMax = CPU_OldCycleMax = 3000;
    CPU_CyclePercUsed = 100;
    scan_cycle_words(words, true);
    CPU_CycleAutoAdjust = false;
  } else if (type == "fixed") {
    CPU_CycleMax = word_number(words.word(1));
    CPU_CycleAutoAdjust = false;
  } else {
    const int amount = word_number(type);
    if (amount) CPU_CycleMax = amount;
    CPU_CycleAutoAdjust = false;
  }
}

// The decoder the "core" setting names.
CPU_Decoder* apply_core(std::string const& core) {
  CPU_Decoder* decoder = &CPU_Core_Normal_Run;
  if (core == "simple") {
    if (!PAGING_Enabled()) decoder = &CPU_Core_Simple_Run;
  } else if (core == "full") {
    decoder = &CPU_Core_Full_Run;
  } else if (core == "auto") {
    CPU_AutoDetermineMode |= CPU_AUTODETERMINE_CORE;
  } else if (core == "dynamic") {
    decoder = &CPU_Core_Dynrec_Run;
  }
  CPU_Core_Dynrec_Cache_Init(core == "dynamic");
  return decoder;
}

// The prefetch types replace the decoder with the prefetch-queue decoder.
void apply_cputype(std::string const& cputype, std::string const& core, CPU_Decoder*& decoder) {
  Bitu queue_size = 0;
  CPU_ArchitectureType = CPU_ARCHTYPE_MIXED;
  if (cputype == "386") {
    CPU_ArchitectureType = CPU_ARCHTYPE_386FAST;
  } else if (cputype == "386_slow") {
    CPU_ArchitectureType = CPU_ARCHTYPE_386SLOW;
  } else if (cputype == "486_slow") {
    CPU_ArchitectureType = CPU_ARCHTYPE_486NEWSLOW;
  } else if (cputype == "pentium_slow") {
    CPU_ArchitectureType = CPU_ARCHTYPE_PENTIUMSLOW;
  } else if (cputype == "386_prefetch") {
    CPU_ArchitectureType = CPU_ARCHTYPE_386FAST;
    queue_size = 16;
  } else if (cputype == "486_prefetch") {
    CPU_ArchitectureType = CPU_ARCHTYPE_486NEWSLOW;
    queue_size = 32;
  }
  if (queue_size) {
    if (core == "auto") CPU_AutoDetermineMode &= ~CPU_AUTODETERMINE_CORE;
    else if (core != "normal") E_Exit("prefetch queue emulation requires the normal core setting.");
    decoder = &CPU_Core_Prefetch_Run;
    CPU_PrefetchQueueSize = queue_size;
  }
  if (CPU_ArchitectureType >= CPU_ARCHTYPE_486NEWSLOW) CPU_extflags_toggle = FLAG_ID | FLAG_AC;
  else if (CPU_ArchitectureType >= CPU_ARCHTYPE_486OLDSLOW) CPU_extflags_toggle = FLAG_AC;
  else CPU_extflags_toggle = 0;
}

}  // namespace

CPU::CPU(Section* configuration) : Module_base(configuration) {
  if (inited) {
    Change_Config(configuration);
    return;
  }
  inited = true;
  for (auto& reg : cpu_regs.regs) reg.dword[0] = 0;
  for (unsigned seg = es; seg <= gs; seg++) cpu_null_segment(SegNames(seg));
  reg_flags = (reg_flags & ~(0x7fd7 | CPU_extflags_toggle)) | FLAG_IF | 2;
  cpu.string_step = 1;

  cpu.cr0 = 0x10;
  cpu.protected_mode = false;
  PAGING_Enable(false);

  cpu.code32 = false;
  cpu_set_stack_size(false);
  cpu.skip_trap = false;
  cpu.idt.base = 0;
  cpu.idt.limit = 0x3ff;

  for (unsigned i = 0; i < 6; i++) cpu.dr[i] = 0;
  for (unsigned i = 0; i < 7; i++) cpu.tr[i] = 0;
  cpu.dr[6] = CPU_ArchitectureType == CPU_ARCHTYPE_PENTIUMSLOW ? 0xffff0ff0 : 0xffff1ff0;
  cpu.dr[7] = 0x400;

  CPU_Core_Normal_Init();
  CPU_Core_Simple_Init();
  CPU_Core_Full_Init();
  CPU_Core_Dynrec_Init();

  MAPPER_AddHandler(CPU_CycleDecrease, MK_f11, 1, "cycledown", "Dec Cycles");
  MAPPER_AddHandler(CPU_CycleIncrease, MK_f12, 1, "cycleup", "Inc Cycles");
  Change_Config(configuration);
  CPU_JMP(false, 0, 0, 0);
}

bool CPU::Change_Config(Section* newconfig) {
  auto* section = static_cast<Section_prop*>(newconfig);
  CPU_AutoDetermineMode = 0;
  CPU_Cycles = 0;
  CPU_SkipCycleAutoAdjust = false;

  apply_cycles(section->Get_multivalremain("cycles")->GetSection());
  CPU_CycleUp = section->Get_int("cycleup");
  CPU_CycleDown = section->Get_int("cycledown");

  const std::string core = section->Get_string("core");
  CPU_Decoder* decoder = apply_core(core);
  apply_cputype(section->Get_string("cputype"), core, decoder);
  CPU_InstallDecoder(decoder);

  if (CPU_CycleMax <= 0) CPU_CycleMax = 3000;
  if (CPU_CycleUp <= 0) CPU_CycleUp = 500;
  if (CPU_CycleDown <= 0) CPU_CycleDown = 20;
  GFX_SetTitle(CPU_CycleAutoAdjust ? CPU_CyclePercUsed : CPU_CycleMax, -1, false);
  return true;
}

void CPU_ShutDown(Section*) {
  CPU_Core_Dynrec_Cache_Close();
  cpu_module.reset();
}

// Runs only when the whole machine is torn down, never when an option
// change rebuilds the section: the next session starts from a reset CPU.
static void CPU_EndSession(Section*) { CPU::inited = false; }

void CPU_Init(Section* section) {
  if (!CPU::inited) section->AddDestroyFunction(&CPU_EndSession);
  cpu_module = std::make_unique<CPU>(section);
  section->AddDestroyFunction(&CPU_ShutDown, true);
}
