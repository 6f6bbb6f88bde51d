// The video adapter on a test board: guest memory, ports and the event
// queue on fake time, the adapter built for a chosen machine and chipset,
// and register helpers that go through the real ports as a guest would.
// Restores the machine type and chipset it found when it goes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "support/guest_memory.h"
#include "support/test_board.h"

// One standard mode's registers, written in the BIOS order.
struct ModeRegisters {
  uint8_t misc;
  std::array<uint8_t, 5> seq;
  std::array<uint8_t, 25> crtc;
  std::array<uint8_t, 9> gfx;
  std::array<uint8_t, 21> attr;
};
extern const ModeRegisters kMode03;  // 80x25 text, 9x16 cells
extern const ModeRegisters kMode10;  // EGA 640x350 16 colours
extern const ModeRegisters kMode12;  // 640x480 16 colours
extern const ModeRegisters kMode13;  // 320x200 256 colours

// Register access through the ports; port accesses cost no emulated time.
struct VgaPortAccess {
  static void Out(Bitu port, uint8_t val);
  static uint8_t In(Bitu port);
  static void Seq(uint8_t index, uint8_t val);
  static void Crtc(uint8_t index, uint8_t val);
  static void Gfx(uint8_t index, uint8_t val);
  static void Attr(uint8_t index, uint8_t val);  // leaves the display blanked
  static void EnableDisplay();                   // the display owns the palette again
  static uint8_t ReadSeq(uint8_t index);
  static uint8_t ReadCrtc(uint8_t index);
  static uint8_t ReadGfx(uint8_t index);
  static uint8_t ReadAttr(uint8_t index);
  static void Dac(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
  // Line compare with its overflow bits (CRTC 07h bit 4, 09h bit 6).
  static void SetLineCompare(Bitu line);
  // The standard EGA colours into DAC entries 0-63.
  static void LoadTextPalette();
  // The 8x16 font into plane 2 at block 0.
  static void LoadFont8x16();
};

class VgaBoard : public VgaPortAccess {
public:
  VgaBoard(MachineType m, SVGACards card);
  ~VgaBoard();
  VgaBoard(VgaBoard const&) = delete;
  VgaBoard& operator=(VgaBoard const&) = delete;

  // Programs a mode and runs until its timing is set up.
  void SetMode(ModeRegisters const& m);
  // The S3's 640x480 256-colour mode with the frame buffer at C0000000h.
  void SetS3Lin8();
  // A mode of the CGA, Tandy and PCjr (04h, 06h, 08h, 09h) programmed as
  // their BIOS does it: the 6845, the adapter registers and the 16 CGA
  // colours; runs until its timing is set up.
  void SetOtherMode(uint8_t mode);

  std::unique_ptr<GuestMemory> memory;
  std::unique_ptr<TestBoard> board;
  std::unique_ptr<Section_prop> section;

private:
  MachineType saved_machine;
  SVGACards saved_card;
};
