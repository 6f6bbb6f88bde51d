// The hq kernels' colour table, made at compile time.
#include "scalers/hq_kernels.h"

namespace scaler {

namespace {

constexpr std::array<uint32_t, 65536> MakeColourTable() {
  std::array<uint32_t, 65536> table{};
  for (uint32_t c = 0; c < table.size(); c++) table[c] = HqColour::FromYUV(HQ_YUV(c));
  return table;
}

}  // namespace

constinit const std::array<uint32_t, 65536> RGBtoYUV = MakeColourTable();

}  // namespace scaler
