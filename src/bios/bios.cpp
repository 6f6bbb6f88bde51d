// The BIOS module: clears the data area, plants the ROM service stubs and
// vectors, writes the ROM identification, the equipment and memory words,
// and takes the tick count and the DOS date from the host's local time;
// the Tandy DAC services come up when the sound module asked for them.
#include "bios/bios.h"

#include <sys/time.h>

#include <memory>

#include "bios/bios_disk.h"
#include "bios/bios_keyboard.h"
#include "dos/dos.h"
#include "machine/cmos.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"

namespace {

uint16_t size_extended = 0;
Bits other_memsystems = 0;

void host_local_time(std::tm& local, unsigned& milliseconds) {
  timeval now{};
  gettimeofday(&now, nullptr);
  const std::time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  milliseconds = unsigned(now.tv_usec / 1000);
}

BIOS_TimeSource time_source = host_local_time;

void write_rom_text(PhysAddr at, const char* text, size_t length) {
  for (size_t i = 0; i < length; i++) phys_writeb(PhysAddr(at + i), uint8_t(text[i]));
}

// A port exists when its base or its second port reads other than FFh.
bool lpt_exists(Bitu base, Bitu second) { return IO_ReadB(base) != 0xff || IO_ReadB(second) != 0xff; }

class BIOS final : public Module_base {
public:
  explicit BIOS(Section* configuration);
  ~BIOS() override;

private:
  CALLBACK_HandlerObject callback[10];
};

BIOS::BIOS(Section* configuration) : Module_base(configuration) {
  // Step 1: the Tandy DAC request, then a clean data area.
  const bool tandy_dac = phys_readb(BIOS_TANDY_DAC_REQUEST) == 0xff;
  for (PhysAddr i = 0x400; i < 0x600; i++) phys_writeb(i, 0);

  // IRQ 0, the clock.
  const Bitu call_irq0 = CALLBACK_Allocate();
  CALLBACK_Setup(call_irq0, &INT8_Handler, CallbackKind::TimerInterrupt, PhysMake(0xf000, 0xfea5), "IRQ 0 Clock");
  RealSetVec(0x08, RealMake(0xf000, 0xfea5));
  mem_writed(BIOS_TIMER, 0);

  callback[0].Install(&INT11_Handler, CallbackKind::InterruptReturn, "Int 11 Equipment");
  callback[0].Set_RealVec(0x11);
  callback[1].Install(&INT12_Handler, CallbackKind::InterruptReturn, "Int 12 Memory");
  callback[1].Set_RealVec(0x12);
  if (IS_TANDY_ARCH()) {
    mem_writew(BIOS_MEMORY_SIZE, machine == MCH_PCJR ? 640 : 624);
    mem_writew(BIOS_TRUE_MEMORY_SIZE, 640);
  } else {
    mem_writew(BIOS_MEMORY_SIZE, 640);
  }

  BIOS_SetupDisks();
  callback[2].Install(&INT14_Handler, CallbackKind::InterruptReturnSti, "Int 14 COM-port");
  callback[2].Set_RealVec(0x14);
  callback[3].Install(&INT15_Handler, CallbackKind::InterruptReturn, "Int 15 Bios");
  callback[3].Set_RealVec(0x15);
  BIOS_SetupKeyboard();
  callback[4].Install(&INT17_Handler, CallbackKind::InterruptReturnSti, "Int 17 Printer");
  callback[4].Set_RealVec(0x17);
  callback[5].Install(&INT1A_Handler, CallbackKind::InterruptReturnSti, "Int 1a Time");
  callback[5].Set_RealVec(0x1a);
  callback[6].Install(&INT1C_Handler, CallbackKind::InterruptReturn, "Int 1c Timer");
  callback[6].Set_RealVec(0x1c);
  callback[7].Install(&INT70_Handler, CallbackKind::InterruptReturn, "Int 70 RTC");
  callback[7].Set_RealVec(0x70);
  callback[8].Install(nullptr, CallbackKind::Irq9Redirect, "irq 9 bios");
  callback[8].Set_RealVec(0x71);
  // On an AT the bus line 2 arrives as IRQ 9: open, so that a program that
  // hooks IRQ 2 (INT 0Ah) gets it.
  if (IS_EGAVGA_ARCH()) PIC_SetIRQMask(9, false);
  callback[9].Install(&Reboot_Handler, CallbackKind::InterruptReturn, "reboot");
  callback[9].Set_RealVec(0x18);
  const RealSegOff rptr = callback[9].Get_RealPointer();
  RealSetVec(0x19, rptr);

  // The reset vector jumps to F000:E05B (PCjr F000:0043), which jumps to
  // the reboot stub.
  const uint16_t reset_offset = machine == MCH_PCJR ? 0x0043 : 0xe05b;
  phys_writeb(0xffff0, 0xea);
  phys_writew(0xffff1, reset_offset);
  phys_writew(0xffff3, 0xf000);
  const PhysAddr reset_jump = PhysMake(0xf000, reset_offset);
  phys_writeb(reset_jump, 0xea);
  phys_writew(reset_jump + 1, RealOff(rptr));
  phys_writew(reset_jump + 3, RealSeg(rptr));

  // IRQ 2 and the IRQs nobody claimed.
  const Bitu call_irq2 = CALLBACK_Allocate();
  CALLBACK_Setup(call_irq2, nullptr, CallbackKind::InterruptReturnEoi, PhysMake(0xf000, 0xff55), "irq 2 bios");
  RealSetVec(0x0a, RealMake(0xf000, 0xff55));
  const Bitu call_irq_default = CALLBACK_Allocate();
  CALLBACK_Setup(call_irq_default, &Default_IRQ_Handler, CallbackKind::InterruptReturn, "irq default");
  for (uint8_t vec : {0x0b, 0x0c, 0x0d, 0x0f, 0x72, 0x73}) RealSetVec(vec, CALLBACK_RealPointer(call_irq_default));

  // INT 05h returns at once.
  phys_writeb(PhysMake(0xf000, 0xff54), 0xcf);
  phys_writeb(PhysMake(0xf000, 0xff53), 0xcf);
  RealSetVec(0x05, RealMake(0xf000, 0xff54));

  phys_writew(Real2Phys(RealGetVec(0x12)) + 0x12, 0x20);

  // ROM identification.
  phys_writeb(PhysMake(0xf000, 0xfffe), machine == MCH_TANDY ? 0xff : machine == MCH_PCJR ? 0xfd : 0xfc);
  static const char notice[51] = "IBM COMPATIBLE 486 BIOS COPYRIGHT The Vorlen Team.";
  write_rom_text(PhysMake(0xf000, 0xe00e), notice, 50);
  write_rom_text(PhysMake(0xf000, 0xe061), "Vorlen FakeBIOS v1.0", 20);
  write_rom_text(PhysMake(0xf000, 0xfff5), "01/01/92", 8);
  phys_writeb(0xfffff, 0x55);

  if (tandy_dac) BIOS_SetupTandyDAC();

  // Printer and serial time-outs of one second.
  for (LinearAddr a : {0x478u, 0x479u, 0x47au, 0x47cu, 0x47du, 0x47eu, 0x47fu}) mem_writeb(a, 1);

  // Parallel ports, in the order they are found.
  uint16_t lpt[3] = {};
  Bitu ppindex = 0;
  const bool at378 = lpt_exists(0x378, 0x379), at278 = lpt_exists(0x278, 0x279), at3bc = lpt_exists(0x3bc, 0x3be);
  if (at378) {
    lpt[ppindex++] = 0x378;
    if (at278) lpt[ppindex++] = 0x278;
    if (at3bc) lpt[ppindex++] = 0x3bc;
  } else if (at3bc) {
    lpt[ppindex++] = 0x3bc;
    if (at278) lpt[ppindex++] = 0x278;
  } else if (at278) {
    lpt[ppindex++] = 0x278;
  }
  for (Bitu i = 0; i < 3; i++) mem_writew(LinearAddr(BIOS_ADDRESS_LPT1 + i * 2), lpt[i]);

  // Equipment: printers, game port, PCjr bit, bit 2, coprocessor, video.
  uint16_t config = uint16_t(ppindex << 14);
  config |= 0x1000;
  if (machine == MCH_PCJR) config |= 0x100;
  config |= 0x04 | 0x02;
  config |= machine == MCH_HERC ? 0x30 : 0x20;
  BIOS_SetEquipment(config);

  size_extended = uint16_t(BIOS_ReadCMOS(0x30) | BIOS_ReadCMOS(0x31) << 8);

  std::tm local{};
  unsigned milliseconds = 0;
  time_source(local, milliseconds);
  const uint32_t ms = uint32_t(local.tm_hour) * 3600000u + uint32_t(local.tm_min) * 60000u +
                      uint32_t(local.tm_sec) * 1000u + milliseconds;
  mem_writed(BIOS_TIMER, uint32_t(double(ms) * 0.018206512451171875));
  dos.date.year = uint16_t(local.tm_year + 1900);
  dos.date.month = uint8_t(local.tm_mon + 1);
  dos.date.day = uint8_t(local.tm_mday);
}

BIOS::~BIOS() {
  BIOS_ShutDownTandyDAC();
  mem_writeb(BIOS_TANDY_DAC_REQUEST, 0);
  for (Bitu i = 10; i-- > 0;) callback[i].Uninstall();
}

std::unique_ptr<BIOS> bios_module;

}  // namespace

uint8_t BIOS_ReadCMOS(uint8_t reg) {
  IO_WriteB(0x70, reg);
  return IO_ReadB(0x71);
}

void BIOS_WriteCMOS(uint8_t reg, uint8_t value) {
  IO_WriteB(0x70, reg);
  IO_WriteB(0x71, value);
}

void BIOS_SetEquipment(uint16_t equipment) {
  mem_writew(BIOS_CONFIGURATION, equipment);
  uint8_t low = uint8_t(equipment & 0xff);
  if (IS_EGAVGA_ARCH()) low &= uint8_t(~0x30);
  CMOS_SetRegister(0x14, low);
}

void BIOS_ZeroExtendedSize(bool in) {
  if (in) other_memsystems++;
  else other_memsystems--;
  if (other_memsystems < 0) other_memsystems = 0;
}

uint16_t BIOS_ExtendedSize() { return size_extended; }
uint16_t BIOS_ReportedExtendedSize() { return other_memsystems > 0 ? 0 : size_extended; }

void BIOS_SetTimeSource(BIOS_TimeSource source) { time_source = source ? source : host_local_time; }

void BIOS_SetComPorts(uint16_t baseaddr[]) {
  uint16_t portcount = 0;
  for (Bitu i = 0; i < 4; i++) {
    if (baseaddr[i] != 0) portcount++;
    mem_writew(LinearAddr(BIOS_BASE_ADDRESS_COM1 + i * 2), baseaddr[i]);
  }
  uint16_t equipmentword = mem_readw(BIOS_CONFIGURATION);
  equipmentword = uint16_t((equipmentword & ~0x0E00) | (portcount << 9));
  BIOS_SetEquipment(equipmentword);
}

void BIOS_Init(Section* section) {
  bios_module.reset();
  bios_module = std::make_unique<BIOS>(section);
  section->AddDestroyFunction(&BIOS_Destroy, false);
}

void BIOS_Destroy(Section*) {
  bios_module.reset();
  INT15_EndSession();
}
