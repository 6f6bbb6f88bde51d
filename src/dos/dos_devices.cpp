// The DOS device table: ten slots of owned character devices.
#include "dos/dos_devices.h"

#include <strings.h>

#include "runtime/vorlen.h"

DOS_Device* Devices[DOS_DEVICES] = {};

bool DOS_File::IsName(const char* other) const {
  return !name.empty() && strcasecmp(name.c_str(), other) == 0;
}

void DOS_AddDevice(DOS_Device* adddev) {
  for (Bitu i = 0; i < DOS_DEVICES; i++) {
    if (Devices[i]) continue;
    Devices[i] = adddev;
    adddev->SetDeviceNumber(i);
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
