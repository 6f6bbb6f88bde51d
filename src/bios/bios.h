// The ROM BIOS: the BIOS module with its data area (segment 0040h), ROM
// bytes and vectors, and the ROM services behind callback stubs.
#pragma once

#include <ctime>

#include "runtime/types.h"

class Section;

// BIOS data area fields (linear addresses).
constexpr LinearAddr BIOS_BASE_ADDRESS_COM1 = 0x400;
constexpr LinearAddr BIOS_ADDRESS_LPT1 = 0x408;
constexpr LinearAddr BIOS_CONFIGURATION = 0x410;
constexpr LinearAddr BIOS_MEMORY_SIZE = 0x413;
constexpr LinearAddr BIOS_TRUE_MEMORY_SIZE = 0x415;
constexpr LinearAddr BIOS_DRIVE_RUNNING = 0x43f;
constexpr LinearAddr BIOS_DISK_MOTOR_TIMEOUT = 0x440;
constexpr LinearAddr BIOS_LAST_UNEXPECTED_IRQ = 0x46b;
constexpr LinearAddr BIOS_TIMER = 0x46c;
constexpr LinearAddr BIOS_24_HOURS_FLAG = 0x470;
constexpr LinearAddr BIOS_HARDDISK_COUNT = 0x475;
constexpr LinearAddr BIOS_LPT1_TIMEOUT = 0x478;
constexpr LinearAddr BIOS_COM1_TIMEOUT = 0x47c;
constexpr LinearAddr BIOS_WAIT_FLAG_POINTER = 0x498;
constexpr LinearAddr BIOS_WAIT_FLAG_COUNT = 0x49c;
constexpr LinearAddr BIOS_WAIT_FLAG_ACTIVE = 0x4a0;
constexpr LinearAddr BIOS_WAIT_FLAG_TEMP = 0x4a1;
constexpr LinearAddr BIOS_TANDY_DAC_REQUEST = 0x4d4;

// A day has 1800B0h ticks.
constexpr uint32_t BIOS_TICKS_PER_DAY = 0x1800b0;

void BIOS_Init(Section* section);
void BIOS_Destroy(Section* section);

// The equipment word into the data area and its low byte into CMOS 14h
// (bits 4-5 cleared there on EGA and VGA).
void BIOS_SetEquipment(uint16_t equipment);
// While the count is above 0 (EMS or XMS installed) INT 15h AH=88h reports
// no extended memory; false never takes it below 0.
void BIOS_ZeroExtendedSize(bool in);
// Bases of COM1-COM4 (0 for an absent port) into the BIOS data area.
void BIOS_SetComPorts(uint16_t baseaddr[]);

// Extended memory in KB read from the CMOS at construction, and what
// INT 15h AH=88h reports now.
uint16_t BIOS_ExtendedSize();
uint16_t BIOS_ReportedExtendedSize();

// The host's local time with milliseconds, read once at construction for
// the tick count and the DOS date; tests install a fixed one (nullptr puts
// the host's back).
using BIOS_TimeSource = void (*)(std::tm& local, unsigned& milliseconds);
void BIOS_SetTimeSource(BIOS_TimeSource source);

// CMOS register access through ports 70h/71h.
uint8_t BIOS_ReadCMOS(uint8_t reg);
void BIOS_WriteCMOS(uint8_t reg, uint8_t value);

// The Tandy DAC services (bios_tandy_dac.cpp): set up by the BIOS module
// when the Tandy sound module left FFh in 40:D4h, taken down with it; the
// INT 1Ah functions 81h-85h, which do nothing without them.
void BIOS_SetupTandyDAC();
void BIOS_ShutDownTandyDAC();
void INT1A_TandyDAC();

// The ROM services (bios_interrupts.cpp, bios_int15.cpp).
Bitu INT8_Handler();
Bitu INT11_Handler();
Bitu INT12_Handler();
Bitu INT14_Handler();
Bitu INT15_Handler();
// Forgets the configuration table's segment when the machine is torn down.
void INT15_EndSession();
Bitu INT17_Handler();
Bitu INT1A_Handler();
Bitu INT1C_Handler();
Bitu INT70_Handler();
Bitu Reboot_Handler();
Bitu Default_IRQ_Handler();
