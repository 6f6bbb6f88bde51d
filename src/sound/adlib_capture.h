// The raw OPL capture: every register write the guest makes to the FM
// chips, with the time between writes, in a .vro file of the capture
// directory.
//
// File layout (little-endian):
//   0   8  "VLRAWOPL"
//   8   2  version major, 2          10  2  version minor, 0
//   12  4  (code, value) pairs in the data
//   16  4  length in ms
//   20  1  hardware: 0 OPL2, 1 dual OPL2, 2 OPL3
//   21  1  format 0 (interleaved)    22  1  compression 0
//   23  1  short-delay code, 122     24  1  long-delay code, 123
//   25  1  code map length n, 122
//   26  n  code map: the register (low byte) of each code
//   26+n   pairs: the short-delay code waits value + 1 ms, the long-delay
//          code (value + 1) x 256 ms; any other code writes the value to
//          map[code & 7Fh], in the second bank when bit 7 is set
//
// A file starts with the first key-on (the registers as they stand, notes
// released, then that write) and ends on the hot key, when the OPL module
// goes, or at the first write after more than 30 s of silence (a key-on
// then starts the next file).
//
// Departure, for a fault the plain design has: the header is written with
// the data, at the latest 100 ms of emulated time after a write, not only
// when the file ends, so a session that ends any other way leaves a valid
// file holding every write up to then.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/types.h"

namespace Adlib {

enum class CaptureHardware : uint8_t { OPL2 = 0, DUAL_OPL2 = 1, OPL3 = 2 };

class Capture {
public:
  // cache: the module's 512-byte register cache, read as writes arrive.
  explicit Capture(const uint8_t* cache);
  ~Capture();
  Capture(Capture const&) = delete;
  Capture& operator=(Capture const&) = delete;

  // A register write (0-1FFh) that reaches the cache, before the cache
  // takes it; true when it was recorded.
  bool DoWrite(uint32_t reg, uint8_t val);
  // Once per emulated ms: writes pairs waiting longer than 100 ms.
  void Tick();

  static constexpr uint8_t CODE_COUNT = 122;
  static constexpr uint8_t DELAY_SHORT = 122;
  static constexpr uint8_t DELAY_LONG = 123;
  static constexpr uint8_t NO_CODE = 0xff;
  // The register of each code and the code of each register low byte.
  uint8_t to_reg[CODE_COUNT] = {};
  uint8_t to_raw[256] = {};

private:
  void MakeTables();
  void WriteCache();
  void StartFile(uint32_t reg, uint8_t val);
  void Classify(uint32_t reg, uint8_t val);
  void AddPair(uint8_t code, uint8_t val);
  void AddWrite(uint32_t reg, uint8_t val);
  // Writes the buffered pairs and the header that covers them.
  void Commit();
  void CloseFile();

  const uint8_t* cache_;
  FILE* handle_ = nullptr;
  uint32_t pairs_ = 0;        // pairs in the file
  uint32_t milliseconds_ = 0;
  CaptureHardware hardware_ = CaptureHardware::OPL2;
  uint32_t last_ = 0;          // PIC_Ticks of the last recorded write
  uint32_t committed_ = 0;     // PIC_Ticks of the last commit
  uint8_t buf_[1024] = {};
  Bitu used_ = 0;
};

}  // namespace Adlib
