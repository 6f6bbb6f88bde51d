// INT 15h, the AT and PS/2 system services: A20, the RTC event and
// blocking waits, the joystick, block move, extended memory size, the
// switch to protected mode, the configuration table and the pointing
// device. Everything else answers AH=86h with CF set.
//
// A blocking wait that ends without INT 70h finishing it (a wait of 0 us,
// or a program that cleared the count) is cancelled on the way out, so no
// wait stays marked in progress behind it.
#include "bios/bios.h"
#include "bios/mouse.h"
#include "cpu/cpu.h"
#include "cpu/lazyflags.h"
#include "dos/dos_tables.h"
#include "machine/inout.h"
#include "machine/joystick.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "runtime/vorlen.h"

namespace {

// INT15_Handler picks a service by AH and answers in the registers, with the carry flag as the
// error sign. The two wait services share the wait fields of the BIOS data area and bit 6 of CMOS
// register 0Bh with the RTC interrupt, so only one wait can run at a time. The block move and the
// protected mode switch read descriptor tables at ES:SI. This segment stays 0 until the
// configuration table is first requested, and INT15_EndSession sets it back.
uint16_t biosConfigSeg = 0;  // taken from the kernel's private memory at the first C0h call

// BFh clears bit 6, the RTC's periodic interrupt enable; the register is read first so that its
// other bits survive.
void cancel_wait() {
  mem_writeb(BIOS_WAIT_FLAG_ACTIVE, 0);
  BIOS_WriteCMOS(0x0b, BIOS_ReadCMOS(0x0b) & 0xbf);
}

// The 32-bit address of a block-move descriptor.
PhysAddr descriptor_address(LinearAddr descriptor) {
  // The base is split: bits 0-23 are in bytes 2-4 and bits 24-31 in byte 7. The mask drops byte 5,
  // the access rights, which the 32-bit read brings along. Bytes 00 00 10 with 01h in byte 7 give
  // 01100000h.
  return (mem_readd(descriptor + 2) & 0x00ffffff) | (uint32_t(mem_readb(descriptor + 7)) << 24);
}

// Maps -1 to 1, the centre 0 to 128 and +1 to 255.
uint16_t axis_value(float axis) { return uint16_t(int(axis * 127 + 128)); }

void pointing_device() {
  switch (reg_al) {
    case 0x00:
      if (reg_bh == 0) {
        Mouse_SetPS2State(false);
        reg_ah = 0;
        CALLBACK_SCF(false);
      } else if (reg_bh == 1) {
        if (Mouse_SetPS2State(true)) {
          reg_ah = 0;
          CALLBACK_SCF(false);
        } else {
          reg_ah = 5;
          CALLBACK_SCF(true);
        }
      } else {
        reg_ah = 1;
        CALLBACK_SCF(true);
      }
      break;
    case 0x01:
      // BH=00h is the device ID and BL=AAh the code for a passed self-test. A reset also leaves
      // the device disabled.
      reg_bx = 0x00aa;
      Mouse_SetPS2State(false);
      reg_ah = 0;
      CALLBACK_SCF(false);
      break;
    // Sample rate and resolution are accepted without any effect.
    case 0x02:
    case 0x03:
      reg_ah = 0;
      CALLBACK_SCF(false);
      break;
    case 0x04:
      reg_bh = 0;
      reg_ah = 0;
      CALLBACK_SCF(false);
      break;
    case 0x05:
      // Three-byte packets are the only size accepted; success also disables the device, so a
      // program has to enable it afterwards.
      if (reg_bh != 3) {
        reg_ah = 2;
        CALLBACK_SCF(true);
        break;
      }
      Mouse_SetPS2State(false);
      reg_ah = 0;
      CALLBACK_SCF(false);
      break;
    case 0x06:
      if (reg_bh == 1 || reg_bh == 2) {
        reg_ah = 0;
        CALLBACK_SCF(false);
      } else {
        reg_ah = 1;
        CALLBACK_SCF(true);
      }
      break;
    case 0x07:
      // ES:BX is the far address of the program's own mouse routine.
      Mouse_ChangePS2Callback(SegValue(es), reg_bx);
      reg_ah = 0;
      CALLBACK_SCF(false);
      break;
    default:
      reg_ah = 1;
      CALLBACK_SCF(true);
      break;
  }
}

void unsupported() {
  reg_ah = 0x86;
  CALLBACK_SCF(true);
  if (machine == MCH_CGA || IS_EGAVGA_ARCH()) CALLBACK_SZF(false);
}

}  // namespace

Bitu INT15_Handler() {
  switch (reg_ah) {
    case 0x24:
      switch (reg_al) {
        case 0x00:
        case 0x01:
          MEM_A20_Enable(reg_al == 1);
          reg_ah = 0;
          CALLBACK_SCF(false);
          break;
        case 0x02:
          // Writing all of AX also sets AH to 0, the success code.
          reg_ax = MEM_A20_Enabled() ? 1 : 0;
          CALLBACK_SCF(false);
          break;
        case 0x03:
          reg_bx = 3;  // keyboard controller and port 92h
          reg_ah = 0;
          CALLBACK_SCF(false);
          break;
        default: unsupported(); break;
      }
      break;
    case 0x4f:  // keyboard intercept: the scan code goes on
      CALLBACK_SCF(true);
      break;
    case 0x83:
      if (reg_al == 0x01) {
        cancel_wait();
        CALLBACK_SCF(false);
        break;
      }
      // A second wait would overwrite the pointer and count of the one in progress.
      if (mem_readb(BIOS_WAIT_FLAG_ACTIVE)) {
        reg_ah = 0x80;
        CALLBACK_SCF(true);
        break;
      }
      mem_writed(BIOS_WAIT_FLAG_POINTER, RealMake(SegValue(es), reg_bx));
      // CX:DX is in microseconds: CX=000Fh, DX=4240h is 1000000, one second. Pointer and count are
      // stored before the flag and the RTC interrupt go on, so the interrupt finds them complete.
      mem_writed(BIOS_WAIT_FLAG_COUNT, uint32_t(reg_cx) << 16 | reg_dx);
      mem_writeb(BIOS_WAIT_FLAG_ACTIVE, 1);
      BIOS_WriteCMOS(0x0b, BIOS_ReadCMOS(0x0b) | 0x40);
      CALLBACK_SCF(false);
      break;
    case 0x84:
      if (reg_dx == 0) {
        if (!JOYSTICK_IsEnabled(0) && !JOYSTICK_IsEnabled(1)) {
          reg_ax = 0x00f0;
          reg_dx = 0x0201;
          CALLBACK_SCF(true);
        } else {
          // The upper four bits of port 201h are the buttons; the axis bits below are masked off.
          reg_al = IO_ReadB(0x201) & 0xf0;
          CALLBACK_SCF(false);
        }
      } else if (reg_dx == 1) {
        if (JOYSTICK_IsEnabled(0)) {
          reg_ax = axis_value(JOYSTICK_GetMove_X(0));
          reg_bx = axis_value(JOYSTICK_GetMove_Y(0));
          if (JOYSTICK_IsEnabled(1)) {
            reg_cx = axis_value(JOYSTICK_GetMove_X(1));
            reg_dx = axis_value(JOYSTICK_GetMove_Y(1));
          } else {
            reg_cx = reg_dx = 0;
          }
          CALLBACK_SCF(false);
        } else if (JOYSTICK_IsEnabled(1)) {
          // The second stick keeps its own registers, CX and DX, even when the first is absent.
          reg_ax = reg_bx = 0;
          reg_cx = axis_value(JOYSTICK_GetMove_X(1));
          reg_dx = axis_value(JOYSTICK_GetMove_Y(1));
          CALLBACK_SCF(false);
        } else {
          reg_ax = reg_bx = reg_cx = reg_dx = 0;
          CALLBACK_SCF(true);
        }
      }
      break;
    case 0x86: {
      if (mem_readb(BIOS_WAIT_FLAG_ACTIVE)) {
        reg_ah = 0x83;
        CALLBACK_SCF(true);
        break;
      }
      const uint32_t count = uint32_t(reg_cx) << 16 | reg_dx;
      const double start = PIC_FullIndex();
      // The end marker goes to a spare byte in the BIOS data area, since this call has no flag
      // byte from the caller.
      mem_writed(BIOS_WAIT_FLAG_POINTER, RealMake(0, BIOS_WAIT_FLAG_TEMP));
      mem_writed(BIOS_WAIT_FLAG_COUNT, count);
      mem_writeb(BIOS_WAIT_FLAG_ACTIVE, 1);
      const uint8_t slave_mask = IO_ReadB(0xa1);
      // Bit 0 of the second controller's mask is IRQ 8, the RTC; while it is masked the count
      // could not go down.
      if (slave_mask & 1) IO_WriteB(0xa1, slave_mask & 0xfe);
      BIOS_WriteCMOS(0x0b, BIOS_ReadCMOS(0x0b) | 0x40);
      // PIC_FullIndex counts milliseconds, so the limit is the requested time plus 1 ms: 1000000
      // us ends 1001 ms after the start at the latest, even if the count never reaches 0.
      const double end = start + double(count) / 1000.0 + 1.0;
      while (mem_readd(BIOS_WAIT_FLAG_COUNT)) {
        if (PIC_FullIndex() > end) break;
        // Lets the emulated machine run on, so that the RTC interrupt can lower the count.
        CALLBACK_Idle();
      }
      if (mem_readb(BIOS_WAIT_FLAG_ACTIVE)) cancel_wait();
      CALLBACK_SCF(false);
      break;
    }
    case 0x87: {
      const bool enabled = MEM_A20_Enabled();
      // With A20 off, addresses with bit 20 set would fold back below 1 MB. The caller's setting
      // is restored after the copy.
      MEM_A20_Enable(true);
      const LinearAddr table = SegBase(es) + reg_si;
      // The destination comes first: its descriptor is at 18h, the source's at 10h. CX counts
      // words, so 8000h moves 65536 bytes.
      MEM_BlockCopy(descriptor_address(table + 0x18), descriptor_address(table + 0x10), Bitu(reg_cx) * 2);
      reg_ax = 0;
      MEM_A20_Enable(enabled);
      CALLBACK_SCF(false);
      break;
    }
    case 0x88:
      reg_ax = BIOS_ReportedExtendedSize();
      CALLBACK_SCF(false);
      break;
    case 0x89: {
      // 10h starts the initialisation of an interrupt controller, and the next write sets its
      // vector base: BH for the first controller, BL for the second.
      IO_WriteB(0x20, 0x10);
      IO_WriteB(0x21, reg_bh);
      IO_WriteB(0x21, 0);
      IO_WriteB(0xa0, 0x10);
      IO_WriteB(0xa1, reg_bl);
      IO_WriteB(0xa1, 0);
      MEM_A20_Enable(true);
      const LinearAddr table = SegBase(es) + reg_si;
      // Each descriptor holds its limit at offset 0 and a 24-bit base at offset 2.
      CPU_LGDT(mem_readw(table + 0x08), mem_readd(table + 0x08 + 2) & 0xffffff);
      CPU_LIDT(mem_readw(table + 0x10), mem_readd(table + 0x10 + 2) & 0xffffff);
      // Protection must be on before the segment loads below, so that 18h, 20h and 28h are taken
      // as selectors into the new GDT.
      CPU_SET_CRX(0, CPU_GET_CRX(0) | 1);
      CPU_SetSegGeneral(ds, 0x18);
      CPU_SetSegGeneral(es, 0x20);
      CPU_SetSegGeneral(ss, 0x28);
      reg_sp += 6;  // the interrupt's return frame
      // Flags are evaluated lazily, so they are brought up to date before being masked; bit 1 is
      // always set on x86.
      FillFlags();
      reg_flags &= ~Bitu(FMASK_NORMAL);
      reg_flags |= 2;
      reg_ax = 0;
      // The call does not return through its interrupt frame: execution goes on at offset CX of
      // code selector 30h.
      CPU_JMP(false, 0x30, reg_cx, 0);
      break;
    }
    case 0x90:
    case 0x91:
      reg_ah = 0;
      CALLBACK_SCF(false);
      break;
    case 0xc0:
      // One paragraph is enough for the 10-byte table, a length word of 8 and eight bytes. It is
      // allocated once but refilled on each call, so a program's changes do not last.
      if (!biosConfigSeg) biosConfigSeg = DOS_GetMemory(1);
      {
        const PhysAddr data = PhysMake(biosConfigSeg, 0);
        mem_writew(data, 8);
        mem_writeb(data + 2, machine == MCH_TANDY ? 0xff : machine == MCH_PCJR ? 0xfd : 0xfc);
        mem_writeb(data + 3, IS_TANDY_ARCH() ? 0x0a : 0x00);
        mem_writeb(data + 4, IS_TANDY_ARCH() ? 0x10 : 0x01);
        mem_writeb(data + 5, 0x70);
        mem_writeb(data + 6, 0x40);
        for (PhysAddr i = 7; i < 10; i++) mem_writeb(data + i, 0);
      }
      SegSet16(es, biosConfigSeg);
      reg_bx = 0;
      reg_ah = 0;
      CALLBACK_SCF(false);
      break;
    case 0xc2: pointing_device(); break;
    case 0xc3:  // watchdog
      reg_ah = 0x86;
      CALLBACK_SCF(true);
      break;
    case 0xc4:  // programmable option select
      CALLBACK_SCF(true);
      break;
    default: unsupported(); break;
  }
  return 0;
}

// Without this, a machine built later would write its table into a segment its own kernel never
// handed out.
void INT15_EndSession() { biosConfigSeg = 0; }
