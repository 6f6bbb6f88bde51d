// Absolute disk access: INT 25h reads and INT 26h writes logical sectors
// of FAT image drives; other fixed drives pretend to succeed.
#pragma once

#include <cstdint>

#include "runtime/types.h"

Bitu DOS_25Handler();
Bitu DOS_26Handler();
// The transfer on the FAT image drive of AL: 0, 0207h (the old call on a
// volume past 65535 sectors) or 0408h (past the end, or a failed sector).
uint16_t DOS_SectorAccess(bool read);
