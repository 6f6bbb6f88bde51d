/*
 * Stands in for the host that the render front calls: constructing a FakeRenderHost swaps a table
 * of plain functions into render_host, and destroying it puts the saved table back. Those
 * functions carry no object pointer, so they reach the living fake through
 * FakeRenderHost::current, which limits use to one fake at a time. An accepted size lays out the
 * output buffer, updates then hand out that same buffer, and each frame end is recorded. Pixel and
 * SlackUntouched read the buffer with the layout of the last accepted size.
 */
#include "support/fake_render_host.h"

#include <cstring>

#include "video/render_scalers.h"

namespace testsupport {

FakeRenderHost* FakeRenderHost::current = nullptr;
std::vector<std::pair<std::string, MAPPER_Handler>> FakeRenderHost::hotkeys;

namespace {

FakeRenderHost& host() { return *FakeRenderHost::current; }

Bitu fake_best_mode(Bitu) { return host().best_mode; }
Bitu fake_get_rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return (Bitu(red) << 16) | (Bitu(green) << 8) | Bitu(blue);
}

// The request and the callback are recorded even when the size is refused. A refusal returns 0 and
// leaves the earlier picture and its layout as they were.
Bitu fake_set_size(Bitu width, Bitu height, Bitu flags, double scalex, double scaley, GFX_CallBack_t callback) {
  FakeRenderHost& h = host();
  h.sizes.push_back({width, height, flags, scalex, scaley});
  h.callback = callback;
  if (width > h.max_width || height > h.max_height) return 0;
  h.width = width;
  h.height = height;
  // The narrowest format offered in set_size wins: one byte for 8-bit, two for 15 or 16-bit,
  // otherwise four.
  h.pixel_bytes = (h.set_size & GFX_CAN_8) ? 1 : (h.set_size & (GFX_CAN_15 | GFX_CAN_16)) ? 2 : 4;
  h.pitch = width * h.pixel_bytes + h.row_slack;
  // At 320x200 with four-byte pixels and a slack of 16, the pitch is 1296 and the buffer holds
  // 1296 * 200 + 16 = 259216 bytes.
  h.pixels.assign(h.pitch * height + h.row_slack, h.fill);
  return h.set_size;
}

bool fake_start_update(uint8_t*& pixels, Bitu& pitch) {
  FakeRenderHost& h = host();
  // A refused request is not counted in buffers.
  if (h.refuse_buffer) return false;
  h.buffers++;
  pixels = h.pixels.data();
  pitch = h.pitch;
  return true;
}

void fake_end_update(const uint16_t* changed) {
  FakeRenderHost& h = host();
  // A null list is kept as an empty optional, which tests can tell from a list that has entries.
  if (!changed) {
    h.ends.emplace_back(std::nullopt);
    return;
  }
  std::vector<uint16_t> list;
  // The entries up to the frame's height; never past the list's storage.
  for (Bitu lines = 0; lines < h.height && list.size() < SCALER_MAX_HEIGHT + 1;) {
    // The list has no length of its own; its entries are line counts that add up to the frame's
    // height. For 200 lines, entries 50, 100 and 50 end the copy after the third. The list's size
    // serves as the read index.
    list.push_back(changed[list.size()]);
    lines += list.back();
  }
  h.ends.emplace_back(list);
}

void fake_set_palette(Bitu, Bitu, GFX_PalEntry*) {}
void fake_set_title(int32_t, int, bool) {}
void fake_show_msg(const char* text) { host().messages.emplace_back(text); }
void fake_log_line(const char* text) { host().logs.emplace_back(text); }
void fake_add_hotkey(MAPPER_Handler handler, MapKeys, Bitu, const char* name, const char*) {
  // Goes to the static list and not through host(), so the entries outlive the fake that received
  // them.
  FakeRenderHost::hotkeys.emplace_back(name, handler);
}
CoreTiming fake_timing_mode() { return host().timing; }
void fake_switch_to_host() { host().switches++; }

}  // namespace

FakeRenderHost::FakeRenderHost() : saved_(render_host) {
  current = this;
  // The entries are matched by position, so their order must follow the members of RenderHost.
  render_host = {fake_best_mode, fake_get_rgb,  fake_set_size,   fake_start_update,
                 fake_end_update, fake_set_palette, fake_set_title, fake_show_msg,
                 fake_log_line, fake_add_hotkey, fake_timing_mode, fake_switch_to_host};
}

FakeRenderHost::~FakeRenderHost() {
  render_host = saved_;
  current = nullptr;
}

uint32_t FakeRenderHost::Pixel(Bitu x, Bitu y) const {
  uint32_t value = 0;
  // Copies only the bytes of one pixel over a zeroed value, so on a little-endian host narrower
  // pixels come out zero-extended. The coordinates are not checked against the picture.
  std::memcpy(&value, pixels.data() + y * pitch + x * pixel_bytes, pixel_bytes);
  return value;
}

bool FakeRenderHost::SlackUntouched() const {
  // The pass with y == height covers the extra bytes after the last row, row_slack of them from
  // offset 0; the other rows are checked from the end of their pixels to the pitch. Both row_slack
  // and fill must be unchanged since the last accepted size.
  for (Bitu y = 0; y <= height; y++)
    for (Bitu i = y == height ? 0 : width * pixel_bytes; i < (y == height ? row_slack : pitch); i++)
      if (pixels[y * pitch + i] != fill) return false;
  return true;
}

}  // namespace testsupport
