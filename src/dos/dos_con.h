// The console device CON: keyboard input through INT 16h with echo and
// the extended-key cache, and screen output through the INT 10h teletype
// with tab expansion and the ANSI escape sequences of the DOS console
// driver.
#pragma once

#include <cstdint>

#include "dos/dos_devices.h"

class device_CON final : public DOS_Device {
public:
  device_CON() { SetName("CON"); }
  bool Read(uint8_t* data, uint16_t* size) override;
  bool Write(uint8_t* data, uint16_t* size) override;
  bool Seek(uint32_t* pos, uint32_t type) override;
  bool Close() override { return true; }
  // 80D3h without input ready, 8093h with.
  uint16_t GetInformation() override;
  bool ReadFromControlChannel(PhysAddr, uint16_t, uint16_t*) override { return false; }
  bool WriteToControlChannel(PhysAddr, uint16_t, uint16_t*) override { return false; }

  // Leaves the escape sequence in progress.
  void ClearAnsi();

  // The output state, for tests.
  uint8_t AnsiAttribute() const { return ansi.attr; }
  bool AnsiEnabled() const { return ansi.enabled; }

private:
  static constexpr unsigned NUMBER_ANSI_DATA = 10;

  void Output(uint8_t chr);
  void Interpret(uint8_t chr);
  void RunSequence(uint8_t final);

  uint8_t readcache = 0;  // second byte of an extended key, 0 = empty
  struct {
    bool esc = false;
    bool sci = false;  // "[" seen
    bool enabled = false;
    uint8_t attr = 0x07;
    uint8_t data[NUMBER_ANSI_DATA] = {};
    uint8_t numberofarg = 0;
    uint8_t savecol = 0;
    uint8_t saverow = 0;
  } ansi;
};
