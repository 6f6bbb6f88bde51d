// Colour channels of the target pixel formats and the weighted means the
// effect and pattern scalers blend with; shared by the files of scalers/.
//
// A mean works on two channel groups at once, red with blue and green
// alone: each group's masked pixels are weighted, added, shifted right by
// the power of two the weights add up to and masked again, so every
// channel is the weighted mean with the remainder dropped and no sum
// reaches the next channel. Bits outside the channels (bit 15 of RGB555,
// bits 31-24 of 32-bit pixels) come out 0; a pixel that is copied keeps
// them.
#pragma once

#include <cstdint>

namespace scaler {

template <int Bits>
struct Channels;

template <>
struct Channels<15> {
  using Pixel = uint16_t;
  static constexpr uint32_t red = 0x7c00, green = 0x03e0, blue = 0x001f;
  static constexpr uint32_t rb = red | blue;
};

template <>
struct Channels<16> {
  using Pixel = uint16_t;
  static constexpr uint32_t red = 0xf800, green = 0x07e0, blue = 0x001f;
  static constexpr uint32_t rb = red | blue;
};

template <>
struct Channels<32> {
  using Pixel = uint32_t;
  static constexpr uint32_t red = 0xff0000, green = 0x00ff00, blue = 0x0000ff;
  static constexpr uint32_t rb = red | blue;
};

// The channels of a 16-bit (read as RGB565) or 32-bit pixel type.
template <typename P>
using ChannelsOf = Channels<sizeof(P) == 2 ? 16 : 32>;

// (W0 * p0 + W1 * p1 + ...) >> Shift per channel.
template <class C, unsigned Shift, unsigned... W, typename... Ps>
inline typename C::Pixel Mix(Ps... p) {
  static_assert(sizeof...(W) == sizeof...(Ps));
  const uint32_t rb = ((W * (uint32_t(p) & C::rb)) + ...);
  const uint32_t g = ((W * (uint32_t(p) & C::green)) + ...);
  return typename C::Pixel(((rb >> Shift) & C::rb) | ((g >> Shift) & C::green));
}

}  // namespace scaler
