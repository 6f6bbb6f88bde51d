// A recording host for the render front: it answers the shim calls as told
// (output formats, the largest output, a refused buffer, the timing mode),
// keeps one output buffer that persists from frame to frame, and records
// sizes, buffer requests, frame ends with their change lists, hand-overs,
// log lines and hot keys. Installed for the lifetime of the object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "video/render_host.h"

namespace testsupport {

class FakeRenderHost {
public:
  FakeRenderHost();
  ~FakeRenderHost();
  FakeRenderHost(FakeRenderHost const&) = delete;
  FakeRenderHost& operator=(FakeRenderHost const&) = delete;

  // Answers.
  Bitu best_mode = GFX_CAN_32 | GFX_RGBONLY;   // GetBestMode's answer, whatever is asked
  Bitu set_size = GFX_CAN_32 | GFX_RGBONLY;    // SetSize's answer for an output that fits
  Bitu max_width = 1280, max_height = 1024;    // larger outputs get 0
  // Bytes after every output row and a row after the last, holding
  // `fill` like the picture at each new size.
  Bitu row_slack = 0;
  uint8_t fill = 0;
  bool refuse_buffer = false;
  CoreTiming timing = CORE_TIMING_INTERNAL_FIXED;

  // Records.
  struct Size {
    Bitu width, height, flags;
    double scalex, scaley;
  };
  std::vector<Size> sizes;
  long buffers = 0;  // buffers handed out
  // One entry per EndUpdate: the change list, or none.
  std::vector<std::optional<std::vector<uint16_t>>> ends;
  long switches = 0;
  std::vector<std::string> logs, messages;
  GFX_CallBack_t callback = nullptr;
  // Every hot key ever registered through a fake host (the render front
  // registers with one mapper once, and all fakes share this one).
  static std::vector<std::pair<std::string, MAPPER_Handler>> hotkeys;

  // The output picture: width x height pixels of the answered format.
  std::vector<uint8_t> pixels;
  Bitu width = 0, height = 0, pixel_bytes = 4, pitch = 0;
  uint32_t Pixel(Bitu x, Bitu y) const;
  // Whether the slack still holds `fill`.
  bool SlackUntouched() const;

  static FakeRenderHost* current;

private:
  RenderHost saved_;
};

}  // namespace testsupport
