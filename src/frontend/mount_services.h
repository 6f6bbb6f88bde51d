// What mounting disc and floppy images and the write overlay asks of the
// DOS kernel and the drives, one operation per call the front end makes:
// the drive constructors, the kernel's drive and media-id tables and its
// DTA, the drive manager's disk lists and MSCDEX. The front end reaches them
// only through the current set, which is the kernel's and the drives' own
// unless a test installs a recording one.
#pragma once

#include <cstdint>
#include <string>

class DOS_Drive;

// What a mounted letter holds, as the overlay must know it.
enum class MountedDriveKind { None, Local, CdRomDirectory, Other };

class MountServices {
public:
  virtual ~MountServices() = default;

  // MSCDEX_SetCDInterface.
  virtual void SetCDInterface(int kind, int drive_number) = 0;
  // new isoDrive (letter, path, media byte, error out); the drive comes
  // back with its error, and is the caller's to delete on an error (none
  // comes back, with error 3, for a path that names no file).
  virtual DOS_Drive* NewIsoDrive(char letter, const char* path, uint8_t media, int& error) = 0;
  // new fatDrive over the image with every geometry value 0; mounted tells
  // whether it holds a volume (the caller deletes it otherwise), and when
  // not, why says why in a few words.
  virtual DOS_Drive* NewFatDrive(const char* path, bool& mounted, std::string& why) = 0;
  // new Overlay_Drive (base, overlay, 0, 0, 0, 0, media byte, error out).
  virtual DOS_Drive* NewOverlayDrive(const char* base, const char* overlay, uint8_t media, uint8_t& error) = 0;
  virtual void DeleteDrive(DOS_Drive* drive) = 0;

  // The kernel's Drives table (index 0 = A:).
  virtual DOS_Drive* GetDrive(int index) = 0;
  virtual void SetDrive(int index, DOS_Drive* drive) = 0;
  // The kind of the drive at index; a host-directory drive's base directory.
  virtual MountedDriveKind GetKind(int index, std::string& base_directory) = 0;
  virtual uint8_t GetMediaByte(int index) = 0;
  virtual void EmptyCache(int index) = 0;
  // DOS_Drive_Cache::SetLabel of the drive at index.
  virtual void SetLabel(int index, const char* label, bool cdrom, bool allow_updates) = 0;
  // The byte of the letter in the kernel's media-id table.
  virtual void SetMediaId(int index, uint8_t media) = 0;

  // The drive manager.
  virtual void AppendDisk(int index, DOS_Drive* drive) = 0;
  virtual void InitializeDrive(int index) = 0;
  virtual void CycleDisks(int index, bool notify) = 0;
  virtual int UnmountDrive(int index) = 0;

  // The current DTA of the swappable data area and the kernel's temporary
  // DTA (real-mode far pointers).
  virtual uint32_t GetCurrentDTA() = 0;
  virtual void SetCurrentDTA(uint32_t dta) = 0;
  virtual uint32_t GetTempDTA() = 0;
};

MountServices& FRONTEND_MountServices();
// Installs a set (null: the kernel's and the drives' own again).
void FRONTEND_SetMountServices(MountServices* services);
