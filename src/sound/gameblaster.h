// The Creative Music System / Game Blaster: two SAA1099 chips at the Sound
// Blaster's base port, mixed into the stereo channel "CMS". The Sound
// Blaster module builds it for the OPL modes cms and opl2.
#pragma once

#include "runtime/types.h"

class Section;

void CMS_Init(Section* sec);
void CMS_ShutDown(Section* sec);
// The mixer channel's handler.
void CMS_CallBack(Bitu len);
