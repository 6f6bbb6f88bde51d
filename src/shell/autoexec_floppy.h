// A floppy image given as content is booted, or mounted as A: when it is a
// data disk: a game's data disk or a freshly formatted one, whose boot code
// only says it is no system disk (or looks for a system that is not there)
// and calls INT 19h, which the machine cannot serve.
//
// A data disk is one whose first sector holds a FAT boot sector (a jump and
// a sane BPB) and whose root directory holds files, but no DOS system file
// (IO.SYS, MSDOS.SYS, IBMBIO.COM, IBMDOS.COM, KERNEL.SYS, DRBIOS.SYS) and
// none whose 8.3 name the boot code carries (a game's own loader). Every
// other image (a booter's own format, an empty disk, a system disk) boots.
#pragma once

#include <string>

bool AUTOEXEC_IsDataFloppy(const std::string& path);
