// Least forms of the disk lists until the drive manager is built: lists
// that own their disks, install the current one and cycle; no BIOS slots,
// no activation.
#include "drives/drive_manager.h"

#include "drives/drives.h"

DriveManager::DriveInfo DriveManager::driveInfos[26];
int DriveManager::currentDrive = 0;

void DriveManager::AppendDisk(int drive, DOS_Drive* disk) { driveInfos[drive].disk_list.push_back(disk); }

void DriveManager::InitializeDrive(int drive) {
  currentDrive = drive;
  DriveInfo& info = driveInfos[drive];
  if (info.disk_list.empty()) return;
  info.current_index = 0;
  Drives[drive] = info.disk_list[0];
}

void DriveManager::CycleDisks(int drive, bool) {
  DriveInfo& info = driveInfos[drive];
  if (info.disk_list.size() < 2) return;
  info.current_index = int((size_t(info.current_index) + 1) % info.disk_list.size());
  Drives[drive] = info.disk_list[size_t(info.current_index)];
}

int DriveManager::UnmountDrive(int drive) {
  DriveInfo& info = driveInfos[drive];
  if (info.disk_list.empty()) return Drives[drive] ? int(Drives[drive]->UnMount()) : 0;
  DOS_Drive* current = info.disk_list[size_t(info.current_index)];
  const int result = int(current->UnMount());
  if (result != 0) return result;
  for (DOS_Drive* disk : info.disk_list)
    if (disk != current) delete disk;
  info.disk_list.clear();
  info.current_index = 0;
  return 0;
}
