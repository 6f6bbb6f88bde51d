// The EMS driver and VCPI as handler fixtures: status codes, mapping into
// the page frame, saved maps, moves and exchanges, the flavours, rebuilds,
// the device, the VCPI functions that walk backing chains, and the V86
// monitor reflecting an exception with an error code.
#include <gtest/gtest.h>

#include <string>

#include "bios/ems.h"
#include "bios/vcpi.h"
#include "cpu/cpu.h"
#include "dos/dos_devices.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "support/bios_machine.h"

namespace {

// Checks the driver from the guest's side: a test loads registers, raises INT 67h and compares AH,
// the other registers, guest memory and the driver's own emm_handles and vcpi data. The fixture
// builds a new machine for each test, but inside a test the calls share state, so handles taken
// earlier decide later counts and the layout of the page pool. DS, ES, SI and DI are not set by
// the helper and have to be loaded before a call that reads them.
class Ems : public ::testing::Test {
protected:
  // The argument order is AX, BX, DX, CX, with the handle before the count. Omitted registers are
  // loaded with 0, so a value found there afterwards was put there by the call.
  uint8_t Int67(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0, uint16_t cx = 0) {
    reg_eax = ax;
    reg_ebx = bx;
    reg_edx = dx;
    reg_ecx = cx;
    m.CallInt(0x67);
    return reg_ah;
  }
  // EXPECT does not stop the test, so after a failed allocation DX is still returned and later
  // checks fail too.
  uint16_t Allocate(uint16_t pages) {
    EXPECT_EQ(0, Int67(0x4300, pages));
    return reg_dx;
  }
  BiosMachine m;
};

TEST_F(Ems, StatusCodes) {
  EXPECT_EQ(0, Int67(0x4000));
  EXPECT_EQ(0, Int67(0x4100));
  EXPECT_EQ(0xe000, reg_bx);
  EXPECT_EQ(0, Int67(0x4200));
  // 1024 pages of 16 KB are 16 MB.
  EXPECT_EQ(1024, reg_dx) << "16 MB of RAM";
  const uint16_t free_pages = reg_bx;
  // MEM_FreeTotal counts 4 KB pages; four make one EMS page.
  EXPECT_EQ(uint16_t((MEM_FreeTotal()) / 4), free_pages);
  // The version comes back as AX=0040h, so AH=0 doubles as the success status.
  Int67(0x4600);
  EXPECT_EQ(0x0040, reg_ax);
  EXPECT_EQ(0x89, Int67(0x4300, 0)) << "zero pages";
  EXPECT_EQ(0x88, Int67(0x4300, uint16_t(free_pages + 1)));
  EXPECT_EQ(0, Int67(0x5a00, 0)) << "AH=5Ah allocates 0 pages";
  const uint16_t empty = reg_dx;
  EXPECT_EQ(0, Int67(0x4c00, 0, empty));
  EXPECT_EQ(0, reg_bx);
  const uint16_t two = Allocate(2);
  // AL is the physical page and BX the logical one; a two-page handle has logical pages 0 and 1.
  EXPECT_EQ(0x8a, Int67(0x4401, 2, two)) << "logical page 2 of 2";
  EXPECT_EQ(0, Int67(0x4401, 1, two));
  EXPECT_EQ(0, Int67(0x4401, 0xffff, two)) << "unmapping";
  // The 64 KB frame has physical pages 0 to 3, so 4 is the first bad number.
  EXPECT_EQ(0x8b, Int67(0x4404, 0, two));
  EXPECT_EQ(0x83, Int67(0x4400, 0, 199));
  // One map can be saved per handle: a second save gives 8Dh, and a restore uses the saved map up,
  // so a second restore gives 8Eh.
  EXPECT_EQ(0, Int67(0x4700, 0, two));
  EXPECT_EQ(0x8d, Int67(0x4700, 0, two));
  EXPECT_EQ(0, Int67(0x4800, 0, two));
  EXPECT_EQ(0x8e, Int67(0x4800, 0, two));
  EXPECT_EQ(0, Int67(0x4b00));
  EXPECT_EQ(3, reg_bx) << "system handle, the empty one and the two-page one";
  EXPECT_EQ(0, Int67(0x4500, 0, 0));
  EXPECT_EQ(0, Int67(0x4c00, 0, 0));
  EXPECT_EQ(0, reg_bx) << "the system handle stays, with 0 pages";
  EXPECT_EQ(0, Int67(0x5402));
  EXPECT_EQ(200, reg_bx);
  // 4400h | 2000h is 6400h, so this calls function AH=64h, which the driver does not know.
  EXPECT_EQ(0x84, Int67(0x4400 | 0x0100 * 0x20));
  EXPECT_EQ(0x8f, Int67(0x4e07));
  Int67(0x4e03);
  EXPECT_EQ(0x0010, reg_ax);
  Int67(0x4f02, 3);
  EXPECT_EQ(0x000e, reg_ax);
}

TEST_F(Ems, MappedPagesShowTheirBackingMemory) {
  const uint16_t h = Allocate(4);
  ASSERT_EQ(0, Int67(0x4400, 2, h));
  mem_writed(0xe0000 + 0x1234, 0xcafef00d);
  // Offset 1234h is 1000h + 234h, so it falls in the second 4 KB page of logical page 2: entry 2 *
  // 4 + 1 = 9 of the handle's chain, at offset 234h. The physical read goes round the frame
  // mapping.
  const MemHandle backing = MEM_NextHandleAt(emm_handles[h].mem, 2 * 4 + 1);
  EXPECT_EQ(0xcafef00du, phys_readd(PhysAddr(backing) * 4096 + 0x234));
  ASSERT_EQ(0, Int67(0x4403, 2, h));
  EXPECT_EQ(0xcafef00du, mem_readd(0xec000 + 0x1234)) << "the same page at physical page 3";
  ASSERT_EQ(0, Int67(0x4400, 0xffff, h));
  EXPECT_NE(0xcafef00du, mem_readd(0xe0000 + 0x1234)) << "unmapped: the frame's own memory";
  // Names.
  MEM_BlockWrite(0x30000, "GAMEDATA", 8);
  SegSet16(ds, 0x3000);
  reg_esi = 0;
  EXPECT_EQ(0, Int67(0x5301, 0, h));
  // The name is searched from a second address, so the match has to be by content and not by
  // pointer.
  MEM_BlockWrite(0x30010, "GAMEDATA", 9);
  reg_esi = 0x10;
  EXPECT_EQ(0, Int67(0x5401));
  EXPECT_EQ(h, reg_dx);
  MEM_BlockWrite(0x30010, "NOTHERE", 8);
  EXPECT_EQ(0xa0, Int67(0x5401));
}

TEST_F(Ems, MoveAndExchangeRegions) {
  const uint16_t h = Allocate(2);
  for (uint16_t i = 0; i < 100; i++) mem_writeb(0x40000 + i, uint8_t(i));
  // Writes the 18-byte descriptor at 3000:0000 and points DS:SI at it. Its fields are packed: the
  // length at 0, the source at 4, the destination at 11. The last word of each side is a segment
  // for type 0 (conventional) and a logical page for type 1 (expanded).
  auto region = [&](uint32_t length, uint8_t src_type, uint16_t src_handle, uint16_t src_off, uint16_t src_seg,
                    uint8_t dst_type, uint16_t dst_handle, uint16_t dst_off, uint16_t dst_seg) {
    const PhysAddr r = 0x30000;
    mem_writed(r, length);
    mem_writeb(r + 4, src_type);
    mem_writew(r + 5, src_handle);
    mem_writew(r + 7, src_off);
    mem_writew(r + 9, src_seg);
    mem_writeb(r + 11, dst_type);
    mem_writew(r + 12, dst_handle);
    mem_writew(r + 14, dst_off);
    mem_writew(r + 16, dst_seg);
    SegSet16(ds, 0x3000);
    reg_esi = 0;
  };
  // Conventional to logical page 1 at offset 16380: across two pool pages
  // and two 16 KB pages' worth of chain.
  region(100, 0, 0, 0, 0x4000, 1, h, 16380, 0);
  // The destination starts in logical page 0, 4 bytes before its end at 16384, so bytes 0 to 3
  // land there and bytes 4 to 99 in logical page 1.
  ASSERT_EQ(0, Int67(0x5700));
  // With logical pages 0 and 1 mapped side by side, the moved bytes can be read as one run.
  ASSERT_EQ(0, Int67(0x4400, 0, h));
  ASSERT_EQ(0, Int67(0x4401, 1, h));
  for (uint16_t i = 0; i < 100; i++) ASSERT_EQ(uint8_t(i), mem_readb(0xe0000 + 16380 + i)) << i;
  // Exchange 4 bytes with conventional memory.
  mem_writed(0x50000, 0x11223344);
  region(4, 0, 0, 0, 0x5000, 1, h, 16380, 0);
  ASSERT_EQ(0, Int67(0x5701));
  // The pattern bytes 00, 01, 02, 03 read as a little-endian dword.
  EXPECT_EQ(0x03020100u, mem_readd(0x50000));
  EXPECT_EQ(0x11223344u, mem_readd(0xe0000 + 16380));
  // Handle, offset and page describe the destination; the source stays at 5000:0000.
  struct Case {
    const char* what;
    uint32_t length;
    uint16_t handle, offset, page;
    uint8_t status;
  } const cases[] = {
      {"the very end", 4, h, 16380, 1, 0x00},
      {"one byte past", 5, h, 16380, 1, 0x8a},
      {"length + offset wrapping 32 bits", 0xfffffff0, h, 0x20, 0, 0x96},
      {"more than 1 MB", 0x100001, h, 0, 0, 0x96},
      {"page past the end", 1, h, 0, 2, 0x8a},
      {"bad handle", 1, 150, 0, 0, 0x83},
  };
  // 16380 + 4 ends exactly at the end of the handle's last page, and 5 goes one byte past it.
  // FFFFFFF0h + 20h would wrap to 10h in 32 bits, so a bound check on the sum alone would let it
  // through.
  for (const Case& c : cases) {
    region(c.length, 0, 0, 0, 0x5000, 1, c.handle, c.offset, c.page);
    EXPECT_EQ(c.status, Int67(0x5700)) << c.what;
  }
  EXPECT_EQ(0x84, Int67(0x5702));
}

TEST_F(Ems, ReallocationNeverEndsTheEmulation) {
  Int67(0x5a00, 0);
  const uint16_t empty = reg_dx;
  EXPECT_EQ(0, Int67(0x5100, 0, empty)) << "0 pages for a handle with none";
  // The refused request leaves the handle usable: the next call grows it to 3 pages.
  EXPECT_EQ(0x88, Int67(0x5100, 0x7fff, empty)) << "more than is free";
  EXPECT_EQ(0, Int67(0x5100, 3, empty));
  EXPECT_EQ(0, Int67(0x4c00, 0, empty));
  EXPECT_EQ(3, reg_bx);
  EXPECT_EQ(0, Int67(0x5100, 1, empty));
  EXPECT_EQ(0, Int67(0x5100, 0, empty));
  // 250 lies above the 200 handles of the table, while 77 is inside it but not allocated; both
  // give 83h.
  EXPECT_EQ(0x83, Int67(0x5100, 1, 250));
  EXPECT_EQ(0x83, Int67(0x5100, 1, 77));
}

TEST_F(Ems, FlavoursAndTheDevice) {
  bool found = false;
  // Slots in Devices can be null, hence the test before IsName.
  for (DOS_Device* dev : Devices) found |= dev && dev->IsName("EMMXXXX0");
  EXPECT_TRUE(found);
  EXPECT_EQ(std::string("EMMXXXX0"), std::string(reinterpret_cast<char*>(MemBase + Real2Phys(RealGetVec(0x67)) + 6), 8));
  reg_ax = 0x8100;
  EXPECT_TRUE(m.CallInt(0x4b) & FLAG_CF);
  EXPECT_EQ(1, reg_ax);

  m.ChangeDos("ems=emsboard");
  // ChangeDos rebuilds the driver, so a handle from before it cannot be used and a new one is
  // allocated.
  uint16_t h = Allocate(1);
  mem_writew(0x30000, 0);       // logical page 0
  mem_writew(0x30002, 0xc000);  // segment C000h
  SegSet16(ds, 0x3000);
  reg_esi = 0;
  EXPECT_EQ(0x8b, Int67(0x5001, 0, h, 1)) << "emsboard maps only A000h and E000h";
  EXPECT_EQ(0x84, Int67(0xde00, 0, 0, 0)) << "no VCPI";
  m.ChangeDos("ems=true");
  h = Allocate(1);
  // The same one-entry table as above, still at DS:SI, now names a segment this flavour accepts.
  EXPECT_EQ(0, Int67(0x5001, 0, h, 1));
  const RealSegOff before = RealGetVec(0x67);
  m.ChangeDos("ems=false");
  EXPECT_NE(before, RealGetVec(0x67)) << "the vector back as it was";
  reg_ax = 0x8100;
  EXPECT_TRUE(m.CallInt(0x4b) & FLAG_CF) << "INT 4Bh answers in every flavour";
  for (DOS_Device* dev : Devices) EXPECT_FALSE(dev && dev->IsName("EMMXXXX0"));
}

TEST_F(Ems, ARebuildFreesHandlesTheFrameAndTheCallback) {
  // Taken while the system handle holds its pages, so an equal count after the rebuild means that
  // handle was allocated again.
  const Bitu free_before = MEM_FreeTotal();
  const uint16_t h = Allocate(8);
  ASSERT_EQ(0, Int67(0x4400, 0, h));
  // The mark goes into the handle's page; reading 0 here later shows the mapping is gone.
  mem_writed(0xe0000, 0x12345678);
  m.ChangeDos("ems=true");
  EXPECT_EQ(free_before, MEM_FreeTotal()) << "every handle released, the system handle taken again";
  EXPECT_EQ(0u, mem_readd(0xe0000)) << "the frame shows its own memory";
  // More rebuilds than there are callback numbers: none is kept.
  EXPECT_NO_THROW(for (int i = 0; i < 130; i++) m.ChangeDos("ems=true"));
  EXPECT_EQ(0, Int67(0x4000));
}

TEST_F(Ems, ImportInformationThroughTheDevice) {
  DOS_Device* dev = nullptr;
  for (DOS_Device* d : Devices)
    if (d && d->IsName("EMMXXXX0")) dev = d;
  ASSERT_NE(nullptr, dev);
  uint16_t count = 0;
  // The first byte of the buffer selects the subfunction, and the answer overwrites it, so it is
  // written again before the next request.
  mem_writeb(0x30000, 0x00);
  ASSERT_TRUE(dev->ReadFromControlChannel(0x30000, 6, &count));
  EXPECT_EQ(6, count);
  EXPECT_EQ(0x0023, mem_readw(0x30000));
  mem_writeb(0x30000, 0x01);
  ASSERT_TRUE(dev->ReadFromControlChannel(0x30000, 6, &count));
  const PhysAddr imp = mem_readd(0x30000);
  EXPECT_EQ(0x0001, mem_readw(0x30004));
  EXPECT_EQ(0x0004, mem_readw(imp));
  EXPECT_EQ(0x019d, mem_readw(imp + 2));
  // The table has a 6-byte entry for each 16 KB of the first megabyte. Entry 56 is at 56 * 16 KB =
  // E0000h, the first page of the frame; entry 57 is physical page 1.
  EXPECT_EQ(0x03, mem_readb(imp + 0x0a + 56 * 6));
  EXPECT_EQ(0x7fff, mem_readw(imp + 0x0a + 57 * 6 + 2));
  EXPECT_EQ(1, mem_readb(imp + 0x0a + 57 * 6 + 4));
  // 0Ah + 64 * 6 = 18Ah, directly behind the last entry.
  EXPECT_EQ(0x74, mem_readb(imp + 0x18a));
  EXPECT_EQ(6, mem_readw(imp + 0x197));
  EXPECT_EQ(uint32_t(emm_handles[0].mem) << 12, mem_readd(imp + 0x199));
  mem_writeb(0x30000, 0x02);
  EXPECT_FALSE(dev->ReadFromControlChannel(0x30000, 6, &count));
  // The refused 6-byte read has to leave the selector 02h in the buffer, since this call uses it
  // again.
  EXPECT_TRUE(dev->ReadFromControlChannel(0x30000, 2, &count));
  EXPECT_EQ(0x0004, mem_readw(0x30000));
  EXPECT_EQ(0xc0c0, dev->GetInformation());
}

TEST_F(Ems, VcpiFunctions) {
  EXPECT_EQ(0x84, Int67(0xde00, 0, 0, 0)) << "real mode without the detection registers";
  // Set by hand because the helper does not load EDI.
  reg_edi = 0x12;
  reg_eax = 0xde00;
  reg_ecx = 0;
  m.CallInt(0x67);
  EXPECT_EQ(0, reg_ah);
  EXPECT_EQ(0x0100, reg_bx);
  // CX is the number of a 4 KB page: B8h * 1000h = B8000h.
  EXPECT_EQ(0, Int67(0xde06, 0, 0, 0xb8));
  EXPECT_EQ(0xb8000u, reg_edx);
  EXPECT_EQ(0x8b, Int67(0xde06, 0, 0, 0xe0)) << "an unmapped frame page";
  // A handle whose backing pages are not contiguous: logical page 1 lies
  // behind another handle's pages.
  const uint16_t a = Allocate(1);
  const uint16_t b = Allocate(1);
  ASSERT_EQ(0, Int67(0x4500, 0, a));
  const uint16_t c = Allocate(2);
  // Freeing the first handle leaves a hole of four pool pages, which the new handle fills before
  // it goes on behind the other one. Without this gap, adding the page number to the first page
  // would give the right answer too, and the checks below would prove nothing about the chain.
  ASSERT_NE(MEM_NextHandleAt(emm_handles[c].mem, 4), emm_handles[c].mem + 4);
  ASSERT_EQ(0, Int67(0x4401, 1, c));
  EXPECT_EQ(0, Int67(0xde06, 0, 0, 0xe5));
  // Logical page 1 is mapped at E4000h, so page E5h is its second 4 KB page: chain entry 4 + 1.
  EXPECT_EQ(uint32_t(MEM_NextHandleAt(emm_handles[c].mem, 5)) << 12, reg_edx);
  // DE01h: the page table shows the same pages.
  SegSet16(es, 0x3000);
  reg_edi = 0;
  SegSet16(ds, 0x4000);
  reg_esi = 0;
  ASSERT_EQ(0, Int67(0xde01));
  // DI has moved past 256 entries of 4 bytes, one for each page of the first megabyte.
  EXPECT_EQ(0x400, reg_di);
  EXPECT_EQ(vcpi.pm_interface, reg_ebx);
  EXPECT_EQ((uint32_t(MEM_NextHandleAt(emm_handles[c].mem, 4 + 2)) << 12) | 0x67, mem_readd(0x30000 + 0xe6 * 4));
  EXPECT_EQ(0x00010067u, mem_readd(0x30000 + 0x10 * 4));
  EXPECT_EQ(0x00110067u, mem_readd(0x30000 + 0xff * 4));
  EXPECT_EQ(0x9a, mem_readb(0x40005));
  // The descriptor splits its base: the low word is in bytes 2 and 3, bits 16 to 23 in byte 4.
  EXPECT_EQ(0x0f1000u, mem_readw(0x40002) | uint32_t(mem_readb(0x40004)) << 16);
  // Pages of the pool: DE04h takes one, DE05h gives it back; a page of a
  // handle's chain is never given back.
  const Bitu free_pages = MEM_FreeTotal();
  ASSERT_EQ(0, Int67(0xde04));
  const uint32_t page = reg_edx;
  EXPECT_EQ(free_pages - 1, MEM_FreeTotal());
  Int67(0xde05);
  // EDX needs a full 32-bit address, which the helper's 16-bit argument cannot carry. This one is
  // the third pool page of a live handle.
  reg_edx = uint32_t(emm_handles[b].mem + 2) << 12;
  reg_eax = 0xde05;
  m.CallInt(0x67);
  EXPECT_EQ(free_pages - 1, MEM_FreeTotal()) << "a page inside a chain";
  // An address far above the 16 MB of RAM has to be ignored as well; the final count would be off
  // otherwise.
  reg_edx = 0xfffff000;
  reg_eax = 0xde05;
  m.CallInt(0x67);
  reg_edx = page;
  reg_eax = 0xde05;
  m.CallInt(0x67);
  EXPECT_EQ(free_pages, MEM_FreeTotal());
  EXPECT_EQ(0, Int67(0xde0a));
  EXPECT_EQ(0x08, reg_bx);
  EXPECT_EQ(0x70, reg_cx);
  EXPECT_EQ(0, Int67(0xde02));
  // The address of the last 4 KB page, not the end of memory.
  EXPECT_EQ(uint32_t(MEM_TotalPages() * 4096 - 4096), reg_edx);
}

}  // namespace

// The monitor reflects an exception with an error code (a page fault) to
// its real-mode vector: the entry word and the error code are skipped, the
// V86 frame is rewritten and IP, CS and FLAGS go on the V86 stack.
TEST_F(Ems, TheMonitorReflectsAnExceptionWithAnErrorCode) {
  const uint32_t saved_vector = RealGetVec(0x0e);
  RealSetVec(0x0e, RealMake(0x7000, 0x0040));
  SegSet16(ss, 0x2000);
  const PhysAddr base = 0x20000;
  reg_esp = 0x1fd6;
  // The entry word carries the vector: entries are 4 bytes apart, so 2803h + 4 * 0Eh = 283Bh
  // stands for exception 0Eh.
  mem_writew(base + 0x1fd6, uint16_t(0x2803 + 4 * 0x0e));
  mem_writed(base + 0x1fd8, 0x0004);  // the error code
  // EIP, CS, EFLAGS, ESP and SS as the CPU pushes them when leaving V86 mode; the flags have VM,
  // IF and TF set.
  const uint32_t frame[5] = {0x1234, 0x5000, 0x00020202 | FLAG_TF, 0x0100, 0x6000};
  for (int i = 0; i < 5; i++) mem_writed(base + 0x1fdc + 4 * i, frame[i]);
  V86_Monitor();
  // 1FD6h + 2 for the entry word + 4 for the error code.
  EXPECT_EQ(0x1fdcu, reg_esp);
  EXPECT_EQ(0x0040u, mem_readd(base + 0x1fdc));
  EXPECT_EQ(0x7000u, mem_readd(base + 0x1fe0));
  EXPECT_EQ(0x00020002u, mem_readd(base + 0x1fe4)) << "IF and TF off";
  // Three words pushed on the V86 stack: 100h - 6 = FAh, so IP is at 6000:00FA, CS at FCh and
  // FLAGS at FEh.
  EXPECT_EQ(0x00fau, mem_readd(base + 0x1fe8));
  EXPECT_EQ(0x1234, mem_readw(0x600fa));
  EXPECT_EQ(0x5000, mem_readw(0x600fc));
  // The pushed copy keeps IF and TF, so an IRET in the handler brings them back.
  EXPECT_EQ(0x0202 | FLAG_TF, mem_readw(0x600fe));
  RealSetVec(0x0e, saved_vector);
}
