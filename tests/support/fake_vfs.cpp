// FakeVfs: an in-memory file system behind the libretro VFS calls.
#include "support/fake_vfs.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Holds the key rather than the contents: each call looks the file up again, so two handles on one
// path see each other's writes but keep their own positions.
struct retro_vfs_file_handle {
  std::string path;
  int64_t pos = 0;
};

// The listing is a snapshot taken by opendir, so later changes to the file system do not show in
// it. The name dirent_get_name returns points into current and lasts only until the next readdir
// or closedir.
struct retro_vfs_dir_handle {
  std::vector<std::pair<std::string, bool>> entries;
  size_t next = 0;  // index of the entry readdir moves to
  std::string current;
  bool current_is_dir = false;
};

namespace testsupport {

namespace {

FakeVfs& vfs() { return FakeVfs::instance(); }

// "mem://a/b" -> "mem://a", "mem://a" -> "mem://".
std::string parent_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash >= 2 && path.compare(slash - 2, 3, "://") == 0) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

bool parent_exists(const std::string& path) { return vfs().dirs.count(parent_of(path)) != 0; }

const char* RETRO_CALLCONV get_path(retro_vfs_file_handle* h) { return h->path.c_str(); }

retro_vfs_file_handle* RETRO_CALLCONV open(const char* path, unsigned mode, unsigned) {
  std::string p(path);
  if (vfs().dirs.count(p)) return nullptr;
  bool exists = vfs().files.count(p) != 0;
  bool update = mode & RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING;
  if (mode & RETRO_VFS_FILE_ACCESS_WRITE) {
    if (update) {
      if (!exists) return nullptr;
    } else {
      // Checked before operator[] below, which would otherwise leave a new entry behind after a
      // failed open.
      if (!parent_exists(p)) return nullptr;
      vfs().files[p].clear();
    }
  } else if (!exists) {
    return nullptr;
  }
  // Counted only once the open has succeeded, so the count is back at 0 when each handle has been
  // closed.
  vfs().open_handles++;
  return new retro_vfs_file_handle{p, 0};
}

int RETRO_CALLCONV close(retro_vfs_file_handle* h) {
  vfs().open_handles--;
  delete h;
  return 0;
}

int64_t RETRO_CALLCONV size(retro_vfs_file_handle* h) { return int64_t(vfs().files[h->path].size()); }
int64_t RETRO_CALLCONV tell(retro_vfs_file_handle* h) { return h->pos; }

int64_t RETRO_CALLCONV seek(retro_vfs_file_handle* h, int64_t offset, int position) {
  // A position that is neither START nor CURRENT counts from the end.
  int64_t base = position == RETRO_VFS_SEEK_POSITION_START     ? 0
                 : position == RETRO_VFS_SEEK_POSITION_CURRENT ? h->pos
                                                               : size(h);
  // A failed seek leaves the position alone. Seeking past the end is allowed: read returns 0 there
  // and write fills the gap.
  if (base + offset < 0) return -1;
  h->pos = base + offset;
  return h->pos;
}

int64_t RETRO_CALLCONV read(retro_vfs_file_handle* h, void* s, uint64_t len) {
  std::string const& data = vfs().files[h->path];
  // Also keeps the unsigned subtraction below from wrapping when the position lies past the end.
  if (h->pos >= int64_t(data.size())) return 0;
  uint64_t n = std::min<uint64_t>(len, data.size() - uint64_t(h->pos));
  memcpy(s, data.data() + h->pos, n);
  h->pos += int64_t(n);
  return int64_t(n);
}

int64_t RETRO_CALLCONV write(retro_vfs_file_handle* h, const void* s, uint64_t len) {
  std::string& data = vfs().files[h->path];
  // The file only grows here, so overwriting its middle keeps the tail. With 3 bytes of data,
  // position 5 and len 2 it becomes 7 bytes, and bytes 3 and 4 are zero.
  if (data.size() < uint64_t(h->pos) + len) data.resize(uint64_t(h->pos) + len);
  memcpy(data.data() + h->pos, s, len);
  h->pos += int64_t(len);
  return int64_t(len);
}

int RETRO_CALLCONV flush(retro_vfs_file_handle*) { return 0; }

int RETRO_CALLCONV remove(const char* path) {
  std::string p(path);
  if (vfs().files.erase(p)) return 0;
  if (!vfs().dirs.count(p)) return -1;
  std::string prefix = p + "/";
  for (auto const& f : vfs().files)
    if (f.first.compare(0, prefix.size(), prefix) == 0) return -1;
  vfs().dirs.erase(p);
  return 0;
}

int RETRO_CALLCONV rename(const char* from, const char* to) {
  // Only files are looked up, so renaming a directory returns -1.
  auto found = vfs().files.find(from);
  if (found == vfs().files.end() || !parent_exists(to)) return -1;
  // Inserting into a std::map leaves iterators valid, so found can still be read here. A file
  // already at the target is replaced.
  vfs().files[to] = found->second;
  vfs().files.erase(from);
  return 0;
}

int64_t RETRO_CALLCONV truncate(retro_vfs_file_handle* h, int64_t length) {
  vfs().files[h->path].resize(size_t(length));
  return 0;
}

// The size is written for files only. stat passes a zeroed variable of its own and so reports 0
// for directories and missing paths, while stat_64 leaves the caller's value as it was.
int stat_flags(const std::string& p, int64_t* size) {
  if (vfs().dirs.count(p)) return RETRO_VFS_STAT_IS_VALID | RETRO_VFS_STAT_IS_DIRECTORY;
  auto found = vfs().files.find(p);
  if (found == vfs().files.end()) return 0;
  if (size) *size = int64_t(found->second.size());
  return RETRO_VFS_STAT_IS_VALID;
}

int RETRO_CALLCONV stat(const char* path, int32_t* size) {
  int64_t big = 0;
  int flags = stat_flags(path, &big);
  if (size) *size = int32_t(big);
  return flags;
}

int RETRO_CALLCONV stat_64(const char* path, int64_t* size) {
  // The 32-bit stat does not count, so the counter shows whether the 64-bit call was used.
  vfs().stat64_calls++;
  return stat_flags(path, size);
}

int RETRO_CALLCONV mkdir(const char* dir) {
  std::string p(dir);
  // -2 tells "already there" from the other failure, a missing parent, which gives -1.
  if (vfs().dirs.count(p) || vfs().files.count(p)) return -2;
  if (!parent_exists(p)) return -1;
  vfs().dirs.insert(p);
  return 0;
}

retro_vfs_dir_handle* RETRO_CALLCONV opendir(const char* dir, bool) {
  std::string p(dir);
  if (!vfs().dirs.count(p)) return nullptr;
  auto* h = new retro_vfs_dir_handle;
  h->entries = {{".", true}, {"..", true}};
  // Only direct children are listed. The root needs the d != p test, since parent_of gives the
  // root for itself.
  for (auto const& d : vfs().dirs)
    if (d != p && parent_of(d) == p) h->entries.emplace_back(d.substr(d.rfind('/') + 1), true);
  for (auto const& f : vfs().files)
    if (parent_of(f.first) == p) h->entries.emplace_back(f.first.substr(f.first.rfind('/') + 1), false);
  vfs().open_dirs++;
  return h;
}

bool RETRO_CALLCONV readdir(retro_vfs_dir_handle* h) {
  if (h->next >= h->entries.size()) return false;
  h->current = h->entries[h->next].first;
  h->current_is_dir = h->entries[h->next].second;
  h->next++;
  return true;
}

const char* RETRO_CALLCONV dirent_get_name(retro_vfs_dir_handle* h) { return h->current.c_str(); }
bool RETRO_CALLCONV dirent_is_dir(retro_vfs_dir_handle* h) { return h->current_is_dir; }

int RETRO_CALLCONV closedir(retro_vfs_dir_handle* h) {
  vfs().open_dirs--;
  delete h;
  return 0;
}

}  // namespace

FakeVfs& FakeVfs::instance() {
  static FakeVfs fake;
  return fake;
}

FakeVfs::FakeVfs() {
  // The initializer is positional, so the functions must stay in the order of the interface's
  // members.
  iface_.v3 = {get_path, open,     close,   size,            tell,          seek,    read,
               write,    flush,    remove,  rename,          truncate,      stat,    mkdir,
               opendir,  readdir,  dirent_get_name, dirent_is_dir, closedir};
  iface_.stat_64 = stat_64;
  reset();
}

void FakeVfs::reset() {
  files.clear();
  // Without the root in dirs, parent_exists would refuse each new top-level file or directory.
  dirs = {"mem://"};
  open_handles = open_dirs = stat64_calls = 0;
}

retro_vfs_interface_info FakeVfs::info(unsigned version) {
  // The same table goes out whatever the version; only the reported number changes.
  return {version, &iface_.v3};
}

}  // namespace testsupport
