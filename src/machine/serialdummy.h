// A serial line with nothing attached.
#pragma once

#include "machine/serialport.h"

// Discards what the UART sends: transmitByte and handleUpperEvent only schedule the events that
// pace the transmitter, and the empty overrides ignore line, break and format changes.
class CSerialDummy final : public CSerial {
public:
  CSerialDummy(Bitu id, CommandLine* cmd);
  ~CSerialDummy() override;

  void handleUpperEvent(uint16_t type) override;
  void updateMSR() override {}
  void setRTSDTR(bool rts, bool dtr) override;
  void setRTS(bool) override {}
  void setDTR(bool) override {}
  void transmitByte(uint8_t val, bool first) override;
  void setBreak(bool) override {}
  void updatePortConfig(uint16_t, uint8_t) override {}
};
