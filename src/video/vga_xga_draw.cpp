// The S3 graphics engine's drawing operations: vector and Bresenham lines,
// rectangle fill, rectangles from CPU data (monochrome expansion and colour
// pixels in their bus widths), screen-to-screen blit with colour-match mix
// select, and the 8x8 pattern fill. Everything draws straight into video
// memory in the accelerator's colour mode and line width (CR50). Lines and
// pixel data are drawn inside the write that sends them; rectangle fills,
// blits and pattern fills are drawn a few lines at a time from the
// registers as the command was written (XGA_Operation), over the time the
// engine takes for them (vga_xga_fifo.cpp).
//
// Pixel rules: pixel p = y x width + x (32-bit); a read outside video
// memory gives 0; a write needs command bits 0 and 4, a point inside the
// scissors (inclusive) and a whole pixel inside video memory. LIN15 keeps
// 15 bits. Coordinates from the guest are never trusted to stay on screen:
// every pixel is clipped by these rules, so no size or wrap of the
// registers reaches outside video memory.
//
// Rectangle fills and blits with one mix for every pixel run a line at a
// time over the run of pixels the rules let through, in the order the
// pixels would be drawn one by one, which leaves the same memory.
//
// Departure: a Bresenham line whose diagonal step (K2) is not positive
// steps the minor axis at most once per pixel; the per-pixel loop of minor
// steps would not end.
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "runtime/host.h"
#include "video/vga.h"
#include "video/vga_xga.h"

namespace {

// Command word (9AE8h).
constexpr uint16_t CMD_WRITE = 0x0011;      // bits 0 and 4: pixels are written
constexpr uint16_t CMD_VECTOR = 0x0008;     // lines: vector, not Bresenham
constexpr uint16_t CMD_X_INC = 0x0020;
constexpr uint16_t CMD_Y_MAJOR = 0x0040;    // Bresenham lines
constexpr uint16_t CMD_Y_INC = 0x0080;
constexpr uint16_t CMD_WAIT_DATA = 0x0100;  // the CPU sends the pixels
constexpr unsigned CMD_SHIFT = 13;
enum XGA_Command : unsigned { CMD_LINE = 1, CMD_RECTANGLE = 2, CMD_BLIT = 6, CMD_PATTERN = 7 };

// Pixel control bits 6-7: what picks the mix of each pixel.
enum XGA_MixSelect : unsigned { MIX_SELECT_FORE = 0, MIX_SELECT_UNUSED = 1, MIX_SELECT_CPU = 2, MIX_SELECT_SCREEN = 3 };
// Mix bits 5-6: the source.
enum XGA_MixSource : unsigned { SOURCE_BACK = 0, SOURCE_FORE = 1, SOURCE_CPU = 2, SOURCE_SCREEN = 3 };

constexpr uint16_t COORD_MASK = 0x0fff;
constexpr uint16_t COORD_NEGATIVE = 0x0800;

unsigned mix_select(XGA_Type const& r) { return (r.pix_cntl >> 6) & 3; }
unsigned mix_source(uint16_t mix) { return (mix >> XGA_MIX_SOURCE_SHIFT) & 3; }
int64_t step_x(XGA_Type const& r) { return (r.cur_command & CMD_X_INC) ? 1 : -1; }
int64_t step_y(XGA_Type const& r) { return (r.cur_command & CMD_Y_INC) ? 1 : -1; }

// The 16 raster operations of S (source) and D (destination).
template <unsigned F, typename T>
constexpr T mix_fn(T s, T d) {
  if constexpr (F == 0x0) return T(~d);
  else if constexpr (F == 0x1) return T(0);
  else if constexpr (F == 0x2) return T(~T(0));
  else if constexpr (F == 0x3) return d;
  else if constexpr (F == 0x4) return T(~s);
  else if constexpr (F == 0x5) return T(s ^ d);
  else if constexpr (F == 0x6) return T(~(s ^ d));
  else if constexpr (F == 0x7) return s;
  else if constexpr (F == 0x8) return T(~(s & d));
  else if constexpr (F == 0x9) return T(~s | d);
  else if constexpr (F == 0xa) return T(s | ~d);
  else if constexpr (F == 0xb) return T(s | d);
  else if constexpr (F == 0xc) return T(s & d);
  else if constexpr (F == 0xd) return T(s & ~d);
  else if constexpr (F == 0xe) return T(~s & d);
  else return T(~(s | d));
}

template <typename T, size_t... F>
constexpr std::array<T (*)(T, T), 16> mix_table(std::index_sequence<F...>) {
  return {mix_fn<F, T>...};
}
constexpr auto MIX_FUNCTIONS = mix_table<uint32_t>(std::make_index_sequence<16>{});

// ------------------------------------------------------------- pixel runs

template <typename T>
inline T load(uint8_t const* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <typename T>
inline void store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// With a constant source every mix is, bit by bit, 0, 1, D or NOT D: the
// pixel becomes (D AND keep) XOR flip.
struct MixOnDestination {
  uint32_t keep, flip;
};

MixOnDestination mix_on_destination(uint16_t mix, uint32_t source) {
  const uint32_t on_zero = XGA_GetMixResult(mix, source, 0);
  const uint32_t on_ones = XGA_GetMixResult(mix, source, 0xffffffff);
  return {on_zero ^ on_ones, on_zero};
}

// n pixels from `dst`, each (D AND keep) XOR flip; both are masked to the
// pixel already.
template <typename T>
void fill_run(uint8_t* dst, size_t n, T keep, T flip) {
  if (keep == 0) {
    if constexpr (sizeof(T) == 1) std::memset(dst, flip, n);
    else for (size_t i = 0; i < n; i++) store<T>(dst + i * sizeof(T), flip);
    return;
  }
  for (size_t i = 0; i < n; i++) {
    uint8_t* p = dst + i * sizeof(T);
    store<T>(p, T((load<T>(p) & keep) ^ flip));
  }
}

// n pixels, source and target stepping by `step` pixels each, one after
// the other as the engine draws them (a target may feed a later source).
template <unsigned F, typename T>
void copy_run(uint8_t* mem, size_t target, size_t source, size_t n, int64_t step, T mask) {
  if constexpr (F == 0x7) {
    // Copying: memmove gives the same unless a pixel is read after the
    // run wrote it.
    const int64_t ahead = step > 0 ? int64_t(target) - int64_t(source) : int64_t(source) - int64_t(target);
    if (mask == T(~T(0)) && (ahead <= 0 || ahead >= int64_t(n))) {
      const size_t first_t = step > 0 ? target : target - (n - 1);
      const size_t first_s = step > 0 ? source : source - (n - 1);
      std::memmove(mem + first_t * sizeof(T), mem + first_s * sizeof(T), n * sizeof(T));
      return;
    }
  }
  for (size_t i = 0; i < n; i++) {
    uint8_t* t = mem + (target + int64_t(i) * step) * sizeof(T);
    const T s = load<T>(mem + (source + int64_t(i) * step) * sizeof(T));
    store<T>(t, T(mix_fn<F, T>(s, load<T>(t)) & mask));
  }
}

template <typename T>
using CopyRun = void (*)(uint8_t*, size_t, size_t, size_t, int64_t, T);

template <typename T, size_t... F>
constexpr std::array<CopyRun<T>, 16> copy_runs(std::index_sequence<F...>) {
  return {copy_run<F, T>...};
}

// ---------------------------------------------------------------- canvas

// The pixels of a colour mode; other modes draw nothing.
template <VGAModes M>
struct PixelFormat {
  using T = std::conditional_t<M == M_LIN32, uint32_t, std::conditional_t<M == M_LIN8, uint8_t, uint16_t>>;
  static constexpr uint32_t MASK = M == M_LIN8    ? 0xff
                                   : M == M_LIN15 ? 0x7fff
                                   : M == M_LIN16 ? 0xffff
                                   : M == M_LIN32 ? 0xffffffff
                                                  : 0;
  static constexpr bool DRAWS = MASK != 0;
};

// Video memory as the engine sees it during one command: the pixel rules,
// with the registers `r` they read taken once, at `pitch` pixels a line.
template <VGAModes M>
class Canvas {
public:
  using T = typename PixelFormat<M>::T;
  static constexpr T MASK = T(PixelFormat<M>::MASK);

  Canvas(XGA_Type const& r, Bitu pitch)
      : mem_(vga.memory.linear),
        pixels_(PixelFormat<M>::DRAWS && mem_ ? vga.vmem_size / sizeof(T) : 0),
        pitch_(int64_t(pitch)),
        writes_((r.cur_command & CMD_WRITE) == CMD_WRITE && pixels_ > 0),
        left_(r.scissor_left),
        top_(r.scissor_top),
        right_(r.scissor_right),
        bottom_(r.scissor_bottom) {}

  uint32_t Get(int64_t x, int64_t y) const {
    const uint32_t p = index(x, y);
    return p < pixels_ ? load<T>(mem_ + size_t(p) * sizeof(T)) : 0;
  }

  void Put(int64_t x, int64_t y, uint32_t pixel) {
    if (!visible(x, y)) return;
    const uint32_t p = index(x, y);
    if (p < pixels_) store<T>(mem_ + size_t(p) * sizeof(T), T(pixel & MASK));
  }

  // D = the pixel there; the mix of source and D goes back.
  void Draw(int64_t x, int64_t y, uint16_t mix, uint32_t source) {
    if (!visible(x, y)) return;
    const uint32_t p = index(x, y);
    if (p >= pixels_) return;
    uint8_t* at = mem_ + size_t(p) * sizeof(T);
    store<T>(at, T(XGA_GetMixResult(mix, source, load<T>(at)) & MASK));
  }

  // Pixels x0..x1 (x0 <= x1) of line y with one mix and a constant source.
  void FillLine(int64_t x0, int64_t x1, int64_t y, uint16_t mix, uint32_t source) {
    if (!writes_ || y < top_ || y > bottom_) return;
    x0 = std::max<int64_t>(x0, left_);
    x1 = std::min<int64_t>(x1, right_);
    if (x0 > x1) return;
    // Inside the scissors x and y are 12-bit: no 32-bit wrap.
    const int64_t first = y * pitch_ + x0;
    const int64_t last = std::min<int64_t>(y * pitch_ + x1, int64_t(pixels_) - 1);
    if (first > last) return;
    const MixOnDestination m = mix_on_destination(mix, source);
    fill_run<T>(mem_ + size_t(first) * sizeof(T), size_t(last - first + 1), T(m.keep & MASK), T(m.flip & MASK));
  }

  // Pixels x .. x + count - 1 of line y, bit `bit(n)` of `bits` choosing
  // mix 1 (set) or 0 (clear) for the pixel n from `first`.
  template <typename Bit>
  void MonoLine(int64_t x, int64_t y, unsigned first, unsigned count, uint32_t bits, Bit bit,
                const MixOnDestination (&mixes)[2]) {
    if (!writes_ || y < top_ || y > bottom_) return;
    const int64_t x0 = std::max<int64_t>(x, left_);
    const int64_t x1 = std::min<int64_t>(x + count - 1, right_);
    const int64_t limit = int64_t(pixels_);
    for (int64_t px = x0; px <= x1; px++) {
      const int64_t p = y * pitch_ + px;
      if (p >= limit) return;
      const MixOnDestination& m = mixes[(bits >> bit(first + unsigned(px - x))) & 1];
      uint8_t* at = mem_ + size_t(p) * sizeof(T);
      store<T>(at, T(((load<T>(at) & m.keep) ^ m.flip) & MASK));
    }
  }

  // Pixels i0..i1 (inside the scissors) of n from (tx, ty) stepping by
  // `step`, each the mix F of its pattern pixel, read at (px + (x AND 7),
  // py) as it is drawn, and the pixel there.
  template <unsigned F>
  void PatternLine(int64_t px, int64_t py, int64_t tx, int64_t ty, int64_t i0, int64_t i1, int64_t step) {
    for (int64_t i = i0; i <= i1; i++) {
      const int64_t x = tx + i * step;
      const uint32_t p = index(x, ty);
      if (p >= pixels_) continue;
      const uint32_t s = Get(px + (x & 7), py);
      uint8_t* at = mem_ + size_t(p) * sizeof(T);
      store<T>(at, T(mix_fn<F, uint32_t>(s, load<T>(at)) & MASK));
    }
  }

  using PatternLineFn = void (Canvas::*)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t);
  template <size_t... F>
  static constexpr std::array<PatternLineFn, 16> pattern_lines(std::index_sequence<F...>) {
    return {&Canvas::PatternLine<F>...};
  }
  static constexpr auto PATTERN_LINES = pattern_lines(std::make_index_sequence<16>{});

  // n pixels from (tx, ty) stepping by `step` in x, from the screen at
  // (sx, sy) (`screen`) or a constant source.
  void BlitLine(int64_t sx, int64_t sy, int64_t tx, int64_t ty, int64_t n, int64_t step, uint16_t mix, bool screen,
                uint32_t source) {
    // The pixels i = i0..i1 whose target x lies inside the scissors.
    int64_t i0, i1;
    if (!WritableRun(tx, ty, n, step, i0, i1)) return;
    if (!screen) {
      const int64_t a = tx + i0 * step, b = tx + i1 * step;
      FillLine(std::min(a, b), std::max(a, b), ty, mix, source);
      return;
    }
    // ... and inside video memory: the target index runs monotonically.
    const int64_t limit = int64_t(pixels_);
    const int64_t t0 = ty * pitch_ + tx + i0 * step;
    const int64_t t1 = ty * pitch_ + tx + i1 * step;
    if (step > 0) {
      if (t0 >= limit) return;
      if (t1 >= limit) i1 -= t1 - (limit - 1);
    } else {
      if (t1 >= limit) return;
      if (t0 >= limit) i0 += t0 - (limit - 1);
    }
    const int64_t s0 = sy * pitch_ + sx + i0 * step;
    const int64_t s1 = sy * pitch_ + sx + i1 * step;
    if (std::min(s0, s1) < 0 || std::max(s0, s1) >= limit) {
      // Sources off memory read 0, or wrap at 32 bits: pixel by pixel.
      for (int64_t i = i0; i <= i1; i++) Draw(tx + i * step, ty, mix, Get(sx + i * step, sy));
      return;
    }
    static constexpr auto RUNS = copy_runs<T>(std::make_index_sequence<16>{});
    RUNS[mix & XGA_MIX_FUNCTION](mem_, size_t(ty * pitch_ + tx + i0 * step), size_t(s0), size_t(i1 - i0 + 1), step,
                                 MASK);
  }

  // Of n pixels from x stepping by `step` on line y, the first and last
  // (i0, i1) that may be written: inside the scissors. False for none.
  bool WritableRun(int64_t x, int64_t y, int64_t n, int64_t step, int64_t& i0, int64_t& i1) const {
    if (!writes_ || y < top_ || y > bottom_) return false;
    if (step > 0) {
      i0 = std::max<int64_t>(0, left_ - x);
      i1 = std::min<int64_t>(n - 1, right_ - x);
    } else {
      i0 = std::max<int64_t>(0, x - right_);
      i1 = std::min<int64_t>(n - 1, x - left_);
    }
    return i0 <= i1;
  }

private:
  uint32_t index(int64_t x, int64_t y) const { return uint32_t(y * pitch_ + x); }
  bool visible(int64_t x, int64_t y) const {
    return writes_ && x >= left_ && x <= right_ && y >= top_ && y <= bottom_;
  }

  uint8_t* mem_;
  uint32_t pixels_;  // whole pixels in video memory
  int64_t pitch_;
  bool writes_;
  int64_t left_, top_, right_, bottom_;
};

// Runs `op` on the canvas of colour mode `mode` with the registers `r`.
template <typename Op>
void with_canvas(VGAModes mode, XGA_Type const& r, Bitu pitch, Op&& op) {
  switch (mode) {
    case M_LIN8: {
      Canvas<M_LIN8> c(r, pitch);
      op(c);
      break;
    }
    case M_LIN15: {
      Canvas<M_LIN15> c(r, pitch);
      op(c);
      break;
    }
    case M_LIN16: {
      Canvas<M_LIN16> c(r, pitch);
      op(c);
      break;
    }
    case M_LIN32: {
      Canvas<M_LIN32> c(r, pitch);
      op(c);
      break;
    }
    default: {
      Canvas<M_ERROR> c(r, pitch);
      op(c);
      break;
    }
  }
}

// The canvas of the registers now.
template <typename Op>
void with_canvas(Op&& op) {
  with_canvas(vga.s3.xga_color_mode, xga, vga.s3.xga_screen_width, op);
}

template <typename Op>
void with_canvas(XGA_Operation const& o, Op&& op) {
  with_canvas(o.color_mode, o.regs, o.screen_width, op);
}

// ------------------------------------------------------------------ lines

// The colour a line or rectangle fill draws with: CPU and screen data keep
// the value before them, which is 0 for every pixel.
uint32_t constant_source(XGA_Type const& r, uint16_t mix, const char* cpu_message, const char* screen_message) {
  switch (mix_source(mix)) {
    case SOURCE_BACK: return r.back_color;
    case SOURCE_FORE: return r.fore_color;
    case SOURCE_CPU:
      if (cpu_message) GFX_ShowMsg("%s", cpu_message);
      return 0;
    default:
      if (screen_message) GFX_ShowMsg("%s", screen_message);
      return 0;
  }
}

constexpr const char* WANTS_PIXEL_DATA = "XGA: DrawRect: Wants data from PIX_TRANS register";
constexpr const char* WANTS_SCREEN_DATA = "XGA: DrawRect: Wants data from srcdata";

bool lines_draw() {
  if (mix_select(xga) == MIX_SELECT_FORE) return true;
  GFX_ShowMsg("XGA: DrawLine: Needs mixmode %x", unsigned(mix_select(xga)));
  return false;
}

void XGA_DrawLineVector() {
  constexpr int64_t DX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  constexpr int64_t DY[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  const unsigned dir = (xga.cur_command >> 5) & 7;
  const bool draws = lines_draw();
  const uint16_t mix = xga.fore_mix;
  const uint32_t source = constant_source(xga, mix, nullptr, WANTS_SCREEN_DATA);
  int64_t x = xga.cur_x, y = xga.cur_y;
  with_canvas([&](auto& c) {
    for (Bitu i = 0; i <= xga.major_count; i++) {
      if (draws) c.Draw(x, y, mix, source);
      x += DX[dir];
      y += DY[dir];
    }
  });
  xga.cur_x = uint16_t(x - 1);
  xga.cur_y = uint16_t(y);
}

// A 14-bit two's complement register.
int64_t signed14(uint16_t v) {
  const int64_t r = v & 0x3fff;
  return (r & 0x2000) ? r - 0x4000 : r;
}

void XGA_DrawLineBresenham() {
  const int64_t k1 = signed14(xga.dest_y) & ~int64_t(1);
  const int64_t k2 = (k1 - signed14(xga.dest_x)) & ~int64_t(1);
  int64_t e = signed14(xga.err_term);
  const bool y_major = xga.cur_command & CMD_Y_MAJOR;
  int64_t x = xga.cur_x, y = xga.cur_y;
  int64_t& major = y_major ? y : x;
  int64_t& minor = y_major ? x : y;
  const int64_t major_step = y_major ? step_y(xga) : step_x(xga);
  const int64_t minor_step = y_major ? step_x(xga) : step_y(xga);
  const bool draws = lines_draw();
  const uint16_t mix = xga.fore_mix;
  const uint32_t source = constant_source(xga, mix, WANTS_PIXEL_DATA, WANTS_SCREEN_DATA);
  with_canvas([&](auto& c) {
    for (Bitu i = 0; i <= xga.major_count; i++) {
      if (draws) c.Draw(x, y, mix, source);
      if (k2 > 0) {
        while (e > 0) {
          minor += minor_step;
          e -= k2;
        }
      } else if (e > 0) {
        minor += minor_step;
        e -= k2;
      }
      major += major_step;
      e += k1;
    }
  });
  xga.cur_x = uint16_t(x);
  xga.cur_y = uint16_t(y);
}

// ------------------------------------------------------------- rectangles
//
// Each draws lines [from, to) of its operation.

void fill_lines(XGA_Operation const& o, int64_t from, int64_t to) {
  XGA_Type const& r = o.regs;
  if (mix_select(r) != MIX_SELECT_FORE) return;
  const int64_t sx = step_x(r), sy = step_y(r);
  const int64_t width = int64_t(r.major_count) + 1;
  const uint16_t mix = r.fore_mix;
  const uint32_t source = constant_source(r, mix, nullptr, nullptr);
  const int64_t first = sx > 0 ? int64_t(r.cur_x) : int64_t(r.cur_x) - (width - 1);
  with_canvas(o, [&](auto& c) {
    for (int64_t line = from; line < to; line++) c.FillLine(first, first + width - 1, r.cur_y + line * sy, mix, source);
  });
}

void announce_fill(XGA_Type const& r) {
  if (mix_select(r) == MIX_SELECT_FORE) constant_source(r, r.fore_mix, WANTS_PIXEL_DATA, WANTS_SCREEN_DATA);
  else GFX_ShowMsg("XGA: DrawRect: Needs mixmode %x", unsigned(mix_select(r)));
}

void prepare_pixel_transfer(uint16_t command) {
  XGA_PixelTransfer& w = xga.wait_cmd;
  w.new_line = true;
  w.wait = true;
  w.command = CMD_RECTANGLE;
  w.x = w.x1 = xga.cur_x;
  w.y = w.y1 = xga.cur_y;
  w.x2 = uint16_t((xga.cur_x + xga.major_count) & COORD_MASK);
  w.y2 = uint16_t((xga.cur_y + xga.minor_count + 1) & COORD_MASK);
  w.size_x = xga.major_count;
  w.size_y = uint16_t(xga.minor_count + 1);
  w.bus_width = uint32_t(vga.mode) | ((command >> 4) & 0x60);
  w.data = w.data_size = 0;
}

// The source of a blit or pattern pixel by its mix; `screen` is the pixel
// read. CPU data has nothing to give here: 0.
uint32_t copy_source(XGA_Type const& r, uint16_t mix, uint32_t screen) {
  switch (mix_source(mix)) {
    case SOURCE_BACK: return r.back_color;
    case SOURCE_FORE: return r.fore_color;
    case SOURCE_CPU: return 0;
    default: return screen;
  }
}

// The mix a blit uses for every pixel (mix select other than colour match).
uint16_t blit_mix(XGA_Type const& r) {
  const unsigned select = mix_select(r);
  return select == MIX_SELECT_CPU || select == MIX_SELECT_UNUSED ? XGA_MIX_COPY : r.fore_mix;
}

void announce_blit(XGA_Type const& r) {
  const unsigned select = mix_select(r);
  if (select == MIX_SELECT_SCREEN) return;
  if (select == MIX_SELECT_CPU) GFX_ShowMsg("XGA: DrawPattern: Mixselect data from PIX_TRANS register");
  else if (select == MIX_SELECT_UNUSED) GFX_ShowMsg("XGA: BlitRect: Unknown mix select register");
  if (mix_source(blit_mix(r)) == SOURCE_CPU) GFX_ShowMsg("XGA: DrawPattern: Wants data from PIX_TRANS register");
}

void blit_lines(XGA_Operation const& o, int64_t from, int64_t to) {
  XGA_Type const& r = o.regs;
  const int64_t step = step_x(r), sy = step_y(r);
  const int64_t width = int64_t(r.major_count) + 1;
  const int64_t src_x = r.cur_x, src_y = r.cur_y, dst_x = r.dest_x, dst_y = r.dest_y;
  if (mix_select(r) == MIX_SELECT_SCREEN) {
    // Colour match: the mix follows each source pixel. Pixels the scissors
    // keep out are left out: they would draw nothing.
    with_canvas(o, [&](auto& c) {
      for (int64_t line = from; line < to; line++) {
        const int64_t ty = dst_y + line * sy;
        int64_t i0, i1;
        if (!c.WritableRun(dst_x, ty, width, step, i0, i1)) continue;
        for (int64_t i = i0; i <= i1; i++) {
          const uint32_t s = c.Get(src_x + i * step, src_y + line * sy);
          const uint16_t mix = s == r.fore_color ? r.fore_mix : s == r.back_color ? r.back_mix : XGA_MIX_COPY;
          c.Draw(dst_x + i * step, ty, mix, copy_source(r, mix, s));
        }
      }
    });
    return;
  }
  const uint16_t mix = blit_mix(r);
  const bool screen = mix_source(mix) == SOURCE_SCREEN;
  const uint32_t constant = copy_source(r, mix, 0);
  with_canvas(o, [&](auto& c) {
    for (int64_t line = from; line < to; line++)
      c.BlitLine(src_x, src_y + line * sy, dst_x, dst_y + line * sy, width, step, mix, screen, constant);
  });
}

void announce_pattern(XGA_Type const& r) {
  const unsigned select = mix_select(r);
  if (select == MIX_SELECT_CPU) GFX_ShowMsg("XGA: DrawPattern: Mixselect data from PIX_TRANS register");
  else if (select == MIX_SELECT_UNUSED) GFX_ShowMsg("XGA: DrawPattern: Unknown mix select register");
  if (mix_source(r.fore_mix) == SOURCE_CPU || mix_source(r.back_mix) == SOURCE_CPU)
    GFX_ShowMsg("XGA: DrawPattern: Wants data from PIX_TRANS register");
}

void pattern_lines(XGA_Operation const& o, int64_t from, int64_t to) {
  XGA_Type const& r = o.regs;
  const int64_t step = step_x(r), sy = step_y(r);
  const int64_t width = int64_t(r.major_count) + 1;
  const int64_t pat_x = r.cur_x, pat_y = r.cur_y, dst_x = r.dest_x, dst_y = r.dest_y;
  const unsigned select = mix_select(r);
  // One mix with the pattern as its source: a line at a time.
  const bool plain = select == MIX_SELECT_FORE && mix_source(r.fore_mix) == SOURCE_SCREEN;
  with_canvas(o, [&](auto& c) {
    for (int64_t line = from; line < to; line++) {
      const int64_t ty = dst_y + line * sy;
      // Pixels the scissors keep out would draw nothing.
      int64_t i0, i1;
      if (!c.WritableRun(dst_x, ty, width, step, i0, i1)) continue;
      if (plain) {
        (c.*c.PATTERN_LINES[r.fore_mix & XGA_MIX_FUNCTION])(pat_x, pat_y + (ty & 7), dst_x, ty, i0, i1, step);
        continue;
      }
      for (int64_t i = i0; i <= i1; i++) {
        const int64_t tx = dst_x + i * step;
        const uint32_t pattern = c.Get(pat_x + (tx & 7), pat_y + (ty & 7));
        uint16_t mix = XGA_MIX_COPY;
        if (select == MIX_SELECT_FORE) mix = r.fore_mix;
        else if (select == MIX_SELECT_SCREEN) mix = pattern == 0 ? r.back_mix : r.fore_mix;
        c.Draw(tx, ty, mix, copy_source(r, mix, pattern));
      }
    }
  });
}

// A rectangle command as an operation on the registers now; its
// diagnostics are sent once, here.
void start_operation(unsigned command) {
  XGA_Operation o{xga, vga.s3.xga_color_mode, vga.s3.xga_screen_width, 0, int64_t(xga.minor_count) + 1};
  switch (command) {
    case CMD_RECTANGLE: {
      announce_fill(xga);
      // Done with the registers at once: the position moves one past it.
      const int64_t width = int64_t(xga.major_count) + 1;
      xga.cur_x = uint16_t(xga.cur_x + width * step_x(xga));
      xga.cur_y = uint16_t(xga.cur_y + o.lines * step_y(xga));
      break;
    }
    case CMD_BLIT: announce_blit(xga); break;
    default: announce_pattern(xga); break;
  }
  XGA_EngineStart(o);
}

// --------------------------------------------------------- pixel transfer

// After a pixel: true when it ended its line (the next goes to the start
// of the next line).
bool XGA_CheckX() {
  XGA_PixelTransfer& w = xga.wait_cmd;
  if (w.new_line) {
    w.new_line = false;
    return false;
  }
  bool ended;
  if (w.x < COORD_NEGATIVE) ended = w.x > w.x2;
  else if (w.x2 < COORD_NEGATIVE) ended = w.x2 == 0x1000 - w.x;
  else ended = w.x == w.x2;
  if (!ended) return false;
  w.x = w.x1;
  w.y = (w.y + 1) & COORD_MASK;
  w.new_line = true;
  if (w.y < COORD_NEGATIVE && w.y > w.y2) w.wait = false;
  return true;
}

template <typename C>
void XGA_DrawWaitSub(C& c, uint16_t mix, uint32_t source) {
  XGA_PixelTransfer& w = xga.wait_cmd;
  c.Draw(w.x, w.y, mix, source);
  w.x = (w.x + 1) & COORD_MASK;
  XGA_CheckX();
}

// CPU data picks the mix of each pixel: one bit per pixel, within each
// byte the highest first.
template <typename C>
void expand_mono(C& c, uint32_t val, Bitu len) {
  XGA_PixelTransfer& w = xga.wait_cmd;
  unsigned chunks = 1, chunk_size = 8;
  switch ((w.bus_width >> 5) & 3) {
    case 0: break;
    case 1:
    case 2:
      chunk_size = 16;
      chunks = len == 4 ? 2 : 1;
      break;
    default: chunks = 4; break;
  }
  auto source_of = [](uint16_t mix) -> uint32_t {
    switch (mix_source(mix)) {
      case SOURCE_FORE: return xga.fore_color;
      case SOURCE_BACK: return xga.back_color;
      default: GFX_ShowMsg("XGA: DrawBlitWait: Unsupported src %x", unsigned(mix_source(mix))); return 0;
    }
  };
  const uint16_t fore_mix = xga.fore_mix, back_mix = xga.back_mix;
  const uint32_t fore = source_of(fore_mix), back = source_of(back_mix);
  const MixOnDestination mixes[2] = {mix_on_destination(back_mix, back), mix_on_destination(fore_mix, fore)};
  auto ended = [&w] { return w.y < COORD_NEGATIVE && w.y >= w.y2; };
  for (unsigned k = 0; k < chunks; k++) {
    w.new_line = false;
    auto bit = [k, chunk_size](unsigned n) { return (k * chunk_size + 7 + (n & 0xf8) - (n & 7)) & 0x1f; };
    unsigned n = 0;
    while (n < chunk_size) {
      // The pixels before the line's last one, while x counts up plainly:
      // no line end and no end of the transfer among them.
      if (w.x < w.x2 && w.x2 < COORD_NEGATIVE && !ended()) {
        const unsigned run = std::min<unsigned>(chunk_size - n, w.x2 - w.x);
        c.MonoLine(w.x, w.y, n, run, val, bit, mixes);
        w.x = uint16_t(w.x + run);
        n += run;
        if (n == chunk_size) break;
      }
      if ((val >> bit(n)) & 1) XGA_DrawWaitSub(c, fore_mix, fore);
      else XGA_DrawWaitSub(c, back_mix, back);
      n++;
      if (ended()) {
        w.wait = false;
        return;
      }
      if (w.new_line) break;
    }
  }
}

// CPU data holds the pixels themselves, by colour mode and bus width.
template <typename C>
void colour_pixels(C& c, uint32_t val, Bitu len) {
  XGA_PixelTransfer& w = xga.wait_cmd;
  const uint16_t mix = xga.fore_mix;
  switch (w.bus_width) {
    case 0x05:
    case 0x26:
    case 0x27:
    case 0x48: XGA_DrawWaitSub(c, mix, val); break;
    case 0x25:
      for (Bitu i = 0; i < len; i++) {
        XGA_DrawWaitSub(c, mix, (val >> (8 * i)) & 0xff);
        if (w.new_line) break;
      }
      break;
    case 0x45:
      for (unsigned i = 0; i < 4; i++) XGA_DrawWaitSub(c, mix, (val >> (8 * i)) & 0xff);
      break;
    case 0x46:
    case 0x47:
      XGA_DrawWaitSub(c, mix, val & 0xffff);
      if (!w.new_line) XGA_DrawWaitSub(c, mix, val >> 16);
      break;
    case 0x28:
      if (len == 4) {
        XGA_DrawWaitSub(c, mix, val);
      } else if (w.data_size == 2) {
        XGA_DrawWaitSub(c, mix, w.data | val << 16);
        w.data = w.data_size = 0;
      } else {
        w.data = val;
        w.data_size = 2;
      }
      break;
    default: GFX_ShowMsg("XGA: unsupported bpp / datawidth combination %x", unsigned(w.bus_width)); break;
  }
}

}  // namespace

uint32_t XGA_GetMixResult(uint16_t mix, uint32_t source, uint32_t destination) {
  return MIX_FUNCTIONS[mix & XGA_MIX_FUNCTION](source, destination);
}

uint32_t XGA_GetPoint(Bits x, Bits y) {
  uint32_t pixel = 0;
  with_canvas([&](auto& c) { pixel = c.Get(x, y); });
  return pixel;
}

void XGA_DrawPoint(Bits x, Bits y, uint32_t pixel) {
  with_canvas([&](auto& c) { c.Put(x, y, pixel); });
}

unsigned XGA_PixelBytes(VGAModes mode) {
  switch (mode) {
    case M_LIN15:
    case M_LIN16: return 2;
    case M_LIN32: return 4;
    default: return 1;
  }
}

int64_t XGA_DrawOperation(XGA_Operation& op, int64_t pixels) {
  const int64_t width = int64_t(op.regs.major_count) + 1;
  const int64_t n = std::min(op.lines - op.line, std::max<int64_t>(1, pixels / width));
  const int64_t from = op.line, to = from + n;
  switch (op.regs.cur_command >> CMD_SHIFT) {
    case CMD_RECTANGLE: fill_lines(op, from, to); break;
    case CMD_BLIT: blit_lines(op, from, to); break;
    default: pattern_lines(op, from, to); break;
  }
  op.line = to;
  return n;
}

void XGA_DrawCmd(uint16_t command) {
  xga.cur_command = command;
  switch (command >> CMD_SHIFT) {
    case CMD_LINE:
      if (command & CMD_WAIT_DATA) {
        GFX_ShowMsg("XGA: Wants line drawn from PIX_TRANS register!");
        break;
      }
      if (command & CMD_VECTOR) XGA_DrawLineVector();
      else XGA_DrawLineBresenham();
      XGA_EngineCharge(uint64_t(xga.major_count + 1) * XGA_PixelBytes(vga.s3.xga_color_mode), true);
      break;
    case CMD_RECTANGLE:
      if (command & CMD_WAIT_DATA) {
        prepare_pixel_transfer(command);
      } else {
        xga.wait_cmd.wait = false;
        start_operation(CMD_RECTANGLE);
      }
      break;
    case CMD_BLIT:
    case CMD_PATTERN: start_operation(command >> CMD_SHIFT); break;
    default: GFX_ShowMsg("XGA: Unhandled draw command %x", unsigned(command)); break;
  }
}

void XGA_DrawWait(uint32_t data, Bitu len) {
  XGA_PixelTransfer& w = xga.wait_cmd;
  if (!w.wait) return;
  if (w.command != CMD_RECTANGLE) {
    GFX_ShowMsg("XGA: Unhandled draw command %x", unsigned(w.command));
    return;
  }
  switch (mix_select(xga)) {
    case MIX_SELECT_CPU: with_canvas([&](auto& c) { expand_mono(c, data, len); }); break;
    case MIX_SELECT_UNUSED:
    case MIX_SELECT_SCREEN: GFX_ShowMsg("XGA: DrawBlitWait: Unhandled mixmode: %d", int(mix_select(xga))); break;
    default:
      if (mix_source(xga.fore_mix) == SOURCE_CPU) with_canvas([&](auto& c) { colour_pixels(c, data, len); });
      else GFX_ShowMsg("XGA: unsupported drawwait operation");
      break;
  }
}
