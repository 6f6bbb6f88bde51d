// Keyboard layouts and code pages.
#pragma once

class Section;

void DOS_KeyboardLayout_Init(Section* section);
