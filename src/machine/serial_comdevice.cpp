// "COM1".."COM4": the DOS character devices of the serial ports. Transfers
// poll the UART with a one-second timeout per byte.
#include <string>

#include "machine/serialport.h"

namespace {
constexpr Bitu COM_TIMEOUT = 1000;  // ms
}

device_COM::device_COM(CSerial* sc) : sclass(sc) {
  SetName(("COM" + std::to_string(sc->idnumber + 1)).c_str());
}

// DTR and RTS on, OUT1, OUT2 and loopback off: as a write of 03h to the MCR.
bool device_COM::Read(uint8_t* data, uint16_t* size) {
  sclass->Write_MCR(0x03);
  for (uint16_t i = 0; i < *size; i++) {
    uint8_t lsr;
    if (!sclass->Getchar(&data[i], &lsr, true, COM_TIMEOUT)) {
      *size = i;
      return true;  // a timeout reads as end of data
    }
  }
  return true;
}

bool device_COM::Write(uint8_t* data, uint16_t* size) {
  sclass->Write_MCR(0x03);
  bool complete = true;
  for (uint16_t i = 0; i < *size; i++) {
    if (!sclass->Putchar(data[i], true, true, COM_TIMEOUT)) {
      *size = i;
      complete = false;
      break;
    }
  }
  sclass->Write_MCR(0x01);  // RTS off again, DTR stays on
  return complete;
}

bool device_COM::Seek(uint32_t* pos, uint32_t) {
  *pos = 0;
  return true;
}

bool device_COM::Close() { return false; }

uint16_t device_COM::GetInformation() { return 0x80a0; }
