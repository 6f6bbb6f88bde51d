// The expanded-memory manager (INT 67h).
#pragma once

class Section;

void EMS_Init(Section* section);
