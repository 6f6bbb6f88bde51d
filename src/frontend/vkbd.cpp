// On-screen keyboard: six rows of keys, each row 60 units wide, drawn in an
// 88-line band over the bottom or the top of the picture with the 8x8 ROM
// font. Shift, Ctrl and Alt toggle and stay down; any other key is held
// while the A button is. Pictures up to 512x384 are doubled first so the
// labels stay readable.
#include "frontend/vkbd.h"

#include <array>
#include <cstring>
#include <libretro.h>

#include "frontend/libretro.h"
#include "frontend/libretro_mapper.h"
#include "frontend/video_shim.h"
#include "machine/keyboard.h"
#include "video/font_8x8.h"

namespace {

// Turns port 0's joypad into emulated key presses and composes a key grid over the picture.
// VKBD_Input edits the shared vkbd state (cursor, band position, keys down) and reports key
// changes through KEYBOARD_AddKey; VKBD_Present reads that state when it draws. The row tables
// drive both cursor movement and drawing, so editing one changes both. Each path that hides a
// shown keyboard goes through release_keys first, so no key it pressed stays down.
struct VKey {
  const char* label;
  KBD_KEYS key;
  Bitu width = 4;
};

constexpr Bitu ROWS = 6;
constexpr Bitu ROW_UNITS = 60;
constexpr Bitu BAND_LINES = 88;
constexpr Bitu ROW_LINES = 14;

constexpr VKey row0[] = {{"Esc", KBD_esc}, {"F1", KBD_f1},   {"F2", KBD_f2},   {"F3", KBD_f3},   {"F4", KBD_f4},
                         {"F5", KBD_f5},   {"F6", KBD_f6},   {"F7", KBD_f7},   {"F8", KBD_f8},   {"F9", KBD_f9},
                         {"F10", KBD_f10}, {"F11", KBD_f11}, {"F12", KBD_f12}, {"Ins", KBD_ins}, {"Del", KBD_del}};
constexpr VKey row1[] = {{"`", KBD_grave}, {"1", KBD_1}, {"2", KBD_2}, {"3", KBD_3},     {"4", KBD_4},
                         {"5", KBD_5},     {"6", KBD_6}, {"7", KBD_7}, {"8", KBD_8},     {"9", KBD_9},
                         {"0", KBD_0},     {"-", KBD_minus}, {"=", KBD_equals}, {"Bksp", KBD_bs, 8}};
constexpr VKey row2[] = {{"Tab", KBD_tab, 6}, {"Q", KBD_q}, {"W", KBD_w}, {"E", KBD_e}, {"R", KBD_r},
                         {"T", KBD_t},        {"Y", KBD_y}, {"U", KBD_u}, {"I", KBD_i}, {"O", KBD_o},
                         {"P", KBD_p},        {"[", KBD_lbracket}, {"]", KBD_rbracket}, {"\\", KBD_backslash, 6}};
constexpr VKey row3[] = {{"Caps", KBD_capslock, 7}, {"A", KBD_a}, {"S", KBD_s}, {"D", KBD_d},
                         {"F", KBD_f},              {"G", KBD_g}, {"H", KBD_h}, {"J", KBD_j},
                         {"K", KBD_k},              {"L", KBD_l}, {";", KBD_semicolon}, {"'", KBD_quote},
                         {"Enter", KBD_enter, 9}};
// The label "\x18" is a glyph index into the ROM font (the up arrow), not a control code; the next
// row does the same for the other arrows.
constexpr VKey row4[] = {{"Shift", KBD_lshift, 5}, {"Z", KBD_z},      {"X", KBD_x},      {"C", KBD_c},
                         {"V", KBD_v},             {"B", KBD_b},      {"N", KBD_n},      {"M", KBD_m},
                         {",", KBD_comma},         {".", KBD_period}, {"/", KBD_slash},  {"Sh", KBD_rshift, 3},
                         {"\x18", KBD_up},         {"PgU", KBD_pgup}, {"PgD", KBD_pgdown}};
constexpr VKey row5[] = {{"Ctrl", KBD_lctrl, 6}, {"Alt", KBD_lalt, 6}, {"Space", KBD_space, 24},
                         {"Home", KBD_home},     {"End", KBD_end},     {"\x1b", KBD_left},
                         {"\x19", KBD_down},     {"\x1a", KBD_right},  {"Pau", KBD_pause}};

struct VRow {
  const VKey* keys;
  Bitu count;
};
constexpr VRow layout[ROWS] = {{row0, std::size(row0)}, {row1, std::size(row1)}, {row2, std::size(row2)},
                               {row3, std::size(row3)}, {row4, std::size(row4)}, {row5, std::size(row5)}};

// Checked at compile time, so a row that does not add up to 60 units fails the build. Drawing
// relies on it to end each row at the same right edge, and column_below_centre to find a key.
constexpr bool rows_are_full() {
  for (VRow const& row : layout) {
    Bitu units = 0;
    for (Bitu i = 0; i < row.count; i++) units += row.keys[i].width;
    if (units != ROW_UNITS) return false;
  }
  return true;
}
static_assert(rows_are_full());

// Modifiers toggle instead of following the A button.
constexpr bool is_modifier(KBD_KEYS key) { return key >= KBD_lalt && key <= KBD_rshift; }

// The cursor and the band position survive hiding, so the keyboard comes back where it was left.
struct VkbdState {
  bool shown = false;
  bool prev_select = false, prev_a = false, prev_y = false;
  bool at_top = false;
  unsigned last_dir = 0;  // direction id + 1 of the previous frame, 0 none
  unsigned repeat = 0;    // frames to the next auto-repeat step
  // The one ordinary key held by the A button, KBD_none when there is none.
  KBD_KEYS latched = KBD_none;
  // Indexed by key code; only modifiers are ever set here.
  std::array<bool, KBD_LAST> held{};
  Bitu row = 2, col = 1;  // the "Q" key
};
VkbdState vkbd;

// The picture with the keyboard over it; static, nothing per frame.
uint32_t composed[GFX_MAX_WIDTH * GFX_MAX_HEIGHT];

// Lifts the ordinary key before the modifiers, so the guest sees Q go up while Shift is still
// down. It runs on hiding and also when A lets go of an ordinary key, so a toggled modifier lasts
// for one such key.
void release_keys() {
  if (vkbd.latched != KBD_none) {
    KEYBOARD_AddKey(vkbd.latched, false);
    vkbd.latched = KBD_none;
  }
  for (int code = 0; code < KBD_LAST; code++) {
    if (!vkbd.held[code]) continue;
    KEYBOARD_AddKey(KBD_KEYS(code), false);
    vkbd.held[code] = false;
  }
}

bool pad(unsigned id) { return host_cb.input_state(0, RETRO_DEVICE_JOYPAD, 0, id) != 0; }

Bitu units_before(Bitu row, Bitu col) {
  Bitu units = 0;
  for (Bitu i = 0; i < col; i++) units += layout[row].keys[i].width;
  return units;
}

// Up and down land on the first key whose right edge lies past the centre
// of the old key.
Bitu column_below_centre(Bitu old_row, Bitu old_col, Bitu new_row) {
  // Twice the centre, so that odd widths need no fraction. From Space (12 units before it, 24
  // wide) this is 48; going up, the edges run 5, 9, 13, 17, 21, 25, and 2 * 25 is the first above
  // 48, which picks "B".
  Bitu centre2 = 2 * units_before(old_row, old_col) + layout[old_row].keys[old_col].width;
  Bitu edge = 0;
  for (Bitu i = 0; i < layout[new_row].count; i++) {
    edge += layout[new_row].keys[i].width;
    if (2 * edge > centre2) return i;
  }
  // Full rows end at edge 60, and 120 exceeds any doubled centre, so the loop returns before this.
  return layout[new_row].count - 1;
}

void move_cursor(unsigned dir) {
  Bitu last = layout[vkbd.row].count - 1;
  switch (dir) {
  case RETRO_DEVICE_ID_JOYPAD_LEFT: vkbd.col = vkbd.col == 0 ? last : vkbd.col - 1; break;
  case RETRO_DEVICE_ID_JOYPAD_RIGHT: vkbd.col = vkbd.col == last ? 0 : vkbd.col + 1; break;
  case RETRO_DEVICE_ID_JOYPAD_UP:
  case RETRO_DEVICE_ID_JOYPAD_DOWN: {
    // Adding ROWS before subtracting keeps row 0 from going below zero: (0 + 6 - 1) % 6 = 5.
    Bitu row = dir == RETRO_DEVICE_ID_JOYPAD_UP ? (vkbd.row + ROWS - 1) % ROWS : (vkbd.row + 1) % ROWS;
    // The column must be found before vkbd.row changes, since it is measured from the old key.
    vkbd.col = column_below_centre(vkbd.row, vkbd.col, row);
    vkbd.row = row;
    break;
  }
  }
}

// Both ends are inclusive and nothing is clipped; the caller keeps the box inside the picture.
void fill(uint32_t* pixels, Bitu pitch, Bitu x0, Bitu x1, Bitu y0, Bitu y1, uint32_t colour) {
  for (Bitu y = y0; y <= y1; y++)
    for (Bitu x = x0; x <= x1; x++) pixels[y * pitch + x] = colour;
}

void draw_label(uint32_t* pixels, Bitu pitch, Bitu x, Bitu y, const char* text) {
  for (; *text; text++, x += 8) {
    // Eight bytes per glyph, the top bit being the leftmost dot. The cast keeps codes above 127
    // from becoming a negative index. Clear dots leave the key colour showing.
    const uint8_t* glyph = &int10_font_08[uint8_t(*text) * 8];
    for (Bitu line = 0; line < 8; line++)
      for (Bitu dot = 0; dot < 8; dot++)
        if (glyph[line] & (0x80 >> dot)) pixels[(y + line) * pitch + x + dot] = 0xffffff;
  }
}

// Needs a height of at least BAND_LINES, or the subtraction for the bottom position would wrap.
void draw_keyboard(Bitu width, Bitu height) {
  Bitu top = vkbd.at_top ? 0 : height - BAND_LINES;
  uint32_t* band = composed + top * width;
  // Dims to a quarter; the mask drops the two bits each channel shifts into the one below it.
  for (Bitu i = 0; i < BAND_LINES * width; i++) band[i] = (band[i] >> 2) & 0x3f3f3f;
  for (Bitu r = 0; r < ROWS; r++) {
    Bitu units = 0;
    for (Bitu k = 0; k < layout[r].count; k++) {
      VKey const& key = layout[r].keys[k];
      // Both edges come from the running unit count, so rounding does not add up and one key's
      // right is the next key's left. At width 640, F1 spans 42 to 84 and its box fills 45 to 84.
      Bitu left = units * (width - 4) / ROW_UNITS;
      Bitu right = (units + key.width) * (width - 4) / ROW_UNITS;
      units += key.width;
      if (right >= left + 3) {
        uint32_t colour = 0x404040;
        // The cursor colour wins over the pressed colour.
        if (r == vkbd.row && k == vkbd.col) colour = 0x2860c8;
        else if (key.key == vkbd.latched || vkbd.held[key.key]) colour = 0xc08020;
        fill(composed, width, left + 3, right, top + 3 + ROW_LINES * r, top + 14 + ROW_LINES * r, colour);
      }
      // A label wider than its key is left out rather than cut. "F1" at width 640 is 16 pixels in
      // 42, so it starts at 42 + 2 + 13 = 57.
      Bitu label_width = 8 * std::strlen(key.label);
      if (label_width <= right - left)
        draw_label(composed, width, left + 2 + (right - left - label_width) / 2, top + 5 + ROW_LINES * r, key.label);
    }
  }
}

}  // namespace

bool VKBD_Visible() { return vkbd.shown; }

void VKBD_Disable() {
  release_keys();
  vkbd.shown = false;
}

void VKBD_Input() {
  if (!vkbd_enabled) {
    if (vkbd.shown) release_keys();
    vkbd.shown = false;
    // Forgetting Select means that one still held when the option comes back on counts as a new
    // press.
    vkbd.prev_select = false;
    return;
  }
  bool select = pad(RETRO_DEVICE_ID_JOYPAD_SELECT);
  bool select_edge = select && !vkbd.prev_select;
  vkbd.prev_select = select;
  if (select_edge) {
    if (vkbd.shown) {
      release_keys();
      vkbd.shown = false;
      return;
    }
    // Buttons already held when the keyboard comes up do not act.
    vkbd.shown = true;
    vkbd.prev_a = vkbd.prev_y = true;
    // Unlike the buttons, a direction already held moves the cursor at once.
    vkbd.last_dir = 0;
  } else if (!vkbd.shown) {
    return;
  }

  unsigned dir = 0;
  // The first direction found wins, so a diagonal acts as up or down.
  for (unsigned id : {RETRO_DEVICE_ID_JOYPAD_UP, RETRO_DEVICE_ID_JOYPAD_DOWN, RETRO_DEVICE_ID_JOYPAD_LEFT,
                      RETRO_DEVICE_ID_JOYPAD_RIGHT})
    if (pad(id)) {
      dir = id + 1;
      break;
    }
  // A new direction moves at once; held, it repeats after 15 frames, then
  // every 4.
  if (dir && dir != vkbd.last_dir) {
    move_cursor(dir - 1);
    vkbd.repeat = 15;
  } else if (dir && --vkbd.repeat == 0) {
    move_cursor(dir - 1);
    vkbd.repeat = 4;
  }
  vkbd.last_dir = dir;

  bool y = pad(RETRO_DEVICE_ID_JOYPAD_Y);
  if (y && !vkbd.prev_y) vkbd.at_top = !vkbd.at_top;
  vkbd.prev_y = y;

  bool a = pad(RETRO_DEVICE_ID_JOYPAD_A);
  // Runs after the cursor step, so a press in the same frame hits the new key.
  if (a && !vkbd.prev_a) {
    KBD_KEYS code = layout[vkbd.row].keys[vkbd.col].key;
    if (is_modifier(code)) {
      vkbd.held[code] = !vkbd.held[code];
      KEYBOARD_AddKey(code, vkbd.held[code]);
    } else {
      // Remembered by code, so the release reaches this key even if the cursor has moved on
      // meanwhile.
      vkbd.latched = code;
      KEYBOARD_AddKey(code, true);
    }
  } else if (!a && vkbd.prev_a && vkbd.latched != KBD_none) {
    release_keys();
  }
  vkbd.prev_a = a;
}

void VKBD_Present(const uint32_t* frame, bool is_new, Bitu width, Bitu height, Bitu pitch) {
  // 320x200 goes out as 640x400, while 640x350 keeps its size.
  bool doubled = width <= 512 && 2 * height <= 768;
  Bitu out_w = doubled ? 2 * width : width, out_h = doubled ? 2 * height : height;
  // Frames above the largest size the buffer holds go out untouched.
  if (!vkbd.shown || out_w > GFX_MAX_WIDTH || out_h > GFX_MAX_HEIGHT || out_w * out_h > std::size(composed)) {
    host_cb.video_refresh(is_new ? frame : nullptr, unsigned(width), unsigned(height), size_t(pitch));
    return;
  }
  // The pitch arrives in bytes, four to a pixel.
  Bitu src_pitch = pitch / 4;
  // Composed anew even for a repeated frame, since the cursor or the keys may have changed; frame
  // must therefore be readable here when is_new is false.
  for (Bitu y = 0; y < out_h; y++) {
    const uint32_t* src = frame + (doubled ? y / 2 : y) * src_pitch;
    uint32_t* dst = composed + y * out_w;
    if (doubled)
      for (Bitu x = 0; x < out_w; x++) dst[x] = src[x / 2];
    else
      std::memcpy(dst, src, out_w * 4);
  }
  // A shorter picture goes out without the keyboard.
  if (out_h >= BAND_LINES) draw_keyboard(out_w, out_h);
  host_cb.video_refresh(composed, unsigned(out_w), unsigned(out_h), size_t(out_w * 4));
}
