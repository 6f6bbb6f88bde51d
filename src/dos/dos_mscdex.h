// The CD-ROM extension MSCDEX.
#pragma once

class Section;

void MSCDEX_Init(Section* section);

// Stores the CD-ROM interface kind and drive number the next CD-ROM mount
// uses.
void MSCDEX_SetCDInterface(int interface_kind, int drive_number);
