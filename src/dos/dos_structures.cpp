// DOS structures in guest memory: PSP, DTA search record, FCB, EXEC
// parameter block, list of lists and swappable data area.
#include "dos/dos_structures.h"

#include <cstring>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_tables.h"
#include "machine/mem.h"

// Maps fields of DOS structures onto guest memory: each access adds a fixed offset to the linear
// base pt, so a change is visible to the guest at once. A PSP reaches its open files through a
// table of system file numbers, found by a far pointer that SetNumFiles may redirect, while an FCB
// keeps one such number in its own byte 1Bh. The EXEC block works on host copies, moved by
// LoadData and SaveData. SetLocation must run before the other setters of the list of lists, since
// it sets their base and overwrites the whole block.
DOS_InfoBlock dos_infoblock;
uint16_t DOS_PSP::rootpsp = 0;

uint8_t DOS_MemoryStruct::GetByte(Bitu offset) const { return mem_readb(LinearAddr(pt + offset)); }
uint16_t DOS_MemoryStruct::GetWord(Bitu offset) const { return mem_readw(LinearAddr(pt + offset)); }
uint32_t DOS_MemoryStruct::GetDword(Bitu offset) const { return mem_readd(LinearAddr(pt + offset)); }
void DOS_MemoryStruct::SetByte(Bitu offset, uint8_t value) const { mem_writeb(LinearAddr(pt + offset), value); }
void DOS_MemoryStruct::SetWord(Bitu offset, uint16_t value) const { mem_writew(LinearAddr(pt + offset), value); }
void DOS_MemoryStruct::SetDword(Bitu offset, uint32_t value) const { mem_writed(LinearAddr(pt + offset), value); }

// ---------------------------------------------------------------- PSP

namespace {
constexpr uint16_t PSP_DEFAULT_FILES = 20;
constexpr uint16_t PSP_FILE_TABLE = 0x18;
}  // namespace

void DOS_PSP::MakeNew(uint16_t mem_size) {
  for (Bitu i = 0; i < 256; i++) SetByte(i, 0);
  SetWord(0x00, 0x20cd);  // INT 20h
  // The field holds the first paragraph past the block, not its length: segment 1000h with 200h
  // paragraphs stores 1200h.
  SetSize(uint16_t(seg + mem_size));
  SetByte(0x05, 0xea);  // a far jump with a dummy target
  SetWord(0x06, 0xffff);
  SetWord(0x08, 0xdead);
  SaveVectors();
  // Takes the PSP that is current at the call, so making the new one current beforehand would make
  // it its own parent.
  SetParent(DOS_GetCurrentPSP());
  // FFh marks a free entry; the zeros left by the clearing loop would stand for system file 0.
  for (uint16_t i = 0; i < PSP_DEFAULT_FILES; i++) SetByte(PSP_FILE_TABLE + i, 0xff);
  SetWord(0x32, PSP_DEFAULT_FILES);
  // Handle lookups go through this pointer, not through offset 18h, which lets SetNumFiles move
  // the table elsewhere.
  SetDword(0x34, RealMake(seg, PSP_FILE_TABLE));
  SetDword(0x38, 0xffffffff);
  SetWord(0x40, 0x0005);
  SetByte(0x50, 0xcd);  // INT 21h, RETF
  SetByte(0x51, 0x21);
  SetByte(0x52, 0xcb);
  if (rootpsp == 0) rootpsp = seg;
}

void DOS_PSP::SaveVectors() {
  SetDword(0x0a, RealGetVec(0x22));
  SetDword(0x0e, RealGetVec(0x23));
  SetDword(0x12, RealGetVec(0x24));
}

// Reads the copies back from guest memory, so a value stored there since SaveVectors, for example
// by SetInt22, is the one installed.
void DOS_PSP::RestoreVectors() {
  RealSetVec(0x22, GetDword(0x0a));
  RealSetVec(0x23, GetDword(0x0e));
  RealSetVec(0x24, GetDword(0x12));
}

void DOS_PSP::SetFileHandle(uint16_t index, uint8_t handle) const {
  if (index >= GetNumFiles()) return;
  mem_writeb(Real2Phys(GetDword(0x34)) + index, handle);
}

// An index past the table gives FFh, the same answer as a free entry, so callers need one test for
// both.
uint8_t DOS_PSP::GetFileHandle(uint16_t index) const {
  if (index >= GetNumFiles()) return 0xff;
  return mem_readb(Real2Phys(GetDword(0x34)) + index);
}

uint16_t DOS_PSP::FindFreeFileEntry() const {
  const PhysAddr table = Real2Phys(GetDword(0x34));
  const uint16_t count = GetNumFiles();
  for (uint16_t i = 0; i < count; i++)
    if (mem_readb(table + i) == 0xff) return i;
  return 0xff;
}

uint16_t DOS_PSP::FindEntryByHandle(uint8_t handle) const {
  const PhysAddr table = Real2Phys(GetDword(0x34));
  const uint16_t count = GetNumFiles();
  for (uint16_t i = 0; i < count; i++)
    if (mem_readb(table + i) == handle) return i;
  return 0xff;
}

// For a child, an entry is inherited only if its file is open and lacks OPEN_NOINHERIT; other
// entries become FFh. AddRef gives the child its own reference beside the parent's. Without
// createchildpsp the numbers are copied as they are and no reference is added. Only the first 20
// entries take part, even if the source table is larger.
void DOS_PSP::CopyFileTable(DOS_PSP* srcpsp, bool createchildpsp) {
  for (uint16_t i = 0; i < PSP_DEFAULT_FILES; i++) {
    uint8_t handle = srcpsp->GetFileHandle(i);
    if (createchildpsp) {
      if (handle < DOS_FILES && Files[handle] && !(Files[handle]->flags & OPEN_NOINHERIT)) {
        Files[handle]->AddRef();
      } else {
        handle = 0xff;
      }
    }
    SetFileHandle(i, handle);
  }
}

void DOS_PSP::CloseFiles() {
  // The count is read from this PSP, but DOS_CloseFile receives just the index and is not told
  // which PSP is meant.
  const uint16_t count = GetNumFiles();
  for (uint16_t i = 0; i < count; i++) DOS_CloseFile(i);
}

// Copies the length byte and the text together, 128 bytes up to the end of the PSP. A null source
// yields an empty tail: length 0 followed by a carriage return.
void DOS_PSP::SetCommandTail(RealSegOff src) {
  if (src) {
    MEM_BlockCopy(pt + 0x80, Real2Phys(src), 128);
  } else {
    SetByte(0x80, 0);
    SetByte(0x81, 0x0d);
  }
}

// Sixteen bytes fill 5Ch-6Bh and stop right before the second FCB at 6Ch. A null source leaves the
// field as it was.
void DOS_PSP::SetFCB1(RealSegOff src) {
  if (src) MEM_BlockCopy(pt + 0x5c, Real2Phys(src), 16);
}

void DOS_PSP::SetFCB2(RealSegOff src) {
  if (src) MEM_BlockCopy(pt + 0x6c, Real2Phys(src), 16);
}

bool DOS_PSP::SetNumFiles(uint16_t file_num) {
  // Small requests are raised to 20, so asking for 5 still gives 20 handles.
  if (file_num <= PSP_DEFAULT_FILES) {
    SetWord(0x32, PSP_DEFAULT_FILES);
    return true;
  }
  // Two entries more than asked for, as DOS does.
  const uint32_t entries = uint32_t(file_num) + 2;
  const uint16_t old_count = GetNumFiles();
  // A table that is already big enough stays in place and only the count changes: with 52 entries,
  // a request for 40 needs 42 and sets the count to 40.
  if (old_count >= entries) {
    SetWord(0x32, file_num);
    return true;
  }
  uint16_t table_seg;
  // Rounds up to whole paragraphs: 50 handles make 52 entries, which take 4 paragraphs. On failure
  // the old table and count are still in force.
  if (!DOS_TryGetMemory(uint16_t((entries + 15) / 16), &table_seg)) {
    DOS_LogRefusal("DOS: no room in the private segment for a table of %u handles", unsigned(entries));
    DOS_SetError(DOSERR_INSUFFICIENT_MEMORY);
    return false;
  }
  const PhysAddr table = PhysMake(table_seg, 0);
  for (uint32_t i = 0; i < entries; i++) {
    const uint8_t handle = i < PSP_DEFAULT_FILES ? GetFileHandle(uint16_t(i)) : 0xff;
    mem_writeb(table + i, handle);
  }
  // The pointer and count change only after the copy, because GetFileHandle above still reads
  // through the old ones.
  SetDword(0x34, RealMake(table_seg, 0));
  SetWord(0x32, uint16_t(entries));
  return true;
}

// ---------------------------------------------------------------- DTA

void DOS_DTA::SetupSearch(uint8_t sdrive, uint8_t sattr, const char* pattern) const {
  SetByte(0x00, sdrive);
  SetByte(0x0c, sattr);
  // Blanks pad both fields, so "FOO.C" is stored as FOO and five blanks, then C and two blanks.
  // Characters beyond 8 and 3 are dropped.
  for (Bitu i = 0; i < 11; i++) SetByte(0x01 + i, ' ');
  const char* dot = std::strchr(pattern, '.');
  const size_t name_length = dot ? size_t(dot - pattern) : std::strlen(pattern);
  for (size_t i = 0; i < name_length && i < 8; i++) SetByte(0x01 + i, uint8_t(pattern[i]));
  if (dot) {
    const char* ext = dot + 1;
    for (size_t i = 0; i < 3 && ext[i]; i++) SetByte(0x09 + i, uint8_t(ext[i]));
  }
}

void DOS_DTA::SetResult(const char* name, uint32_t size, uint16_t date, uint16_t time, uint8_t attr) const {
  size_t length = std::strlen(name);
  // Cuts an overlong name so that the terminating NUL still fits the field.
  if (length > DOS_NAMELENGTH_ASCII - 1) length = DOS_NAMELENGTH_ASCII - 1;
  MEM_BlockWrite(pt + 0x1e, name, length);
  SetByte(0x1e + length, 0);
  SetDword(0x1a, size);
  SetWord(0x18, date);
  SetWord(0x16, time);
  // Result fields start here at 15h, above the search fields at 00h-10h, so storing a match does
  // not disturb the search.
  SetByte(0x15, attr);
}

void DOS_DTA::GetResult(char* name, uint32_t& size, uint16_t& date, uint16_t& time, uint8_t& attr) const {
  MEM_StrCopy(pt + 0x1e, name, DOS_NAMELENGTH_ASCII);
  size = GetDword(0x1a);
  date = GetWord(0x18);
  time = GetWord(0x16);
  attr = GetByte(0x15);
}

// Blanks are kept and the dot is always inserted, so the pattern has a fixed width of 12
// characters, unlike the string given to SetupSearch.
void DOS_DTA::GetSearchParams(uint8_t& attr, char* pattern) const {
  attr = GetByte(0x0c);
  char temp[11];
  MEM_BlockRead(pt + 0x01, temp, 11);
  std::memcpy(pattern, temp, 8);
  pattern[8] = '.';
  std::memcpy(pattern + 9, temp + 8, 3);
  pattern[12] = 0;
}

// ---------------------------------------------------------------- FCB

DOS_FCB::DOS_FCB(uint16_t seg, uint16_t off, bool allow_extended) {
  SetPt(seg, off);
  real_pt = pt;
  // FFh in the first byte marks an extended block. Moving pt past the 7-byte prefix lets the other
  // methods use the same offsets for both kinds.
  if (allow_extended && GetByte(0) == 0xff) {
    pt += 7;
    extended = true;
  }
}

void DOS_FCB::Create(bool extend) {
  // 33 bytes are the normal FCB; 40 add the 7-byte prefix.
  const Bitu fill = extend ? 40 : 33;
  for (Bitu i = 0; i < fill; i++) mem_writeb(real_pt + LinearAddr(i), 0);
  // The constructor may have moved pt already, so it returns to the first byte before the new kind
  // is applied.
  pt = real_pt;
  extended = false;
  if (extend) {
    SetByte(0, 0xff);
    pt += 7;
    extended = true;
  }
}

// Exactly 8 and 3 bytes are copied with no search for a NUL, so both arguments must be that long
// and padded with blanks.
void DOS_FCB::SetName(uint8_t drive, const char* fname, const char* ext) const {
  SetByte(0x00, drive);
  MEM_BlockWrite(pt + 0x01, fname, 8);
  MEM_BlockWrite(pt + 0x09, ext, 3);
}

void DOS_FCB::GetName(char* fillname) const {
  fillname[0] = char(GetDrive() + 'A');
  fillname[1] = ':';
  MEM_BlockRead(pt + 0x01, fillname + 2, 8);
  fillname[10] = '.';
  MEM_BlockRead(pt + 0x09, fillname + 11, 3);
  fillname[14] = 0;
}

void DOS_FCB::SetSizeDateTime(uint32_t size, uint16_t mod_date, uint16_t mod_time) const {
  SetDword(0x10, size);
  SetWord(0x14, mod_date);
  SetWord(0x16, mod_time);
}

void DOS_FCB::GetSizeDateTime(uint32_t& size, uint16_t& mod_date, uint16_t& mod_time) const {
  size = GetDword(0x10);
  mod_date = GetWord(0x14);
  mod_time = GetWord(0x16);
}

void DOS_FCB::SetRecord(uint16_t cur_block, uint8_t cur_rec) const {
  SetWord(0x0c, cur_block);
  SetByte(0x20, cur_rec);
}

void DOS_FCB::GetRecord(uint16_t& cur_block, uint8_t& cur_rec) const {
  cur_block = GetWord(0x0c);
  cur_rec = GetByte(0x20);
}

void DOS_FCB::SetSeqData(uint8_t fhandle, uint16_t rec_size) const {
  SetByte(0x1b, fhandle);
  SetWord(0x0e, rec_size);
}

void DOS_FCB::GetSeqData(uint8_t& fhandle, uint16_t& rec_size) const {
  fhandle = GetByte(0x1b);
  rec_size = GetWord(0x0e);
}

void DOS_FCB::ClearBlockRecsize() const {
  SetWord(0x0c, 0);
  SetWord(0x0e, 0);
}

void DOS_FCB::FileOpen(uint8_t fhandle) const {
  // Replaces "default drive" by the actual 1-based number, so a later change of the current drive
  // does not redirect this FCB.
  if (GetByte(0x00) == 0) SetByte(0x00, uint8_t(dos.current_drive + 1));
  SetByte(0x1b, fhandle);
  SetWord(0x0c, 0);
  SetWord(0x0e, 128);
  // With no open file under that number, the size, date and time keep their old contents.
  DOS_File* file = fhandle < DOS_FILES ? Files[fhandle] : nullptr;
  if (!file) return;
  uint32_t size = 0;
  // Seeking 0 bytes from the end returns the file size in the offset argument; the second seek
  // rewinds to the start.
  file->Seek(&size, DOS_SEEK_END);
  SetDword(0x10, size);
  size = 0;
  file->Seek(&size, DOS_SEEK_SET);
  SetWord(0x16, file->time);
  SetWord(0x14, file->date);
}

uint8_t DOS_FCB::GetDrive() const {
  const uint8_t drive = GetByte(0x00);
  return drive ? uint8_t(drive - 1) : dos.current_drive;
}

// Rejects only a block where both the first name byte and the file number are zero; either one
// being set is enough.
bool DOS_FCB::Valid() const { return !(GetByte(0x01) == 0 && GetByte(0x1b) == 0); }

// Hands the number to the caller and marks the FCB as unbound; the file itself is not closed here.
void DOS_FCB::FileClose(uint8_t& fhandle) const {
  fhandle = GetByte(0x1b);
  SetByte(0x1b, 0xff);
}

void DOS_FCB::GetAttr(uint8_t& attr) const {
  // The attribute is the last prefix byte, just below pt. A normal FCB leaves attr untouched, so
  // the caller must preset it.
  if (extended) attr = mem_readb(pt - 1);
}

void DOS_FCB::SetAttr(uint8_t attr) const {
  if (extended) mem_writeb(pt - 1, attr);
}

// Offsets are those of a directory entry plus one for the drive byte: the attribute at 0Bh lands
// at 0Ch, the size at 1Ch lands at 1Dh.
void DOS_FCB::SetResult(uint32_t size, uint16_t date, uint16_t time, uint8_t attr) const {
  SetByte(0x0c, attr);
  SetWord(0x17, time);
  SetWord(0x19, date);
  SetDword(0x1d, size);
}

// ---------------------------------------------------------------- EXEC block

void DOS_ParamBlock::Clear() {
  exec = {};
  overlay = {};
}

void DOS_ParamBlock::LoadData() {
  exec.envseg = GetWord(0x00);
  exec.cmdtail = GetDword(0x02);
  exec.fcb1 = GetDword(0x06);
  exec.fcb2 = GetDword(0x0a);
  exec.initsssp = GetDword(0x0e);
  exec.initcsip = GetDword(0x12);
  // The overlay form overlays the same bytes: loadseg equals envseg, and relocation is the low
  // word of cmdtail. The caller picks the one that suits the call.
  overlay.loadseg = GetWord(0x00);
  overlay.relocation = GetWord(0x02);
}

// Writes the exec fields only; changes to overlay stay in the host copy.
void DOS_ParamBlock::SaveData() const {
  SetWord(0x00, exec.envseg);
  SetDword(0x02, exec.cmdtail);
  SetDword(0x06, exec.fcb1);
  SetDword(0x0a, exec.fcb2);
  SetDword(0x0e, exec.initsssp);
  SetDword(0x12, exec.initcsip);
}

// ---------------------------------------------------------------- list of lists

void DOS_InfoBlock::SetLocation(uint16_t segment) {
  seg = segment;
  SetPt(segment);
  // The fill must come first, as it covers all the fields set below.
  for (Bitu i = 0; i < 0x90; i++) SetByte(i, 0xff);
  for (Bitu i = 0; i < 0x0e; i++) SetByte(i, 0);
  SetWord(0x04, 1);
  SetWord(0x0e, 0);
  SetWord(0x10, 0);
  SetWord(0x12, 0);
  SetWord(0x1a, 0);      // sharing retry count
  SetWord(0x1c, 0);      // sharing retry delay
  SetWord(0x22, 0);      // unread console input
  SetWord(0x24, 0x16f);  // first MCB
  SetDword(0x2a, RealMake(segment, 0xcc));  // first system file table
  SetWord(0x36, 0x200);                     // largest sector size
  SetDword(0x38, RealMake(segment, 0x6d));  // disk buffer information
  SetWord(0x44, 0);                         // protected FCBs
  SetByte(0x46, 0);                         // block devices
  SetByte(0x47, 1);
  // The NUL device header.
  SetDword(0x48, 0xffffffff);
  // Bit 15 marks a character device and bit 2 the NUL device.
  SetWord(0x4c, 0x8004);
  SetWord(0x4e, 0);
  SetWord(0x50, 0);
  MEM_BlockWrite(pt + 0x52, "NUL     ", 8);
  SetByte(0x5a, 0);  // joined drives
  SetWord(0x5b, 0);
  SetDword(0x5d, 0);
  SetWord(0x61, 0);
  SetWord(0x63, 0);
  SetByte(0x69, 0);  // boot drive
  SetByte(0x6a, 1);  // double-word moves
  // Extended memory in KB, counting 4 KB per page and leaving out the first megabyte: 4096 pages
  // give 16384 - 1024 = 15360.
  SetWord(0x6b, uint16_t((MEM_TotalPages() * 4 - 1024) & ~Bitu(3)));
  SetWord(0x71, 0);
  SetDword(0x73, 0);
  SetWord(0x77, 0);
  SetByte(0x79, 0);
  SetDword(0x7a, 0);
  SetByte(0x89, 0);       // UMB link state
  SetWord(0x8a, 0);
  SetWord(0x8c, 0xffff);  // first upper-memory MCB
  SetWord(0x8e, 0x16f);   // first MCB to scan
  // The two system file table headers.
  mem_writed(PhysMake(segment, 0xcc), RealMake(0xa6, 0));
  mem_writew(PhysMake(segment, 0xd0), 100);
  // FFFFFFFFh ends the chain of file tables, so this second one is the last.
  mem_writed(PhysMake(0xa6, 0), 0xffffffff);
  mem_writew(PhysMake(0xa6, 4), 100);
}

void DOS_InfoBlock::SetFirstMCB(uint16_t first_mcb) { SetWord(0x24, first_mcb); }
void DOS_InfoBlock::SetBuffers(uint16_t buffers, uint16_t lookahead) {
  SetWord(0x65, buffers);
  SetWord(0x67, lookahead);
}
void DOS_InfoBlock::SetCurDirStruct(RealSegOff cds) { SetDword(0x3c, cds); }
void DOS_InfoBlock::SetFCBTable(RealSegOff table) { SetDword(0x40, table); }
// Offset 48h is the link field of the NUL header, so NUL stays the first device and the given
// chain follows it.
void DOS_InfoBlock::SetDeviceChainStart(RealSegOff chain) { SetDword(0x48, chain); }
void DOS_InfoBlock::SetDiskBufferHeadPt(RealSegOff head) { SetDword(0x6d, head); }
void DOS_InfoBlock::SetBlockDevices(uint8_t count) { SetByte(0x46, count); }
void DOS_InfoBlock::SetFirstFileTable(RealSegOff table) { SetDword(0x2a, table); }
RealSegOff DOS_InfoBlock::GetFirstFileTable() const { return GetDword(0x2a); }
void DOS_InfoBlock::SetStartOfUMBChain(uint16_t umb_start) { SetWord(0x8c, umb_start); }
uint16_t DOS_InfoBlock::GetStartOfUMBChain() const { return GetWord(0x8c); }
void DOS_InfoBlock::SetUMBChainState(uint8_t state) { SetByte(0x89, state); }
uint8_t DOS_InfoBlock::GetUMBChainState() const { return GetByte(0x89); }
// Fields below 26h, such as the first MCB at 24h, lie at negative offsets from this pointer.
RealSegOff DOS_InfoBlock::GetPointer() const { return RealMake(seg, 0x26); }
RealSegOff DOS_InfoBlock::GetDeviceChain() const { return GetDword(0x48); }

// ---------------------------------------------------------------- SDA

void DOS_SDA::Init() {
  // Clears the DTA, PSP and drive fields too, so it must run before any of them is set.
  for (Bitu i = 0; i < 0x1a; i++) SetByte(i, 0);
  SetByte(0x02, 0xff);
}
