// The DOS private segment and the fixed tables: list of lists, SDA, CON
// header, current directory structure, DBCS, terminator, collating and
// upper-case tables, system FCB table, drive parameter blocks with the
// media ids, the disk buffer, the country record and the case-map routine.
//
// Departure: the first system file table lies in the private segment with
// room for the 16 entries INT 2Fh AX=1216h fills; at 0080:00CCh there is
// room for five, and the others would fall on the CON header and the SDA.
#include "dos/dos_tables.h"

#include "dos/dos.h"
#include "dos/dos_structures.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/vorlen.h"

uint16_t dos_memseg = DOS_PRIVATE_SEGMENT;

namespace {

uint8_t country_info[DOS_COUNTRY_INFO_SIZE] = {
    0x00, 0x00,                    // date format month-day-year
    '$',  0x00, 0x00, 0x00, 0x00,  // currency symbol
    ',',  0x00,                    // thousands separator
    '.',  0x00,                    // decimal separator
    '-',  0x00,                    // date separator
    ':',  0x00,                    // time separator
    0x00,                          // currency format
    0x02,                          // digits after the decimal separator
    0x00,                          // 12-hour clock
    0x00, 0x00, 0x00, 0x00,        // case-map routine
    ',',  0x00,                    // data-list separator
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

constexpr uint8_t kFilenameTerminators[14] = {'.', '"', '/', '\\', '[', ']', ':', '|', '<', '>', '+', '=', ';', ','};

Bitu DOS_CaseMapFunc() { return 0; }  // AL comes back as it went in

void write_fixed_structures() {
  dos_infoblock.SetLocation(DOS_INFOBLOCK_SEG);
  DOS_SDA(DOS_SDA_ADDRESS).Init();
  for (uint16_t off : {0x0a, 0x1a, 0x2a}) MEM_BlockWrite(PhysMake(DOS_CONSTRING_SEG, off), "CON ", 4);
  // The CON device header; the NUL header points at it.
  const PhysAddr con = PhysMake(DOS_CONDRV_SEG, 0);
  mem_writed(con + 0x00, 0xffffffff);
  mem_writew(con + 0x04, 0x8013);
  mem_writew(con + 0x06, 0xffff);
  mem_writew(con + 0x08, 0xffff);
  MEM_BlockWrite(con + 0x0a, "CON     ", 8);
  dos_infoblock.SetDeviceChainStart(RealMake(DOS_CONDRV_SEG, 0));
  MEM_BlockWrite(PhysMake(DOS_CDS_SEG, 0), "C:\\", 4);
  dos_infoblock.SetCurDirStruct(RealMake(DOS_CDS_SEG, 0));
}

}  // namespace

uint16_t DOS_GetMemory(uint16_t pages) {
  uint16_t page;
  if (!DOS_TryGetMemory(pages, &page)) E_Exit("DOS:Not enough memory for internal tables");
  return page;
}

bool DOS_TryGetMemory(uint16_t pages, uint16_t* segment) {
  if (uint32_t(dos_memseg) + pages > 0xcfff) return false;
  *segment = dos_memseg;
  dos_memseg = uint16_t(dos_memseg + pages);
  return true;
}

void DOS_ResetPrivateMemory() { dos_memseg = DOS_PRIVATE_SEGMENT; }

void DOS_SetupTables() {
  dos.tables.tempdta = RealMake(DOS_GetMemory(4), 0);
  dos.tables.tempdta_fcbdelete = RealMake(DOS_GetMemory(8), 0);
  write_fixed_structures();

  // An empty lead-byte list.
  const uint16_t dbcs = DOS_GetMemory(12);
  dos.tables.dbcs = RealMake(dbcs, 0);
  mem_writed(PhysMake(dbcs, 0), 0);

  const uint16_t terminators = DOS_GetMemory(2);
  dos.tables.filenamechar = RealMake(terminators, 0);
  const PhysAddr term = PhysMake(terminators, 0);
  mem_writew(term + 0x00, 0x16);
  const uint8_t limits[8] = {0x01, 0x00, 0xff, 0x00, 0x00, 0x20, 0x02, 0x0e};
  MEM_BlockWrite(term + 0x02, limits, sizeof(limits));
  MEM_BlockWrite(term + 0x0a, kFilenameTerminators, sizeof(kFilenameTerminators));

  // Identity collating sequence; the upper-case table maps 80h-FFh to
  // themselves.
  const uint16_t collating = DOS_GetMemory(25);
  dos.tables.collatingseq = RealMake(collating, 0);
  mem_writew(PhysMake(collating, 0), 0x100);
  for (unsigned i = 0; i < 256; i++) mem_writeb(PhysMake(collating, uint16_t(i + 2)), uint8_t(i));
  dos.tables.upcase = RealMake(collating, 0x102);
  mem_writew(PhysMake(collating, 0x102), 0x80);
  for (unsigned i = 0; i < 128; i++) mem_writeb(PhysMake(collating, uint16_t(0x104 + i)), uint8_t(0x80 + i));

  const uint16_t fcb_table = DOS_GetMemory(4);
  mem_writed(PhysMake(fcb_table, 0), 0xffffffff);
  mem_writew(PhysMake(fcb_table, 4), 100);
  dos_infoblock.SetFCBTable(RealMake(fcb_table, 0));

  // Drive parameter blocks: drive and unit number, 512 bytes per sector;
  // the media id word of drive d at DPB:0017h + 9d.
  dos.tables.dpb = DOS_GetMemory(16);
  dos.tables.mediaid = RealMake(dos.tables.dpb, 0x17);
  for (unsigned d = 0; d < 26; d++) {
    const PhysAddr dpb = PhysMake(dos.tables.dpb, uint16_t(d * 9));
    mem_writeb(dpb + 0, uint8_t(d));
    mem_writeb(dpb + 1, uint8_t(d));
    mem_writew(dpb + 2, 0x200);
    mem_writew(Real2Phys(dos.tables.mediaid) + d * 9, 0);
  }

  const uint16_t buffer = DOS_GetMemory(6);
  const PhysAddr buf = PhysMake(buffer, 0);
  for (PhysAddr i = 0; i < 32; i++) mem_writeb(buf + i, 0);
  mem_writew(buf + 0x00, 0xffff);
  mem_writew(buf + 0x02, 0xffff);
  mem_writeb(buf + 0x04, 0xff);
  mem_writeb(buf + 0x0a, 0x01);
  mem_writed(buf + 0x0d, 0xffffffff);
  dos_infoblock.SetDiskBufferHeadPt(RealMake(buffer, 0));
  dos_infoblock.SetBuffers(50, 50);

  const Bitu casemap = CALLBACK_Allocate();
  CALLBACK_Setup(casemap, &DOS_CaseMapFunc, CallbackKind::FarReturn, "DOS CaseMap");
  const RealSegOff casemap_pt = CALLBACK_RealPointer(casemap);
  for (unsigned i = 0; i < 4; i++) country_info[0x12 + i] = uint8_t(casemap_pt >> (8 * i));
  dos.tables.country = country_info;

  // The first system file table, linked to the second at 00A6:0000.
  const unsigned sft_bytes = 6 + DOS_SFT_ENTRIES * DOS_SFT_ENTRY_SIZE;
  const uint16_t sft = DOS_GetMemory(uint16_t((sft_bytes + 15) / 16));
  for (PhysAddr i = 0; i < sft_bytes; i++) mem_writeb(PhysMake(sft, 0) + i, 0);
  mem_writed(PhysMake(sft, 0), RealMake(0xa6, 0));
  mem_writew(PhysMake(sft, 4), DOS_SFT_ENTRIES);
  dos_infoblock.SetFirstFileTable(RealMake(sft, 0));
}
