// Stand-ins for the CPU: the state records and a decoder that only uses up
// its slice.
#include "cpu/cpu.h"

CPU_Regs cpu_regs;
Segments Segs;
CPUBlock cpu;
TaskStateSegment cpu_tss;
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
Bitu CPU_ArchitectureType = CPU_ARCHTYPE_MIXED;
Bitu CPU_extflags_toggle = 0;
Bitu CPU_PrefetchQueueSize = 0;
CPU_Decoder* cpudecoder = &CPU_Core_Normal_Run;

void CPU_Push16(uint16_t) {}
void CPU_Push32(uint32_t) {}
uint16_t CPU_Pop16() { return 0; }
uint32_t CPU_Pop32() { return 0; }
void CPU_SetFlags(Bitu value, Bitu mask) { reg_flags = (reg_flags & ~mask) | (value & mask) | 2; }
void CPU_Init(Section*) {}
void CPU_ShutDown(Section*) {}
void CPU_CycleIncrease(bool) {}
void CPU_CycleDecrease(bool) {}
void CPU_Enable_SkipAutoAdjust() {}
void CPU_Disable_SkipAutoAdjust() {}
void CPU_Reset_AutoAdjust() {}

void Descriptor::Load(LinearAddr) {}
void Descriptor::Save(LinearAddr) const {}
bool GDTDescriptorTable::GetDescriptor(Bitu, Descriptor&) { return false; }
bool GDTDescriptorTable::SetDescriptor(Bitu, Descriptor const&) { return false; }
bool GDTDescriptorTable::LLDT(Bitu) { return false; }
uint32_t SelBase(Bitu) { return 0; }
bool CPU_SetSegGeneral(SegNames seg, Bitu value) { SegSet16(seg, uint16_t(value)); return false; }
bool CPU_PopSeg(SegNames, bool) { return false; }
void CPU_CheckSegments() {}
bool CPU_LLDT(Bitu) { return false; }
Bitu CPU_SLDT() { return 0; }
void CPU_LGDT(Bitu, Bitu) {}
void CPU_LIDT(Bitu, Bitu) {}
Bitu CPU_SGDT_base() { return 0; }
Bitu CPU_SGDT_limit() { return 0; }
Bitu CPU_SIDT_base() { return 0; }
Bitu CPU_SIDT_limit() { return 0; }
void CPU_LAR(Bitu, Bitu&) {}
void CPU_LSL(Bitu, Bitu&) {}
void CPU_VERR(Bitu) {}
void CPU_VERW(Bitu) {}
void CPU_ARPL(Bitu&, Bitu) {}
bool CPU_PrepareException(Bitu which, Bitu error) { cpu.pending_fault = {which, error}; return true; }
void CPU_Exception(Bitu, Bitu) {}
void CPU_Interrupt(Bitu, Bitu, uint32_t) {}
void CPU_DebugException(Bitu, uint32_t) {}
bool CPU_IO_Exception(Bitu, Bitu) { return false; }
void CPU_JMP(bool, Bitu, Bitu, uint32_t) {}
void CPU_CALL(bool, Bitu, Bitu, uint32_t) {}
void CPU_RET(bool, Bitu, uint32_t) {}
void CPU_IRET(bool, uint32_t) {}
void CPU_ENTER(bool, Bitu, Bitu) {}
bool TaskStateSegment::SetSelector(Bitu) { return false; }
void TaskStateSegment::Get_SSx_ESPx(Bitu, Bitu&, Bitu&) {}
bool CPU_SwitchTask(Bitu, TSwitchType, uint32_t) { return true; }
bool CPU_LTR(Bitu) { return false; }
Bitu CPU_STR() { return 0; }
void CPU_SET_CRX(Bitu, Bitu) {}
bool CPU_WRITE_CRX(Bitu, Bitu) { return false; }
Bitu CPU_GET_CRX(Bitu) { return 0; }
bool CPU_READ_CRX(Bitu, uint32_t&) { return false; }
bool CPU_WRITE_DRX(Bitu, Bitu) { return false; }
bool CPU_READ_DRX(Bitu, uint32_t&) { return false; }
bool CPU_WRITE_TRX(Bitu, Bitu) { return false; }
bool CPU_READ_TRX(Bitu, uint32_t&) { return false; }
Bitu CPU_SMSW() { return 0; }
bool CPU_LMSW(Bitu) { return false; }
bool CPU_CPUID() { return false; }
void CPU_HLT(uint32_t) {}
Bits HLT_Decode() { return 0; }
bool CPU_CLI() { return false; }
bool CPU_STI() { return false; }
bool CPU_POPF(bool) { return false; }
bool CPU_PUSHF(bool) { return false; }
