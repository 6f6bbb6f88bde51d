// Accessors of DOS structures in guest memory: each holds the structure's
// linear address and reads or writes one field at its DOS offset. Nothing
// is kept in host copies but the EXEC parameter block's fields, which the
// loader reads once.
#pragma once

#include <cstdint>

#include "runtime/types.h"

constexpr uint16_t DOS_INFOBLOCK_SEG = 0x80;
constexpr uint16_t DOS_CONDRV_SEG = 0xa0;
constexpr uint16_t DOS_CONSTRING_SEG = 0xa8;
constexpr uint16_t DOS_SDA_SEG = 0xb2;
constexpr uint16_t DOS_CDS_SEG = 0x108;
constexpr LinearAddr DOS_SDA_ADDRESS = 0xb20;  // 00B2:0000

class DOS_MemoryStruct {
public:
  explicit DOS_MemoryStruct(LinearAddr address = 0) : pt(address) {}
  void SetPt(uint16_t seg, uint16_t off = 0) { pt = (LinearAddr(seg) << 4) + off; }
  LinearAddr GetPt() const { return pt; }

protected:
  uint8_t GetByte(Bitu offset) const;
  uint16_t GetWord(Bitu offset) const;
  uint32_t GetDword(Bitu offset) const;
  void SetByte(Bitu offset, uint8_t value) const;
  void SetWord(Bitu offset, uint16_t value) const;
  void SetDword(Bitu offset, uint32_t value) const;

  LinearAddr pt;
};

// The program segment prefix.
class DOS_PSP : public DOS_MemoryStruct {
public:
  explicit DOS_PSP(uint16_t segment) : seg(segment) { SetPt(segment); }

  // Clears the 256 bytes and writes the fields of a new PSP whose memory
  // block holds mem_size paragraphs; the first one made is rootpsp.
  void MakeNew(uint16_t mem_size);
  void SaveVectors();
  void RestoreVectors();
  void CopyFileTable(DOS_PSP* srcpsp, bool createchildpsp);
  void CloseFiles();
  void SetCommandTail(RealSegOff src);
  void SetFCB1(RealSegOff src);
  void SetFCB2(RealSegOff src);
  // The handle count; above 20 a table in the DOS private segment. False
  // (error 8) when the private segment has no room for it.
  bool SetNumFiles(uint16_t file_num);

  void SetFileHandle(uint16_t index, uint8_t handle) const;
  uint8_t GetFileHandle(uint16_t index) const;
  uint16_t FindFreeFileEntry() const;
  uint16_t FindEntryByHandle(uint8_t handle) const;

  uint16_t GetSegment() const { return seg; }
  void SetSize(uint16_t size) const { SetWord(0x02, size); }
  uint16_t GetSize() const { return GetWord(0x02); }
  void SetInt22(RealSegOff vec) const { SetDword(0x0a, vec); }
  RealSegOff GetInt22() const { return GetDword(0x0a); }
  void SetParent(uint16_t parent) const { SetWord(0x16, parent); }
  uint16_t GetParent() const { return GetWord(0x16); }
  void SetEnvironment(uint16_t env) const { SetWord(0x2c, env); }
  uint16_t GetEnvironment() const { return GetWord(0x2c); }
  void SetStack(RealSegOff stack) const { SetDword(0x2e, stack); }
  RealSegOff GetStack() const { return GetDword(0x2e); }
  uint16_t GetNumFiles() const { return GetWord(0x32); }

  static uint16_t rootpsp;

private:
  uint16_t seg;
};

// The DTA as a directory-search record.
class DOS_DTA : public DOS_MemoryStruct {
public:
  explicit DOS_DTA(RealSegOff addr) : DOS_MemoryStruct(Real2Phys(addr)) {}

  void SetupSearch(uint8_t sdrive, uint8_t sattr, const char* pattern) const;
  void SetResult(const char* name, uint32_t size, uint16_t date, uint16_t time, uint8_t attr) const;
  // name holds DOS_NAMELENGTH_ASCII bytes.
  void GetResult(char* name, uint32_t& size, uint16_t& date, uint16_t& time, uint8_t& attr) const;
  uint8_t GetSearchDrive() const { return GetByte(0x00); }
  // pattern holds 13 bytes: 8 name bytes, ".", 3 extension bytes, NUL.
  void GetSearchParams(uint8_t& attr, char* pattern) const;
  // The drive's search state (entry or slot number, directory cluster).
  void SetDirID(uint16_t id) const { SetWord(0x0d, id); }
  uint16_t GetDirID() const { return GetWord(0x0d); }
  void SetDirIDCluster(uint16_t cluster) const { SetWord(0x0f, cluster); }
  uint16_t GetDirIDCluster() const { return GetWord(0x0f); }
};

// A file control block, normal or extended (FFh, five reserved bytes and
// the attribute in front; the accessor then points at the normal part).
class DOS_FCB : public DOS_MemoryStruct {
public:
  DOS_FCB(uint16_t seg, uint16_t off, bool allow_extended = true);

  void Create(bool extended);
  void SetName(uint8_t drive, const char* fname, const char* ext) const;
  // "X:NNNNNNNN.EEE" with the default drive for a drive byte of 0 (15 bytes).
  void GetName(char* fillname) const;
  void SetSizeDateTime(uint32_t size, uint16_t mod_date, uint16_t mod_time) const;
  void GetSizeDateTime(uint32_t& size, uint16_t& mod_date, uint16_t& mod_time) const;
  void SetRecord(uint16_t cur_block, uint8_t cur_rec) const;
  void GetRecord(uint16_t& cur_block, uint8_t& cur_rec) const;
  void SetSeqData(uint8_t fhandle, uint16_t rec_size) const;
  void GetSeqData(uint8_t& fhandle, uint16_t& rec_size) const;
  void SetRandom(uint32_t random) const { SetDword(0x21, random); }
  uint32_t GetRandom() const { return GetDword(0x21); }
  void ClearBlockRecsize() const;
  // Binds the FCB to an open system file number.
  void FileOpen(uint8_t fhandle) const;
  // 0-based, the default drive for a drive byte of 0.
  uint8_t GetDrive() const;
  bool Valid() const;
  void FileClose(uint8_t& fhandle) const;
  void GetAttr(uint8_t& attr) const;
  void SetAttr(uint8_t attr) const;
  bool Extended() const { return extended; }
  // A search result in FCB form (drive byte and a directory entry).
  void SetResult(uint32_t size, uint16_t date, uint16_t time, uint8_t attr) const;
  LinearAddr GetRealPt() const { return real_pt; }

private:
  bool extended = false;
  LinearAddr real_pt;  // the block's first byte
};

// The EXEC parameter block.
class DOS_ParamBlock : public DOS_MemoryStruct {
public:
  explicit DOS_ParamBlock(LinearAddr addr) : DOS_MemoryStruct(addr) {}
  void Clear();
  void LoadData();
  void SaveData() const;

  struct {
    uint16_t envseg;
    RealSegOff cmdtail;
    RealSegOff fcb1;
    RealSegOff fcb2;
    RealSegOff initsssp;
    RealSegOff initcsip;
  } exec{};
  struct {
    uint16_t loadseg;
    uint16_t relocation;
  } overlay{};
};

// The list of lists; programs get segment:0026h.
class DOS_InfoBlock : public DOS_MemoryStruct {
public:
  void SetLocation(uint16_t segment);
  void SetFirstMCB(uint16_t first_mcb);
  void SetBuffers(uint16_t buffers, uint16_t lookahead);
  void SetCurDirStruct(RealSegOff cds);
  void SetFCBTable(RealSegOff table);
  void SetDeviceChainStart(RealSegOff chain);
  void SetDiskBufferHeadPt(RealSegOff head);
  void SetBlockDevices(uint8_t count);
  void SetFirstFileTable(RealSegOff table);
  RealSegOff GetFirstFileTable() const;
  void SetStartOfUMBChain(uint16_t umb_start);
  uint16_t GetStartOfUMBChain() const;
  void SetUMBChainState(uint8_t state);
  uint8_t GetUMBChainState() const;
  RealSegOff GetPointer() const;
  RealSegOff GetDeviceChain() const;

private:
  uint16_t seg = 0;
};
extern DOS_InfoBlock dos_infoblock;

// The swappable data area.
class DOS_SDA : public DOS_MemoryStruct {
public:
  explicit DOS_SDA(LinearAddr address = DOS_SDA_ADDRESS) : DOS_MemoryStruct(address) {}
  void Init();
  RealSegOff GetDTA() const { return GetDword(0x0c); }
  void SetDTA(RealSegOff dta) const { SetDword(0x0c, dta); }
  uint16_t GetPSP() const { return GetWord(0x10); }
  void SetPSP(uint16_t psp) const { SetWord(0x10, psp); }
  uint8_t GetDrive() const { return GetByte(0x16); }
  void SetDrive(uint8_t drive) const { SetByte(0x16, drive); }
};
