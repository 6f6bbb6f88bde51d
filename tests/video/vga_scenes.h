// Pictures made from register fixtures and video memory contents, shown by
// the golden-frame tests through the recording render front and through
// the real one.
#pragma once

#include "support/vga_board.h"

struct Scene {
  const char* name;
  const char* golden;  // in tests/data
  MachineType machine;
  SVGACards card;
  void (*draw)(VgaBoard& adapter);
  bool cursor_phase;  // the picture shows the text cursor, drawn every other 16 frames
};
extern const Scene kScenes[6];
