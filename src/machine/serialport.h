// The serial ports COM1-COM4 (16550A UARTs) and their DOS devices.
#pragma once

class Section;

void SERIAL_Init(Section* section);
void SERIAL_Destroy(Section* section);
