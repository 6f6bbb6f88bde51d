// Keyboard layouts and code pages, as a DOS KEYB driver provides them. The
// loaded layout sees every scan code of IRQ 1 before the BIOS does and may
// store the key word itself (planes, dead keys, layout commands, several
// submappings per code page); a layout's code page brings its screen font.
//
// keyboard_layout's members are defined in dos_keyboard_layout.cpp (keys,
// switching, the module and INT 2Fh AD8xh), dos_keyboard_files.cpp (.KL
// files and KCF libraries) and dos_codepage.cpp (CPI and CPX fonts).
//
// Departures, each for a fault the plain design has:
// - Every offset, count and length read from a layout, library or font file
//   is checked against the bytes read; a damaged file is refused (result 2
//   or 4) and never read out of bounds. A diacritics entry counts only when
//   all its pairs lie inside the 2048-byte table.
// - A layout command naming a submapping the file lacks does nothing.
// - The host fallback for a data file opens only a plain file name (no
//   directory part) in the host's working directory, found without regard
//   to letter case: a guest cannot name other host files through it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/types.h"

class Section;

// Results of loading and switching; KEYB shows one message per code.
enum : Bitu {
  KEYB_NOERROR = 0,
  KEYB_FILENOTFOUND = 1,
  KEYB_INVALIDFILE = 2,
  KEYB_LAYOUTNOTFOUND = 3,
  KEYB_INVALIDCPFILE = 4,
  KEYB_NOLAYOUT = 0xff,  // switching only
};

constexpr Bitu KEYB_MAX_SCAN_CODE = 88;
constexpr size_t KEYB_DIACRITICS_SIZE = 2048;
constexpr size_t KEYB_DATA_MAX = 65535;  // layout data read at most

class keyboard_layout {
public:
  keyboard_layout() { reset(); }
  keyboard_layout(keyboard_layout const&) = delete;
  keyboard_layout& operator=(keyboard_layout const&) = delete;

  // Clears the tables, planes, dead key, user keys and language codes.
  void reset();

  // Loads a layout by name (name.kl, then the libraries); submapping -1
  // takes every submapping that fits the code page.
  Bitu read_keyboard_file(const char* name, int32_t specific, int32_t requested_codepage);
  Bitu read_keyboard_file(const char* name, int32_t requested_codepage) {
    return read_keyboard_file(name, -1, requested_codepage);
  }
  // Reloads the current file with one submapping and the loaded code page.
  Bitu read_keyboard_file(int32_t specific);
  // Applies a layout body (the bytes after a .KL header or a library
  // entry's length word); the name is kept as the file name when
  // submapping is -1.
  Bitu read_layout_body(const std::vector<uint8_t>& body, int32_t specific, int32_t requested_codepage);
  // The first non-zero submapping code page of the named layout; 437 for
  // "none", a missing or invalid layout, or when all say 0.
  static uint16_t extract_codepage(const char* name);

  // Loads the screen font of a code page from a CPI or CPX file ("auto":
  // the file the code page's table names; "none": nothing), falling back to
  // the built-in fonts.
  static Bitu read_codepage_file(const char* name, int32_t codepage);

  bool layout_key(Bitu key, uint8_t flags1, uint8_t flags2, uint8_t flags3);
  // A name starting "US" switches translation off, a name that starts a
  // loaded language code on; any other loads a new layout, handed out in
  // `created` (and its code page reported in `tried_cp`).
  Bitu switch_keyboard_layout(const char* name, keyboard_layout*& created, int32_t& tried_cp);
  void switch_foreign_layout();
  // The file name while translating and a layout was named, else null.
  const char* get_layout_name() const;
  // The first language code, or null.
  const char* main_language_code() const;
  bool foreign_active() const { return foreign_layout_active; }
  void set_file_name(const char* name);

private:
  bool map_key(Bitu key, uint16_t layouted_key, bool is_command, bool is_keypair);
  // Where the pairs of diacritics entry n start; false when it lies outside.
  bool diacritics_entry(uint16_t n, size_t& at) const;

  struct Plane {
    uint16_t required_flags = 0;
    uint16_t forbidden_flags = 0xffff;
    uint16_t required_userflags = 0;
    uint16_t forbidden_userflags = 0xffff;
  };
  // Per scan code: entries 0-9 (normal, shifted, planes 1-8), the command
  // bits, the row flags.
  std::array<std::array<uint16_t, 12>, KEYB_MAX_SCAN_CODE + 1> current_layout{};
  std::array<Plane, 8> current_layout_planes{};
  uint8_t additional_planes = 0;
  uint8_t used_lock_modifiers = 0x0f;
  uint8_t submapping_count = 0;
  std::array<uint8_t, KEYB_DIACRITICS_SIZE> diacritics{};
  uint16_t diacritics_entries = 0;
  uint16_t diacritics_character = 0;  // pending dead key: 200 + entry, 0 none
  uint16_t user_keys = 0;
  std::string current_keyboard_file_name = "none";
  bool foreign_layout_active = false;
  std::vector<std::string> language_codes;
};

// The layout file or library entry of a name: its body bytes; result 0,
// KEYB_FILENOTFOUND or KEYB_INVALIDFILE (a .KL file without its header).
Bitu DOS_FindLayoutData(const char* name, std::vector<uint8_t>& body);
// Offset of the library entry holding the layout, 0 when none (or when the
// data are no KCF library). Names compare without regard to case; with
// first_only only each entry's first identifier counts.
size_t DOS_FindLibraryEntry(const uint8_t* data, size_t size, const char* name, bool first_only);
// A data file for the layout and code page loaders: through the DOS drives
// (a host directory drive gives its host file), else a plain file name in
// the host's working directory, matched without regard to case. Null when
// neither has it.
FILE* OpenVorlenFile(const char* name);

// Offers a scan code to the loaded layout before the BIOS translates it;
// true when the layout consumed it.
bool DOS_LayoutKey(Bitu key, uint8_t flags1, uint8_t flags2, uint8_t flags3);
Bitu DOS_LoadKeyboardLayout(const char* layoutname, int32_t codepage, const char* codepagefile);
Bitu DOS_SwitchKeyboardLayout(const char* new_layout, int32_t& tried_cp);
// The loaded foreign layout's name, or null.
const char* DOS_GetLoadedLayout();

// Init function in the "dos" section ("keyboardlayout"), changeable.
void DOS_KeyboardLayout_Init(Section* section);
void DOS_KeyboardLayout_ShutDown(Section* section);
