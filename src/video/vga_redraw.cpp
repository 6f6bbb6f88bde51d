// Which lines of a frame must be drawn again. The render front keeps every
// line of the last drawn frame and compares each new line with it; a line
// that would come out the same need not be drawn at all. For the drawers
// that convert (text, and the 16-bit colour of plain VGA's graphics modes)
// each line handed over is recorded: its address, row line, source bytes,
// cursor cell and blink state, and the number of the drawing state it was
// drawn in. When all of these are the same for the next frame's line, and
// the render front says it still keeps the line and takes a missing line as
// unchanged, the line is handed over as missing (null) instead of drawn.
//
// The drawing state is everything else the drawer reads (drawer, sources,
// widths, fonts, colour tables, underline and line graphics). It is checked
// at every drawing event, since the guest may have changed any of it since
// the last one, and gets a new number when anything differs; lines drawn in
// an older state are drawn again. The 256 16-bit colours are checked by
// their count of changes, and compared with a copy once per frame. The font store is compared with a copy
// once per frame (something other than the guest's font path may write it)
// and counted per guest write, so that a font changed in the middle of a
// frame is seen at the next line.
//
// Every line handed to the render front at an index either records itself
// or forgets the record there, so a record always describes the last line
// the render front got at that index.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "video/render.h"
#include "video/vga.h"

namespace {

enum class Kind { Other, Text16, Text8, Xlat16 };

Kind kind_of(VGA_Line_Handler drawer) {
  if (drawer == VGA_TEXT_Xlat16_Draw_Line) return Kind::Text16;
  if (drawer == VGA_TEXT_Draw_Line || drawer == VGA_TEXT_Herc_Draw_Line) return Kind::Text8;
  if (drawer == VGA_Draw_Xlat16_Linear_Line) return Kind::Xlat16;
  return Kind::Other;
}

bool is_text(Kind kind) { return kind == Kind::Text16 || kind == Kind::Text8; }

// Longest source and most lines a record is kept for.
constexpr Bitu MAX_SOURCE_BYTES = 4096;
constexpr Bitu MAX_LINES = 2048;
constexpr Bitu FONT_TABLE_BYTES = 256 * 32;

// The drawing state as words: the drawer and its sources and widths, the
// fonts, the text attributes' rules and the colour tables the drawer reads.
constexpr Bitu STATE_SCALARS = 9;
constexpr Bitu STATE_WORDS = STATE_SCALARS + 256 / 4;

struct {
  VGA_Line_Handler drawer = nullptr;  // of the kind below
  Kind kind = Kind::Other;
  uint64_t words[STATE_WORDS] = {};
  uint32_t number = 1;  // 0 is never a state
} state;

uint32_t font_changes = 0;  // times the font store differed from its copy at a frame start
uint8_t font_copy[2][FONT_TABLE_BYTES];
uint8_t const* font_copied[2] = {};

struct LineRecord {
  uint32_t state;       // 0: nothing recorded
  uint8_t blink;        // blink state when drawn
  bool blinks;          // a character's attribute has bit 7
  bool as_previous;     // the source bytes kept equal those of the line before
  Bitu address, row_line, pel_pan;
  Bitu cursor;          // cursor cell drawn, or the character count for none
};
LineRecord records[MAX_LINES];

// The source bytes of line n, at n * stride.
std::vector<uint8_t> sources;
Bitu stride = 0;
alignas(16) uint8_t scratch[MAX_SOURCE_BYTES];

// The last line of the current drawing event whose kept source bytes equal
// video memory; the guest cannot change memory within one event.
struct {
  uint32_t event = 0;
  Bitu index, address, bytes;
} matched;
uint32_t event = 0;

// The drawer's kind and the render front's use of lines in this event.
struct {
  Kind kind = Kind::Other;
  RenderLineUse use = RENDER_LINE_DROPPED;
} current;

inline uint64_t word(void const* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

// The bits in which N words at `now` differ from N words at `kept`.
template <size_t... I>
inline uint64_t differ_words(void const* now, uint64_t const* kept, std::index_sequence<I...>) {
  uint64_t w[sizeof...(I)];
  std::memcpy(w, now, sizeof(w));
  return ((w[I] ^ kept[I]) | ... | 0);
}

// Gives the state a new number when anything the drawer reads changed:
// the scalars, and the colour table (the first 16 16-bit colours for
// 16-bit text, the background table for 8-bit text, all 256 colours for
// graphics).
template <Kind K>
void check_state() {
  const VGA_Frame& f = vga.frame;
  uint64_t w[STATE_SCALARS];
  w[0] = word(reinterpret_cast<void const*>(VGA_LineDrawer));
  w[1] = f.src_mask;
  w[2] = f.char_blocks;
  w[3] = f.line_bytes;
  if constexpr (K == Kind::Xlat16) {
    w[4] = word(f.src_base);
    w[5] = VGA_Xlat16Changes;
    w[6] = w[7] = w[8] = 0;
  } else {
    w[4] = word(vga.tandy.draw_base);
    w[5] = word(f.font_table[0]);
    w[6] = word(f.font_table[1]);
    w[7] = f.font_writes | uint64_t(font_changes) << 32;
    w[8] = FontMask[0] | uint64_t(vga.crtc.underline_location & 0x1f) << 32 |
           uint64_t(vga.attribute.mode_control & 0x04) << 40 | uint64_t(f.char9) << 48;
  }
  uint64_t* const kept = state.words;
  uint64_t differ = (w[0] ^ kept[0]) | (w[1] ^ kept[1]) | (w[2] ^ kept[2]) | (w[3] ^ kept[3]) | (w[4] ^ kept[4]) |
                    (w[5] ^ kept[5]) | (w[6] ^ kept[6]) | (w[7] ^ kept[7]) | (w[8] ^ kept[8]);
  uint64_t* const table = kept + STATE_SCALARS;
  void const* colours;
  Bitu bytes;
  if constexpr (K == Kind::Text16) {
    colours = vga.dac.xlat16;
    bytes = 16 * sizeof(uint16_t);
    differ |= differ_words(colours, table, std::make_index_sequence<4>{});
  } else if constexpr (K == Kind::Text8) {
    colours = TXT_BG_Table;
    bytes = sizeof(TXT_BG_Table);
    differ |= differ_words(colours, table, std::make_index_sequence<8>{});
  } else {
    // The table is counted per change here and compared once per frame.
    colours = vga.dac.xlat16;
    bytes = sizeof(vga.dac.xlat16);
  }
  if (!differ) return;
  std::memcpy(kept, w, sizeof(w));
  std::memcpy(table, colours, bytes);
  if (++state.number == 0) state.number = 1;
}

void check_state(Kind kind) {
  switch (kind) {
    case Kind::Text16: check_state<Kind::Text16>(); break;
    case Kind::Text8: check_state<Kind::Text8>(); break;
    default: check_state<Kind::Xlat16>(); break;
  }
}

uint8_t const* state_base() { return reinterpret_cast<uint8_t const*>(uintptr_t(state.words[4])); }

// What a line is drawn from besides the drawing state.
struct LineKey {
  Bitu address, row_line, pel_pan;
  Bitu bytes;   // source bytes
  Bitu cursor;  // cursor cell drawn, or the character count for none
};

uint8_t blink_state() {
  const VGA_Frame& f = vga.frame;
  return uint8_t((f.blinking ? 1 : 0) | (f.blink_phase ? 2 : 0) | (FontMask[1] ? 4 : 0));
}

LineKey key_of(Kind kind, Bitu address, Bitu row_line) {
  const VGA_Frame& f = vga.frame;
  LineKey k{address, row_line, f.pel_pan, 0, 0};
  if (is_text(kind)) {
    const Bitu chars = f.char_blocks + (kind == Kind::Text16 && f.pel_pan ? 1 : 0);
    k.bytes = 2 * chars;
    k.cursor = VGA_TextCursorCell(address, row_line, chars);
  } else {
    k.bytes = std::min(f.line_bytes, VGA_MAX_LINE_BYTES) / 2;
  }
  return k;
}

// Whether line `index` of this event follows one whose kept source bytes
// equal video memory now and are those of this line too.
bool follows_match(Bitu index, LineKey const& k) {
  return matched.event == event && matched.index + 1 == index && matched.address == k.address &&
         matched.bytes == k.bytes;
}

uint8_t const* source_of(LineKey const& k) {
  return VGA_LineSource(state_base(), vga.frame.src_mask, k.address, k.bytes, scratch);
}

bool unchanged(Bitu index, LineKey const& k) {
  if (index >= MAX_LINES || k.bytes > MAX_SOURCE_BYTES) return false;
  const LineRecord& r = records[index];
  if (r.state != state.number || r.address != k.address || r.row_line != k.row_line || r.pel_pan != k.pel_pan ||
      r.cursor != k.cursor || (r.blinks && r.blink != blink_state()))
    return false;
  if (!(r.as_previous && follows_match(index, k)) &&
      std::memcmp(source_of(k), sources.data() + index * stride, k.bytes) != 0)
    return false;
  matched = {event, index, k.address, k.bytes};
  return true;
}

void record(Kind kind, Bitu index, LineKey const& k) {
  if (index >= MAX_LINES || k.bytes > MAX_SOURCE_BYTES) {
    VGA_ForgetFrameLine(index);
    return;
  }
  if (k.bytes > stride) {
    // Wider lines: every slot moves.
    const Bitu lines = stride ? sources.size() / stride : 0;
    for (LineRecord& r : records) r.state = 0;
    stride = (k.bytes + 63) & ~Bitu(63);
    sources.assign(lines * stride, 0);
  }
  if ((index + 1) * stride > sources.size()) sources.resize(std::max((index + 1) * stride, 2 * sources.size()));
  uint8_t const* src = source_of(k);
  std::memcpy(sources.data() + index * stride, src, k.bytes);
  LineRecord& r = records[index];
  r.state = state.number;
  r.address = k.address;
  r.row_line = k.row_line;
  r.pel_pan = k.pel_pan;
  r.cursor = k.cursor;
  r.blink = blink_state();
  r.as_previous = follows_match(index, k);
  if (index + 1 < MAX_LINES) records[index + 1].as_previous = false;
  r.blinks = false;
  if (is_text(kind)) {
    // Attribute bit 7 is bit 15 of each character/attribute pair.
    uint64_t pairs = 0;
    Bitu i = 0;
    for (; i + 8 <= k.bytes; i += 8) {
      uint64_t w;
      std::memcpy(&w, src + i, 8);
      pairs |= w;
    }
    for (; i + 1 < k.bytes; i += 2) pairs |= uint64_t(src[i + 1]) << 8;
    r.blinks = (pairs & 0x8000800080008000ull) != 0;
  }
  matched = {event, index, k.address, k.bytes};
}

RenderLineUse line_use() { return vga_render.LineUse ? vga_render.LineUse() : RENDER_LINE_DROPPED; }

Kind current_kind() {
  if (VGA_LineDrawer != state.drawer) {
    state.drawer = VGA_LineDrawer;
    state.kind = kind_of(VGA_LineDrawer);
  }
  return state.kind;
}

}  // namespace

void VGA_ForgetFrameLine(Bitu index) {
  if (index < MAX_LINES) records[index].state = 0;
}

void VGA_RedrawStartFrame() {
  const Kind kind = current_kind();
  if (kind == Kind::Xlat16) {
    // A change of the colours that missed the count.
    uint64_t* const table = state.words + STATE_SCALARS;
    if (std::memcmp(vga.dac.xlat16, table, sizeof(vga.dac.xlat16)) == 0) return;
    std::memcpy(table, vga.dac.xlat16, sizeof(vga.dac.xlat16));
    if (++state.number == 0) state.number = 1;
    return;
  }
  if (!is_text(kind)) return;
  uint8_t* const* fonts = vga.frame.font_table;
  for (unsigned i = 0; i < 2; i++) {
    if (i == 1 && fonts[1] == fonts[0]) break;
    if (font_copied[i] == fonts[i] && std::memcmp(font_copy[i], fonts[i], FONT_TABLE_BYTES) == 0) continue;
    std::memcpy(font_copy[i], fonts[i], FONT_TABLE_BYTES);
    font_copied[i] = fonts[i];
    font_changes++;
  }
}

void VGA_DrawFrameLine(Bitu index, Bitu address, Bitu row_line, bool new_event) {
  // Within one event neither the drawer nor what the render front does
  // with lines changes, except through a line drawn here.
  if (new_event) {
    event++;
    current.kind = current_kind();
    current.use = current.kind == Kind::Other ? RENDER_LINE_DROPPED : line_use();
    if (current.use != RENDER_LINE_DROPPED) check_state(current.kind);
  }
  if (current.use == RENDER_LINE_DROPPED) {
    VGA_ForgetFrameLine(index);
    RENDER_DrawLine(VGA_LineDrawer(address, row_line));
    return;
  }
  const LineKey key = key_of(current.kind, address, row_line);
  if (current.use == RENDER_LINE_COMPARED && unchanged(index, key)) {
    RENDER_DrawLine(nullptr);
    return;
  }
  RENDER_DrawLine(VGA_LineDrawer(address, row_line));
  current.use = line_use();
  if (current.use == RENDER_LINE_DROPPED) VGA_ForgetFrameLine(index);
  else record(current.kind, index, key);
}
