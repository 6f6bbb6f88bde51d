// The mount services of the DOS kernel and the drives themselves.
#include "frontend/mount_services.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "dos/dos.h"
#include "dos/dos_mscdex.h"
#include "drives/drive_cdrom.h"
#include "drives/drive_fat.h"
#include "drives/drive_iso.h"
#include "drives/drive_local.h"
#include "drives/drive_manager.h"
#include "drives/drive_overlay.h"
#include "drives/drives.h"
#include "machine/mem.h"
#include "runtime/cross.h"

namespace {

bool valid_index(int index) { return index >= 0 && index < int(DOS_DRIVES); }

class DriveMountServices final : public MountServices {
public:
  void SetCDInterface(int kind, int drive_number) override { MSCDEX_SetCDInterface(kind, drive_number); }

  DOS_Drive* NewIsoDrive(char letter, const char* path, uint8_t media, int& error) override {
    // A path that names no image file would become a directory CD of the
    // extension: it is an image that does not open.
    struct stat info;
    if (host_stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
      error = MSCDEX_INTERFACE_FAILED;
      return nullptr;
    }
    return new isoDrive(letter, path, media, error);
  }

  DOS_Drive* NewFatDrive(const char* path, bool& mounted, std::string& why) override {
    errno = 0;
    auto* drive = new fatDrive(path, 0, 0, 0, 0, 0);
    const int open_error = errno;
    mounted = drive->mounted_ok;
    // Without an image the file did not open (the errno of the open;
    // EINVAL: a FIFO, device or other file that is no regular one);
    // otherwise it opened and holds nothing that mounts.
    if (!mounted && drive->disk_image) why = "it holds no FAT file system that can be mounted";
    else if (!mounted && open_error == EINVAL) why = "it is not a regular file";
    else if (!mounted) why = std::string("it cannot be opened for reading and writing") +
                             (open_error ? std::string(": ") + std::strerror(open_error) : std::string());
    return drive;
  }

  DOS_Drive* NewOverlayDrive(const char* base, const char* overlay, uint8_t media, uint8_t& error) override {
    return new Overlay_Drive(base, overlay, 0, 0, 0, 0, media, error);
  }

  void DeleteDrive(DOS_Drive* drive) override { delete drive; }

  DOS_Drive* GetDrive(int index) override { return valid_index(index) ? Drives[index] : nullptr; }
  void SetDrive(int index, DOS_Drive* drive) override {
    if (valid_index(index)) Drives[index] = drive;
  }

  MountedDriveKind GetKind(int index, std::string& base_directory) override {
    DOS_Drive* drive = GetDrive(index);
    if (!drive) return MountedDriveKind::None;
    if (dynamic_cast<cdromDrive*>(drive)) return MountedDriveKind::CdRomDirectory;
    if (!dynamic_cast<localDrive*>(drive)) return MountedDriveKind::Other;
    base_directory = drive->name_cache.GetBaseDir();
    return MountedDriveKind::Local;
  }

  uint8_t GetMediaByte(int index) override {
    DOS_Drive* drive = GetDrive(index);
    return drive ? drive->GetMediaByte() : 0;
  }
  void EmptyCache(int index) override {
    if (DOS_Drive* drive = GetDrive(index)) drive->EmptyCache();
  }
  void SetLabel(int index, const char* label, bool cdrom, bool allow_updates) override {
    if (DOS_Drive* drive = GetDrive(index)) drive->name_cache.SetLabel(label, cdrom, allow_updates);
  }
  void SetMediaId(int index, uint8_t media) override {
    // Nothing to write before the kernel has made its table.
    if (valid_index(index) && dos.tables.mediaid) mem_writeb(Real2Phys(dos.tables.mediaid) + LinearAddr(index) * 9, media);
  }

  void AppendDisk(int index, DOS_Drive* drive) override { DriveManager::AppendDisk(index, drive); }
  void InitializeDrive(int index) override { DriveManager::InitializeDrive(index); }
  void CycleDisks(int index, bool notify) override { DriveManager::CycleDisks(index, notify); }
  int UnmountDrive(int index) override { return DriveManager::UnmountDrive(index); }

  uint32_t GetCurrentDTA() override { return DOS_GetCurrentDTA(); }
  void SetCurrentDTA(uint32_t dta) override { DOS_SetCurrentDTA(dta); }
  uint32_t GetTempDTA() override { return dos.tables.tempdta; }
};

DriveMountServices drive_services;
MountServices* current = &drive_services;

}  // namespace

MountServices& FRONTEND_MountServices() { return *current; }

void FRONTEND_SetMountServices(MountServices* services) { current = services ? services : &drive_services; }
