// The DOS kernel: the DOS API, its structures in guest memory and the file
// and device tables.
#pragma once

#include <cstdint>

class Section;

struct DOS_Block {
  bool internal_output = false;  // the front end is printing its own message
};
extern DOS_Block dos;

void DOS_Init(Section* section);
// Writes *amount bytes through DOS handle entry; *amount becomes the count written.
bool DOS_WriteFile(uint16_t entry, const uint8_t* data, uint16_t* amount, bool fcb = false);
