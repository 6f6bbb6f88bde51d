// The CD-ROM extension MSCDEX.
#pragma once

class Section;

void MSCDEX_Init(Section* section);
