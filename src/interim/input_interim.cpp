// Stand-ins for the input mapper.
#include "frontend/mapper.h"

void MAPPER_AddHandler(MAPPER_Handler, MapKeys, Bitu, char const*, char const*) {}
void MAPPER_Init() {}
void MAPPER_Run(bool) {}
void Mouse_AutoLock(bool) {}
void keyboard_event(bool, unsigned, uint32_t, uint16_t) {}
