// The ModRM register tables.
#include "cpu/modrm.h"

namespace {

template <class T, bool kRmField> std::array<T*, 256> Build() {
  std::array<T*, 256> t{};
  for (unsigned m = 0; m < 256; m++) {
    // ModRM C4h has rm 4, which gives AH in the byte table and SP or ESP in the wider ones.
    if (kRmField) t[m] = m >= 0xc0 ? RegOf<T>(m & 7) : nullptr;
    else t[m] = RegOf<T>((m >> 3) & 7);
  }
  return t;
}

}  // namespace

// Build is not constexpr, so static initializers in other files must not count on these tables
// being filled.
const ModRMTable8 lookupRMregb = Build<uint8_t, false>();
const ModRMTable16 lookupRMregw = Build<uint16_t, false>();
const ModRMTable32 lookupRMregd = Build<uint32_t, false>();
const ModRMTable8 lookupRMEAregb = Build<uint8_t, true>();
const ModRMTable16 lookupRMEAregw = Build<uint16_t, true>();
const ModRMTable32 lookupRMEAregd = Build<uint32_t, true>();
