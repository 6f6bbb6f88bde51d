// A coloured screen written through the DOS console's ANSI sequences, shown
// by the adapter in mode 03h against a committed picture
// (VORLEN_WRITE_GOLDEN=1 rewrites it). The text buffer the console leaves
// on the DOS machine is what the adapter then draws.
#include <string>
#include <vector>

#include "dos/dos_devices.h"
#include "machine/mem.h"
#include "support/dos_machine.h"
#include "video/vga_fixture.h"

namespace {

class DosAnsiGolden : public VgaTest {};

// The screen: a blue page, a title bar, the 8 x 8 colour pairs, bright and
// blinking text, a line erased to its end, and text at saved and restored
// cursor positions.
std::string ansi_screen() {
  std::string s = "\033[0;37;44m\033[2J";
  s += "\033[1;1H\033[1;33;41m Vorlen DOS console \033[K";
  s += "\033[3;3H\033[0;37;44mForeground 30-37 on background 40-47:";
  for (int bg = 0; bg < 8; bg++) {
    s += "\033[" + std::to_string(5 + bg) + ";3H";
    for (int fg = 0; fg < 8; fg++)
      s += "\033[0;" + std::to_string(30 + fg) + ";" + std::to_string(40 + bg) + "m Ab ";
    s += "\033[1m";
    for (int fg = 0; fg < 8; fg++) s += "\033[" + std::to_string(30 + fg) + "m#";
  }
  s += "\033[0;37;44m\033[15;3HTab:\tone\ttwo\tthree";
  s += "\033[17;3H\033[7m reverse \033[0;44m \033[5;1;32;44mblink\033[0;37;44m";
  s += "\033[19;10Hsaved here\033[s\033[21;5Hline \033[1;37;42m erased to the end\033[K";
  s += "\033[u\033[0;1;36;44m <- restored";
  s += "\033[23;1H\033[0;30;47m\033[K F1 Help  F10 Quit";
  s += "\033[25;80H";
  return s;
}

TEST_F(DosAnsiGolden, ColouredScreen) {
  std::vector<uint8_t> cells(80 * 25 * 2);
  uint16_t cursor = 0;
  {
    DosMachine dos_machine;
    std::string text = ansi_screen();
    uint16_t count = uint16_t(text.size());
    Devices[0]->Write(reinterpret_cast<uint8_t*>(text.data()), &count);
    MEM_BlockRead(0xb8000, cells.data(), cells.size());
    cursor = uint16_t(mem_readb(0x451) * 80 + mem_readb(0x450));
  }
  Start(MCH_VGA, SVGA_None);
  adapter->SetMode(kMode03);
  LoadTextPalette();
  LoadFont8x16();
  Attr(0x10, 0x0c);  // line graphics, blink on
  EnableDisplay();
  MEM_BlockWrite(0xb8000, cells.data(), cells.size());
  Crtc(0x0e, uint8_t(cursor >> 8));
  Crtc(0x0f, uint8_t(cursor));
  // A frame in the phase that shows blinking text and the cursor.
  for (int i = 0; i < 64; i++) {
    RunFrames(1);
    if (render.last_count & 0x10) break;
  }
  ExpectGolden("dos_ansi_720x400.png");
}

}  // namespace
