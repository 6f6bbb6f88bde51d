// Drives, directories and directory search: each service makes the path
// canonical, applies the checks DOS makes first and ends in one operation
// of the drive object.
#include "dos/dos_directories.h"

#include <cstring>

#include "cpu/regs.h"
#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"

namespace {

// 0 the current drive, 1 A:; the drive number, or false with error 15.
bool drive_from_code(uint8_t code, uint8_t* drive) {
  *drive = code ? uint8_t(code - 1) : DOS_GetDefaultDrive();
  // The range test comes first so that a large code never indexes past Drives: code 255 becomes
  // drive 254 and is refused here. Callers rely on this check to use Drives[d] directly. Code 0 is
  // tested too, since the current drive may be an unmounted A: or B:.
  if (*drive >= DOS_DRIVES || !Drives[*drive]) {
    DOS_SetError(DOSERR_DRIVE_INVALID);
    return false;
  }
  return true;
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

uint8_t DOS_GetDefaultDrive() { return dos.current_drive; }

void DOS_SetDefaultDrive(uint8_t drive) {
  // An unacceptable drive is ignored without an error code; DOS_SetDrive is the form that reports
  // it.
  if (drive < DOS_DRIVES && (drive < 2 || Drives[drive])) {
    dos.current_drive = drive;
    // The drive number is held in dos.current_drive and in the SDA, so both change together or
    // they would disagree.
    DOS_SDA().SetDrive(drive);
  }
}

bool DOS_SetDrive(uint8_t drive) {
  // Stricter than DOS_SetDefaultDrive: an unmounted A: or B: fails here too. No error code is set.
  if (drive >= DOS_DRIVES || !Drives[drive]) return false;
  DOS_SetDefaultDrive(drive);
  return true;
}

bool DOS_GetCurrentDir(uint8_t drive, char* buffer) {
  uint8_t d;
  if (!drive_from_code(drive, &d)) return false;
  // strncpy pads with zeros up to its limit, so even a short directory writes the whole buffer,
  // which must have its full size. It adds no terminator when the source fills the limit, hence
  // the next line.
  std::strncpy(buffer, Drives[d]->working_dir, DOS_PATHLENGTH - 1);
  buffer[DOS_PATHLENGTH - 1] = 0;
  return true;
}

bool DOS_ChangeDir(const char* dir) {
  // A bare "C:" leaves nothing after the prefix and fails like an empty string, before
  // DOS_MakeName sees it.
  const char* rest = dir[0] && dir[1] == ':' ? dir + 2 : dir;
  if (rest[0] == 0) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }
  char fulldir[DOS_PATHLENGTH];
  uint8_t drive;
  // A trailing backslash is taken, as DOS kernels take it ("C:\\SRC\\"):
  // the canonical name has none.
  if (!DOS_MakeName(dir, fulldir, &drive)) return false;
  // Comparing with DOS_DEVICES catches both installed devices and DOS_ABSENT_DEVICE, which is one
  // higher, so "LPT2" is refused even when nothing serves it.
  if (DOS_FindDevice(dir) != DOS_DEVICES || !Drives[drive]->TestDir(fulldir)) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }
  // Only this drive's directory is set; dos.current_drive stays, so changing to "D:\\X" from C:
  // leaves C: current.
  Drives[drive]->SetDir(fulldir);
  return true;
}

bool DOS_MakeDir(const char* dir) {
  const size_t length = std::strlen(dir);
  // Unlike DOS_ChangeDir, a trailing backslash is refused: "C:\\NEW\\" gives path not found. The
  // length test must come first, or an empty name would read before the string.
  if (length == 0 || dir[length - 1] == '\\') {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }
  char fulldir[DOS_PATHLENGTH];
  uint8_t drive;
  if (!DOS_MakeName(dir, fulldir, &drive)) return false;
  if (DOS_FindDevice(dir) != DOS_DEVICES) {  // a device name is no directory name
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  if (Drives[drive]->MakeDir(fulldir)) return true;
  // The drive reports only failure, so a second look picks the error: access denied if the
  // directory is already there, path not found otherwise.
  DOS_SetError(Drives[drive]->TestDir(fulldir) ? DOSERR_ACCESS_DENIED : DOSERR_PATH_NOT_FOUND);
  return false;
}

bool DOS_RemoveDir(const char* dir) {
  char fulldir[DOS_PATHLENGTH];
  uint8_t drive;
  if (!DOS_MakeName(dir, fulldir, &drive)) return false;
  if (DOS_FindDevice(dir) != DOS_DEVICES || !Drives[drive]->TestDir(fulldir)) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }
  // The working directory of the named drive counts, even when that drive is not the current one.
  // The comparison is exact, so both strings must be in the same canonical form.
  if (std::strcmp(Drives[drive]->working_dir, fulldir) == 0) {
    DOS_SetError(DOSERR_REMOVE_CURRENT_DIRECTORY);
    return false;
  }
  if (!Drives[drive]->RemoveDir(fulldir)) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  return true;
}

bool DOS_Rename(const char* oldname, const char* newname) {
  char fullold[DOS_PATHLENGTH];
  char fullnew[DOS_PATHLENGTH];
  uint8_t driveold;
  uint8_t drivenew;
  if (!DOS_MakeName(oldname, fullold, &driveold)) return false;
  if (!DOS_MakeName(newname, fullnew, &drivenew)) return false;
  if (DOS_FindDevice(oldname) != DOS_DEVICES || DOS_FindDevice(newname) != DOS_DEVICES) {
    DOS_SetError(DOSERR_FILE_NOT_FOUND);
    return false;
  }
  if (driveold != drivenew) {
    DOS_SetError(DOSERR_NOT_SAME_DEVICE);
    return false;
  }
  uint16_t attr;
  // The new name is tested before the old one: if the target exists and the source does not, the
  // caller gets access denied. The attribute itself is not used.
  if (Drives[drivenew]->GetFileAttr(fullnew, &attr)) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  if (!Drives[driveold]->GetFileAttr(fullold, &attr)) {
    // With "\\DIR\\NONE", an existing DIR gives file not found and a missing one path not found.
    DOS_SetError(PathExists(oldname) ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND);
    return false;
  }
  if (!Drives[driveold]->Rename(fullold, fullnew)) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  return true;
}

bool DOS_UnlinkFile(const char* name) {
  // A path that cannot be made canonical counts as no device here and then fails in DOS_MakeName
  // below.
  if (DOS_FindDevice(name) != DOS_DEVICES) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  char fullname[DOS_PATHLENGTH];
  uint8_t drive;
  if (!DOS_MakeName(name, fullname, &drive)) return false;
  return Drives[drive]->FileUnlink(fullname);
}

bool DOS_GetFileAttr(const char* name, uint16_t* attr) {
  char fullname[DOS_PATHLENGTH];
  uint8_t drive;
  if (!DOS_MakeName(name, fullname, &drive)) return false;
  if (Drives[drive]->GetFileAttr(fullname, attr)) return true;
  DOS_SetError(DOSERR_FILE_NOT_FOUND);
  return false;
}

bool DOS_SetFileAttr(const char* name, uint16_t) {
  char fullname[DOS_PATHLENGTH];
  uint8_t drive;
  if (!DOS_MakeName(name, fullname, &drive)) return false;
  const char* info = Drives[drive]->GetInfo();
  // The drive kind is recognised by the start of its info text, so changing those texts in the
  // drive classes would disable this refusal.
  if (starts_with(info, "CDRom ") || starts_with(info, "isoDrive ")) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  // The attributes are not kept; the file only has to be there.
  uint16_t scratch;
  if (Drives[drive]->GetFileAttr(fullname, &scratch)) return true;
  DOS_SetError(DOSERR_FILE_NOT_FOUND);
  return false;
}

bool DOS_FileExists(const char* name) {
  char fullname[DOS_PATHLENGTH];
  uint8_t drive;
  return DOS_MakeName(name, fullname, &drive) && Drives[drive]->FileExists(fullname);
}

bool PathExists(const char* name) {
  const char* slash = std::strrchr(name, '\\');
  // Without a backslash, or with only a leading one as in "\\FILE", the directory part is the
  // current directory or the root and is taken to exist.
  if (!slash || slash == name) return true;
  char dir[DOS_PATHLENGTH + 4];
  const size_t length = size_t(slash - name);
  if (length >= sizeof(dir)) return false;
  std::memcpy(dir, name, length);
  dir[length] = 0;
  char fulldir[DOS_PATHLENGTH];
  uint8_t drive;
  return DOS_MakeName(dir, fulldir, &drive) && Drives[drive]->TestDir(fulldir);
}

bool DOS_FindFirst(const char* search, uint16_t attr, bool fcb_findfirst) {
  DOS_DTA dta(DOS_GetCurrentDTA());
  const size_t length = std::strlen(search);
  // A search ending in a backslash names no file. The exception is a volume label search on a root
  // such as "C:\\", where the attribute must equal DOS_ATTR_VOLUME exactly, not merely include it.
  if (length && search[length - 1] == '\\' && !(length > 2 && search[length - 2] == ':' && attr == DOS_ATTR_VOLUME)) {
    DOS_SetError(DOSERR_NO_MORE_FILES);
    return false;
  }
  char fullsearch[DOS_PATHLENGTH];
  uint8_t drive;
  if (!DOS_MakeName(search, fullsearch, &drive)) return false;
  const bool device = DOS_FindDevice(search) != DOS_DEVICES;
  char dir[DOS_PATHLENGTH];
  char pattern[DOS_PATHLENGTH];
  // The canonical path splits at its last backslash: "DIR\\*.TXT" becomes directory "DIR" and
  // pattern "*.TXT".
  char* slash = std::strrchr(fullsearch, '\\');
  if (slash) {
    *slash = 0;
    std::strcpy(dir, fullsearch);
    std::strcpy(pattern, slash + 1);
  } else {
    dir[0] = 0;
    std::strcpy(pattern, fullsearch);
  }
  // The DTA carries the search state; DOS_FindNext takes the drive from it.
  dta.SetupSearch(drive, uint8_t(attr), pattern);
  // A device is answered without asking the drive, with its extension cut: "NUL.TXT" is found as
  // "NUL".
  if (device) {
    char* dot = std::strrchr(pattern, '.');
    if (dot) *dot = 0;
    dta.SetResult(pattern, 0, 0, 0, DOS_ATTR_DEVICE);
    return true;
  }
  return Drives[drive]->FindFirst(dir, dta, fcb_findfirst);
}

bool DOS_FindNext() {
  DOS_DTA dta(DOS_GetCurrentDTA());
  const uint8_t drive = dta.GetSearchDrive();
  if (drive >= DOS_DRIVES || !Drives[drive]) {
    DOS_SetError(DOSERR_NO_MORE_FILES);
    return false;
  }
  return Drives[drive]->FindNext(dta);
}

bool DOS_GetFreeDiskSpace(uint8_t drive, uint16_t* bytes, uint8_t* sectors, uint16_t* clusters, uint16_t* free) {
  uint8_t d;
  if (!drive_from_code(drive, &d)) return false;
  return Drives[d]->AllocationInfo(bytes, sectors, clusters, free);
}

bool DOS_GetAllocationInfo(uint8_t drive, uint16_t* bytes, uint8_t* sectors, uint16_t* clusters) {
  uint8_t d;
  if (!drive_from_code(drive, &d)) return false;
  uint16_t free;
  Drives[d]->AllocationInfo(bytes, sectors, clusters, &free);
  SegSet16(ds, RealSeg(dos.tables.mediaid));
  // Entries lie 9 bytes apart, so C: (drive 2) is 18 bytes in. The caller's DS and BX are
  // overwritten.
  reg_bx = uint16_t(RealOff(dos.tables.mediaid) + d * 9);
  return true;
}

uint8_t DOS_ToUpper(uint8_t chr) {
  static constexpr uint8_t kUpper80[0x25] = {
      0x80, 0x9a, 0x45, 0x41, 0x8e, 0x41, 0x8f, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8e, 0x8f, 0x90, 0x92, 0x92,
      0x4f, 0x99, 0x4f, 0x55, 0x55, 0x59, 0x99, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e, 0x9f, 0x41, 0x49, 0x4f, 0x55, 0xa5,
  };
  if (chr >= 'a' && chr <= 'z') return uint8_t(chr - 32);
  // The table covers 80h to A4h, 37 entries indexed from 80h; bytes above A4h come back unchanged.
  if (chr >= 0x80 && chr <= 0xa4) return kUpper80[chr - 0x80];
  return chr;
}
