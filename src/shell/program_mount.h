// MOUNT.COM: host directories as drives (directory, floppy, CD-ROM, write
// overlay), the listing of mounted drives, unmounting (shared with
// IMGMOUNT) and the move of the built-in drive Z:.
//
// Departures, each for a fault the plain design has:
// - -freesize beyond what the drive can report gives the largest size
//   instead of wrapping; a -size value outside its field prints the usage
//   text instead of wrapping.
// - An unmount the CD-ROM extension refuses has a message of its own.
// - An image taken out of a BIOS disk slot is handed to the FAT drives'
//   release, which closes it only when no drive or swap list holds it.
#pragma once

#include <cstdint>
#include <string>

#include "shell/programs.h"

class MOUNT final : public Program {
public:
  void Run() override;
  void ListMounts();
  void Move_Z(char new_z);
};

// The drive index where the built-in drive is (25, Z:, at start).
extern unsigned int ZDRIVE_NUM;

// Unmounts the drive or BIOS disk a character names; the message to write,
// a format with one %c for the upper-cased character.
const char* UnmountHelper(char umount);

// The four 16-bit values of a geometry string "a,b,c,d" (missing values 0,
// anything after the fourth ignored); false when a value does not fit
// its field (limit for the second value, 65535 for the others).
bool MOUNT_ParseGeometry(const std::string& text, uint16_t values[4], uint32_t second_limit = 65535);
// The geometry -freesize gives: size in KB for floppies, else in MB.
std::string MOUNT_FreeSizeGeometry(int size, bool floppy);

void MOUNT_ProgramStart(Program** make);
// The messages of MOUNT and of the CD-ROM extension's mount results.
void MOUNT_AddMessages();
