// Keyboard layouts: key translation through the loaded layout, switching
// between layouts, the entry points of KEYB, the module that loads the
// configured layout, and the KEYB multiplex answers (INT 2Fh AD80h-AD83h).
#include "dos/dos_keyboard_layout.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <strings.h>

#include "bios/bios_keyboard.h"
#include "cpu/regs.h"
#include "dos/dos.h"
#include "dos/dos_misc.h"
#include "runtime/callback.h"
#include "runtime/host.h"
#include "runtime/setup.h"
#include "video/int10.h"

namespace {

// Owns the active layout. It is null before initialisation and after shutdown, so the entry points
// test it first. Loading and switching replace it only once the new layout and its font have both
// loaded.
std::unique_ptr<keyboard_layout> loaded_layout;

// Row flags and the bits of the shift bytes the translation reads.
constexpr uint16_t ROW_CAPS_LIKE_SHIFT = 0x40;
// With this flag a row's entries are complete key words; without it only their low byte is used,
// as the character.
constexpr uint16_t ROW_KEY_WORDS = 0x80;
constexpr uint8_t FLAGS1_SHIFTS = 0x03;
constexpr uint8_t FLAGS1_CAPS_LOCK = 0x40;
constexpr uint8_t FLAGS3_E0 = 0x02;

// Dead keys, submapping reloads and user key bits, by command number.
constexpr uint8_t CMD_DEAD_FIRST = 200, CMD_DEAD_LAST = 234;
constexpr uint8_t CMD_SUBMAP_FIRST = 120, CMD_SUBMAP_LAST = 139;
// Each range covers eight bits of user_keys: 182 clears bit 2 and 190 sets it again.
constexpr uint8_t CMD_CLEAR_USER_FIRST = 180, CMD_SET_USER_FIRST = 188, CMD_SET_USER_LAST = 195;
constexpr uint8_t CMD_NOTHING = 160;

// Ctrl, the shifts, Alt and the lock keys. They leave a pending dead key alone, so an accent can
// still be followed by a shifted letter.
bool is_modifier_scan(Bitu key) {
  switch (key) {
    case 0x1d: case 0x2a: case 0x36: case 0x38: case 0x3a: case 0x45: case 0x46: return true;
    default: return false;
  }
}

void deliver(uint16_t word) { BIOS_AddKeyToBuffer(word); }

}  // namespace

// The file name and the active flag survive, because a submapping reload resets the tables and
// still needs both. The diacritics bytes may stay too: with a count of 0 no entry is looked up.
void keyboard_layout::reset() {
  for (auto& row : current_layout) row.fill(0);
  current_layout_planes.fill(Plane{});
  additional_planes = 0;
  used_lock_modifiers = 0x0f;
  submapping_count = 0;
  diacritics_entries = 0;
  diacritics_character = 0;
  user_keys = 0;
  language_codes.clear();
}

void keyboard_layout::set_file_name(const char* name) {
  current_keyboard_file_name.assign(name ? name : "none", 0, 255);
}

// Entries vary in length (character, pair count, then two bytes per pair), so entry n is found by
// walking over those before it. If entry 0 has 3 pairs, entry 1 starts at 2 + 3 * 2 = 8.
bool keyboard_layout::diacritics_entry(uint16_t n, size_t& at) const {
  at = 0;
  for (uint16_t i = 0; i < n; i++) {
    if (at + 1 >= KEYB_DIACRITICS_SIZE) return false;
    at += 2 + size_t(diacritics[at + 1]) * 2;
  }
  return at + 1 < KEYB_DIACRITICS_SIZE && at + 2 + size_t(diacritics[at + 1]) * 2 <= KEYB_DIACRITICS_SIZE;
}

// True means the key is used up, even when nothing was stored; false lets layout_key try further
// planes and finally leave the key to the BIOS.
bool keyboard_layout::map_key(Bitu key, uint16_t layouted_key, bool is_command, bool is_keypair) {
  if (is_command) {
    const uint8_t command = uint8_t(layouted_key & 0xff);
    if (command >= CMD_DEAD_FIRST && command <= CMD_DEAD_LAST) {
      // Command 203 selects entry 3 and needs at least four entries; otherwise no dead key is
      // pending, but the key is still consumed.
      diacritics_character = command - CMD_DEAD_FIRST < diacritics_entries ? command : 0;
      return true;
    }
    if (command >= CMD_SUBMAP_FIRST && command <= CMD_SUBMAP_LAST) {
      // Command 120 asks for submapping 1 and 121 for 2; submapping 0 cannot be requested this
      // way.
      const int32_t submapping = command - CMD_SUBMAP_FIRST + 1;
      if (current_keyboard_file_name != "none" && submapping < submapping_count) read_keyboard_file(submapping);
      return true;
    }
    if (command >= CMD_CLEAR_USER_FIRST && command < CMD_SET_USER_FIRST) {
      user_keys &= uint16_t(~(1u << (command - CMD_CLEAR_USER_FIRST)));
      return true;
    }
    if (command >= CMD_SET_USER_FIRST && command <= CMD_SET_USER_LAST) {
      user_keys |= uint16_t(1u << (command - CMD_SET_USER_FIRST));
      return true;
    }
    return command == CMD_NOTHING;
  }
  if (diacritics_character) {
    const uint16_t entry = uint16_t(diacritics_character - CMD_DEAD_FIRST);
    // Cleared before the lookup, so a dead key affects one following key at most.
    diacritics_character = 0;
    size_t at = 0;
    if (entry < diacritics_entries && diacritics_entry(entry, at)) {
      const uint8_t pairs = diacritics[at + 1];
      for (uint8_t i = 0; i < pairs; i++) {
        if (diacritics[at + 2 + i * 2] != uint8_t(layouted_key & 0xff)) continue;
        deliver(uint16_t(key << 8 | diacritics[at + 3 + i * 2]));
        return true;
      }
      // No pair matched: the accent's own character goes out first, then the typed key follows
      // below as a second word.
      deliver(uint16_t(key << 8 | diacritics[at]));
    }
  }
  // Key 0x1e with value 0x61 is stored as 0x1e61, unless the row already holds whole key words.
  deliver(is_keypair ? layouted_key : uint16_t(key << 8 | (layouted_key & 0xff)));
  return true;
}

bool keyboard_layout::layout_key(Bitu key, uint8_t flags1, uint8_t flags2, uint8_t flags3) {
  if (key > KEYB_MAX_SCAN_CODE || !foreign_layout_active) return false;
  const auto& row = current_layout[key];
  const bool is_keypair = row[11] & ROW_KEY_WORDS;

  // The plain and shifted entries apply only without Ctrl, Alt or an E0 prefix. The mask starts at
  // 0x0f, and lock bits join it only when some plane requires them, so an unused lock does not
  // block these entries.
  if ((flags1 & used_lock_modifiers & 0x7c) == 0 && !(flags3 & FLAGS3_E0)) {
    const bool shift = flags1 & FLAGS1_SHIFTS;
    const bool caps = (flags1 & FLAGS1_CAPS_LOCK) && (row[11] & ROW_CAPS_LIKE_SHIFT);
    // Shift and Caps Lock cancel each other: both together give entry 0, either alone gives entry
    // 1.
    const int entry = shift != caps ? 1 : 0;
    if (row[entry] && map_key(key, row[entry], row[10] & (1 << entry), is_keypair)) return true;
  }

  // The shift binds tighter than the outer "or": flags1 fills the low byte, the chosen bits of
  // flags2 and flags3 the high one. Alt in flags1 (0x08) with bit 1 of flags2 gives 0x0208. Bit
  // 0x4000 lets a plane ask for either shift key.
  uint16_t current_flags = uint16_t((flags1 & 0x7f) | ((flags2 & 0x03) | (flags3 & 0x0c)) << 8);
  if (flags3 & FLAGS3_E0) current_flags |= 0x1000;
  if (flags1 & FLAGS1_SHIFTS) current_flags |= 0x4000;

  for (uint16_t plane = 0; plane < additional_planes; plane++) {
    const Plane& p = current_layout_planes[plane];
    if ((current_flags & p.required_flags) != p.required_flags) continue;
    if ((user_keys & p.required_userflags) != p.required_userflags) continue;
    if (current_flags & p.forbidden_flags) continue;
    if (user_keys & p.forbidden_userflags) continue;
    const int entry = plane + 2;
    // The first plane whose conditions hold decides: an empty entry there ends the search instead
    // of falling to a later plane. Plane 0 uses entry 2.
    if (!row[entry]) break;
    if (map_key(key, row[entry], row[10] & (1 << entry), is_keypair)) return true;
  }

  // The BIOS will handle this key, so the waiting accent must be stored now to come out ahead of
  // it.
  if (diacritics_character && !is_modifier_scan(key)) {
    const uint16_t entry = uint16_t(diacritics_character - CMD_DEAD_FIRST);
    diacritics_character = 0;
    size_t at = 0;
    if (entry < diacritics_entries && diacritics_entry(entry, at)) deliver(uint16_t(key << 8 | diacritics[at]));
  }
  return false;
}

// Dropping the dead key keeps an accent from one mapping from combining with a key of the other.
void keyboard_layout::switch_foreign_layout() {
  foreign_layout_active = !foreign_layout_active;
  diacritics_character = 0;
}

const char* keyboard_layout::get_layout_name() const {
  if (foreign_layout_active && current_keyboard_file_name != "none") return current_keyboard_file_name.c_str();
  return nullptr;
}

const char* keyboard_layout::main_language_code() const {
  return language_codes.empty() ? nullptr : language_codes.front().c_str();
}

// Tries the cheap switches first and builds a new object only for an unknown name. This layout's
// tables stay untouched, and on success the caller owns `created`.
Bitu keyboard_layout::switch_keyboard_layout(const char* name, keyboard_layout*& created, int32_t& tried_cp) {
  created = nullptr;
  if (!strncasecmp(name, "US", 2)) {
    if (foreign_layout_active) switch_foreign_layout();
    return KEYB_NOERROR;
  }
  const size_t length = std::strlen(name);
  for (const std::string& code : language_codes) {
    if (code.size() < length || strncasecmp(code.c_str(), name, length)) continue;
    if (!foreign_layout_active) switch_foreign_layout();
    return KEYB_NOERROR;
  }
  auto layout = std::make_unique<keyboard_layout>();
  tried_cp = extract_codepage(name);
  Bitu result = layout->read_keyboard_file(name, tried_cp);
  if (result) return result;
  result = read_codepage_file("auto", tried_cp);
  if (result) return result;
  created = layout.release();
  return KEYB_NOERROR;
}

bool DOS_LayoutKey(Bitu key, uint8_t flags1, uint8_t flags2, uint8_t flags3) {
  return loaded_layout && loaded_layout->layout_key(key, flags1, flags2, flags3);
}

Bitu DOS_LoadKeyboardLayout(const char* layoutname, int32_t codepage, const char* codepagefile) {
  auto layout = std::make_unique<keyboard_layout>();
  Bitu result = layout->read_keyboard_file(layoutname, codepage);
  if (result) return result;
  result = keyboard_layout::read_codepage_file(codepagefile, codepage);
  if (result) return result;
  loaded_layout = std::move(layout);
  return KEYB_NOERROR;
}

Bitu DOS_SwitchKeyboardLayout(const char* new_layout, int32_t& tried_cp) {
  if (!loaded_layout) return KEYB_NOLAYOUT;
  keyboard_layout* created = nullptr;
  const Bitu result = loaded_layout->switch_keyboard_layout(new_layout, created, tried_cp);
  // The old layout is destroyed only here, after its own member function has returned.
  if (created) loaded_layout.reset(created);
  return result;
}

const char* DOS_GetLoadedLayout() { return loaded_layout ? loaded_layout->get_layout_name() : nullptr; }

namespace {

// KEYB's multiplex interface, answered while a layout file is loaded:
// AD80h installation check, AD81h set code page (its font), AD82h set the
// mapping (BL 0 US, FFh foreign), AD83h get the mapping.
constexpr uint16_t KEYB_VERSION = 0x0700;

// Without a language code, as after a failed load or with "none", no request is answered.
bool multiplex_keyb() {
  if (reg_ah != 0xad || !loaded_layout || !loaded_layout->main_language_code()) return false;
  switch (reg_al) {
    case 0x80:
      reg_al = 0xff;
      reg_bx = KEYB_VERSION;
      return true;
    case 0x81:
      if (keyboard_layout::read_codepage_file("auto", reg_bx) == KEYB_NOERROR) {
        CALLBACK_SCF(false);
      } else {
        reg_ax = 1;
        CALLBACK_SCF(true);
      }
      return true;
    case 0x82:
      if (reg_bl != 0 && reg_bl != 0xff) {
        CALLBACK_SCF(true);
        return true;
      }
      // switch_foreign_layout toggles, so it is called only when the wanted state differs from the
      // present one.
      if ((reg_bl == 0xff) != loaded_layout->foreign_active()) loaded_layout->switch_foreign_layout();
      CALLBACK_SCF(false);
      return true;
    case 0x83:
      reg_bl = loaded_layout->foreign_active() ? 0xff : 0x00;
      return true;
    default: return false;
  }
}

class DOS_KeyboardLayout final : public Module_base {
public:
  explicit DOS_KeyboardLayout(Section* configuration);
  ~DOS_KeyboardLayout() override;
};

DOS_KeyboardLayout::DOS_KeyboardLayout(Section* configuration) : Module_base(configuration) {
  auto* section = static_cast<Section_prop*>(configuration);
  dos.loaded_codepage = 437;
  // An empty layout exists even if loading fails. The font is read before the keys, which are then
  // requested for whatever dos.loaded_codepage holds after that call.
  loaded_layout = std::make_unique<keyboard_layout>();
  const std::string name = section->Get_string("keyboardlayout");
  const Bitu font = keyboard_layout::read_codepage_file("auto", keyboard_layout::extract_codepage(name.c_str()));
  const Bitu keys = loaded_layout->read_keyboard_file(name.c_str(), dos.loaded_codepage);
  if (!font && !keys) {
    const char* code = loaded_layout->main_language_code();
    GFX_ShowMsg("DOS keyboard layout loaded with main language code %s for layout %s", code ? code : "",
                name.c_str());
  } else if (strncasecmp(name.c_str(), "auto", 4)) {
    GFX_ShowMsg("Error loading keyboard layout %s", name.c_str());
  }
  DOS_AddMultiplexHandler(&multiplex_keyb);
}

DOS_KeyboardLayout::~DOS_KeyboardLayout() {
  DOS_DelMultiplexHandler(&multiplex_keyb);
  // The code page number returns to 437 only together with the ROM fonts, and that happens only in
  // a text mode.
  if (dos.loaded_codepage != 437 && CurMode && CurMode->type == M_TEXT) {
    INT10_ReloadRomFonts();
    dos.loaded_codepage = 437;
  }
  loaded_layout.reset();
}

std::unique_ptr<DOS_KeyboardLayout> layout_module;

}  // namespace

void DOS_KeyboardLayout_ShutDown(Section*) {
  layout_module.reset();
  loaded_layout.reset();
}

void DOS_KeyboardLayout_Init(Section* section) {
  // The old module must go first: its destructor removes the multiplex handler and clears
  // loaded_layout, which would undo the new module's setup if it ran after the assignment.
  layout_module.reset();
  layout_module = std::make_unique<DOS_KeyboardLayout>(section);
  section->AddDestroyFunction(&DOS_KeyboardLayout_ShutDown, true);
}
