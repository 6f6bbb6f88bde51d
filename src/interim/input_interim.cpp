// Stand-ins for the input mapper and the serial ports.
#include "frontend/mapper.h"
#include "machine/serialport.h"

void MAPPER_AddHandler(MAPPER_Handler, MapKeys, Bitu, char const*, char const*) {}
void MAPPER_Init() {}
void MAPPER_Run(bool) {}
void Mouse_AutoLock(bool) {}
void keyboard_event(bool, unsigned, uint32_t, uint16_t) {}

void SERIAL_Init(Section*) {}
void SERIAL_Destroy(Section*) {}
