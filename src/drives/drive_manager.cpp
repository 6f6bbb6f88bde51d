// The drive manager's disk lists.
#include "drives/drive_manager.h"

DriveManager::DriveInfo DriveManager::driveInfos[26];
int DriveManager::currentDrive = 0;

void DriveManager::Init(Section*) {
  currentDrive = 0;
  for (DriveInfo& info : driveInfos) info.current_index = 0;
}
