// The built-in program mechanism: programs as stub files on drive Z:.
#pragma once

class Section;

void PROGRAMS_Init(Section* section);
