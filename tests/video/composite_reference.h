// The composite drawer's palette entries as the decoder defines them, for
// the tests to compare with: pixel j of a line shows the window of 2-bit
// fields w[j + 2], built field by field, with its carrier phase.
#pragma once

#include <array>

// field(m): the m-th 2-bit field of the line (0-319), most significant first.
template <typename Field>
std::array<unsigned, 640> CompositeEntries(Field field) {
  std::array<unsigned, 643> w{};
  w[1] = field(0);
  for (unsigned m = 1; m < 320; m++) {
    w[2 * m] = w[2 * m - 1] & 0x0f;
    w[2 * m + 1] = ((w[2 * m - 1] & 0x0f) << 2) | field(m);
  }
  w[640] = w[639] & 0x0f;
  w[641] = w[640] << 2;
  w[642] = w[641] & 0x0c;
  constexpr unsigned phase[4] = {0x30, 0x80, 0x70, 0xc0};
  std::array<unsigned, 640> entry;
  for (unsigned j = 0; j < 640; j++) entry[j] = w[j + 2] | phase[j % 4];
  return entry;
}
