// The drive table, the base behaviour of DOS_Drive, the 8.3 wildcard match,
// the volume label form and the path check.
#include "drives/drives.h"

#include <cctype>
#include <cstring>

#include "dos/dos.h"
#include "drives/drive_manager.h"

DOS_Drive* Drives[DOS_DRIVES] = {};

DOS_Drive::DOS_Drive() {
  working_dir[0] = 0;
  info_text[0] = 0;
}

// The derived part of the drive is already destroyed here, so DiskGone may use the pointer to
// identify the drive but must not count on overridden operations.
DOS_Drive::~DOS_Drive() { DriveManager::DiskGone(this); }

void DOS_Drive::SetDir(const char* path) {
  std::strncpy(working_dir, path, sizeof(working_dir) - 1);
  // strncpy writes no terminator when the path fills the whole count, so the last byte is set by
  // hand.
  working_dir[sizeof(working_dir) - 1] = 0;
}

void DOS_Drive::SetInfo(const char* text) {
  std::strncpy(info_text, text, sizeof(info_text) - 1);
  info_text[sizeof(info_text) - 1] = 0;
}

void DOS_Drive::EmptyCache() { name_cache.EmptyCache(); }

const char* DOS_Drive::GetLabel() { return name_cache.GetLabel(); }

bool DOS_Drive::DeleteLabel() {
  DOS_SetError(DOSERR_FILE_NOT_FOUND);
  return false;
}

namespace {

// Name (8) and extension (3), blank-padded and upper-cased, split at the
// last ".".
void split_83(const char* text, char name[8], char ext[3]) {
  // The parts are fixed-width and carry no terminator, so they may only be compared by length.
  // "readme.txt" gives "README  " and "TXT", "a.b.c" gives "A.B     " and "C  ", and characters
  // beyond 8 or 3 are dropped.
  std::memset(name, ' ', 8);
  std::memset(ext, ' ', 3);
  const char* dot = std::strrchr(text, '.');
  const size_t name_length = dot ? size_t(dot - text) : std::strlen(text);
  for (size_t i = 0; i < name_length && i < 8; i++) name[i] = char(std::toupper(uint8_t(text[i])));
  if (dot)
    for (size_t i = 0; i < 3 && dot[1 + i]; i++) ext[i] = char(std::toupper(uint8_t(dot[1 + i])));
}

bool match_part(const char* file, const char* wild, size_t length) {
  for (size_t i = 0; i < length; i++) {
    // Whatever follows the star in this part is ignored, so "A*B" matches "AXC". Blanks from the
    // padding match too: "*.*" accepts a name without an extension, while "*" alone has a blank
    // extension and accepts only such names.
    if (wild[i] == '*') return true;
    if (wild[i] != '?' && wild[i] != file[i]) return false;
  }
  return true;
}

}  // namespace

bool WildFileCmp(const char* file, const char* wild) {
  char file_name[8], file_ext[3], wild_name[8], wild_ext[3];
  split_83(file, file_name, file_ext);
  split_83(wild, wild_name, wild_ext);
  return match_part(file_name, wild_name, 8) && match_part(file_ext, wild_ext, 3);
}

void Set_Label(const char* input, char* output, bool cdrom) {
  size_t togo = 8;
  size_t r = 0;
  size_t w = 0;
  bool point = false;
  while (input[r] && togo > 0) {
    if (input[r] == '.' && !point) {
      point = true;
      togo = 4;  // the dot and three characters
    }
    output[w++] = cdrom ? input[r] : char(std::toupper(uint8_t(input[r])));
    r++;
    togo--;
    // Eight characters without a dot get one inserted, and a dot that comes next in the input is
    // skipped so it is not doubled: "MYLABELNAME" becomes "MYLABELN.AME". This also happens when
    // the input ends right after the eighth character, which leaves the trailing dot dealt with at
    // the end.
    if (togo == 0 && !point) {
      if (input[r] == '.') r++;
      output[w++] = '.';
      point = true;
      togo = 3;
    }
  }
  output[w] = 0;
  // A trailing dot goes, but on a CD-ROM an 8-character name keeps it.
  if (w > 0 && output[w - 1] == '.' && !(cdrom && w == 9)) output[w - 1] = 0;
}

bool DRIVES_IsSafePath(const char* path) {
  if (!path) return false;
  if (path[0] == '\\' || path[0] == '/') return false;
  const char* component = path;
  for (const char* p = path;; p++) {
    if (*p == '/' || *p == ':') return false;
    if (*p != '\\' && *p != 0) continue;
    // Reached only at a backslash or the terminator, with the component just ended. "A\..\B" fails
    // at the second backslash, "..X" passes, and "" or "A\" passes because an empty component is
    // refused only before a backslash.
    size_t len = size_t(p - component);
    if (len == 0 && *p == '\\') return false;  // a doubled backslash
    if (len == 1 && component[0] == '.') return false;
    if (len == 2 && component[0] == '.' && component[1] == '.') return false;
    if (*p == 0) return true;
    component = p + 1;
  }
}

bool DRIVES_WithinHostDir(const std::string& real, const std::string& root) {
  if (root.empty()) return false;
  // The root directory already ends in its slash, so the boundary test below would look one
  // character too far and reject "/tmp".
  if (root == "/") return true;
  // A bare prefix match is not enough: "/data/dos2" starts with "/data/dos" but lies outside it,
  // so the next character must be a slash. The root must therefore come without a trailing slash.
  return real.compare(0, root.size(), root) == 0 && (real.size() == root.size() || real[root.size()] == '/');
}

void DRIVES_Init(Section* section) { DriveManager::Init(section); }
