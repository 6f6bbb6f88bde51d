// Device I/O control (INT 21h AH=44h) and the standard-input status.
#pragma once

// Works on the guest registers: subfunction AL, arguments BX, CX, DX, DS;
// results in AX, DX and guest memory. False with the error code set.
bool DOS_IOCTL();
// Whether handle 0 of the current PSP has a character waiting (a disk file
// always has).
bool DOS_GetSTDINStatus();
