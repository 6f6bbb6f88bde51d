// The render state a line scaler reads, set up for frames of a given size
// with an output buffer of its own: every output row is followed by slack
// bytes and the last by a slack row, all holding a sentinel, so that a
// write past a line's end or the last row shows. The render record and the
// cache limit are put back afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/render.h"
#include "video/render_scalers.h"

namespace testsupport {

class ScalerRig {
public:
  static constexpr Bitu kSlack = 8;
  static constexpr uint8_t kSentinel = 0xa5;

  // Frames of `height` source lines of `width` pixels of `src_bytes`, into
  // out_width x out_height pixels of `dst_bytes`; Scaler_Aspect gives every
  // line out_height / height output lines.
  ScalerRig(Bitu width, Bitu height, Bitu src_bytes, Bitu out_width, Bitu out_height, Bitu dst_bytes)
      : width(width), height(height), src_bytes(src_bytes), dst_bytes(dst_bytes), out_width(out_width),
        out_height(out_height), pitch(out_width * dst_bytes + kSlack), out(pitch * (out_height + 1), kSentinel) {
    render.width = width;
    render.cachePitch = width * src_bytes;
    render.frameLines = height;
    render.blocks = width / 16;
    render.lastBlock = width % 16;
    scalerCacheLimit = scalerSourceCache + height * render.cachePitch;
    for (Bitu y = 0; y < height; y++) Scaler_Aspect[y] = uint8_t(out_height / height);
  }
  ~ScalerRig() {
    render = saved_render;
    scalerCacheLimit = saved_limit;
  }
  ScalerRig(ScalerRig const&) = delete;
  ScalerRig& operator=(ScalerRig const&) = delete;

  // The per-frame state as the render front's frame start leaves it.
  void StartFrame() {
    render.cacheRead = scalerSourceCache;
    render.outWrite = out.data();
    render.outPitch = pitch;
    render.outLine = 0;
    render.inLine = 0;
    Scaler_ChangedLines[0] = 0;
    Scaler_ChangedLineIndex = 0;
  }
  // Runs a frame of lines (each width x src_bytes) through a line function.
  void Frame(ScalerLineFunction function, std::vector<std::vector<uint8_t>> const& lines) {
    StartFrame();
    for (auto const& line : lines) function(line.data());
  }
  // The cache as a full-redraw frame leaves it: every byte differs.
  void Invalidate(std::vector<std::vector<uint8_t>> const& lines) {
    for (Bitu y = 0; y < lines.size(); y++)
      for (Bitu i = 0; i < render.cachePitch; i++) scalerSourceCache[y * render.cachePitch + i] = uint8_t(~lines[y][i]);
  }
  std::vector<uint16_t> ChangeList() const {
    return {Scaler_ChangedLines, Scaler_ChangedLines + Scaler_ChangedLineIndex + 1};
  }
  uint8_t* Pixel(Bitu x, Bitu y) { return out.data() + y * pitch + x * dst_bytes; }
  uint32_t Value(Bitu x, Bitu y) {
    uint32_t v = 0;
    for (Bitu i = 0; i < dst_bytes; i++) v |= uint32_t(Pixel(x, y)[i]) << (8 * i);
    return v;
  }
  // Whether the slack after every row and the row after the last still
  // hold the sentinel.
  bool SlackUntouched() const {
    for (Bitu row = 0; row <= out_height; row++)
      for (Bitu i = row == out_height ? 0 : out_width * dst_bytes; i < pitch; i++)
        if (out[row * pitch + i] != kSentinel) return false;
    return true;
  }

  Bitu width, height, src_bytes, dst_bytes, out_width, out_height, pitch;
  std::vector<uint8_t> out;

private:
  Render_t saved_render = render;
  uint8_t* saved_limit = scalerCacheLimit;
};

// A line function's name: family, source row (9 for the changed-palette
// row), target and set, as in Normal2x_9_32_L.
inline std::string ScalerMemberName(const char* family, int row, int column, bool linear) {
  static constexpr int source_bits[] = {8, 15, 16, 32, 9}, target_bits[] = {8, 15, 16, 32};
  return std::string(family) + "_" + std::to_string(source_bits[row]) + "_" + std::to_string(target_bits[column]) +
         (linear ? "_L" : "_R");
}

}  // namespace testsupport
