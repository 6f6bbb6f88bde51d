// The least form of the S3 accelerator registers until they are built: no
// ports; the MMIO window reads 0 and drops writes.
#include "video/vga.h"

void VGA_SetupXGA() {}
void XGA_Write(Bitu, Bitu, Bitu) {}
Bitu XGA_Read(Bitu, Bitu) { return 0; }
