// The drive layer behind DOS: every drive letter is one DOS_Drive in the
// kernel's table Drives. The least form until the drives are built: the
// operations the front end's mounting uses.
#pragma once

#include <cstdint>

#include "drives/drive_cache.h"
#include "runtime/types.h"

class Section;

class DOS_Drive {
public:
  DOS_Drive() = default;
  virtual ~DOS_Drive() = default;
  DOS_Drive(DOS_Drive const&) = delete;
  DOS_Drive& operator=(DOS_Drive const&) = delete;

  virtual uint8_t GetMediaByte() = 0;
  // Forgets cached directory contents.
  virtual void EmptyCache();

  char working_dir[80] = {};
  char info_text[256] = {};
  DOS_Drive_Cache name_cache;
};

constexpr Bitu DOS_DRIVES = 26;
// A: to Z:; entries are owned, null when the letter is free.
extern DOS_Drive* Drives[DOS_DRIVES];

void DRIVES_Init(Section* section);
