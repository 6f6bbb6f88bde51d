// VCPI on INT 67h AX=DExxh and the virtual-8086 monitor: a private GDT,
// LDT, IDT and TSS in the EMS system handle's memory, the switches between
// virtual-8086 and protected mode, and the monitor that reflects
// interrupts and emulates the privileged instructions DOS code uses.
#pragma once

#include "machine/mem.h"
#include "runtime/types.h"

struct VCPI_State {
  bool enabled;
  uint8_t pic1_remapping, pic2_remapping;  // master and slave vector bases
  PhysAddr private_area;
  uint16_t pm_interface;  // entry offset in a code segment based at F1000h
};
extern VCPI_State vcpi;

// Builds the environment in the system handle's memory (first pool page
// given); VCPI stays off when the handle has no memory of its own.
void VCPI_Setup(MemHandle system_memory, bool has_memory);
// Uninstalls the two handler objects.
void VCPI_Shutdown();
// INT 67h AH=DEh.
void VCPI_Function();
// From virtual-8086 mode back to real mode (EMS removed while running).
void VCPI_LeaveV86();

Bitu VCPI_PM_Handler();
Bitu V86_Monitor();
