// The drive base class and the routines every drive shares.
#include "drives/drives.h"

#include <cctype>
#include <cstring>

#include "drives/drive_manager.h"

namespace {

// Copies at most size - 1 characters and terminates.
void copy_cut(char* out, size_t size, const char* in) {
  size_t n = strnlen(in, size - 1);
  memcpy(out, in, n);
  out[n] = 0;
}

// Splits a name at its last '.' into a space-filled 8-character name field
// and 3-character extension field, upper-cased.
void split_83(const char* text, char name[8], char ext[3]) {
  memset(name, ' ', 8);
  memset(ext, ' ', 3);
  const char* dot = strrchr(text, '.');
  size_t name_len = dot ? size_t(dot - text) : strlen(text);
  for (size_t i = 0; i < name_len && i < 8; i++) name[i] = char(toupper(uint8_t(text[i])));
  if (dot)
    for (size_t i = 0; dot[1 + i] && i < 3; i++) ext[i] = char(toupper(uint8_t(dot[1 + i])));
}

// One field of the wildcard match: '*' ends it with success, '?' matches
// any character, everything else must be equal.
bool field_matches(const char* file, const char* pattern, size_t len) {
  for (size_t i = 0; i < len; i++) {
    if (pattern[i] == '*') return true;
    if (pattern[i] != '?' && pattern[i] != file[i]) return false;
  }
  return true;
}

}  // namespace

DOS_Drive::DOS_Drive() {
  working_dir[0] = 0;
  info_text[0] = 0;
}

void DOS_Drive::SetDir(const char* path) { copy_cut(working_dir, sizeof(working_dir), path); }

void DOS_Drive::EmptyCache() { name_cache.EmptyCache(); }

const char* DOS_Drive::GetLabel() { return name_cache.GetLabel(); }

void DOS_Drive::SetInfo(const char* text) { copy_cut(info_text, sizeof(info_text), text); }

bool WildFileCmp(const char* file, const char* pattern) {
  if (!file || !pattern) return false;
  char file_name[8], file_ext[3], pat_name[8], pat_ext[3];
  split_83(file, file_name, file_ext);
  split_83(pattern, pat_name, pat_ext);
  return field_matches(file_name, pat_name, 8) && field_matches(file_ext, pat_ext, 3);
}

void Set_Label(const char* input, char* output, bool cdrom) {
  size_t in = 0, out = 0;
  int budget = 8;
  bool dot = false;
  while (budget > 0 && input[in]) {
    char c = input[in++];
    if (!dot && c == '.') {
      dot = true;
      budget = 4;  // the dot and three characters
    }
    output[out++] = cdrom ? c : char(toupper(uint8_t(c)));
    budget--;
    if (budget == 0 && !dot) {
      if (input[in] == '.') in++;
      output[out++] = '.';
      dot = true;
      budget = 3;
    }
  }
  output[out] = 0;
  // A CD-ROM keeps the dot of a name of exactly eight characters.
  if (out > 0 && output[out - 1] == '.' && !(cdrom && out == 9)) output[out - 1] = 0;
}

bool DRIVES_IsSafePath(const char* path) {
  if (!path) return false;
  if (path[0] == '\\' || path[0] == '/') return false;
  const char* component = path;
  for (const char* p = path;; p++) {
    if (*p == '/' || *p == ':') return false;
    if (*p != '\\' && *p != 0) continue;
    size_t len = size_t(p - component);
    if (len == 0 && *p == '\\') return false;  // a doubled backslash
    if (len == 1 && component[0] == '.') return false;
    if (len == 2 && component[0] == '.' && component[1] == '.') return false;
    if (*p == 0) return true;
    component = p + 1;
  }
}

void DRIVES_Init(Section* section) { DriveManager::Init(section); }
