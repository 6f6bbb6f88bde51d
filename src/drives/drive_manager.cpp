// The drive manager: disk lists per letter, swaps, and unmounting.
#include "drives/drive_manager.h"

#include <cstdio>
#include <cstring>

#include "bios/bios_disk.h"
#include "drives/drive_fat.h"
#include "drives/drives.h"
#include "runtime/host.h"

// Keeps a list of disks for each drive letter and decides which one the kernel's Drives table
// points to. Disks are appended first, then InitializeDrive installs the first of them, and
// CycleDisks steps through the list. Unmounting is left to the current disk's own UnMount, while
// DiskGone takes a disk that is being deleted out of the lists. All of it works on the shared
// driveInfos table.
DriveManager::DriveInfo DriveManager::driveInfos[26];
int DriveManager::currentDrive = 0;

namespace {
bool valid_letter(int drive) { return drive >= 0 && drive < int(DOS_DRIVES); }
}  // namespace

void DriveManager::AppendDisk(int drive, DOS_Drive* disk) {
  if (valid_letter(drive)) driveInfos[drive].disk_list.push_back(disk);
}

void DriveManager::InitializeDrive(int drive) {
  if (!valid_letter(drive)) return;
  currentDrive = drive;
  DriveInfo& info = driveInfos[drive];
  // With no list the Drives entry stays as it is, so a drive installed without the manager is not
  // lost.
  if (info.disk_list.empty()) return;
  info.current_index = 0;
  DOS_Drive* disk = info.disk_list[0];
  Drives[drive] = disk;
  if (info.disk_list.size() > 1) disk->Activate();
}

void DriveManager::CycleDisks(int drive, bool notify) {
  if (!valid_letter(drive)) return;
  DriveInfo& info = driveInfos[drive];
  const int count = int(info.disk_list.size());
  if (count < 2) return;
  DOS_Drive* old_disk = info.disk_list[size_t(info.current_index)];
  // Wraps at the end of the list: with 3 disks, index 2 becomes (2 + 1) % 3 = 0.
  info.current_index = (info.current_index + 1) % count;
  DOS_Drive* new_disk = info.disk_list[size_t(info.current_index)];
  // A: and B: are BIOS floppies 0 and 1, C: and D: hard disks 80h and 81h.
  if (drive < int(MAX_DISK_IMAGES) && imageDiskList[drive] && !strncmp(new_disk->GetInfo(), "fatDrive", 8)) {
    // The cast rests on the GetInfo test above. A FAT drive without an image leaves the BIOS slot
    // alone.
    if (imageDisk* image = static_cast<fatDrive*>(new_disk)->disk_image) {
      imageDiskList[drive] = image;
      if (drive >= 2 && image->hardDrive) updateDPT();
    }
  }
  // The new disk takes over the working directory before Drives points to it.
  new_disk->SetDir(old_disk->working_dir);
  new_disk->Activate();
  Drives[drive] = new_disk;
  if (notify) GFX_ShowMsg("Drive %c: disk %d of %d now active", 'A' + drive, info.current_index + 1, count);
}

void DriveManager::CycleAllDisks() {
  for (int drive = 0; drive < int(DOS_DRIVES); drive++) {
    CycleDisks(drive, true);
    const DriveInfo& info = driveInfos[drive];
    if (info.disk_list.size() < 2) continue;
    // The user pressed a key for this: the host shows which disk is in.
    char notice[64];
    std::snprintf(notice, sizeof notice, "Drive %c: disk %d of %d", 'A' + drive, info.current_index + 1,
                  int(info.disk_list.size()));
    HOST_ShowMessage(notice);
  }
}

int DriveManager::UnmountDrive(int drive) {
  if (!valid_letter(drive)) return 1;
  DriveInfo& info = driveInfos[drive];
  // A letter without a list may still have a drive in Drives; with neither, the result is 1.
  if (info.disk_list.empty()) return Drives[drive] ? int(Drives[drive]->UnMount()) : 1;
  // The current disk deletes itself, and with it the rest of the list.
  return int(info.disk_list[size_t(info.current_index)]->UnMount());
}

void DriveManager::DiskGone(DOS_Drive* disk) {
  for (DriveInfo& info : driveInfos) {
    auto& list = info.disk_list;
    for (size_t i = 0; i < list.size(); i++) {
      if (list[i] != disk) continue;
      if (int(i) != info.current_index) {
        list.erase(list.begin() + ptrdiff_t(i));
        // Keeps the same disk current: if disk 0 goes while index 2 is current, that disk now has
        // index 1.
        if (info.current_index > int(i)) info.current_index--;
        return;
      }
      std::vector<DOS_Drive*> others;
      for (DOS_Drive* other : list)
        if (other != disk) others.push_back(other);
      // The list is emptied before the deletes, so a nested DiskGone call finds nothing here to
      // erase or delete twice.
      list.clear();
      info.current_index = 0;
      for (DOS_Drive* other : others) delete other;
      return;
    }
  }
}

bool DriveManager::HoldsDisk(const DOS_Drive* disk) {
  for (const DriveInfo& info : driveInfos)
    for (const DOS_Drive* held : info.disk_list)
      if (held == disk) return true;
  return false;
}

size_t DriveManager::DiskCount(int drive) { return valid_letter(drive) ? driveInfos[drive].disk_list.size() : 0; }

int DriveManager::CurrentIndex(int drive) { return valid_letter(drive) ? driveInfos[drive].current_index : 0; }

void DriveManager::Init(Section*) {
  currentDrive = 0;
  // Only the positions are reset; the lists keep their disks.
  for (DriveInfo& info : driveInfos) info.current_index = 0;
}
