/*
 * Reads the adapter's registers back through its ports into one comparable dump, and prints a dump
 * in hex, a line per register group, for GoogleTest's failure messages.
 */
#include "video/int10_fixture.h"

#include <iomanip>
#include <ostream>

RegisterDump ReadRegisters() {
  RegisterDump d{};
  d.misc = VgaPortAccess::In(0x3cc);
  for (uint8_t i = 0; i < 5; i++) d.seq[i] = VgaPortAccess::ReadSeq(i);
  for (uint8_t i = 0; i < 25; i++) d.crtc[i] = VgaPortAccess::ReadCrtc(i);
  for (uint8_t i = 0; i < 9; i++) d.gfx[i] = VgaPortAccess::ReadGfx(i);
  for (uint8_t i = 0; i < 21; i++) d.attr[i] = VgaPortAccess::ReadAttr(i);
  return d;
}

void PrintTo(RegisterDump const& d, std::ostream* os) {
  auto bytes = [os](const char* name, auto const& list) {
    *os << "\n  " << name;
    // The width holds for one output only, so it is set again for each byte; the int conversion
    // prints a number, not a character.
    for (uint8_t b : list) *os << ' ' << std::hex << std::setw(2) << std::setfill('0') << int(b);
  };
  *os << "misc " << std::hex << int(d.misc);
  bytes("seq", d.seq);
  bytes("crtc", d.crtc);
  bytes("gfx", d.gfx);
  bytes("attr", d.attr);
}
