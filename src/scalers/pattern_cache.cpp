// The change cache's line functions, one template over the source and the
// target format, and the table the render front picks them from.
#include "scalers/pattern_cache.h"

#include <cstring>

#include "video/render.h"
#include "video/render_templates.h"

alignas(64) uint8_t scalerChangeCache[SCALER_FRAME_ROWS][SCALER_CHANGE_ROW_BYTES];

namespace {

using scaler::Convert;
using scaler::Load;

constexpr Bitu BLOCK_PIXELS = 16;

// The first of the n pixels whose 8-byte word differs from the cache's
// (only the pixels that remain take part in the block's last word); n when
// none does.
template <class S>
inline Bitu FirstChangedWord(const uint8_t* src, const uint8_t* slot, Bitu n) {
  constexpr Bitu SB = sizeof(typename S::Pixel), WORD = 8 / SB;
  Bitu i = 0;
  for (; i + WORD <= n; i += WORD)
    if (Load<uint64_t>(src + i * SB) != Load<uint64_t>(slot + i * SB)) return i;
  if (i < n && std::memcmp(src + i * SB, slot + i * SB, (n - i) * SB) != 0) return i;
  return n;
}

// A frame whose palette changed: the first of the n indices whose colour
// differs from the frame cache's pixel.
template <class D>
inline Bitu FirstChangedColour(const uint8_t* src, const typename D::Pixel* frame, Bitu n) {
  using scaler::Src8;
  for (Bitu i = 0; i < n; i++)
    if (Convert<Src8, D>(src[i]) != frame[i]) return i;
  return n;
}

// The three frame rows whose neighbourhoods hold block b of source line
// `line`: the whole block, the last pixel of the block before and the first
// of the block after.
inline void MarkBlock(Bitu line, Bitu b) {
  for (Bitu row = line; row < line + 3; row++) {
    uint8_t* map = scalerChangeCache[row];
    map[b] |= SCALER_MARK_LAST;
    map[b + 1] |= SCALER_MARK_BLOCK;
    map[b + 2] |= SCALER_MARK_FIRST;
  }
}

// Cache_<src>_<dst>: one source line into the caches, then the row driver.
// A missing line is the kept one.
template <class S, class D>
void CacheLine(const void* line) {
  using SP = typename S::Pixel;
  using DP = typename D::Pixel;
  constexpr Bitu SB = sizeof(SP);
  if (!scaler::CacheLineFits()) return;
  uint8_t* slot = render.cacheRead;
  render.cacheRead += render.cachePitch;
  const Bitu y = render.inLine;
  if (line) {
    const auto* src = static_cast<const uint8_t*>(line);
    DP* frame = SCALER_FrameCacheRow<DP>(y + 1) + 1;
    const Bitu width = render.width;
    bool changed = false;
    for (Bitu b = 0, x = 0; x < width; b++, x += BLOCK_PIXELS) {
      const Bitu n = width - x < BLOCK_PIXELS ? width - x : BLOCK_PIXELS;
      Bitu first;
      if constexpr (S::palette) first = FirstChangedColour<D>(src + x, frame + x, n);
      else first = FirstChangedWord<S>(src + x * SB, slot + x * SB, n);
      if (first == n) continue;
      for (Bitu i = first; i < n; i++) {
        const SP p = Load<SP>(src + (x + i) * SB);
        std::memcpy(slot + (x + i) * SB, &p, SB);
        frame[x + i] = Convert<S, D>(p);
      }
      MarkBlock(y, b);
      changed = true;
    }
    if (changed)
      for (Bitu row = y; row < y + 3; row++) scalerChangeCache[row][0] = 1;
  }
  render.inLine++;
  render.complexHandler();
}

using scaler::Dst15;
using scaler::Dst16;
using scaler::Dst32;
using scaler::Dst8;
using scaler::Src15;
using scaler::Src16;
using scaler::Src32;
using scaler::Src8;
using scaler::Src8Pal;

}  // namespace

// The changed-palette row's 8-bit cell is the plain 8-to-8 function: a
// palette change on an 8-bit output is the host's.
constinit const LineHandlerTable ScalerCache = {{
    {CacheLine<Src8, Dst8>, CacheLine<Src8, Dst15>, CacheLine<Src8, Dst16>, CacheLine<Src8, Dst32>},
    {nullptr, CacheLine<Src15, Dst15>, CacheLine<Src15, Dst16>, CacheLine<Src15, Dst32>},
    {nullptr, CacheLine<Src16, Dst15>, CacheLine<Src16, Dst16>, CacheLine<Src16, Dst32>},
    {nullptr, CacheLine<Src32, Dst15>, CacheLine<Src32, Dst16>, CacheLine<Src32, Dst32>},
    {CacheLine<Src8, Dst8>, CacheLine<Src8Pal, Dst15>, CacheLine<Src8Pal, Dst16>, CacheLine<Src8Pal, Dst32>},
}};

void SCALER_ClearPatternCaches() {
  std::memset(scalerSourceCache + SCALER_FRAME_CACHE_OFFSET, 0, SCALER_FRAME_ROWS * SCALER_FRAME_PITCH * 4);
  std::memset(scalerChangeCache, 0, sizeof(scalerChangeCache));
}
