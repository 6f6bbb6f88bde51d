// The extended-memory manager (XMS with the HMA).
#pragma once

class Section;

void XMS_Init(Section* section);
