// Accessors of DOS structures in guest memory: each holds the structure's
// linear address and reads or writes one field at a fixed offset. So far
// the list of lists and the swappable data area.
#pragma once

#include <cstdint>

#include "runtime/types.h"

constexpr uint16_t DOS_INFOBLOCK_SEG = 0x80;
constexpr LinearAddr DOS_SDA_ADDRESS = 0xb20;  // 00B2:0000

class DOS_MemoryStruct {
public:
  explicit DOS_MemoryStruct(LinearAddr address = 0) : pt(address) {}
  void SetPt(uint16_t seg) { pt = LinearAddr(seg) << 4; }

protected:
  uint8_t GetByte(Bitu offset) const;
  uint16_t GetWord(Bitu offset) const;
  uint32_t GetDword(Bitu offset) const;
  void SetByte(Bitu offset, uint8_t value) const;
  void SetWord(Bitu offset, uint16_t value) const;
  void SetDword(Bitu offset, uint32_t value) const;

  LinearAddr pt;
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
  explicit DOS_SDA(LinearAddr address) : DOS_MemoryStruct(address) {}
  void Init();
};
