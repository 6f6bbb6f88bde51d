// Disk lists per drive letter: one disk of a letter's list is current and
// installed in the kernel's Drives table; cycling makes the next one
// current (multi-disk programs, the front end's disk control, the swap hot
// key), and FAT images follow into the BIOS disk slots of A: to D:.
#pragma once

#include <memory>
#include <vector>

class DOS_Drive;
class Section;

class DriveManager {
public:
  // Appends the drive to the letter's list, which owns it from then on.
  static void AppendDisk(int drive, DOS_Drive* disk);
  // Makes disk 0 current and installs it in Drives.
  static void InitializeDrive(int drive);
  static void CycleDisks(int drive, bool notify);
  // Every letter with several disks moves to its next one (the swap hot
  // key); the host shows the user each letter's new disk.
  static void CycleAllDisks();
  // The unmount result: 0 when the drive (and every disk of its list) is
  // gone; other values leave everything as it was. Clearing the Drives
  // entry is the caller's task.
  static int UnmountDrive(int drive);
  // A drive of some list is being deleted: it leaves the list, and when it
  // was the current disk the rest of its list goes with it.
  static void DiskGone(DOS_Drive* disk);
  // Whether any letter's list holds this drive.
  static bool HoldsDisk(const DOS_Drive* disk);
  static size_t DiskCount(int drive);
  static int CurrentIndex(int drive);
  static void Init(Section* section);

private:
  struct DriveInfo {
    std::vector<DOS_Drive*> disk_list;
    int current_index = 0;
  };
  static DriveInfo driveInfos[26];
  static int currentDrive;
};
