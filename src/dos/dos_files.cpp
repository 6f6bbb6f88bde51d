// The DOS file layer between INT 21h and the drives: the path
// canonicaliser and the services that bind open files to handles.
#include "dos/dos_files.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "bios/bios_disk.h"
#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_directories.h"
#include "dos/dos_structures.h"
#include "drives/drive_virtual.h"
#include "drives/drives.h"

// Holds the table of open files and turns DOS paths and handles into the objects in it. A path
// goes through DOS_MakeName to a drive and a canonical name. The open and create services then
// look up free slots with take_slots, ask the drive for a DOS_File and enter it with bind. Later
// calls get from a handle back to its file through DOS_HandleFile, and DOS_CloseFile deletes the
// object once its reference count reaches 0. Errors found here go to dos.errorcode, which some
// services clear first so that a fresh code can be told from an old one.
DOS_File* Files[DOS_FILES] = {};

namespace {

// Bytes a name component may hold besides letters and digits.
bool allowed_in_name(uint8_t c) {
  // Lower case is missing on purpose: DOS_MakeName has already raised the letters.
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    // The list includes 2Ah and 3Fh, the wildcards * and ?, so search patterns pass through
    // DOS_MakeName too. A colon is not in it, so one beyond the drive prefix fails the path.
    case 0x21: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x28: case 0x29:
    case 0x2a: case 0x2b: case 0x2d: case 0x2e: case 0x3f: case 0x40: case 0x5e: case 0x5f:
    case 0x60: case 0x7b: case 0x7d: case 0x7e: case 0x9d: case 0xa0: case 0xbd: case 0xe5:
    case 0xf6: case 0xff:
      return true;
    default: return false;
  }
}

// Up one level: the result cut at its last backslash, or to the root.
void go_up(char* result) {
  // At the root the result is already empty and stays so; going up too far is no error.
  char* slash = std::strrchr(result, '\\');
  if (slash) *slash = 0;
  else result[0] = 0;
}

// The lowest free system file number, or DOS_FILES.
uint8_t free_file_number() {
  for (Bitu i = 0; i < DOS_FILES; i++)
    if (!Files[i]) return uint8_t(i);
  return uint8_t(DOS_FILES);
}

// A free system file number and, without fcb, a free handle of the
// current PSP; error 4 when either is missing.
bool take_slots(bool fcb, uint8_t* number, uint16_t* handle) {
  *number = free_file_number();
  // Nothing is reserved here: bind fills both slots later, so a caller that fails in between has
  // nothing to undo.
  if (*number == DOS_FILES) {
    DOS_SetError(DOSERR_TOO_MANY_OPEN_FILES);
    return false;
  }
  if (fcb) return true;
  *handle = DOS_PSP(DOS_GetCurrentPSP()).FindFreeFileEntry();
  if (*handle == 0xff) {
    DOS_SetError(DOSERR_TOO_MANY_OPEN_FILES);
    return false;
  }
  return true;
}

// Enters an open file: one reference, and the handle unless fcb.
void bind(DOS_File* file, uint8_t number, uint16_t handle, bool fcb, uint16_t* entry) {
  // An FCB gets the system file number itself as its entry and uses no PSP handle; a handle caller
  // gets the PSP index, which leads to the number through RealHandle.
  Files[number] = file;
  file->AddRef();
  if (fcb) {
    *entry = number;
  } else {
    DOS_PSP(DOS_GetCurrentPSP()).SetFileHandle(handle, number);
    *entry = handle;
  }
}

BiosDosDrive bios_drive_query(Bitu index) {
  // The index comes from outside, so it is checked against the table before Drives is read.
  if (index >= DOS_DRIVES || !Drives[index]) return BiosDosDrive::None;
  return Drives[index]->isRemovable() ? BiosDosDrive::Removable : BiosDosDrive::Fixed;
}

}  // namespace

// ---------------------------------------------------------------- path names

bool DOS_MakeName(const char* name, char* fullname, uint8_t* drive) {
  if (!name || name[0] == 0 || name[0] == ' ') {
    DOS_SetError(DOSERR_FILE_NOT_FOUND);
    return false;
  }
  uint8_t d = dos.current_drive;
  const char* rest = name;
  if (name[1] == ':') {
    // "C:" gives 'c' - 'a' = 2. A character below 'a' wraps round in the uint8_t to a large value,
    // which the range test below turns down.
    d = uint8_t((uint8_t(name[0]) | 0x20) - 'a');  // anything but a letter lands above 25
    rest += 2;
  }
  if (d >= DOS_DRIVES || !Drives[d]) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }

  // Up to 80 characters: upper case, spaces dropped, "/" as "\".
  char upname[DOS_PATHLENGTH + 1];
  size_t w = 0;
  size_t last = 0;  // characters read up to the last that is not a space
  // The bound counts characters read, dropped spaces included, so upname cannot overflow.
  for (size_t r = 0; r < DOS_PATHLENGTH && rest[r]; r++) {
    char c = rest[r];
    if (c == ' ') continue;
    last = r + 1;
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    else if (c == '/') c = '\\';
    upname[w++] = c;
  }
  upname[w] = 0;
  // Trailing spaces do not count towards the length but inner ones do. A last non-space at
  // position 79 passes; at position 80 it fails.
  if (last >= DOS_PATHLENGTH) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }

  char result[DOS_PATHLENGTH] = {};
  // Without a leading backslash the path starts from the drive's own working directory, so
  // "C:FILE" is relative to where C: stands, whichever drive is current.
  if (upname[0] != '\\') {
    std::snprintf(result, sizeof(result), "%s", Drives[d]->working_dir);
  }
  const char* p = upname;
  while (*p) {
    const char* end = std::strchr(p, '\\');
    const size_t length = end ? size_t(end - p) : std::strlen(p);
    const bool more = end != nullptr;
    char component[DOS_PATHLENGTH + 1];
    std::memcpy(component, p, length);
    component[length] = 0;
    p = more ? end + 1 : p + length;

    // An empty component comes from a leading, doubled or trailing backslash; like "." it changes
    // nothing.
    if (length == 0 || std::strcmp(component, ".") == 0) continue;
    if (std::strspn(component, ".") == length) {  // "..", "...": one level per dot beyond the first
      // With A\B\C as the result so far, "..." has length 3, goes up twice and leaves A.
      for (size_t level = 1; level < length; level++) go_up(result);
      continue;
    }
    char* dot = std::strchr(component, '.');
    if (dot && std::strchr(dot + 1, '.')) {
      // A second dot is refused: error 3 when more components follow, error 2 when it is the last
      // one.
      DOS_SetError(more ? DOSERR_PATH_NOT_FOUND : DOSERR_FILE_NOT_FOUND);
      return false;
    }
    if (dot) {
      // The extension is cut first, then the dot and extension slide down to index 8:
      // LONGFILENAME.TEXT becomes LONGFILENAME.TEX, then LONGFILE.TEX. The ranges may overlap,
      // hence memmove.
      if (std::strlen(dot + 1) > 3) dot[4] = 0;
      if (dot - component > 8) std::memmove(component + 8, dot, std::strlen(dot) + 1);
    } else if (length > 8) {
      component[8] = 0;
    }
    for (const char* c = component; *c; c++) {
      if (!allowed_in_name(uint8_t(*c))) {
        DOS_SetError(DOSERR_PATH_NOT_FOUND);
        return false;
      }
    }
    const size_t used = std::strlen(result);
    const size_t separator = used ? 1 : 0;
    // The joined path may reach 79 characters, which leaves one byte of result for the terminator.
    if (used + separator + std::strlen(component) >= DOS_PATHLENGTH) {
      DOS_SetError(DOSERR_PATH_NOT_FOUND);
      return false;
    }
    if (separator) std::strcat(result, "\\");
    std::strcat(result, component);
  }
  // The outputs are written only on success; after a failure the caller's buffers are untouched.
  std::strcpy(fullname, result);
  *drive = d;
  return true;
}

bool DOS_Canonicalize(const char* name, char* big) {
  char fullname[DOS_PATHLENGTH];
  uint8_t drive;
  if (!DOS_MakeName(name, fullname, &drive)) return false;
  // The prefix takes three bytes, so big needs room for them on top of a full DOS_PATHLENGTH.
  big[0] = char('A' + drive);
  big[1] = ':';
  big[2] = '\\';
  std::strcpy(big + 3, fullname);
  return true;
}

// ---------------------------------------------------------------- handles

uint8_t RealHandle(uint16_t handle) { return DOS_PSP(DOS_GetCurrentPSP()).GetFileHandle(handle); }

DOS_File* DOS_HandleFile(uint16_t entry, bool fcb, bool must_be_open) {
  // An unused handle yields FFh, which is above DOS_FILES, so the range test below catches it as
  // well.
  const Bitu number = fcb ? entry : RealHandle(entry);
  if (number >= DOS_FILES || !Files[number] || (must_be_open && !Files[number]->IsOpen())) {
    DOS_SetError(DOSERR_INVALID_HANDLE);
    return nullptr;
  }
  return Files[number];
}

bool DOS_OpenFile(const char* name, uint8_t flags, uint16_t* entry, bool fcb) {
  const uint8_t devnum = DOS_FindDevice(name);
  const bool device = devnum != DOS_DEVICES;
  char fullname[DOS_PATHLENGTH];
  uint8_t drive;
  if (!device && DOS_MakeName(name, fullname, &drive)) {
    uint16_t attr;
    if (Drives[drive]->GetFileAttr(fullname, &attr)) {
      // Directories and volume labels cannot be opened as files, whatever the mode.
      if (attr & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)) {
        DOS_SetError(DOSERR_ACCESS_DENIED);
        return false;
      }
    } else {
      DOS_SetError(DOSERR_FILE_NOT_FOUND);
    }
  }
  // A device name was canonical already (with a colon after it, the full
  // name is not).
  if (!device && !DOS_MakeName(name, fullname, &drive)) return false;
  uint8_t number;
  uint16_t handle = 0;
  if (!take_slots(fcb, &number, &handle)) return false;

  DOS_File* file = nullptr;
  if (device) {
    // Each open gets its own copy of the device, so the flags set below are private to it and
    // DOS_CloseFile can delete it without touching the Devices entry.
    file = devnum == DOS_ABSENT_DEVICE ? DOS_OpenAbsentDevice(name) : new DOS_Device(*Devices[devnum]);
    file->flags = flags;
    file->open = true;
  } else {
    const uint16_t saved = dos.errorcode;
    // Cleared so that a code set by the drive during FileOpen can be told from an older one. If
    // the drive sets none, one is chosen below: access denied when writing was asked for and the
    // file exists, else error 2 or 3 by whether the directory is there.
    dos.errorcode = 0;
    if (!Drives[drive]->FileOpen(&file, fullname, flags) || !file) {
      if (dos.errorcode) return false;  // the drive's own code
      dos.errorcode = saved;
      if ((flags & 3) != OPEN_READ && Drives[drive]->FileExists(fullname)) DOS_SetError(DOSERR_ACCESS_DENIED);
      else DOS_SetError(PathExists(name) ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND);
      return false;
    }
    file->hdrive = drive;
    dos.errorcode = saved;
  }
  bind(file, number, handle, fcb, entry);
  return true;
}

bool DOS_OpenFileExtended(const char* name, uint16_t flags, uint16_t createAttr, uint16_t action, uint16_t* entry,
                          uint16_t* status) {
  // The low digit says what to do with an existing file: 0 fail, 1 open, 2 replace. The next
  // digit, 0 or 1, says whether to create a missing one. So 12h replaces or creates, while 0, 03h
  // and 20h are refused.
  if (action == 0 || (action & 0x0f) > 2 || (action >> 4) > 1) {
    DOS_SetError(DOSERR_FUNCTION_NUMBER_INVALID);
    return false;
  }
  if (DOS_OpenFile(name, uint8_t(flags), entry)) {
    switch (action & 0x0f) {
      case 1: *status = 1; return true;
      case 2:
        // The handle that proved the file exists must be closed before the file is created again,
        // or it would stay taken.
        DOS_CloseFile(*entry);
        if (!DOS_CreateFile(name, createAttr, entry)) return false;
        *status = 3;
        return true;
      default:
        DOS_CloseFile(*entry);
        DOS_SetError(DOSERR_FILE_ALREADY_EXISTS);
        return false;
    }
  }
  // Without the create digit, the error left by DOS_OpenFile stands.
  if ((action & 0xf0) == 0) return false;
  if (!DOS_CreateFile(name, createAttr, entry)) return false;
  *status = 2;
  return true;
}

bool DOS_CreateFile(const char* name, uint16_t attributes, uint16_t* entry, bool fcb) {
  // Creating a device name just opens the device; the attributes are ignored.
  if (DOS_FindDevice(name) != DOS_DEVICES) return DOS_OpenFile(name, OPEN_READ, entry, fcb);
  char fullname[DOS_PATHLENGTH];
  uint8_t drive;
  if (!DOS_MakeName(name, fullname, &drive)) return false;
  uint8_t number;
  uint16_t handle = 0;
  if (!take_slots(fcb, &number, &handle)) return false;
  if (attributes & DOS_ATTR_DIRECTORY) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  DOS_File* file = nullptr;
  if (!Drives[drive]->FileCreate(&file, fullname, attributes) || !file) {
    DOS_SetError(PathExists(name) ? DOSERR_ACCESS_DENIED : DOSERR_PATH_NOT_FOUND);
    return false;
  }
  file->hdrive = drive;
  bind(file, number, handle, fcb, entry);
  return true;
}

bool DOS_CreateTempFile(char* name, uint16_t* entry) {
  size_t length = std::strlen(name);
  // Longer paths cannot be canonical; the name appended must fit.
  if (length >= DOS_PATHLENGTH) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }
  // A path of 79 characters grows by the backslash, eight letters and the terminator to 89 bytes,
  // within the size the caller must supply.
  if (length == 0 || (name[length - 1] != '\\' && name[length - 1] != '/')) {
    name[length++] = '\\';
    name[length] = 0;
  }
  const uint16_t saved = dos.errorcode;
  // The result of DOS_CreateFile is not looked at below; a non-zero code is the sign of failure,
  // so an old one must be out of the way.
  dos.errorcode = 0;
  std::minstd_rand random(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  char* tempname = name + length;
  // A drive that finds every name would keep the loop going for ever.
  for (unsigned tries = 0;; tries++) {
    if (tries == 0x10000) {
      DOS_SetError(DOSERR_ACCESS_DENIED);
      return false;
    }
    for (int i = 0; i < 8; i++) tempname[i] = char('A' + random() % 26);
    tempname[8] = 0;
    char fullname[DOS_PATHLENGTH];
    uint8_t drive;
    // A path that cannot be canonicalised also ends the loop; DOS_CreateFile then meets the same
    // failure and sets its error.
    if (!DOS_MakeName(name, fullname, &drive) || !Drives[drive]->FileExists(fullname)) break;
  }
  DOS_CreateFile(name, 0, entry);
  if (dos.errorcode) return false;
  dos.errorcode = saved;
  return true;
}

bool DOS_CloseFile(uint16_t entry, bool fcb, uint8_t* refcnt) {
  // The open check is waived so that a handle to an object no longer open can still be released.
  DOS_File* file = DOS_HandleFile(entry, fcb, false);
  if (!file) return false;
  // Read before the handle is set to FFh, since afterwards the PSP no longer leads to the number.
  const Bitu number = fcb ? entry : RealHandle(entry);
  // Close runs while this reference still counts, so refCtr is 1 here on the last close and higher
  // before that.
  if (file->IsOpen()) file->Close();
  if (!fcb) DOS_PSP(DOS_GetCurrentPSP()).SetFileHandle(entry, 0xff);
  const int64_t left = file->RemoveRef();
  if (left <= 0) {
    delete file;
    Files[number] = nullptr;
    if (refcnt) *refcnt = 1;
  } else if (refcnt) {
    *refcnt = uint8_t(left + 1);
  }
  return true;
}

bool DOS_ReadFile(uint16_t entry, uint8_t* data, uint16_t* amount, bool fcb) {
  DOS_File* file = DOS_HandleFile(entry, fcb);
  if (!file) return false;
  // The count goes through a local and is stored back even when the read fails; only a bad handle
  // leaves *amount as it was.
  uint16_t toread = *amount;
  const bool ok = file->Read(data, &toread);
  *amount = toread;
  return ok;
}

bool DOS_WriteFile(uint16_t entry, const uint8_t* data, uint16_t* amount, bool fcb) {
  DOS_File* file = DOS_HandleFile(entry, fcb);
  if (!file) return false;
  uint16_t towrite = *amount;
  // DOS_File::Write takes a non-const pointer, hence the cast.
  const bool ok = file->Write(const_cast<uint8_t*>(data), &towrite);
  *amount = towrite;
  return ok;
}

bool DOS_SeekFile(uint16_t entry, uint32_t* pos, uint32_t type, bool fcb) {
  DOS_File* file = DOS_HandleFile(entry, fcb);
  return file && file->Seek(pos, type);
}

bool DOS_FlushFile(uint16_t entry) { return DOS_HandleFile(entry) != nullptr; }

bool DOS_DuplicateEntry(uint16_t entry, uint16_t* newentry) {
  DOS_File* file = DOS_HandleFile(entry);
  if (!file) return false;
  DOS_PSP psp(DOS_GetCurrentPSP());
  const uint16_t handle = psp.FindFreeFileEntry();
  if (handle == 0xff) {
    DOS_SetError(DOSERR_TOO_MANY_OPEN_FILES);
    return false;
  }
  // Both handles now lead to one object, so a seek through either moves the position for both; the
  // extra reference keeps it alive until both are closed.
  file->AddRef();
  psp.SetFileHandle(handle, RealHandle(entry));
  *newentry = handle;
  return true;
}

bool DOS_ForceDuplicateEntry(uint16_t entry, uint16_t newentry) {
  // Refused up front, because closing newentry below would otherwise release the very file to be
  // duplicated.
  if (entry == newentry) {
    DOS_SetError(DOSERR_INVALID_HANDLE);
    return false;
  }
  DOS_File* file = DOS_HandleFile(entry);
  if (!file) return false;
  const uint8_t number = RealHandle(entry);
  const uint8_t target = RealHandle(newentry);
  // If newentry already refers to the same file, the close takes the count from 2 to 1 and AddRef
  // brings it back to 2; the reference held by entry keeps the object from being deleted.
  if (target < DOS_FILES && Files[target]) DOS_CloseFile(newentry);
  file->AddRef();
  DOS_PSP(DOS_GetCurrentPSP()).SetFileHandle(newentry, number);
  return true;
}

bool DOS_GetFileDate(uint16_t entry, uint16_t* otime, uint16_t* odate) {
  DOS_File* file = DOS_HandleFile(entry);
  if (!file) return false;
  // The stamp is refreshed first, because the stored time and date may lag behind the host file.
  if (!file->UpdateDateTimeFromHost()) {
    DOS_SetError(DOSERR_INVALID_HANDLE);
    return false;
  }
  *otime = file->time;
  *odate = file->date;
  return true;
}

bool DOS_SetFileDate(uint16_t entry, uint16_t ntime, uint16_t ndate) {
  DOS_File* file = DOS_HandleFile(entry);
  return file && file->SetDateTime(ntime, ndate);
}

// ---------------------------------------------------------------- set-up

void DOS_ShutDownFiles() {
  // Files go before drives, so each drive still exists while its files are destroyed. Empty slots
  // need no test, since deleting null does nothing.
  for (DOS_File*& file : Files) {
    delete file;
    file = nullptr;
  }
  for (DOS_Drive*& drive : Drives) {
    delete drive;
    drive = nullptr;
  }
  BIOS_SetDosDriveQuery(nullptr);
}

void DOS_SetupFiles() {
  // Clearing first lets set-up run again without leaking the earlier files and drives.
  DOS_ShutDownFiles();
  // Index 25 is Z:, counting from A: = 0.
  Drives[25] = new Virtual_Drive();
  BIOS_SetDosDriveQuery(&bios_drive_query);
}
