// BOOT.COM: leaves the built-in DOS and starts another system from a disk
// image, the way a PC starts: the boot sector goes to 0000:7C00 and the CPU
// continues there. Floppy images named on the command line form the disk
// swap list. On the PCjr machine type it also starts cartridge images.
//
// Departures, each for a fault the plain design has:
// - A cartridge whose ROM data is larger than 64 KB, or whose load segment
//   would put it past guest memory, is refused; the command table is read
//   only as far as the ROM data goes.
// - Images left in the swap list by a refusal are released through the FAT
//   drives' release, which keeps an image some drive still holds.
#pragma once

#include <cstdint>
#include <cstdio>

#include "shell/programs.h"

class BOOT final : public Program {
public:
  void Run() override;

private:
  FILE* getFSFile(const char* filename, uint32_t* ksize, uint32_t* bsize, bool tryload);
  FILE* getFSFile_mounted(const char* filename, uint32_t* ksize, uint32_t* bsize, uint8_t* error);
  void disable_umb_ems_xms();
};

void BOOT_ProgramStart(Program** make);
void BOOT_AddMessages();
