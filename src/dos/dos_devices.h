// Character devices: the base class of every device, the ten-slot device
// table, lookup by name, and the NUL and LPT1 devices. CON is in dos_con.h.
#pragma once

#include <cstdint>

#include "dos/dos_files.h"
#include "runtime/types.h"

// A character device registered once in Devices. An object of this class
// itself, made by opening a device, is a per-open proxy: its device
// operations go to the Devices entry it was copied from, and fail once
// that entry was removed or replaced by another device.
class DOS_Device : public DOS_File {
public:
  DOS_Device() = default;
  DOS_Device(DOS_Device const& orig) = default;
  DOS_Device& operator=(DOS_Device const& orig) = default;

  bool Read(uint8_t* data, uint16_t* size) override;
  bool Write(uint8_t* data, uint16_t* size) override;
  bool Seek(uint32_t* pos, uint32_t type) override;
  bool Close() override;
  uint16_t GetInformation() override;
  // Only devices with a control channel (EMMXXXX0, MSCD001) override these.
  virtual bool ReadFromControlChannel(PhysAddr bufptr, uint16_t size, uint16_t* retcode);
  virtual bool WriteToControlChannel(PhysAddr bufptr, uint16_t size, uint16_t* retcode);

  void SetDeviceNumber(Bitu num) { devnum = num; }
  Bitu GetDeviceNumber() const { return devnum; }

private:
  friend void DOS_AddDevice(DOS_Device* adddev);
  // The table entry a proxy stands for, or null when it went.
  DOS_Device* Target();

  Bitu devnum = 0;
  uint32_t registration = 0;  // which DOS_AddDevice made the entry
};

constexpr Bitu DOS_DEVICES = 10;
// The device table; an entry owns its device, null = free.
extern DOS_Device* Devices[DOS_DEVICES];
// DOS_FindDevice's answer for a standard device name (COM1-COM4,
// LPT1-LPT3) that no device of the table serves.
constexpr uint8_t DOS_ABSENT_DEVICE = DOS_DEVICES + 1;

// Takes ownership; the first free entry, fatal when none is left.
void DOS_AddDevice(DOS_Device* adddev);
// Deletes the table's entry of the same name (case ignored), if any.
void DOS_DelDevice(DOS_Device* dev);
// The device a path names (in any directory, any extension, with or
// without a colon after the name; AUX is COM1, PRN is LPT1), or
// DOS_DEVICES when none. A standard name whose device is not installed
// gives DOS_ABSENT_DEVICE: it is still a device, never a file. A path that
// cannot be made canonical is no device (its error code stays).
uint8_t DOS_FindDevice(const char* name);
// A new open device for a path DOS_FindDevice answered DOS_ABSENT_DEVICE
// for (owned by the caller).
DOS_Device* DOS_OpenAbsentDevice(const char* name);
// CON, NUL and LPT1 into an empty table (numbers 0, 1, 2).
void DOS_SetupDevices();
// Deletes the devices DOS_SetupDevices made.
void DOS_ShutDownDevices();

class device_NUL : public DOS_Device {
public:
  device_NUL() { SetName("NUL"); }
  bool Read(uint8_t* data, uint16_t* size) override;
  bool Write(uint8_t* data, uint16_t* size) override;
  bool Seek(uint32_t* pos, uint32_t type) override;
  bool Close() override;
  uint16_t GetInformation() override;
  bool ReadFromControlChannel(PhysAddr, uint16_t, uint16_t*) override { return false; }
  bool WriteToControlChannel(PhysAddr, uint16_t, uint16_t*) override { return false; }
};

// Output is discarded; reading is refused with error 5.
class device_LPT1 final : public device_NUL {
public:
  device_LPT1() { SetName("LPT1"); }
  bool Read(uint8_t* data, uint16_t* size) override;
  uint16_t GetInformation() override;
};

// A standard device that is not installed (a printer or serial port with
// nothing behind it), opened under its name: a write fails at once with
// error 21 (not ready), and so does a read of a serial port; a printer
// refuses reads with error 5, as LPT1 does.
class device_Absent final : public DOS_Device {
public:
  explicit device_Absent(const char* name);
  bool Read(uint8_t* data, uint16_t* size) override;
  bool Write(uint8_t* data, uint16_t* size) override;
  bool Seek(uint32_t* pos, uint32_t type) override;
  bool Close() override { return true; }
  uint16_t GetInformation() override { return 0x80a0; }
  bool ReadFromControlChannel(PhysAddr, uint16_t, uint16_t*) override { return false; }
  bool WriteToControlChannel(PhysAddr, uint16_t, uint16_t*) override { return false; }

private:
  bool printer;
};
