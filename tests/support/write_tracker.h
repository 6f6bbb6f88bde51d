// Guest RAM writes recorded per 4 KB page, for tests that compare memory
// after an instruction: every RAM page is linked read-only in the
// translation cache with a write handler that records the page and
// stores the bytes. Paging must be off.
#pragma once

#include <bitset>

#include "runtime/types.h"

constexpr Bitu kTrackedPages = 4096;  // the bare machine's 16 MB

// Links every page afresh and clears the record.
void WriteTracker_Start();
// The pages written since the start.
const std::bitset<kTrackedPages>& WriteTracker_Pages();
// False when a translation-cache flush has dropped the tracking since the
// start: then any page may have been written.
bool WriteTracker_Intact();
// Unlinks every page again.
void WriteTracker_Stop();
