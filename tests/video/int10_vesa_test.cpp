// The VESA BIOS extension on the S3: controller and mode information, the
// mode list per video memory size, display start, the window routine and
// the protected-mode interface; and video state save and restore.
#include <cstring>
#include <set>
#include <vector>

#include "machine/inout.h"
#include "runtime/callback.h"
#include "video/int10.h"
#include "video/int10_fixture.h"
#include "video/vga.h"

namespace {

using Machine = VideoBiosMachine;

// Walks the word list in the video ROM up to its FFFFh end mark, which is left out of the result.
// The ROM belongs to the machine running now, so a Machine has to exist before the call.
std::vector<uint16_t> rom_mode_list() {
  std::vector<uint16_t> modes;
  for (PhysAddr at = Real2Phys(int10.rom.vesa_modes); phys_readw(at) != 0xffff; at += 2) modes.push_back(phys_readw(at));
  return modes;
}

TEST(Int10Vesa, ControllerInformationPlainAndVbe2) {
  Machine m;
  // The fill reaches past the 512 bytes of the longer answer, so the bytes at 100h and 200h show
  // where the clearing of each request stops.
  std::memset(MemBase + 0x20000, 0xcc, 0x300);
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f00, .di = 0x0000, .es = 0x2000}).ax, 0x004f);
  EXPECT_EQ(0, std::memcmp(MemBase + 0x20000, "VESA", 4));
  EXPECT_EQ(phys_readw(0x20004), 0x0200);
  EXPECT_EQ(phys_readd(0x20006), int10.rom.oemstring);
  EXPECT_EQ(phys_readd(0x2000e), int10.rom.vesa_modes);
  EXPECT_EQ(phys_readw(0x20012), 32);  // 2 MB in 64 KB blocks
  EXPECT_EQ(phys_readb(0x200ff), 0x00);
  EXPECT_EQ(phys_readb(0x20100), 0xcc) << "a plain request clears 256 bytes";

  // The signature already in the buffer selects the answer. The first call left "VESA" there, so
  // "VBE2" has to be written again before the second.
  std::memcpy(MemBase + 0x20000, "VBE2", 4);
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f00, .di = 0x0000, .es = 0x2000}).ax, 0x004f);
  EXPECT_EQ(phys_readd(0x20006), RealMake(0x2000, 0x0100));
  EXPECT_EQ(0, std::memcmp(MemBase + 0x20100, "S3 Incorporated. Trio64", 24));
  EXPECT_EQ(phys_readw(0x20014), 0x0200);
  // The strings are packed one after another from 100h, so each length decides the next place: 23
  // characters and a zero make 18h, hence 118h, then 130h, then 26 bytes more to 14Ah. The
  // compared lengths include the closing zeros.
  EXPECT_EQ(phys_readd(0x20016), RealMake(0x2000, 0x0118));
  EXPECT_EQ(0, std::memcmp(MemBase + 0x20118, "Vorlen Development Team", 24));
  EXPECT_EQ(0, std::memcmp(MemBase + 0x20130, "Vorlen - The DOS Emulator", 26));
  EXPECT_EQ(0, std::memcmp(MemBase + 0x2014a, "Vorlen ZUV-libretro", 20));
  EXPECT_EQ(phys_readb(0x201ff), 0x00);
  EXPECT_EQ(phys_readb(0x20200), 0xcc);
}

TEST(Int10Vesa, OldVbeAnswersVbe2RequestsPlainly) {
  Machine m({.vesa_oldvbe = true});
  std::memcpy(MemBase + 0x20000, "VBE2", 4);
  CallInt10(m, {.ax = 0x4f00, .di = 0x0000, .es = 0x2000});
  EXPECT_EQ(phys_readw(0x20004), 0x0102);
  EXPECT_EQ(phys_readd(0x20006), int10.rom.oemstring);
  for (uint16_t mode : rom_mode_list()) EXPECT_LT(mode, 0x120);
}

TEST(Int10Vesa, ModeInformation) {
  Machine m;
  std::memset(MemBase + 0x20000, 0xcc, 256);
  // Bit 14 asks for the linear frame buffer and is not part of the mode number, so 4101h is
  // answered as mode 101h.
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f01, .cx = 0x4101, .di = 0, .es = 0x2000}).ax, 0x004f);
  // 9Bh is the 1Bh of a graphics mode plus bit 7, the linear frame buffer.
  EXPECT_EQ(phys_readw(0x20000), 0x9b);
  EXPECT_EQ(phys_readb(0x20002), 0x07);
  EXPECT_EQ(phys_readw(0x20004), 64);
  EXPECT_EQ(phys_readw(0x20008), 0xa000);
  EXPECT_EQ(phys_readd(0x2000c), int10.rom.set_window);
  EXPECT_EQ(phys_readw(0x20010), 640);
  EXPECT_EQ(phys_readw(0x20012), 640);
  EXPECT_EQ(phys_readw(0x20014), 480);
  EXPECT_EQ(phys_readb(0x20019), 8);
  EXPECT_EQ(phys_readb(0x2001b), 4);
  // Pages beyond the first: 640 x 480 takes 307200 bytes, rounded up to five 64 KB banks. 2 MB
  // holds six of those whole, so the field is 5.
  EXPECT_EQ(phys_readb(0x2001d), 2 * 1024 * 1024 / (5 * 65536) - 1);
  EXPECT_EQ(phys_readd(0x20028), 0xc0000000u);
  EXPECT_EQ(phys_readb(0x200ff), 0x00);

  CallInt10(m, {.ax = 0x4f01, .cx = 0x0111, .di = 0, .es = 0x2000});
  // Pairs of width and lowest bit for red, green, blue and the reserved bits: here red is 5 bits
  // from bit 11. The 15-bit mode below has its one spare bit at 15.
  const uint8_t masks16[8] = {5, 11, 6, 5, 5, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(MemBase + 0x2001f, masks16, 8));
  EXPECT_EQ(phys_readw(0x20010), 1280);
  CallInt10(m, {.ax = 0x4f01, .cx = 0x0110, .di = 0, .es = 0x2000});
  const uint8_t masks15[8] = {5, 10, 5, 5, 5, 0, 1, 15};
  EXPECT_EQ(0, std::memcmp(MemBase + 0x2001f, masks15, 8));
  // A planar mode, memory model 3: it has no linear frame buffer, so bit 7 is clear and the
  // address is zero.
  CallInt10(m, {.ax = 0x4f01, .cx = 0x0102, .di = 0, .es = 0x2000});
  EXPECT_EQ(phys_readw(0x20000), 0x1b);
  EXPECT_EQ(phys_readb(0x2001b), 3);
  EXPECT_EQ(phys_readd(0x20028), 0u);
  // Text modes count their width in characters, and their window lies at B800h. Bit 4, graphics,
  // is clear in the attributes.
  CallInt10(m, {.ax = 0x4f01, .cx = 0x0109, .di = 0, .es = 0x2000});
  EXPECT_EQ(phys_readw(0x20000), 0x0f);
  EXPECT_EQ(phys_readw(0x20008), 0xb800);
  EXPECT_EQ(phys_readw(0x20012), 132);

  // AL=4Fh says the function exists, AH=01h that this call failed: 13h is no VESA mode number.
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f01, .cx = 0x0013, .di = 0, .es = 0x2000}).ax, 0x014f);
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f01, .cx = 0x0118, .di = 0, .es = 0x2000}).ax, 0x014f) << "needs 4 MB";
}

TEST(Int10Vesa, NoLfbModeInformation) {
  Machine m({.vesa_nolfb = true});
  CallInt10(m, {.ax = 0x4f01, .cx = 0x0112, .di = 0, .es = 0x2000});
  EXPECT_EQ(phys_readw(0x20000), 0x1b);
  EXPECT_EQ(phys_readd(0x20028), 0u);
}

// The modes offered for each memory size: those whose need is below it.
TEST(Int10Vesa, ModeListFollowsVideoMemory) {
  const std::set<uint16_t> k512 = {0x100, 0x101, 0x102, 0x103, 0x104, 0x108, 0x109, 0x10a, 0x10b, 0x10c,
                                   0x10d, 0x10e, 0x10f, 0x150, 0x151, 0x152, 0x153, 0x160, 0x161, 0x162,
                                   0x165, 0x170, 0x171, 0x172, 0x175, 0x190, 0x191, 0x222};
  // Each set grows from the one below it, so a mode is entered once, at the smallest memory that
  // offers it. The 3 MB case expects the 2 MB list, as 118h appears only with 4 MB.
  std::set<uint16_t> k1m = k512;
  for (uint16_t mode : {0x105, 0x106, 0x110, 0x111, 0x113, 0x114, 0x192, 0x207, 0x213, 0x223, 0x224}) k1m.insert(mode);
  std::set<uint16_t> k2m = k1m;
  for (uint16_t mode : {0x107, 0x112, 0x115, 0x116, 0x117, 0x209, 0x20a, 0x225}) k2m.insert(mode);
  std::set<uint16_t> k4m = k2m;
  k4m.insert(0x118);
  struct Case {
    uint32_t size;
    const std::set<uint16_t>* modes;
  };
  for (const Case c : {Case{512 * 1024, &k512}, Case{1024 * 1024, &k1m}, Case{2048 * 1024, &k2m},
                       Case{3072 * 1024, &k2m}, Case{4096 * 1024, &k4m}}) {
    // A fresh machine for each size, because the ROM's mode list depends on the video memory it is
    // built with.
    Machine m({.vmem_size = c.size});
    const std::vector<uint16_t> list = rom_mode_list();
    EXPECT_EQ(std::set<uint16_t>(list.begin(), list.end()), *c.modes) << c.size;
    CallInt10(m, {.ax = 0x4f00, .di = 0, .es = 0x2000});
    EXPECT_EQ(phys_readw(0x20012), c.size / 65536);
  }
}

TEST(Int10Vesa, DisplayStartAndScanLines) {
  Machine m;
  SetMode(m, 0x101);
  // Subfunction 1 reads the line length without changing it. DX, still in the registers after the
  // call, is the number of whole lines that fit: 2097152 / 640 gives 3276.
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f06, .bx = 0x0001}).bx, 640);
  EXPECT_EQ(reg_dx, 2 * 1024 * 1024 / 640);
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f07, .bx = 0x0000, .cx = 13, .dx = 100}).ax, 0x004f);
  // 64013 here. The start address counts units of four bytes, 16003, and the remaining pixel goes
  // to the panning register, which counts in half pixels in this mode, so it holds 2.
  const Bitu offset = 100 * 640 + 13;
  EXPECT_EQ(vga.derived.start_address, offset / 4);
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x13), (offset & 3) * 2);
  const Int10Regs got = CallInt10(m, {.ax = 0x4f07, .bx = 0x0001});
  EXPECT_EQ(got.ax, 0x004f);
  EXPECT_EQ(got.bx >> 8, 0);
  // Column 13 is not a multiple of four: the start address alone would give back 12, so the
  // panning has to be part of the answer.
  EXPECT_EQ(got.cx, 13);
  EXPECT_EQ(got.dx, 100);
  // The maximum line length reports 3FFh units at most and changes nothing.
  const Bitu row_offset = vga.derived.row_offset;
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f06, .bx = 0x0003}).ax, 0x004f);
  // 2097152 / 480 is 4369, rounded down to a multiple of 8: 4368. That is below the limit of 3FFh
  // units, 8184 bytes, so memory decides here.
  EXPECT_EQ(reg_bx, 2 * 1024 * 1024 / 480 / 8 * 8);
  EXPECT_EQ(vga.derived.row_offset, row_offset);
  // An unknown subfunction sets AH to 01h but leaves AL at 07h, not 4Fh. The AH=03h further down
  // means that the call is not valid in the current mode.
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f07, .bx = 0x0002}).ax, 0x0107);
  SetMode(m, 0x13);
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f07, .bx = 0x0001}).ax, 0x034f);
}

TEST(Int10Vesa, WindowsThroughTheServiceTheRomRoutineAndTheProtectedModeCode) {
  Machine m;
  SetMode(m, 0x101);
  // BH=0 sets and BH=1 gets the window. With a granularity of 64 KB, DX is the bank number itself.
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f05, .bx = 0x0000, .dx = 0x0004}).ax, 0x004f);
  EXPECT_EQ(vga.banks.bank_write, 4);
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f05, .bx = 0x0100}).dx, 0x0004);
  // The window function pointer, by far call: set bank 2, then get.
  const uint8_t caller[] = {0x9a, 0x00, 0x00, 0x00, 0x00, 0xfe, 0x38, 0x01, 0x00};  // CALL FAR, stop
  std::vector<uint8_t> code(std::begin(caller), std::end(caller));
  // The operand of the far call is the offset, then the segment, each low byte first. The address
  // is known only once the ROM is built, so it is patched in here.
  code[1] = uint8_t(RealOff(int10.rom.set_window)), code[2] = uint8_t(RealOff(int10.rom.set_window) >> 8);
  code[3] = uint8_t(RealSeg(int10.rom.set_window)), code[4] = uint8_t(RealSeg(int10.rom.set_window) >> 8);
  m.loop.bare.Load(0x30000, code);
  // Runs the caller at 3000:0000, where it was loaded, with a stack for the far return address. AX
  // starts at zero, so a status seen afterwards comes from the routine.
  auto far_call = [&m](uint16_t bx, uint16_t dx) {
    reg_ebx = bx, reg_edx = dx, reg_eax = 0;
    SegSet16(cs, 0x3000), reg_eip = 0;
    SegSet16(ss, 0x9000), reg_esp = 0xfffe;
    m.loop.Run();
  };
  far_call(0x0000, 0x0002);
  EXPECT_EQ(reg_ax, 0x004f);
  EXPECT_EQ(vga.banks.bank_read, 2);
  // Bank 40h would begin at 4 MB, while 2 MB ends with bank 1Fh. The refusal leaves bank 2 in
  // place, which the get below returns.
  far_call(0x0000, 0x0040);  // past the memory
  EXPECT_EQ(reg_ax, 0x014f);
  far_call(0x0100, 0x0000);
  EXPECT_EQ(reg_dx, 0x0002);
  // AX=4F0Ah: the table and its three routines.
  const Int10Regs table = CallInt10(m, {.ax = 0x4f0a, .bx = 0x0000});
  EXPECT_EQ(table.ax, 0x004f);
  EXPECT_EQ(RealMake(table.es, table.di), int10.rom.pmode_interface);
  EXPECT_EQ(table.cx, 77);
  // Offset and length of each routine. They follow a head of 8 bytes without gaps: 8 + 5 = 13, 13
  // + 32 = 45, and 45 + 32 = 77 is the length of the whole table.
  const uint16_t expect[3][2] = {{8, 5}, {13, 32}, {45, 32}};
  for (uint16_t bl = 1; bl <= 3; bl++) {
    const Int10Regs r = CallInt10(m, {.ax = 0x4f0a, .bx = bl});
    EXPECT_EQ(r.di, RealOff(int10.rom.pmode_interface) + expect[bl - 1][0]) << bl;
    EXPECT_EQ(r.cx, expect[bl - 1][1]) << bl;
  }
}

TEST(Int10Vesa, EveryListedModeSetsAndReportsItself) {
  Machine m;
  for (uint16_t mode : rom_mode_list()) {
    // One machine takes all the modes in turn, so each set starts from the state the previous mode
    // left. Bit 14 is passed for text and planar modes too and has to come back from the get.
    EXPECT_EQ(CallInt10(m, {.ax = 0x4f02, .bx = uint16_t(0x4000 | mode)}).ax, 0x004f) << std::hex << mode;
    EXPECT_EQ(CallInt10(m, {.ax = 0x4f03}).bx, 0x4000 | mode);
    EXPECT_EQ(CurMode->modeNumber, mode);
  }
}

// The protected-mode entries' handlers, as the code in the table calls them.
TEST(Int10Vesa, ProtectedModeHandlers) {
  Machine m;
  SetMode(m, 0x101);
  const PhysAddr table = Real2Phys(int10.rom.pmode_interface);
  // A callback instruction is two opcode bytes followed by the callback number as a word, hence
  // the + 2. The offset given must be that of the instruction, which is not always the routine's
  // start: the palette routine begins at 2Dh, its callback lies at 48h.
  auto handler = [table](PhysAddr at) { return CallBack_Handlers[phys_readw(table + at + 2)]; };
  reg_edx = 0x0003;
  handler(0x08)();  // set window: bank DL
  EXPECT_EQ(vga.banks.bank_write, 3);
  // A start address above 16 bits, so that losing DX would show.
  reg_ecx = 0x1234, reg_edx = 0x0001;
  handler(0x0d)();  // set display start: DX:CX
  EXPECT_EQ(vga.derived.start_address, 0x11234u);
  // Entries are four bytes: blue, green, red and a filler. The first therefore has red 03h, the
  // second blue 04h.
  const uint8_t entries[8] = {0x01, 0x02, 0x03, 0x00, 0x04, 0x05, 0x06, 0x00};
  std::memcpy(MemBase + 0x20010, entries, 8);
  SegSet16(es, 0x2000);
  reg_edi = 0x10, reg_ecx = 2, reg_edx = 0x40;
  handler(0x48)();  // set palette: CX entries from ES:EDI at DL
  EXPECT_EQ(vga.dac.rgb[0x40].red, 0x03);
  EXPECT_EQ(vga.dac.rgb[0x41].blue, 0x04);
}

// ------------------------------------------------------------ video state

TEST(Int10State, HeaderWordsAndBlockPlaces) {
  Machine m;
  std::memset(MemBase + 0x20000, 0xcc, 0x400);
  // CX=06h asks for the BIOS data and the DAC. The header is 20h bytes, with one word per block
  // giving its offset in ES, BX included; the words of blocks not asked for stay untouched.
  EXPECT_EQ(CallInt10(m, {.ax = 0x1c01, .bx = 0x0010, .cx = 0x06, .es = 0x2000}).ax & 0xff, 0x1c);
  EXPECT_EQ(phys_readw(0x20010), 0xcccc) << "no hardware block";
  EXPECT_EQ(phys_readw(0x20012), 0x0010 + 0x20);
  EXPECT_EQ(phys_readw(0x20014), 0x0010 + 0x5a);
  EXPECT_EQ(phys_readw(0x20016), 0xcccc);
  // The BIOS block holds the save pointer at 26h.
  EXPECT_EQ(phys_readd(0x20010 + 0x20 + 0x26), real_readd(0x40, 0xa8));
  EXPECT_EQ(phys_readb(0x20010 + 0x20 + 0x01), 0x03);
  EXPECT_EQ(phys_readb(0x20010 + 0x5a + 0x02), 0xff) << "the pel mask";
  CallInt10(m, {.ax = 0x1c01, .bx = 0x0010, .cx = 0x01, .es = 0x2000});
  // Blocks are packed in the order of their bits, so the hardware block now takes the place the
  // BIOS data had above.
  EXPECT_EQ(phys_readw(0x20010), 0x0030);
  EXPECT_EQ(phys_readw(0x20010 + 0x20 + 0x40), 0x3d4) << "the CRTC port";
  // Bit 3 alone is refused, although the round trip below passes it together with the other three.
  EXPECT_EQ(CallInt10(m, {.ax = 0x1c01, .bx = 0x0010, .cx = 0x08, .es = 0x2000}).ax & 0xff, 0x00);
}

TEST(Int10State, MonochromeModesSaveTheirOwnCrtc) {
  Machine m({.card = SVGA_None});
  SetMode(m, 0x07);
  CallInt10(m, {.ax = 0x1c01, .bx = 0x0000, .cx = 0x01, .es = 0x2000});
  EXPECT_EQ(phys_readw(0x20020 + 0x40), 0x3b4);
  // The index must be selected through the monochrome port before the data port is read. The saved
  // CRTC registers start at 0Ah in the hardware block.
  IO_WriteB(0x3b4, 0x13);
  EXPECT_EQ(phys_readb(0x20020 + 0x0a + 0x13), IO_ReadB(0x3b5));
}

// Save everything in mode 12h with the latches loaded, set mode 13h with
// other colours, restore: the registers, DAC, latches, data area and the
// S3's extensions are back.
TEST(Int10State, RoundTripThroughAnotherMode) {
  Machine m;
  SetMode(m, 0x12);
  VgaPortAccess::Dac(7, 1, 2, 3);
  VgaPortAccess::Dac(200, 4, 5, 6);
  VgaPortAccess::Out(0x3c6, 0x7f);
  VgaPortAccess::Attr(0x04, 0x2b);
  VgaPortAccess::EnableDisplay();
  CallInt10(m, {.ax = 0x0200, .dx = 0x0507});
  // A different byte for each plane, 78h in plane 0 up to 12h in plane 3, so that planes restored
  // in the wrong order would show.
  vga.latch = 0x12345678;
  VgaPortAccess::Crtc(0x6a, 0x03);  // an S3 bank
  // The expected state is taken before the save and the mode change, after the last register has
  // been altered.
  RegisterDump registers = ReadRegisters();
  registers.seq[0] = 0x03;  // the restore ends the synchronous reset with 03h
  decltype(vga.dac.rgb) dac;
  std::memcpy(dac, vga.dac.rgb, sizeof(dac));
  const uint8_t cursor_row = Bda(0x51), bank = vga.banks.bank_read;
  const uint32_t latch = vga.latch;

  // The size is in blocks of 64 bytes: 16 make 1024, of which the DAC colours alone take 768.
  ASSERT_EQ(CallInt10(m, {.ax = 0x1c00, .cx = 0x0f}).bx, 16);
  ASSERT_EQ(CallInt10(m, {.ax = 0x1c01, .bx = 0x0000, .cx = 0x0f, .es = 0x2000}).ax & 0xff, 0x1c);
  SetMode(m, 0x13);
  // If both modes had the same registers, the comparison after the restore would prove nothing.
  ASSERT_NE(ReadRegisters(), registers);
  ASSERT_EQ(CallInt10(m, {.ax = 0x1c02, .bx = 0x0000, .cx = 0x0f, .es = 0x2000}).ax & 0xff, 0x1c);
  EXPECT_EQ(ReadRegisters(), registers);
  EXPECT_EQ(0, std::memcmp(vga.dac.rgb, dac, sizeof(dac)));
  EXPECT_EQ(vga.dac.pel_mask, 0x7f);
  EXPECT_EQ(vga.latch, latch);
  EXPECT_EQ(Bda(0x49), 0x12);
  EXPECT_EQ(Bda(0x51), cursor_row);
  EXPECT_EQ(vga.banks.bank_read, bank);
  // No mode set has run since 13h, so the 16-colour type must follow from the restored registers.
  EXPECT_EQ(vga.mode, M_EGA);
  EXPECT_EQ(vga.attribute.disabled & 1, 0) << "the display owns the palette";
  // The latches came back through byte FFFFh of every plane.
  for (uint8_t plane = 0; plane < 4; plane++)
    EXPECT_EQ(vga.memory.linear[0xffff * 4 + plane], uint8_t(latch >> (8 * plane)));
  // The same through the VESA state function.
  SetMode(m, 0x13);
  // DL=2 restores. The buffer is still the one written by AX=1C01h, so both functions have to keep
  // the same layout, and the first restore must leave it intact.
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f04, .bx = 0x0000, .cx = 0x0f, .dx = 0x0002, .es = 0x2000}).ax, 0x004f);
  EXPECT_EQ(ReadRegisters(), registers);
}

}  // namespace
