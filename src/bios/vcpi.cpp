// VCPI and the virtual-8086 monitor.
//
// Departures from the plain reading:
// - DE01h and DE06h find the physical pages of mapped EMS pages by walking
//   the handle's backing chain, since backing pages need not be
//   contiguous;
// - DE05h frees only a page of the pool that is in use by itself (a page
//   DE04h could have handed out), never one inside another chain;
// - the monitor tells its three stack frames apart by ESP: 1FDAh no error
//   code, 1FD6h an error code, 1FCEh an interrupt taken while the monitor
//   halted for a V86 HLT (its ring-0 frame dropped);
// - MOV to and from control registers serves CR0, CR2 and CR3, the ones
//   the CPU has.
// The environment is built only in memory of the system handle's own: with
// no system memory, or no four contiguous pages for it, VCPI stays off.
#include "bios/vcpi.h"

#include "bios/ems.h"
#include "cpu/cpu.h"
#include "cpu/lazyflags.h"
#include "machine/inout.h"
#include "machine/paging.h"
#include "runtime/callback.h"
#include "runtime/host.h"
#include "runtime/vorlen.h"

VCPI_State vcpi;

namespace {

CALLBACK_HandlerObject vcpi_pm_handler;
CALLBACK_HandlerObject v86_monitor;

void write_descriptor(PhysAddr at, uint32_t base, uint32_t limit, uint8_t access) {
  mem_writew(at, uint16_t(limit & 0xffff));
  mem_writew(at + 2, uint16_t(base & 0xffff));
  mem_writeb(at + 4, uint8_t((base >> 16) & 0xff));
  mem_writeb(at + 5, access);
  mem_writeb(at + 6, uint8_t((limit >> 16) & 0x0f));
  mem_writeb(at + 7, uint8_t(base >> 24));
}

// The pool page backing 4 KB page `sub` (0-3) of EMS physical page k.
MemHandle backing_page(Bitu k, Bitu sub) {
  const EMM_Mapping& map = emm_mappings[k];
  return MEM_NextHandleAt(emm_handles[map.handle].mem, Bitu(map.page) * 4 + sub);
}

bool mapped(Bitu k) {
  const EMM_Mapping& map = emm_mappings[k];
  return map.handle != NULL_HANDLE && map.page != NULL_PAGE && map.handle < EMM_MAX_HANDLES &&
         emm_handles[map.handle].pages != NULL_HANDLE && map.page < emm_handles[map.handle].pages;
}

// A pool page that a VCPI client may free: in use and the whole of its chain.
bool single_page(MemHandle page) {
  if (page < MemHandle(FIRSTMB_PAGES) || Bitu(page) >= MEM_TotalPages()) return false;
  if (MEM_NextHandle(page) != -1) return false;  // free, or inside a chain
  for (Bitu p = FIRSTMB_PAGES; p < MEM_TotalPages(); p++)
    if (MEM_NextHandle(MemHandle(p)) == page) return false;  // the end of a chain
  return true;
}

void free_page(uint32_t address) {
  const MemHandle page = MemHandle(address >> 12);
  if (single_page(page)) MEM_ReleasePages(page);
}

uint32_t stack_linear(uint32_t offset) { return SegBase(ss) + uint32_t(offset & cpu.stack_mask); }

}  // namespace

void VCPI_Setup(MemHandle system_memory, bool has_memory) {
  vcpi = VCPI_State{};
  vcpi.pic1_remapping = 0x08;
  vcpi.pic2_remapping = 0x70;
  if (!has_memory) return;
  for (Bitu i = 1; i < 4; i++)
    if (MEM_NextHandleAt(system_memory, i) != system_memory + MemHandle(i)) return;
  vcpi.enabled = true;

  vcpi_pm_handler.Install(&VCPI_PM_Handler, CallbackKind::InterruptReturn32, "VCPI PM");
  vcpi.pm_interface = uint16_t(vcpi_pm_handler.Get_callback() * CB_SIZE);
  v86_monitor.Install(&V86_Monitor, CallbackKind::InterruptReturn, "V86 Monitor");

  const PhysAddr area = PhysAddr(system_memory) << 12;
  vcpi.private_area = area;
  // GDT: null, the LDT, the TSS.
  for (PhysAddr i = 0; i < 0x18; i++) mem_writeb(area + i, 0);
  write_descriptor(area + 0x08, area + 0x1000, 0x00ff, 0x82);
  write_descriptor(area + 0x10, area + 0x3000, 0x0268, 0x89);
  // LDT: null, 16-bit code 0Ch and data 14h over the area.
  for (PhysAddr i = 0; i < 8; i++) mem_writeb(area + 0x1000 + i, 0);
  write_descriptor(area + 0x1008, area, 0xffff, 0x9a);
  write_descriptor(area + 0x1010, area, 0xffff, 0x92);
  // IDT: every gate to its entry at 2800h + 4i.
  for (PhysAddr i = 0; i < 256; i++) {
    mem_writew(area + 0x2000 + i * 8, uint16_t(0x2800 + i * 4));
    mem_writew(area + 0x2000 + i * 8 + 2, 0x000c);
    mem_writed(area + 0x2000 + i * 8 + 4, 0x0000ee00);
  }
  // Each entry: CALL 2E00h, IRET.
  for (PhysAddr i = 0; i < 256; i++) {
    const PhysAddr entry = area + 0x2800 + i * 4;
    mem_writeb(entry, 0xe8);
    mem_writew(entry + 1, uint16_t(0x2e00 - (0x2800 + i * 4 + 3)));
    mem_writeb(entry + 3, 0xcf);
  }
  // The monitor trap, then IRETD.
  mem_writeb(area + 0x2e00, 0xfe);
  mem_writeb(area + 0x2e01, 0x38);
  mem_writew(area + 0x2e02, v86_monitor.Get_callback());
  mem_writeb(area + 0x2e04, 0x66);
  mem_writeb(area + 0x2e05, 0xcf);
  // The TSS.
  for (PhysAddr i = 0; i < 0x68 + 0x200; i++) mem_writeb(area + 0x3000 + i, 0);
  mem_writed(area + 0x3004, 0x2000);
  mem_writed(area + 0x3008, 0x14);
  mem_writew(area + 0x3066, 0x0068);
}

void VCPI_Shutdown() {
  vcpi_pm_handler.Uninstall();
  v86_monitor.Uninstall();
}

void VCPI_LeaveV86() {
  CPU_SET_CRX(0, 0);
  CPU_SET_CRX(3, 0);
  FillFlags();
  reg_flags &= ~Bitu(FLAG_VM | FLAG_IOPL);
  CPU_LIDT(0x3ff, 0);
  cpu.cpl = 0;
}

void VCPI_Function() {
  switch (reg_al) {
    case 0x00:  // presence
      if ((cpu.protected_mode && (reg_flags & FLAG_VM)) || (reg_cx == 0 && reg_di == 0x0012)) {
        reg_ah = EMM_NO_ERROR;
        reg_bx = 0x0100;
      } else {
        reg_ah = EMM_FUNC_NOSUP;
      }
      break;
    case 0x01: {  // protected-mode interface
      const PhysAddr table = SegBase(es) + reg_di;
      for (PhysAddr ct = 0; ct < 0xff; ct++) mem_writed(table + ct * 4, (ct << 12) | 0x67);
      mem_writed(table + 0xff * 4, 0x110000 | 0x67);
      for (Bitu k = 0; k < EMM_MAX_PHYS; k++) {
        if (!mapped(k)) continue;
        for (Bitu sub = 0; sub < 4; sub++) {
          const PhysAddr entry = table + PhysAddr((0xe0 + k * 4 + sub) * 4);
          const uint32_t flags = mem_readd(entry) & 0xfff;
          mem_writed(entry, (uint32_t(backing_page(k, sub)) << 12) | flags);
        }
      }
      reg_di += 0x400;
      const PhysAddr descriptors = SegBase(ds) + reg_si;
      write_descriptor(descriptors, 0x000f1000, 0xffff, 0x9a);
      write_descriptor(descriptors + 8, 0, 0xffff, 0x92);
      write_descriptor(descriptors + 16, 0, 0xffff, 0x92);
      reg_ebx = vcpi.pm_interface;
      reg_ah = EMM_NO_ERROR;
      break;
    }
    case 0x02:  // maximum physical address
      reg_edx = uint32_t(MEM_TotalPages() * 4096 - 4096);
      reg_ah = EMM_NO_ERROR;
      break;
    case 0x03:  // free pages
      reg_edx = uint32_t(MEM_FreeTotal());
      reg_ah = EMM_NO_ERROR;
      break;
    case 0x04: {  // allocate a page
      const MemHandle mem = MEM_AllocatePages(1, true);
      if (mem) {
        reg_edx = uint32_t(mem) << 12;
        reg_ah = EMM_NO_ERROR;
      } else {
        reg_ah = EMM_OUT_OF_LOG;
      }
      break;
    }
    case 0x05:  // free a page
      free_page(reg_edx);
      reg_ah = EMM_NO_ERROR;
      break;
    case 0x06: {  // physical address of page CX
      if (reg_cx >= 0xe0 && reg_cx < 0xf0) {
        const Bitu k = (reg_cx - 0xe0u) / 4;
        if (!mapped(k)) {
          reg_ah = EMM_ILL_PHYS;
          break;
        }
        reg_edx = uint32_t(backing_page(k, reg_cx & 3)) << 12;
      } else {
        reg_edx = uint32_t(reg_cx) << 12;
      }
      reg_ah = EMM_NO_ERROR;
      break;
    }
    case 0x0a:  // PIC vectors
      reg_bx = vcpi.pic1_remapping;
      reg_cx = vcpi.pic2_remapping;
      reg_ah = EMM_NO_ERROR;
      break;
    case 0x0b:
      CALLBACK_SIF(false);
      vcpi.pic1_remapping = reg_bl;
      vcpi.pic2_remapping = reg_cl;
      reg_ah = EMM_NO_ERROR;
      break;
    case 0x0c: {  // from V86 to protected mode
      FillFlags();
      reg_flags &= ~Bitu(FLAG_IF);
      cpu.cpl = 0;
      const PhysAddr client = reg_esi;
      const uint32_t new_cr3 = mem_readd(client);
      const PhysAddr gdtr = mem_readd(client + 4);
      const PhysAddr idtr = mem_readd(client + 8);
      const uint16_t ldtr = mem_readw(client + 0x0c);
      const uint16_t tr = mem_readw(client + 0x0e);
      const uint32_t eip = mem_readd(client + 0x10);
      const uint16_t cs_sel = mem_readw(client + 0x14);
      CPU_SET_CRX(0, CPU_GET_CRX(0) | (new_cr3 ? 0x80000001 : 1));
      CPU_SET_CRX(3, new_cr3);
      const PhysAddr tbaddr = mem_readd(gdtr + 2) + (tr & 0xfff8) + 5;
      mem_writeb(tbaddr, mem_readb(tbaddr) & 0xfd);
      CPU_LGDT(mem_readw(gdtr), mem_readd(gdtr + 2));
      CPU_LIDT(mem_readw(idtr), mem_readd(idtr + 2));
      if (CPU_LLDT(ldtr)) GFX_ShowMsg("VCPI: Could not load LDT with %x", ldtr);
      if (CPU_LTR(tr)) GFX_ShowMsg("VCPI: Could not load TR with %x", tr);
      CPU_SetSegGeneral(ds, 0);
      CPU_SetSegGeneral(es, 0);
      CPU_SetSegGeneral(fs, 0);
      CPU_SetSegGeneral(gs, 0);
      reg_flags &= ~Bitu(FLAG_VM | FLAG_NT | FLAG_IOPL);
      reg_flags |= FLAG_IOPL;
      CPU_JMP(true, cs_sel, eip, 0);
      break;
    }
    default: reg_ah = EMM_FUNC_NOSUP; break;
  }
}

Bitu VCPI_PM_Handler() {
  switch (reg_ax) {
    case 0xde03:
      reg_edx = uint32_t(MEM_FreeTotal());
      reg_ah = EMM_NO_ERROR;
      break;
    case 0xde04: {
      const MemHandle mem = MEM_AllocatePages(1, true);
      if (mem) {
        reg_edx = uint32_t(mem) << 12;
        reg_ah = EMM_NO_ERROR;
      } else {
        reg_ah = EMM_OUT_OF_LOG;
      }
      break;
    }
    case 0xde05:
      free_page(reg_edx);
      reg_ah = EMM_NO_ERROR;
      break;
    case 0xde0c: {  // back to V86 mode
      FillFlags();
      reg_flags &= ~Bitu(FLAG_IF);
      mem_writed(stack_linear(reg_esp + 16), 0x00023002);
      CPU_SET_CRX(0, CPU_GET_CRX(0) & ~Bitu(0x80000008));
      CPU_SET_CRX(3, 0);
      const PhysAddr tbaddr = vcpi.private_area + 0x0010 + 5;
      mem_writeb(tbaddr, mem_readb(tbaddr) & 0xfd);
      CPU_LGDT(0xff, vcpi.private_area);
      CPU_LIDT(0x7ff, vcpi.private_area + 0x2000);
      if (CPU_LLDT(0x08)) GFX_ShowMsg("VCPI: Could not load LDT");
      if (CPU_LTR(0x10)) GFX_ShowMsg("VCPI: Could not load TR");
      reg_flags &= ~Bitu(FLAG_NT);
      reg_esp += 8;  // the caller's far return address
      CPU_IRET(true, 0);
      break;
    }
    default: break;
  }
  return 0;
}

Bitu V86_Monitor() {
  const uint32_t entry = mem_readw(stack_linear(reg_esp));
  const Bitu vector = (entry - 0x2803) >> 2;
  const bool error_code = (reg_esp & 0xffff) == 0x1fd6;
  if (vector != 0x0d || !error_code) {
    // Reflect the interrupt to the real-mode vector.
    const uint32_t old_vector = mem_readd(LinearAddr(vector) << 2);
    const Bitu esp = reg_esp & 0xffff;
    reg_esp += esp == 0x1fda ? 2 : error_code ? 6 : 0x0e;
    const uint16_t ip = uint16_t(mem_readd(stack_linear(reg_esp)));
    const uint16_t cs_v86 = uint16_t(mem_readd(stack_linear(reg_esp + 4)));
    const uint32_t flags = mem_readd(stack_linear(reg_esp + 8));
    mem_writed(stack_linear(reg_esp), RealOff(old_vector));
    mem_writed(stack_linear(reg_esp + 4), RealSeg(old_vector));
    mem_writed(stack_linear(reg_esp + 8), flags & ~uint32_t(FLAG_TF | FLAG_IF));
    // Push IP, CS and FLAGS on the V86 stack.
    const uint32_t v86_sp = uint16_t(mem_readd(stack_linear(reg_esp + 12)) - 6);
    const uint32_t v86_ss = mem_readd(stack_linear(reg_esp + 16)) & 0xffff;
    mem_writed(stack_linear(reg_esp + 12), v86_sp);
    const PhysAddr v86_stack = (v86_ss << 4) + v86_sp;
    mem_writew(v86_stack, ip);
    mem_writew(v86_stack + 2, cs_v86);
    mem_writew(v86_stack + 4, uint16_t(flags));
    return 0;
  }
  // A general-protection fault: emulate the instruction.
  reg_esp += 6;
  const uint16_t v86_ip = uint16_t(mem_readd(stack_linear(reg_esp)));
  const uint16_t v86_cs = uint16_t(mem_readd(stack_linear(reg_esp + 4)));
  const PhysAddr code = (PhysAddr(v86_cs) << 4) + v86_ip;
  const uint8_t opcode = mem_readb(code);
  const uint8_t port_ib = mem_readb(code + 1);
  uint16_t length = 1;
  switch (opcode) {
    case 0x0f: {
      const uint8_t op2 = mem_readb(code + 1);
      const uint8_t modrm = mem_readb(code + 2);
      if (op2 != 0x20 && op2 != 0x22) E_Exit("Unhandled opcode 0x0f %x caused a protection fault!", op2);
      const Bitu cr = (modrm >> 3) & 7;
      if (modrm < 0xc0 || modrm > 0xe7 || cr == 1 || cr == 4) {
        if (op2 == 0x20) E_Exit("Invalid opcode 0x0f 0x20 %x caused a protection fault!", modrm);
        E_Exit("Invalid opcode 0x0f 0x22 %x caused a protection fault!", modrm);
      }
      uint32_t& reg = cpu_regs.regs[modrm & 7].dword[0];
      if (op2 == 0x20) {
        reg = uint32_t(CPU_GET_CRX(cr));
      } else {
        CPU_SET_CRX(cr, cr == 0 ? (reg | 1) : reg);
      }
      length = 3;
      break;
    }
    case 0xe4: reg_al = IO_ReadB(port_ib); length = 2; break;
    case 0xe5: reg_ax = IO_ReadW(port_ib); length = 2; break;
    case 0xe6: IO_WriteB(port_ib, reg_al); length = 2; break;
    case 0xe7: IO_WriteW(port_ib, reg_ax); length = 2; break;
    case 0xec: reg_al = IO_ReadB(reg_dx); break;
    case 0xed: reg_ax = IO_ReadW(reg_dx); break;
    case 0xee: IO_WriteB(reg_dx, reg_al); break;
    case 0xef: IO_WriteW(reg_dx, reg_ax); break;
    case 0xf0: break;  // LOCK
    case 0xf4:         // HLT: wait for the next interrupt
      mem_writed(stack_linear(reg_esp), uint16_t(v86_ip + 1));
      reg_flags |= FLAG_IF;
      CPU_HLT(reg_eip);
      return 0;
    default: E_Exit("Unhandled opcode %x caused a protection fault!", opcode);
  }
  mem_writed(stack_linear(reg_esp), uint16_t(v86_ip + length));
  return 0;
}
