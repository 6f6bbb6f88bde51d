// The dummy serial back end: takes every byte at line speed and drops it,
// never receives, and holds all four modem status lines low.
#include "machine/serialdummy.h"

CSerialDummy::CSerialDummy(Bitu id, CommandLine* cmd) : CSerial(id, cmd) {
  Init_Registers();
  // The power-on state has the lines marked on: the first MSR read shows
  // all four change bits.
  setRI(false);
  setDSR(false);
  setCD(false);
  setCTS(false);
}

CSerialDummy::~CSerialDummy() { removeEvent(SERIAL_TX_EVENT); }

void CSerialDummy::handleUpperEvent(uint16_t type) {
  if (type == SERIAL_THR_EVENT) {
    ByteTransmitting();
    setEvent(SERIAL_TX_EVENT, bytetime);
  } else if (type == SERIAL_TX_EVENT) {
    ByteTransmitted();
  }
}

void CSerialDummy::setRTSDTR(bool rts, bool dtr) {
  setRTS(rts);
  setDTR(dtr);
}

void CSerialDummy::transmitByte(uint8_t, bool first) {
  if (first) setEvent(SERIAL_THR_EVENT, bytetime / 10.0f);
  else setEvent(SERIAL_TX_EVENT, bytetime);
}
