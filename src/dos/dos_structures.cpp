// DOS structures in guest memory: the list of lists and the swappable data
// area.
#include "dos/dos_structures.h"

#include "machine/mem.h"

DOS_InfoBlock dos_infoblock;

uint8_t DOS_MemoryStruct::GetByte(Bitu offset) const { return mem_readb(LinearAddr(pt + offset)); }
uint16_t DOS_MemoryStruct::GetWord(Bitu offset) const { return mem_readw(LinearAddr(pt + offset)); }
uint32_t DOS_MemoryStruct::GetDword(Bitu offset) const { return mem_readd(LinearAddr(pt + offset)); }
void DOS_MemoryStruct::SetByte(Bitu offset, uint8_t value) const { mem_writeb(LinearAddr(pt + offset), value); }
void DOS_MemoryStruct::SetWord(Bitu offset, uint16_t value) const { mem_writew(LinearAddr(pt + offset), value); }
void DOS_MemoryStruct::SetDword(Bitu offset, uint32_t value) const { mem_writed(LinearAddr(pt + offset), value); }

void DOS_InfoBlock::SetLocation(uint16_t segment) {
  seg = segment;
  SetPt(segment);
  for (Bitu i = 0; i < 0x90; i++) SetByte(i, 0xff);
  for (Bitu i = 0; i < 0x0e; i++) SetByte(i, 0);
  SetWord(0x04, 1);
  SetWord(0x0e, 0);
  SetWord(0x10, 0);
  SetWord(0x12, 0);
  SetWord(0x1a, 0);  // sharing retry count
  SetWord(0x1c, 0);  // sharing retry delay
  SetWord(0x22, 0);  // unread console input
  SetWord(0x24, 0x16f);  // first MCB
  SetDword(0x2a, RealMake(segment, 0xcc));  // first system file table
  SetWord(0x36, 0x200);  // largest sector size
  SetDword(0x38, RealMake(segment, 0x6d));  // disk buffer information
  SetDword(0x3c, 0);  // current directory structure (set later)
  SetDword(0x40, 0);  // system FCB table (set later)
  SetWord(0x44, 0);  // protected FCBs
  SetByte(0x46, 0);  // block devices
  SetByte(0x47, 1);
  // The NUL device header.
  SetDword(0x48, 0xffffffff);
  SetWord(0x4c, 0x8004);
  SetWord(0x4e, 0);
  SetWord(0x50, 0);
  const char nul[8] = {'N', 'U', 'L', ' ', ' ', ' ', ' ', ' '};
  for (Bitu i = 0; i < 8; i++) SetByte(0x52 + i, uint8_t(nul[i]));
  SetByte(0x5a, 0);  // joined drives
  SetWord(0x5b, 0);
  SetDword(0x5d, 0);
  SetWord(0x61, 0);
  SetWord(0x63, 0);
  SetWord(0x65, 0);  // buffers (SetBuffers)
  SetWord(0x67, 0);
  SetByte(0x69, 0);  // boot drive
  SetByte(0x6a, 1);  // double-word moves
  SetWord(0x6b, uint16_t(((MEM_TotalPages() * 4 - 1024)) & ~Bitu(3)));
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
void DOS_InfoBlock::SetDeviceChainStart(RealSegOff chain) { SetDword(0x48, chain); }
void DOS_InfoBlock::SetDiskBufferHeadPt(RealSegOff head) { SetDword(0x6d, head); }
void DOS_InfoBlock::SetBlockDevices(uint8_t count) { SetByte(0x46, count); }
void DOS_InfoBlock::SetStartOfUMBChain(uint16_t umb_start) { SetWord(0x8c, umb_start); }
uint16_t DOS_InfoBlock::GetStartOfUMBChain() const { return GetWord(0x8c); }
void DOS_InfoBlock::SetUMBChainState(uint8_t state) { SetByte(0x89, state); }
uint8_t DOS_InfoBlock::GetUMBChainState() const { return GetByte(0x89); }
RealSegOff DOS_InfoBlock::GetPointer() const { return RealMake(seg, 0x26); }
RealSegOff DOS_InfoBlock::GetDeviceChain() const { return GetDword(0x48); }

void DOS_SDA::Init() {
  for (Bitu i = 0; i < 0x1a; i++) SetByte(i, 0);
  SetByte(0x02, 0xff);
}
