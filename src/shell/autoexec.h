// The AUTOEXEC.BAT text built from the "autoexec" section.
#pragma once

class Section;

void AUTOEXEC_Init(Section* section);
