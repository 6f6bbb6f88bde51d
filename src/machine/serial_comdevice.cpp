// "COM1".."COM4": the DOS character devices of the serial ports. Transfers
// poll the UART with a one-second timeout per byte.
//
// A write that times out fails with error 21 (not ready), and the port
// keeps that: the next writes give up at once while the line is still not
// ready, instead of a second per call (a redirected DIR writes a line per
// call, and would take minutes with nothing attached).
#include <string>

#include "dos/dos.h"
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
    if (!sclass->Putchar(data[i], true, true, timed_out ? 0 : COM_TIMEOUT)) {
      *size = i;
      complete = false;
      break;
    }
    timed_out = false;
  }
  sclass->Write_MCR(0x01);  // RTS off again, DTR stays on
  if (!complete) {
    timed_out = true;
    DOS_SetError(DOSERR_NOT_READY);
  }
  return complete;
}

bool device_COM::Seek(uint32_t* pos, uint32_t) {
  *pos = 0;
  return true;
}

bool device_COM::Close() { return false; }

uint16_t device_COM::GetInformation() { return 0x80a0; }
