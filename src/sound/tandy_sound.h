// Tandy sound: the SN76496 and the Tandy DAC.
#pragma once

class Section;

void TANDYSOUND_Init(Section* section);
