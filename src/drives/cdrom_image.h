// The CD-ROM image interface (CUE sheets, ISO and BIN tracks).
#pragma once

class Section;

void CDROM_Image_Init(Section* section);
