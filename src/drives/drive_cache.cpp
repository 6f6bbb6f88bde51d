// The host directory cache: listings read on first need, 8.3 names made as
// entries arrive in the host's listing order, DOS paths expanded back into
// host paths, and search snapshots.
#include "drives/drive_cache.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "drives/drives.h"
#include "runtime/cross.h"
#include "runtime/host.h"

namespace {

// Seven digits are the most that fit: '~' and seven digits fill all eight characters of the stem,
// and nothing of the name is left.
constexpr uint32_t MAX_NAME_NUMBER = 9999999;
constexpr char HASH_CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
constexpr char INVALID_CHARS[] = "*?<>|\"+=,;[] \xE5~.";

// Copies at most size - 1 characters and terminates.
void copy_cut(char* out, size_t size, const char* in) {
  size_t n = strnlen(in, size - 1);
  memcpy(out, in, n);
  out[n] = 0;
}

// Appends text; on overflow the whole buffer becomes empty, so a cut path
// can never name another file.
bool append_path(char* out, size_t size, const char* text) {
  // The limit counts the terminator: text is added only while have + add is at most size - 1.
  // Callers can see an overflow either by the false return or by the empty buffer.
  size_t have = strlen(out), add = strlen(text);
  if (have + add >= size) {
    out[0] = 0;
    return false;
  }
  memcpy(out + have, text, add + 1);
  return true;
}

bool is_dot_name(const char* name) { return !strcmp(name, ".") || !strcmp(name, ".."); }

// "." and ".." (by host or DOS name) are never the target of a lookup.
bool is_dot_entry(const CFileInfo* entry) { return is_dot_name(entry->host_name.c_str()) || is_dot_name(entry->dos_name); }

// A single "." and ".." keep their dots, because the directory entries of those names are stored
// and matched as they are.
void remove_trailing_dot(char* name) {
  size_t len = strlen(name);
  if (len > 1 && name[len - 1] == '.' && !is_dot_name(name)) name[len - 1] = 0;
}

bool by_dos_name(const CFileInfo* a, const CFileInfo* b) { return strcmp(a->dos_name, b->dos_name) < 0; }

// Inserts after every entry whose name is not above the new one's; returns
// the index it went to.
size_t insert_sorted(std::vector<CFileInfo*>& list, CFileInfo* node) {
  // The upper bound puts a name equal to existing ones behind them, so older entries keep their
  // order. The list must already be sorted by strcmp on dos_name, and the binary searches below
  // rely on the same order.
  auto at = std::upper_bound(list.begin(), list.end(), node, by_dos_name);
  size_t index = size_t(at - list.begin());
  list.insert(at, node);
  return index;
}

// Works on entries, which holds numbered and unnumbered names alike, so a generated name is
// checked against both.
bool has_dos_name(const CFileInfo* dir, const char* name) {
  auto at = std::lower_bound(dir->entries.begin(), dir->entries.end(), name,
                             [](const CFileInfo* e, const char* n) { return strcmp(e->dos_name, n) < 0; });
  return at != dir->entries.end() && !strcmp((*at)->dos_name, name);
}

// Changes ASCII letters only, whatever the locale. Negative values, as signed bytes from 0x80 up
// give, pass through unchanged.
int lower_c(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

char hashed_char(uint8_t c) {
  if (c >= 0x80 || strchr(INVALID_CHARS, c)) return '_';
  return char(toupper(c));
}

// The part of a host path before its last '/'; "/" when that is its first
// character; the whole path when it has none.
void parent_of(const char* path, char* out, size_t size, bool keep_root_slash) {
  copy_cut(out, size, path);
  char* slash = strrchr(out, '/');
  if (!slash) return;
  // With a slash at index 0, a path such as "/abc" becomes "/" if keep_root_slash is set and
  // otherwise comes back whole.
  if (slash == out) {
    if (keep_root_slash) out[1] = 0;
    return;
  }
  *slash = 0;
}

const char* last_component(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

// The entries list owns the nodes, so deleting a node frees its whole subtree. The numbered list
// points to some of the same nodes and must not free them.
CFileInfo::~CFileInfo() {
  for (CFileInfo* entry : entries) delete entry;
}

// Compares a full upper-case name with the stem of a numbered short name; 0 means that the name
// belongs to the same numbering run. The extension plays no part when short_name has a '~'.
int CompareShortname(const char* name, const char* short_name) {
  const char* tilde = strchr(short_name, '~');
  if (!tilde) return strcmp(name, short_name);
  size_t a = size_t(tilde - short_name);
  const char* dot = strchr(tilde, '.');
  size_t b = dot ? size_t(dot - tilde) : strlen(tilde);
  const char* name_dot = strchr(name, '.');
  size_t c = std::min<size_t>(name_dot ? size_t(name_dot - name) : strlen(name), 8);
  // For LONGFILENAME.TXT against LONGFI~1.TXT, a = 6, b = 2 and c = 8, so the first 6 characters
  // are compared and they match. For ABCDEFGH against ABC~1, 3 + 2 < 8 gives a count of 6, which
  // takes in 'D' against '~': a longer stem does not join the run of a shorter one.
  size_t count = a + b < c ? c - b : a;
  return strncmp(name, short_name, count);
}

// Builds a name of four characters, '~' and three hash characters, plus up to three of extension,
// so out needs 13 bytes. The name a.b.txt gives A_B~~, the three hash characters and .TXT. An
// empty host name gives an empty result.
void DOS_Drive_Cache::HashedShortName(const char* host_name, char* out) {
  const auto* s = reinterpret_cast<const signed char*>(host_name);
  size_t len = strlen(host_name);
  out[0] = 0;
  if (len == 0) return;
  // Characters enter as signed bytes; bytes from 0x80 up stay negative.
  uint32_t hash = 0xbeef;
  for (size_t p = 0; p + 1 < len; p++)
    hash = ((hash << 3) ^ (hash >> 5) ^ uint32_t(lower_c(s[p])) ^ (uint32_t(lower_c(s[p + 1])) << 8)) & 0xffff;
  uint32_t final_value = (hash << 3) ^ (hash >> 5) ^ uint32_t(lower_c(s[len - 1]));

  size_t dot = 0;  // 0: no extension dot
  // The scan runs from the last character but one down to index 1. A dot at either end of the name
  // is therefore not taken as the start of an extension.
  for (size_t i = len >= 3 ? len - 2 : 0; i >= 1; i--) {
    if (host_name[i] == '.') {
      dot = i;
      break;
    }
  }
  size_t name_len = dot ? dot : len;
  size_t o = 0;
  for (size_t i = 0; i < name_len && i < 4; i++) out[o++] = hashed_char(uint8_t(host_name[i]));
  while (o <= 4) out[o++] = '~';
  // The low 15 bits of the value are used, five for each character, which is why the table has 32
  // characters.
  out[o++] = HASH_CHARS[(final_value >> 10) & 31];
  out[o++] = HASH_CHARS[(final_value >> 5) & 31];
  out[o++] = HASH_CHARS[final_value & 31];
  if (dot) {
    out[o++] = '.';
    for (size_t i = dot + 1; i < len && i < dot + 4; i++) out[o++] = hashed_char(uint8_t(host_name[i]));
  }
  out[o] = 0;
}

DOS_Drive_Cache::DOS_Drive_Cache() : root(new CFileInfo) { lookup_memo.valid = false; }

DOS_Drive_Cache::DOS_Drive_Cache(const char* path) : DOS_Drive_Cache() { SetBaseDir(path); }

DOS_Drive_Cache::~DOS_Drive_Cache() {
  delete root;
  for (SearchSnapshot*& snapshot : search_slots) {
    delete snapshot;
    snapshot = nullptr;
  }
}

void DOS_Drive_Cache::ClearMemo() { lookup_memo.valid = false; }

void DOS_Drive_Cache::SetBaseDir(const char* path) {
  char base[DRIVE_CACHE_PATH_LEN];
  // The path may be root_path itself, as in EmptyCache. Going through a local copy keeps the
  // memcpy from working on overlapping memory.
  copy_cut(base, sizeof(base), path);
  copy_cut(root_path, sizeof(root_path), base);
  ClearMemo();
  uint16_t id;
  // Opening the base reads its listing through FindDirInfo. Taking the first name then leaves the
  // slot bound to the root with one entry consumed, or released if there are no entries.
  if (OpenDir(base, id)) {
    char* first;
    ReadDir(id, first);
  }
}

void DOS_Drive_Cache::SetLabel(const char* name, bool cdrom, bool keep_updatable) {
  // Once a call has passed keep_updatable as false, later calls change nothing.
  if (!label_updatable) return;
  label_updatable = keep_updatable;
  Set_Label(name, volume_label, cdrom);
}

// ---------------------------------------------------------------- lookups

int DOS_Drive_Cache::GetLongName(CFileInfo* node, char* name) {
  // Replaces a DOS name in place with the host name and returns the index in node->entries, or -1.
  // The buffer must hold DRIVE_CACHE_PATH_LEN bytes, since a host name can be longer than the DOS
  // name. Even on failure a trailing dot may be gone from it.
  if (node->entries.empty()) return -1;
  remove_trailing_dot(name);
  auto& list = node->entries;
  auto at = std::lower_bound(list.begin(), list.end(), name,
                             [](const CFileInfo* e, const char* n) { return strcmp(e->dos_name, n) < 0; });
  if (at != list.end() && !strcmp((*at)->dos_name, name) && !is_dot_entry(*at)) {
    copy_cut(name, DRIVE_CACHE_PATH_LEN, (*at)->host_name.c_str());
    return int(at - list.begin());
  }
  // A name another system's hashing gave: ABCD~XYZ, no dot in positions 5-7.
  size_t len = strlen(name);
  if (len >= 8 && name[4] == '~' && name[5] != '.' && name[6] != '.' && name[7] != '.') {
    char hashed[DOS_NAME_LEN];
    // The list is sorted by dos_name, not by hash, so every host name has to be hashed until one
    // matches.
    for (size_t i = 0; i < list.size(); i++) {
      if (is_dot_entry(list[i])) continue;
      HashedShortName(list[i]->host_name.c_str(), hashed);
      if (strcmp(hashed, name)) continue;
      copy_cut(name, DRIVE_CACHE_PATH_LEN, list[i]->host_name.c_str());
      return int(i);
    }
  }
  return -1;
}

// Walks the path below root_path, which it must start with, and translates each DOS name to its
// host name. The result is the deepest known directory; resolved is true only if every component
// was one. With root "/c/", "/c/GAMES/DOOM.WAD" can expand to "/c/games/doom.wad" and return the
// node of games with resolved false, because the last part is a file. expanded must hold
// DRIVE_CACHE_PATH_LEN bytes.
CFileInfo* DOS_Drive_Cache::FindDirInfo(const char* path, char* expanded, bool* resolved) {
  // The memo holds a bare node pointer, so code that deletes nodes or adds entries has to call
  // ClearMemo, or a repeated path would get a stale answer.
  if (lookup_memo.valid && !strcmp(path, lookup_memo.path)) {
    strcpy(expanded, lookup_memo.expanded);
    if (resolved) *resolved = lookup_memo.resolved;
    return lookup_memo.node;
  }
  CFileInfo* current = root;
  copy_cut(expanded, DRIVE_CACHE_PATH_LEN, root_path);
  if (!root->is_read()) ReadListing(root, root_path);

  size_t root_len = strlen(root_path);
  const char* rest = strlen(path) > root_len ? path + root_len : "";
  bool translating = true;  // every component so far was a known directory
  char name[DRIVE_CACHE_PATH_LEN];
  while (*rest) {
    const char* slash = strchr(rest, '/');
    size_t len = slash ? size_t(slash - rest) : strlen(rest);
    // A component too long for the buffer empties the result instead of being cut, as append_path
    // does on overflow.
    if (len >= sizeof(name)) {
      expanded[0] = 0;
      translating = false;
      break;
    }
    memcpy(name, rest, len);
    name[len] = 0;
    rest += slash ? len + 1 : len;
    // Doubled slashes give empty components, which are skipped.
    if (!len) continue;
    CFileInfo* found = nullptr;
    if (translating) {
      int index = GetLongName(current, name);
      if (index >= 0) found = current->entries[size_t(index)];
      // A file still gets its host name, but ends the translation. The components after it, or
      // after an unknown name, are appended as given.
      if (!found || !found->dir_flag) translating = false;
    }
    size_t have = strlen(expanded);
    if ((have && expanded[have - 1] != '/' && !append_path(expanded, DRIVE_CACHE_PATH_LEN, "/")) ||
        !append_path(expanded, DRIVE_CACHE_PATH_LEN, name)) {
      translating = false;
      break;
    }
    if (found && found->dir_flag) {
      current = found;
      // At this point expanded is exactly the host path of current, which is what the listing has
      // to be read from.
      if (!current->is_read()) ReadListing(current, expanded);
    }
  }
  if (!expanded[0]) translating = false;
  if (strlen(path) < sizeof(lookup_memo.path)) {
    strcpy(lookup_memo.path, path);
    strcpy(lookup_memo.expanded, expanded);
    lookup_memo.resolved = translating;
    lookup_memo.node = current;
    lookup_memo.valid = true;
  }
  if (resolved) *resolved = translating;
  return current;
}

void DOS_Drive_Cache::ExpandName(char* path) {
  // The walk still reads path while it writes the expansion, so the result goes to a separate
  // buffer first. The caller's buffer must hold DRIVE_CACHE_PATH_LEN bytes, and becomes empty if
  // the expansion overflows.
  char expanded[DRIVE_CACHE_PATH_LEN];
  FindDirInfo(path, expanded);
  strcpy(path, expanded);
}

const char* DOS_Drive_Cache::GetExpandName(const char* path) {
  // The result lives in a member buffer and lasts until the next call.
  FindDirInfo(path, expand_result);
  return expand_result;
}

bool DOS_Drive_Cache::GetShortName(const char* host_path, char* short_name) {
  char parent[DRIVE_CACHE_PATH_LEN], expanded[DRIVE_CACHE_PATH_LEN];
  parent_of(host_path, parent, sizeof(parent), false);
  CFileInfo* dir = FindDirInfo(parent, expanded);
  const char* name = last_component(host_path);
  // Only numbered entries are searched. False therefore also covers a file whose short name needed
  // no number, not just an unknown one.
  for (CFileInfo* entry : dir->numbered) {
    if (entry->host_name != name) continue;
    copy_cut(short_name, DOS_NAME_LEN, entry->dos_name);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- listings

void DOS_Drive_Cache::ReleaseSlot(uint16_t id) {
  if (id >= DRIVE_CACHE_SLOTS) return;
  // Node and slot point at each other, and both sides have to be cleared together. Otherwise a
  // deleted node could still be reached through its slot.
  if (read_slots[id]) read_slots[id]->read_slot = DRIVE_CACHE_NO_SLOT;
  read_slots[id] = nullptr;
}

// Binds the node to a slot, reusing the one it has, and checks that the host directory opens. It
// leaves the path with a trailing '/' in read_path, which is shared by all slots, so ListHostDir
// reads the directory opened last. On failure the slot is released.
bool DOS_Drive_Cache::OpenDir(CFileInfo* node, const char* host_path, uint16_t& id) {
  uint16_t slot = node->read_slot;
  if (slot == DRIVE_CACHE_NO_SLOT) {
    for (uint16_t i = 0; i < DRIVE_CACHE_SLOTS; i++) {
      if (!read_slots[i]) {
        slot = i;
        break;
      }
    }
    if (slot == DRIVE_CACHE_NO_SLOT) {  // full: slot 0 changes owner
      slot = 0;
      ReleaseSlot(0);
    }
    read_slots[slot] = node;
    node->read_slot = slot;
  }
  char path[DRIVE_CACHE_PATH_LEN];
  copy_cut(path, sizeof(path), host_path);
  size_t len = strlen(path);
  if (!len || (path[len - 1] != '/' && !append_path(path, sizeof(path), "/"))) {
    ReleaseSlot(slot);
    return false;
  }
  // A directory that exists only in the overlay has no host directory to test.
  if (!node->overlay_only) {
    dir_information* dir = open_directory(path);
    if (!dir) {
      ReleaseSlot(slot);
      return false;
    }
    close_directory(dir);
  }
  strcpy(read_path, path);
  id = slot;
  return true;
}

void DOS_Drive_Cache::ListHostDir(CFileInfo* node) {
  if (node->overlay_only) return;
  dir_information* dir = open_directory(read_path);
  if (!dir) return;
  char name[CROSS_LEN];
  bool is_dir = false;
  // Entries are created in the order the host gives them, and that order decides the numbers: of
  // two long names with the same first letters, the first to arrive gets ~1.
  for (bool more = read_directory_first(dir, name, is_dir); more; more = read_directory_next(dir, name, is_dir))
    CreateEntry(node, name, is_dir);
  close_directory(dir);
}

// Fills a node's listing in the middle of other work. It puts read_path back and releases the slot
// only if it was bound here, so a directory read already running on this node keeps its slot and
// position.
bool DOS_Drive_Cache::ReadListing(CFileInfo* node, const char* host_path) {
  char saved[DRIVE_CACHE_PATH_LEN];
  strcpy(saved, read_path);
  bool was_bound = node->read_slot != DRIVE_CACHE_NO_SLOT;
  uint16_t id;
  if (!OpenDir(node, host_path, id)) {
    strcpy(read_path, saved);
    return false;
  }
  ListHostDir(node);
  if (!was_bound) ReleaseSlot(id);
  strcpy(read_path, saved);
  return true;
}

bool DOS_Drive_Cache::OpenDir(const char* path, uint16_t& id) {
  char expanded[DRIVE_CACHE_PATH_LEN];
  bool resolved = false;
  CFileInfo* node = FindDirInfo(path, expanded, &resolved);
  // An unresolved path is refused, because the node would then be an ancestor and not the
  // directory asked for.
  if (!resolved || !OpenDir(node, expanded, id)) return false;
  node->read_pos = 0;
  return true;
}

// Returns one short name per call. At the end of the list the slot is released, so further calls
// with the same id fail until it is bound again. The result points into name_result, which
// FindNext also overwrites.
bool DOS_Drive_Cache::ReadDir(uint16_t id, char*& result) {
  if (id >= DRIVE_CACHE_SLOTS || !read_slots[id]) return false;
  CFileInfo* node = read_slots[id];
  if (!node->is_read()) {
    dir_information* dir = open_directory(read_path);
    if (!dir) {
      ReleaseSlot(id);
      return false;
    }
    close_directory(dir);
    ListHostDir(node);
  }
  if (node->read_pos >= node->entries.size()) {
    ReleaseSlot(id);
    return false;
  }
  copy_cut(name_result, sizeof(name_result), node->entries[node->read_pos++]->dos_name);
  result = name_result;
  return true;
}

// ---------------------------------------------------------------- entries

CFileInfo* DOS_Drive_Cache::CreateEntry(CFileInfo* dir, const char* host_name, bool is_dir) {
  auto* node = new CFileInfo;
  node->host_name = host_name;
  node->dir_flag = is_dir;
  // The short name has to be made before the insert, since entries is sorted by it. From then on
  // dir owns the node.
  CreateShortName(dir, node);
  insert_sorted(dir->entries, node);
  return node;
}

// The number after the last one of the run of equal names that the search
// by halving lands in. Walking the run is what costs when many names share
// a stem, so the run found last is remembered (and kept in step by
// InsertNumbered): a search landing inside it needs no walk.
uint32_t DOS_Drive_Cache::CreateShortNameID(CFileInfo* dir, const char* name) {
  const auto& list = dir->numbered;
  if (list.empty()) return 1;
  long low = 0, high = long(list.size()) - 1;
  while (low <= high) {
    long mid = (low + high) / 2;
    int res = CompareShortname(name, list[size_t(mid)]->dos_name);
    if (res > 0) {
      low = mid + 1;
      continue;
    }
    if (res < 0) {
      high = mid - 1;
      continue;
    }
    auto& memo = dir->number_memo;
    // The comparison looks at no more than eight characters of the name, so the first eight
    // identify the run.
    std::string key(name, strnlen(name, 8));
    size_t hit = size_t(mid), end = hit;
    if (memo.valid && memo.key == key && hit >= memo.hit && hit <= memo.end) {
      end = memo.end;
    } else {
      while (end + 1 < list.size() && CompareShortname(name, list[end + 1]->dos_name) == 0) end++;
    }
    memo.valid = true;
    memo.key = key;
    memo.hit = hit;
    memo.end = end;
    // For long stems of letters the last of the run has the highest number: LONGF~10 sorts after
    // LONGFI~9, as '~' is above 'I'. For short stems it need not: AB~10 sorts before AB~2, so the
    // answer can be a number already taken, and CreateShortName then counts on.
    return list[end]->name_number + 1;
  }
  return 1;
}

// Inserts the node and keeps the remembered run valid, as hit and end are indexes into the list
// that just grew. With hit 2 and end 5, a node going in at 1 moves them to 3 and 6.
void DOS_Drive_Cache::InsertNumbered(CFileInfo* dir, CFileInfo* node) {
  size_t at = insert_sorted(dir->numbered, node);
  auto& memo = dir->number_memo;
  if (!memo.valid) return;
  bool equal = CompareShortname(memo.key.c_str(), node->dos_name) == 0;
  if (at <= memo.hit) {
    memo.hit++;
    memo.end++;
  } else if (at <= memo.end) {
    if (equal) memo.end++;
    else memo.valid = false;  // the run is split
  } else if (at == memo.end + 1 && equal) {
    // The new name directly follows the run and belongs to it, so the run grows by one.
    memo.end++;
  }
}

// Makes the 8.3 name: upper case without spaces if that fits and is free, otherwise a cut stem
// with '~' and a number. For example index.html becomes INDEX~1.HTM. Names with a number also go
// into dir->numbered.
void DOS_Drive_Cache::CreateShortName(CFileInfo* dir, CFileInfo* node) {
  char upper[DRIVE_CACHE_PATH_LEN];
  size_t o = 0;
  bool space_removed = false;
  for (const char* p = node->host_name.c_str(); *p && o + 1 < sizeof(upper); p++) {
    if (*p == ' ') {
      space_removed = true;
      continue;
    }
    // The cast matters: toupper is undefined for negative values other than EOF, which a plain
    // char can give.
    upper[o++] = char(toupper(uint8_t(*p)));
  }
  upper[o] = 0;

  char* name = upper;
  bool needs_number = space_removed;
  const char* first_dot = strchr(name, '.');
  // The length counts the dot, so .HTML is 5. It runs from the first dot, so A.B.TXT also needs a
  // number and becomes A~1.TXT, with the extension taken from the last dot.
  if (first_dot && strlen(first_dot) >= 5) {  // an extension of more than 3 characters
    while (*name == '.') name++;
    needs_number = true;
  }
  first_dot = strchr(name, '.');
  size_t part_len = first_dot ? size_t(first_dot - name) : strlen(name);
  if (part_len > 8) needs_number = true;
  if (!needs_number) {
    // GetLongName writes the host name over its argument, so it gets a copy.
    char probe[DRIVE_CACHE_PATH_LEN];
    strcpy(probe, name);
    if (GetLongName(dir, probe) < 0) {
      copy_cut(node->dos_name, DOS_NAME_LEN, name);
    } else {
      needs_number = true;
    }
  }
  if (needs_number) {
    // The search can land in a run that names sharing a longer stem split
    // off; a number whose name is taken already moves on.
    uint32_t number = CreateShortNameID(dir, name);
    char built[32];
    for (;; number++) {
      if (number > MAX_NAME_NUMBER) E_Exit("~9999999 same name files overflow");
      char digits[16];
      int digit_count = snprintf(digits, sizeof(digits), "%u", number);
      // Keeps the stem, '~' and digits within eight characters. LONGFILENAME keeps 6 letters for
      // number 1 (LONGFI~1) and 5 for number 10 (LONGF~10); BASHRC has 6 + 1 = 7 and stays whole
      // as BASHRC~1.
      size_t keep = part_len + size_t(digit_count) >= 8 ? size_t(7 - digit_count) : part_len;
      snprintf(built, sizeof(built), "%.*s~%s", int(keep), name, digits);
      if (const char* last_dot = strrchr(name, '.')) {
        size_t have = strlen(built);
        snprintf(built + have, sizeof(built) - have, "%.4s", last_dot);
      }
      built[12] = 0;
      remove_trailing_dot(built);
      if (!has_dos_name(dir, built)) break;
    }
    copy_cut(node->dos_name, DOS_NAME_LEN, built);
    // The number is stored because CreateShortNameID continues from it, and dos_name must be set
    // before InsertNumbered sorts by it.
    node->name_number = number;
    InsertNumbered(dir, node);
  }
  remove_trailing_dot(node->dos_name);
}

void DOS_Drive_Cache::AdvanceSlotsAfterInsert(CFileInfo* dir, CFileInfo* node) {
  // A node is bound to at most one slot.
  if (dir->read_slot == DRIVE_CACHE_NO_SLOT) return;
  auto it = std::find(dir->entries.begin(), dir->entries.end(), node);
  // Keeps a running read on the same next entry. If three entries were delivered and the new one
  // lands at index 1, the next unread one has moved from 3 to 4. An entry landing exactly at the
  // read position is passed over.
  if (dir->read_pos >= size_t(it - dir->entries.begin())) dir->read_pos++;
}

// Adds a file to the cached listing of its parent without reading the host again. With
// unless_present, the last component is looked up as a DOS name, and a match leaves the cache as
// it is.
void DOS_Drive_Cache::AddEntry(const char* path, bool unless_present) {
  char parent[DRIVE_CACHE_PATH_LEN], expanded[DRIVE_CACHE_PATH_LEN], probe[DRIVE_CACHE_PATH_LEN];
  parent_of(path, parent, sizeof(parent), false);
  CFileInfo* dir = FindDirInfo(parent, expanded);
  const char* name = last_component(path);
  if (!*name) return;
  copy_cut(probe, sizeof(probe), name);
  if (unless_present && GetLongName(dir, probe) >= 0) return;
  CFileInfo* node = CreateEntry(dir, name, false);
  AdvanceSlotsAfterInsert(dir, node);
  // A remembered path may have failed to translate for want of this entry.
  ClearMemo();
}

// Adds a directory that exists only in the overlay. Its "." and ".." are created here because no
// host listing will supply them.
void DOS_Drive_Cache::AddEntryDirOverlay(const char* path, bool unless_present) {
  char parent[DRIVE_CACHE_PATH_LEN], expanded[DRIVE_CACHE_PATH_LEN], probe[DRIVE_CACHE_PATH_LEN];
  parent_of(path, parent, sizeof(parent), true);
  CFileInfo* dir = FindDirInfo(parent, expanded);
  const char* name = last_component(path);
  if (!*name) return;
  copy_cut(probe, sizeof(probe), name);
  if (unless_present) {
    int index = GetLongName(dir, probe);
    if (index >= 0) {
      CFileInfo* existing = dir->entries[size_t(index)];
      // An overlay directory emptied by CacheOut gets its two dot entries back.
      if (existing->overlay_only && existing->entries.empty()) {
        CreateEntry(existing, ".", true);
        CreateEntry(existing, "..", true);
      }
      return;
    }
  }
  CFileInfo* node = CreateEntry(dir, name, true);
  node->overlay_only = true;
  CreateEntry(node, ".", true);
  CreateEntry(node, "..", true);
  AdvanceSlotsAfterInsert(dir, node);
  ClearMemo();
}

// Detaches a whole subtree from the read slots and must run before the nodes are deleted. It frees
// nothing itself. The raised generation stops RememberStat from writing through node pointers held
// by older snapshots.
void DOS_Drive_Cache::ClearFileInfo(CFileInfo* node) {
  generation++;
  for (CFileInfo* entry : node->entries) ClearFileInfo(entry);
  if (node->read_slot != DRIVE_CACHE_NO_SLOT) ReleaseSlot(node->read_slot);
}

// Drops everything below the directory but keeps the directory's own node, along with its slot and
// read position.
void DOS_Drive_Cache::CacheOut(const char* path, bool parent_only) {
  char lookup[DRIVE_CACHE_PATH_LEN], expanded[DRIVE_CACHE_PATH_LEN];
  if (parent_only) parent_of(path, lookup, sizeof(lookup), false);
  else copy_cut(lookup, sizeof(lookup), path);
  CFileInfo* dir = FindDirInfo(lookup, expanded);
  for (CFileInfo* child : dir->entries) {
    ClearFileInfo(child);
    delete child;
  }
  dir->entries.clear();
  // These pointers refer to the children just deleted, and the memo's indexes refer to this list,
  // so both go with them.
  dir->numbered.clear();
  dir->number_memo.valid = false;
  ClearMemo();
}

void DOS_Drive_Cache::DeleteEntry(const char* path, bool parent_only) {
  char lookup[DRIVE_CACHE_PATH_LEN], expanded[DRIVE_CACHE_PATH_LEN];
  if (parent_only) parent_of(path, lookup, sizeof(lookup), false);
  else copy_cut(lookup, sizeof(lookup), path);
  // The directory is looked up before its contents are dropped. The pointer stays good because
  // CacheOut deletes only the children.
  CFileInfo* dir = FindDirInfo(lookup, expanded);
  CacheOut(path, parent_only);
  if (read_slots[0] && read_slots[0]->read_pos > 0) read_slots[0]->read_pos--;
  // Slot 0 was stepped back just above, so a directory bound to it must not move twice.
  if (parent_only || dir->read_slot == DRIVE_CACHE_NO_SLOT || dir->read_slot == 0) return;
  if (dir->read_pos > 0) dir->read_pos--;
}

void DOS_Drive_Cache::DeleteTree(CFileInfo* node) {
  ClearFileInfo(node);
  delete node;
}

void DOS_Drive_Cache::EmptyCache() {
  // Running searches survive this, since they work on copies. Their generation no longer matches,
  // so they do not write back to the deleted nodes.
  DeleteTree(root);
  for (CFileInfo*& slot : read_slots) slot = nullptr;
  root = new CFileInfo;
  next_search_slot = 0;
  ClearMemo();
  if (root_path[0]) SetBaseDir(root_path);
}

// ---------------------------------------------------------------- searches

bool DOS_Drive_Cache::FindFirst(const char* path, uint16_t& id) {
  // Takes a copy of the directory's entries, so that files created or deleted during the search do
  // not disturb it. Fails if the path is not a known directory or cannot be opened.
  char expanded[DRIVE_CACHE_PATH_LEN];
  bool resolved = false;
  CFileInfo* dir = FindDirInfo(path, expanded, &resolved);
  uint16_t read_id;
  if (!resolved || !OpenDir(dir, expanded, read_id)) return false;
  dir->read_pos = 0;

  uint16_t slot = DRIVE_CACHE_NO_SLOT;
  for (uint16_t i = 0; i < DRIVE_CACHE_SLOTS; i++) {
    // The search for a free slot starts after the one given out last, so a finished search's id is
    // not reused at once while others are free.
    uint16_t probe = uint16_t((next_search_slot + i) % DRIVE_CACHE_SLOTS);
    if (!search_slots[probe]) {
      slot = probe;
      break;
    }
  }
  if (slot == DRIVE_CACHE_NO_SLOT) {  // full: every running search is discarded
    for (SearchSnapshot*& snapshot : search_slots) {
      delete snapshot;
      snapshot = nullptr;
    }
    slot = 0;
  }
  next_search_slot = uint16_t((slot + 1) % DRIVE_CACHE_SLOTS);

  auto* snapshot = new SearchSnapshot;
  snapshot->list.reserve(dir->entries.size());
  for (const CFileInfo* entry : dir->entries) {
    // The node pointer is kept beside the copy so that RememberStat can store what it learns in
    // the cache as well.
    DriveSearchEntry copy{entry->host_name, {}, entry->dir_flag, const_cast<CFileInfo*>(entry), entry->host_stat};
    memcpy(copy.dos_name, entry->dos_name, DOS_NAME_LEN);
    snapshot->list.push_back(std::move(copy));
  }
  // The entries are in short-name order already.
  auto& list = snapshot->list;
  auto dirs_first = [](const DriveSearchEntry& e) { return e.dir_flag; };
  switch (sort_order) {
    case SortOrder::ByName:
    case SortOrder::Listing: break;
    case SortOrder::ByNameRev: std::reverse(list.begin(), list.end()); break;
    case SortOrder::ByDirName: std::stable_partition(list.begin(), list.end(), dirs_first); break;
    case SortOrder::ByDirNameRev:
      // Reversing has to come first: the stable partition then moves directories to the front with
      // both groups still in descending order. The other way round, directories would end up last.
      std::reverse(list.begin(), list.end());
      std::stable_partition(list.begin(), list.end(), dirs_first);
      break;
  }
  snapshot->generation = generation;
  search_slots[slot] = snapshot;
  id = slot;
  return true;
}

// Stores file data for the entry that FindNextEntry returned last, which is the one at pos - 1. It
// does nothing before the first entry or after the search has ended.
void DOS_Drive_Cache::RememberStat(uint16_t id, bool dir, uint32_t size, int64_t mtime) {
  if (id >= DRIVE_CACHE_SLOTS || !search_slots[id]) return;
  SearchSnapshot* snapshot = search_slots[id];
  if (snapshot->pos == 0 || snapshot->generation != generation) return;  // the node may be gone
  DriveSearchEntry& entry = snapshot->list[snapshot->pos - 1];
  entry.host_stat = {true, dir, size, mtime};
  // With the data in the node too, a later FindFirst copies it into its snapshot.
  entry.node->host_stat = entry.host_stat;
}

void DOS_Drive_Cache::ForgetStat(const char* path) {
  char parent[DRIVE_CACHE_PATH_LEN], expanded[DRIVE_CACHE_PATH_LEN], name[DRIVE_CACHE_PATH_LEN];
  parent_of(path, parent, sizeof(parent), false);
  CFileInfo* dir = FindDirInfo(parent, expanded);
  // GetLongName changes its argument, hence the copy of the last component.
  copy_cut(name, sizeof(name), last_component(path));
  const int index = GetLongName(dir, name);
  if (index >= 0) dir->entries[size_t(index)]->host_stat.valid = false;
  root->host_stat.valid = false;
  dir->host_stat.valid = false;  // a directory's own time moves with its files
}

// The pointer leads into the snapshot and stays good only while that lives: until the call that
// finds the list exhausted, or until FindFirst discards all searches. That last call frees the
// slot, so the id must not be used again.
const DriveSearchEntry* DOS_Drive_Cache::FindNextEntry(uint16_t id) {
  if (id >= DRIVE_CACHE_SLOTS || !search_slots[id]) return nullptr;
  SearchSnapshot* snapshot = search_slots[id];
  if (snapshot->pos < snapshot->list.size()) return &snapshot->list[snapshot->pos++];
  delete snapshot;
  search_slots[id] = nullptr;
  return nullptr;
}

bool DOS_Drive_Cache::FindNext(uint16_t id, char*& result) {
  const DriveSearchEntry* entry = FindNextEntry(id);
  if (!entry) return false;
  copy_cut(name_result, sizeof(name_result), entry->dos_name);
  result = name_result;
  return true;
}
