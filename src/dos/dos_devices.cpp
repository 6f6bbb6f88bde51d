// The DOS device table, device lookup by name, the per-open proxies and
// the NUL and LPT1 devices.
//
// COM1-COM4 and LPT1-LPT3 (and AUX and PRN) are device names on every
// drive even when no device of the table serves them: such a name opens a
// device that answers as a port with nothing behind it, so the name never
// reaches a drive and a guest never creates (or opens) a host file of
// that name.
//
// A proxy forwards to its entry only while the entry is the one it was
// opened on (the table slot holds the same registration): a handle whose
// device was removed, or whose slot now holds another device, fails with
// error 6 instead of reaching a deleted object.
#include "dos/dos_devices.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "dos/dos.h"
#include "dos/dos_con.h"
#include "drives/drives.h"
#include "runtime/vorlen.h"

DOS_Device* Devices[DOS_DEVICES] = {};

namespace {
uint32_t next_registration = 1;
}  // namespace

bool DOS_File::IsName(const char* other) { return !name.empty() && other && strcasecmp(name.c_str(), other) == 0; }

// ---------------------------------------------------------------- proxies

DOS_Device* DOS_Device::Target() {
  if (devnum >= DOS_DEVICES) return nullptr;
  DOS_Device* entry = Devices[devnum];
  if (!entry || entry == this || entry->registration != registration) return nullptr;
  return entry;
}

bool DOS_Device::Read(uint8_t* data, uint16_t* size) {
  DOS_Device* target = Target();
  if (!target) {
    DOS_SetError(DOSERR_INVALID_HANDLE);
    return false;
  }
  return target->Read(data, size);
}

bool DOS_Device::Write(uint8_t* data, uint16_t* size) {
  DOS_Device* target = Target();
  if (!target) {
    DOS_SetError(DOSERR_INVALID_HANDLE);
    return false;
  }
  return target->Write(data, size);
}

bool DOS_Device::Seek(uint32_t* pos, uint32_t type) {
  DOS_Device* target = Target();
  if (!target) {
    DOS_SetError(DOSERR_INVALID_HANDLE);
    return false;
  }
  return target->Seek(pos, type);
}

bool DOS_Device::Close() {
  DOS_Device* target = Target();
  return target ? target->Close() : true;  // nothing left to close
}

uint16_t DOS_Device::GetInformation() {
  DOS_Device* target = Target();
  // A device that went reads as one without input.
  return target ? target->GetInformation() : uint16_t(DOS_INFO_DEVICE | DOS_INFO_EOF);
}

bool DOS_Device::ReadFromControlChannel(PhysAddr bufptr, uint16_t size, uint16_t* retcode) {
  DOS_Device* target = Target();
  return target && target->ReadFromControlChannel(bufptr, size, retcode);
}

bool DOS_Device::WriteToControlChannel(PhysAddr bufptr, uint16_t size, uint16_t* retcode) {
  DOS_Device* target = Target();
  return target && target->WriteToControlChannel(bufptr, size, retcode);
}

// ---------------------------------------------------------------- the table

void DOS_AddDevice(DOS_Device* adddev) {
  for (Bitu i = 0; i < DOS_DEVICES; i++) {
    if (Devices[i]) continue;
    Devices[i] = adddev;
    adddev->SetDeviceNumber(i);
    adddev->registration = next_registration++;
    return;
  }
  E_Exit("DOS:Too many devices added");
}

void DOS_DelDevice(DOS_Device* dev) {
  const char* name = dev->GetName();
  if (!name) return;
  for (DOS_Device*& entry : Devices) {
    if (!entry || !entry->IsName(name)) continue;
    delete entry;
    entry = nullptr;
    return;
  }
}

namespace {

// The printers and serial ports DOS knows by name on every drive, whether
// a device serves them or not.
constexpr const char* STANDARD_DEVICES[] = {"COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};

// The device name a path stands for: its last component without the
// extension, AUX and PRN as COM1 and LPT1. A colon after the name (as in
// "COM4:" and "C:\\DIR\\LPT2:") is the device's too. False when the path
// cannot be made canonical. `dir` is the canonical directory part (empty
// in the root) and `drive` its drive.
bool device_base_name(const char* name, std::string& base, std::string& dir, uint8_t& drive) {
  std::string path = name ? name : "";
  if (path.size() > 2 && path.back() == ':') path.pop_back();
  char fullname[DOS_PATHLENGTH];
  if (!DOS_MakeName(path.c_str(), fullname, &drive)) return false;
  const char* last = std::strrchr(fullname, '\\');
  dir = last ? std::string(fullname, size_t(last - fullname)) : std::string();
  base = last ? last + 1 : fullname;
  base = base.substr(0, base.rfind('.'));
  if (base == "AUX") base = "COM1";
  else if (base == "PRN") base = "LPT1";
  return true;
}

bool is_standard_device(const std::string& base) {
  for (const char* standard : STANDARD_DEVICES)
    if (base == standard) return true;
  return false;
}

}  // namespace

// A device is found in a directory that exists, and in "\\DEV", as DOS
// finds it: a directory that does not exist holds none (IF EXIST DIR\NUL
// is how batch files test for DIR).
bool device_reachable(const std::string& dir, uint8_t drive) {
  if (dir.empty() || dir == "DEV") return true;
  const uint16_t saved = dos.errorcode;
  const bool found = Drives[drive] && Drives[drive]->TestDir(dir.c_str());
  dos.errorcode = saved;
  return found;
}

uint8_t DOS_FindDevice(const char* name) {
  std::string base, dir;
  uint8_t drive;
  if (!device_base_name(name, base, dir, drive)) return DOS_DEVICES;
  uint8_t found = is_standard_device(base) ? DOS_ABSENT_DEVICE : DOS_DEVICES;
  for (Bitu i = 0; i < DOS_DEVICES; i++) {
    if (!Devices[i]) continue;
    const char* device_name = Devices[i]->GetName();
    if (device_name && WildFileCmp(base.c_str(), device_name)) {
      found = uint8_t(i);
      break;
    }
  }
  return found == DOS_DEVICES || device_reachable(dir, drive) ? found : DOS_DEVICES;
}

DOS_Device* DOS_OpenAbsentDevice(const char* name) {
  std::string base, dir;
  uint8_t drive;
  device_base_name(name, base, dir, drive);
  return new device_Absent(base.c_str());
}

void DOS_SetupDevices() {
  DOS_AddDevice(new device_CON());
  DOS_AddDevice(new device_NUL());
  DOS_AddDevice(new device_LPT1());
}

void DOS_ShutDownDevices() {
  for (const char* own : {"CON", "NUL", "LPT1"}) {
    for (DOS_Device*& entry : Devices) {
      if (!entry || !entry->IsName(own)) continue;
      delete entry;
      entry = nullptr;
      break;
    }
  }
}

// ---------------------------------------------------------------- NUL, LPT1

bool device_NUL::Read(uint8_t*, uint16_t* size) {
  *size = 0;
  return true;
}
bool device_NUL::Write(uint8_t*, uint16_t*) { return true; }
bool device_NUL::Seek(uint32_t*, uint32_t) { return true; }
bool device_NUL::Close() { return true; }
uint16_t device_NUL::GetInformation() { return 0x8084; }

bool device_LPT1::Read(uint8_t*, uint16_t*) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}
uint16_t device_LPT1::GetInformation() { return 0x80a0; }

// ---------------------------------------------------------------- absent devices

device_Absent::device_Absent(const char* name) : printer(std::strncmp(name, "LPT", 3) == 0) {
  SetName(name);
  SetDeviceNumber(DOS_DEVICES);  // in no table slot
}

bool device_Absent::Read(uint8_t*, uint16_t* size) {
  *size = 0;
  DOS_SetError(printer ? DOSERR_ACCESS_DENIED : DOSERR_NOT_READY);
  return false;
}

bool device_Absent::Write(uint8_t*, uint16_t* size) {
  *size = 0;
  DOS_SetError(DOSERR_NOT_READY);
  return false;
}

bool device_Absent::Seek(uint32_t* pos, uint32_t) {
  *pos = 0;
  return true;
}
