// IMGMOUNT.COM: FAT floppy and hard-disk images as drives (several images
// on a letter form its swap list), ISO and CUE images as CD-ROM drives, and
// raw images as BIOS disks 0 to 3.
//
// Departures, each for a fault the plain design has:
// - The image opened to find a hard disk's size is closed again.
// - An image taken out of a BIOS disk slot (-fs none, or a FAT drive's image
//   put there) is handed to the FAT drives' release, which closes it only
//   when no mounted drive or swap list holds it any more.
// - A -size value outside its 16-bit field is refused, not wrapped.
#pragma once

#include "shell/programs.h"

class IMGMOUNT final : public Program {
public:
  void Run() override;
};

void IMGMOUNT_ProgramStart(Program** make);
void IMGMOUNT_AddMessages();
