// Keyboard layout files: .KL files and KCF layout libraries, the search
// for a layout by name, and how a layout body fills a keyboard_layout.
//
// A .KL file is "KLF", two bytes, then a layout body. A KCF library is
// "KCF", three bytes, a length byte and that many bytes of text, then
// entries: a 16-bit length L and a body, the next entry L + 3 bytes on.
// A body: an identifier block (length byte, then 16-bit numbers each
// followed by a text, separated by ","), the submapping count, the plane
// count, 18 bytes, 8 bytes per submapping (code page, key table offset,
// diacritics offset, a word), 8 bytes per plane; key table and diacritics
// offsets count from the byte after the identifier block.
//
// Departure: a name the current DOS drive does not give is looked for in
// the host's working directory only as a plain file name, only as a
// regular file of at most 16 MB, and through a link only while the link
// stays in that directory (the drive refuses a link that leads out, and so
// does this look).
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_keyboard_layout.h"
#include "drives/drive_local.h"
#include "drives/drives.h"
#include "runtime/cross.h"

namespace {

constexpr const char* LIBRARIES[] = {"keyboard.sys", "keybrd2.sys", "keybrd3.sys"};
// A library larger than this is not read.
constexpr size_t LIBRARY_MAX = size_t(1) << 20;
// The host fallback reads no file larger than this.
constexpr uint64_t HOST_FILE_MAX = uint64_t(16) << 20;

constexpr size_t BODY_FIXED = 20;  // counts, planes and the 18 bytes after the identifiers
constexpr size_t SUBMAPPING_SIZE = 8;
constexpr size_t PLANE_SIZE = 8;

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

struct Identifier {
  uint16_t number;
  std::string text;
};

// The identifiers of a block: a 16-bit number, then text up to "," or the
// block's end.
std::vector<Identifier> parse_identifiers(const uint8_t* block, size_t length) {
  std::vector<Identifier> out;
  size_t at = 0;
  while (at + 2 <= length) {
    Identifier id{read16(block + at), {}};
    at += 2;
    while (at < length && block[at] != ',') id.text += char(block[at++]);
    out.push_back(std::move(id));
    if (at < length) at++;  // the ","
  }
  return out;
}

bool identifier_matches(const Identifier& id, const char* name, bool with_number) {
  if (!strcasecmp(id.text.c_str(), name)) return true;
  return with_number && id.number && std::to_string(id.number) == name;
}

// Reads at most max bytes of a stream and closes it.
std::vector<uint8_t> read_all(FILE* file, size_t max) {
  std::vector<uint8_t> data(max);
  const size_t got = std::fread(data.data(), 1, max, file);
  std::fclose(file);
  data.resize(got);
  return data;
}

// A plain file name, matched without regard to case, in the host's
// working directory: a regular file there, or a link that stays there.
FILE* open_host_plain(const char* name) {
  if (!*name || std::strpbrk(name, "/\\:") || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return nullptr;
  dir_information* dir = open_directory(".");
  if (!dir) return nullptr;
  char entry[CROSS_LEN];
  bool is_directory = false;
  std::string found;
  for (bool more = read_directory_first(dir, entry, is_directory); more;
       more = read_directory_next(dir, entry, is_directory)) {
    if (is_directory || strcasecmp(entry, name)) continue;
    found = entry;
    if (!std::strcmp(entry, name)) break;  // the exact spelling wins
  }
  close_directory(dir);
  if (found.empty() || !host_resolves_within(found.c_str(), ".")) return nullptr;
  return host_fopen_regular(found.c_str(), HOST_FILE_MAX);
}

}  // namespace

FILE* OpenVorlenFile(const char* name) {
  char fullname[DOS_PATHLENGTH];
  uint8_t drive = 0;
  if (DOS_MakeName(name, fullname, &drive) && drive < DOS_DRIVES) {
    if (auto* local = dynamic_cast<localDrive*>(Drives[drive])) {
      if (FILE* file = local->GetSystemFilePtr(fullname, "rb")) return file;
    }
  }
  return open_host_plain(name);
}

size_t DOS_FindLibraryEntry(const uint8_t* data, size_t size, const char* name, bool first_only) {
  if (size < 7 || std::memcmp(data, "KCF", 3)) return 0;
  size_t at = 7 + size_t(data[6]);
  while (at + 5 <= size) {
    const size_t length = read16(data + at);
    const size_t block = std::min<size_t>(data[at + 2], size - (at + 3));
    const std::vector<Identifier> ids = parse_identifiers(data + at + 3, block);
    for (size_t i = 0; i < ids.size(); i++) {
      if (first_only && i > 0) break;
      if (identifier_matches(ids[i], name, !first_only)) return at;
    }
    at += length + 3;
  }
  return 0;
}

Bitu DOS_FindLayoutData(const char* name, std::vector<uint8_t>& body) {
  body.clear();
  const std::string file_name = std::string(name) + ".kl";
  if (FILE* file = OpenVorlenFile(file_name.c_str())) {
    const std::vector<uint8_t> data = read_all(file, KEYB_DATA_MAX);
    if (data.size() < 4 || std::memcmp(data.data(), "KLF", 3)) return KEYB_INVALIDFILE;
    if (data.size() > 5) body.assign(data.begin() + 5, data.end());
    return KEYB_NOERROR;
  }
  std::vector<uint8_t> libraries[std::size(LIBRARIES)];
  for (size_t i = 0; i < std::size(LIBRARIES); i++)
    if (FILE* file = OpenVorlenFile(LIBRARIES[i])) libraries[i] = read_all(file, LIBRARY_MAX);
  for (const bool first_only : {true, false}) {
    for (const std::vector<uint8_t>& library : libraries) {
      const size_t at = DOS_FindLibraryEntry(library.data(), library.size(), name, first_only);
      if (!at) continue;
      const size_t end = std::min(library.size(), at + 2 + KEYB_DATA_MAX);
      body.assign(library.begin() + ptrdiff_t(at + 2), library.begin() + ptrdiff_t(end));
      return KEYB_NOERROR;
    }
  }
  return KEYB_FILENOTFOUND;
}

Bitu keyboard_layout::read_keyboard_file(const char* name, int32_t specific, int32_t requested_codepage) {
  reset();
  if (specific == -1) set_file_name(name);
  if (!strcasecmp(name, "none")) return KEYB_NOERROR;
  std::vector<uint8_t> body;
  const Bitu found = DOS_FindLayoutData(name, body);
  if (found) return found;
  return read_layout_body(body, specific, requested_codepage);
}

Bitu keyboard_layout::read_keyboard_file(int32_t specific) {
  if (current_keyboard_file_name == "none") return KEYB_NOERROR;
  const std::string name = current_keyboard_file_name;
  return read_keyboard_file(name.c_str(), specific, dos.loaded_codepage);
}

Bitu keyboard_layout::read_layout_body(const std::vector<uint8_t>& body, int32_t specific, int32_t requested_codepage) {
  reset();
  const size_t size = body.size();
  if (size < 1) return KEYB_INVALIDFILE;
  const size_t base = 1 + size_t(body[0]);  // offsets count from here
  if (base + BODY_FIXED > size) return KEYB_INVALIDFILE;
  const uint8_t submappings = body[base];
  const uint8_t planes = std::min<uint8_t>(body[base + 1], 8);
  const size_t submapping_table = base + BODY_FIXED;
  const size_t plane_table = submapping_table + SUBMAPPING_SIZE * submappings;
  if (plane_table + PLANE_SIZE * planes > size) return KEYB_INVALIDFILE;

  for (const Identifier& id : parse_identifiers(body.data() + 1, body[0])) language_codes.push_back(id.text);
  additional_planes = planes;
  for (uint8_t i = 0; i < planes; i++) {
    const uint8_t* p = body.data() + plane_table + PLANE_SIZE * i;
    current_layout_planes[i] = {read16(p), read16(p + 2), read16(p + 4), read16(p + 6)};
    used_lock_modifiers |= uint8_t(current_layout_planes[i].required_flags & 0x70);
  }
  submapping_count = submappings;

  bool found = false;
  for (int32_t i = 0; i < submappings; i++) {
    const int32_t submap = (i == 0 || specific == -1) ? i : specific;
    if (submap < 0 || submap >= submappings) break;
    const uint8_t* entry = body.data() + submapping_table + SUBMAPPING_SIZE * size_t(submap);
    const uint16_t codepage = read16(entry);
    const uint16_t key_offset = read16(entry + 2);
    const uint16_t diacritics_offset = read16(entry + 4);
    if (specific == -1 && codepage != 0 && codepage != requested_codepage) continue;
    if (codepage == requested_codepage) found = true;

    diacritics_entries = 0;
    if (diacritics_offset) {
      diacritics.fill(0);
      const size_t start = base + diacritics_offset;
      if (start < size) {
        const size_t copied = std::min(KEYB_DIACRITICS_SIZE, size - start);
        std::memcpy(diacritics.data(), body.data() + start, copied);
        // Only entries whose pairs all lie inside the table count.
        size_t at = 0;
        while (at + 1 < copied && diacritics[at]) {
          const size_t length = 2 + 2 * size_t(diacritics[at + 1]);
          if (at + length > copied) break;
          at += length;
          diacritics_entries++;
        }
      }
    }

    if (key_offset) {
      size_t at = base + key_offset;
      while (at + 3 <= size && body[at]) {
        const uint8_t scan = body[at] & 0x7f;
        const uint8_t flags = body[at + 1];
        const uint8_t commands = body[at + 2];
        const size_t entries = (flags & 7) + 1;
        const size_t width = (flags & 0x80) ? 2 : 1;
        if (at + 3 + entries * width > size) break;
        if (scan <= KEYB_MAX_SCAN_CODE) {
          auto& row = current_layout[scan];
          for (size_t e = 0; e < entries && e <= size_t(planes) + 2; e++) {
            const uint8_t* v = body.data() + at + 3 + e * width;
            const uint16_t value = width == 2 ? read16(v) : v[0];
            if (!value) continue;
            row[e] = value;
            row[10] = uint16_t((row[10] & ~(1u << e)) | (commands & (1u << e)));
          }
          const uint16_t largest = std::max<uint16_t>(row[11] & 7, flags & 7);
          row[11] = uint16_t((row[11] & ~7u) | largest | (flags & 0xf0));
        }
        at += 3 + entries * width;
      }
    }
    if (found || (specific != -1 && submap == specific)) break;
  }

  if (!found) {
    reset();
    return KEYB_LAYOUTNOTFOUND;
  }
  foreign_layout_active = true;
  return KEYB_NOERROR;
}

uint16_t keyboard_layout::extract_codepage(const char* name) {
  if (!strcasecmp(name, "none")) return 437;
  std::vector<uint8_t> body;
  if (DOS_FindLayoutData(name, body) || body.empty()) return 437;
  const size_t base = 1 + size_t(body[0]);
  if (base + BODY_FIXED > body.size()) return 437;
  const uint8_t submappings = body[base];
  for (size_t i = 0; i < submappings; i++) {
    const size_t at = base + BODY_FIXED + SUBMAPPING_SIZE * i;
    if (at + 2 > body.size()) break;
    if (const uint16_t codepage = read16(body.data() + at)) return codepage;
  }
  return 437;
}
