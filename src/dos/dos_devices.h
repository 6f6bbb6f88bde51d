// Open DOS files and the character-device table. For now only what the
// serial ports need: the two base classes and device registration.
#pragma once

#include <string>

#include "runtime/types.h"

// An open file or device as DOS programs see it.
class DOS_File {
public:
  DOS_File() = default;
  DOS_File(DOS_File const& orig) = default;
  DOS_File& operator=(DOS_File const& orig) = default;
  virtual ~DOS_File() = default;

  virtual bool Read(uint8_t* data, uint16_t* size) = 0;
  virtual bool Write(uint8_t* data, uint16_t* size) = 0;
  // type: 0 from the start, 1 from the current position, 2 from the end
  virtual bool Seek(uint32_t* pos, uint32_t type) = 0;
  virtual bool Close() = 0;
  virtual uint16_t GetInformation() = 0;

  void SetName(const char* name) { this->name = name; }
  const char* GetName() const { return name.empty() ? nullptr : name.c_str(); }
  bool IsOpen() const { return open; }
  bool IsName(const char* other) const;
  void AddRef() { refCtr++; }
  Bits RemoveRef() { return --refCtr; }

  uint32_t flags = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint16_t attr = 0;
  Bits refCtr = 0;
  bool open = false;
  std::string name;  // empty = none
  uint8_t hdrive = 0xff;
};

// A character device: registered once in the device table.
class DOS_Device : public DOS_File {
public:
  DOS_Device() = default;
  DOS_Device(DOS_Device const& orig) = default;
  DOS_Device& operator=(DOS_Device const& orig) = default;

  virtual bool ReadFromControlChannel(PhysAddr /*bufptr*/, uint16_t /*size*/, uint16_t* /*retcode*/) { return false; }
  virtual bool WriteToControlChannel(PhysAddr /*bufptr*/, uint16_t /*size*/, uint16_t* /*retcode*/) { return false; }

  void SetDeviceNumber(Bitu num) { devnum = num; }
  Bitu GetDeviceNumber() const { return devnum; }

private:
  Bitu devnum = 0;
};

constexpr Bitu DOS_DEVICES = 10;
// The device table; an entry owns its device, null = free.
extern DOS_Device* Devices[DOS_DEVICES];

// Takes ownership; the first free entry, fatal when none is left.
void DOS_AddDevice(DOS_Device* adddev);
// Deletes the table's entry of the same name (case ignored), if any.
void DOS_DelDevice(DOS_Device* dev);
