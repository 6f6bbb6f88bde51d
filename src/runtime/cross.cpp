// Host file access: POSIX calls for ordinary paths, the host's libretro VFS
// for scheme:// paths, stdio streams over VFS handles, directory listings
// and the Cross helpers.
//
// Departures: every open listing has its own state (listings may nest), and
// a VFS interface that lacks a call fails that operation with ENOSYS.
#include "runtime/cross.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <unistd.h>

#include "runtime/host.h"

namespace {

// Sends file operations to POSIX or to the installed VFS, chosen by the path's scheme or, for an
// open stream, by a lookup in host_vfs_files. vfs_fopen turns a VFS file into a stdio stream:
// wrap_stream ties the handle to a heap cookie through the C library's hooks, and fclose ends in
// cookie_close, which unregisters and frees it. Cookies and listings remember the interface they
// were opened through, so installing another one affects only later calls by path. These globals
// have no locking.
const retro_vfs_interface* host_vfs = nullptr;
// Tells which trailing members of the interface may be read; host_stat looks at stat_64 only above
// version 3.
unsigned host_vfs_version = 0;

// What a stdio stream over a VFS file carries: the interface it was opened
// through and the handle.
struct VfsCookie {
  const retro_vfs_interface* vfs;
  retro_vfs_file_handle* handle;
};

// Every stdio stream made by fopen_wrap for a VFS path.
std::map<FILE*, VfsCookie*> host_vfs_files;

// A template because each VFS call has its own function pointer type. True means the call is
// absent and errno is already set, so callers just return their failure value.
template <typename Call>
bool vfs_missing(Call call) {
  if (call) return false;
  errno = ENOSYS;
  return true;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- stream functions of a wrapped VFS handle

int64_t cookie_read(VfsCookie* c, char* buf, size_t size) {
  int64_t r = c->vfs->read(c->handle, buf, size);
  return r < 0 ? -1 : r;
}

int64_t cookie_write(VfsCookie* c, const char* buf, size_t size) {
  int64_t r = c->vfs->write(c->handle, buf, size);
  return r < 0 ? -1 : r;
}

// The new position, or -1.
int64_t cookie_seek(VfsCookie* c, int64_t offset, int whence) {
  // A whence other than SEEK_SET and SEEK_CUR counts as the end.
  int position = whence == SEEK_SET   ? RETRO_VFS_SEEK_POSITION_START
                 : whence == SEEK_CUR ? RETRO_VFS_SEEK_POSITION_CURRENT
                                      : RETRO_VFS_SEEK_POSITION_END;
  // The seek result is used only to detect failure. The position comes from tell, so a VFS whose
  // seek answers 0 for success works too.
  if (c->vfs->seek(c->handle, offset, position) < 0) return -1;
  return c->vfs->tell(c->handle);
}

// Runs when stdio closes the stream. The hook receives the cookie and not the FILE, hence the
// search by value. The entry must go, or a later stream at the same FILE address would be taken
// for a VFS stream with a freed cookie.
int cookie_close(VfsCookie* c) {
  for (auto it = host_vfs_files.begin(); it != host_vfs_files.end(); ++it) {
    if (it->second == c) {
      host_vfs_files.erase(it);
      break;
    }
  }
  int result = c->vfs->close(c->handle);
  delete c;
  return result;
}

#if defined(__GLIBC__)
// glibc has fopencookie; its write reports an error as 0 bytes, its seek
// returns the new position through the offset.
ssize_t glibc_read(void* c, char* buf, size_t size) { return cookie_read(static_cast<VfsCookie*>(c), buf, size); }
ssize_t glibc_write(void* c, const char* buf, size_t size) {
  int64_t r = cookie_write(static_cast<VfsCookie*>(c), buf, size);
  return r < 0 ? 0 : r;
}
int glibc_seek(void* c, off64_t* offset, int whence) {
  int64_t pos = cookie_seek(static_cast<VfsCookie*>(c), *offset, whence);
  if (pos < 0) return -1;
  *offset = pos;
  return 0;
}
int glibc_close(void* c) { return cookie_close(static_cast<VfsCookie*>(c)); }

FILE* wrap_stream(VfsCookie* c, const char* mode) {
  // fopencookie reads "r", "w" or "a" and a "+" right after it.
  std::string cookie_mode(1, mode[0]);
  // "rb+" becomes "r+" and "wb" becomes "w"; the "b" would otherwise separate the letter from its
  // "+".
  if (strchr(mode, '+')) cookie_mode += '+';
  return fopencookie(c, cookie_mode.c_str(), {glibc_read, glibc_write, glibc_seek, glibc_close});
}
#else
// The BSD stream hooks (Apple platforms).
int bsd_read(void* c, char* buf, int size) { return int(cookie_read(static_cast<VfsCookie*>(c), buf, size_t(size))); }
int bsd_write(void* c, const char* buf, int size) {
  return int(cookie_write(static_cast<VfsCookie*>(c), buf, size_t(size)));
}
fpos_t bsd_seek(void* c, fpos_t offset, int whence) { return cookie_seek(static_cast<VfsCookie*>(c), offset, whence); }
int bsd_close(void* c) { return cookie_close(static_cast<VfsCookie*>(c)); }

// funopen takes no mode, so the stream gets both the read and the write hook; the access bits the
// handle was opened with are the only limit.
FILE* wrap_stream(VfsCookie* c, const char* /*mode*/) { return funopen(c, bsd_read, bsd_write, bsd_seek, bsd_close); }
#endif

FILE* vfs_fopen(const char* path, const char* mode) {
  if (vfs_missing(host_vfs->open)) return nullptr;
  bool append = strchr(mode, 'a') != nullptr;
  unsigned access;
  // "w" is tested first because "w+" must discard old contents, while "r+" and "a" need
  // UPDATE_EXISTING to keep them. "rb+" gives READ_WRITE with UPDATE_EXISTING, "wb" gives WRITE
  // alone and "rb" gives READ.
  if (strchr(mode, 'w'))
    access = strchr(mode, '+') ? RETRO_VFS_FILE_ACCESS_READ_WRITE : RETRO_VFS_FILE_ACCESS_WRITE;
  else if (append || strchr(mode, '+'))
    access = RETRO_VFS_FILE_ACCESS_READ_WRITE | RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING;
  else
    access = RETRO_VFS_FILE_ACCESS_READ;

  retro_vfs_file_handle* handle = host_vfs->open(path, access, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  // Appending to a missing file creates it.
  if (!handle && append) handle = host_vfs->open(path, RETRO_VFS_FILE_ACCESS_READ_WRITE, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  if (!handle) return nullptr;
  // The handle moves to the end once, here; the write hook does no seek of its own.
  if (append) host_vfs->seek(handle, 0, RETRO_VFS_SEEK_POSITION_END);

  auto* cookie = new VfsCookie{host_vfs, handle};
  FILE* stream = wrap_stream(cookie, mode);
  // Without a stream no close hook will run, so the handle and the cookie are released by hand.
  if (!stream) {
    host_vfs->close(handle);
    delete cookie;
    return nullptr;
  }
  // Registered so that host_ftruncate, host_fstat and host_set_mtime can recognise a stream that
  // has no file descriptor behind it.
  host_vfs_files[stream] = cookie;
  return stream;
}

}  // namespace

// Only the pointer is stored, so the interface must outlive every stream and listing opened
// through it.
void host_set_vfs_interface(const retro_vfs_interface* iface, unsigned version) {
  host_vfs = iface;
  host_vfs_version = iface ? version : 0;
}

bool host_has_scheme(const char* path) {
  if (!path || !is_letter(path[0])) return false;
  const char* p = path + 1;
  while (is_letter(*p) || is_digit(*p) || *p == '+' || *p == '-' || *p == '.') ++p;
  return strncmp(p, "://", 3) == 0;
}

// Without a VFS even a scheme path goes to POSIX. A true result also guarantees that host_vfs is
// not null, which the callers rely on.
bool host_is_vfs_path(const char* path) { return host_vfs && host_has_scheme(path); }

int host_stat(const char* path, struct stat* buf) {
  if (!host_is_vfs_path(path)) return stat(path, buf);
  int flags;
  int64_t size = 0;
  auto const* v4 = reinterpret_cast<const retro_vfs_interface_v4*>(host_vfs);
  // The version test has to come first: an older interface ends before stat_64, and reading that
  // member would run past its end.
  if (host_vfs_version > 3 && v4->stat_64) {
    flags = v4->stat_64(path, &size);
  } else {
    if (vfs_missing(host_vfs->stat)) return -1;
    int32_t size32 = 0;
    flags = host_vfs->stat(path, &size32);
    size = size32;
  }
  // Whatever made the VFS call fail, callers see a missing file.
  if (!(flags & RETRO_VFS_STAT_IS_VALID)) {
    errno = ENOENT;
    return -1;
  }
  // Members the VFS knows nothing about, such as the inode and link count, read as 0.
  memset(buf, 0, sizeof(*buf));
  buf->st_mode = (flags & RETRO_VFS_STAT_IS_DIRECTORY) ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  buf->st_size = off_t(size);
  // The time of this call, so two calls for an unchanged file can give different stamps.
  buf->st_atime = buf->st_mtime = buf->st_ctime = time(nullptr);
  return 0;
}

int host_access(const char* path) {
  if (!host_is_vfs_path(path)) return access(path, F_OK);
  struct stat st;
  return host_stat(path, &st);
}

int host_lstat(const char* path, struct stat* buf) {
  if (host_is_vfs_path(path)) return host_stat(path, buf);
  return lstat(path, buf);
}

struct host_dir_handle {
  int fd;
};

host_dir_handle* host_open_dir_handle(const char* path) {
  if (!path || host_is_vfs_path(path)) return nullptr;
  // O_DIRECTORY makes the open fail for anything but a directory.
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? nullptr : new host_dir_handle{fd};
}

int host_lstat_in(host_dir_handle* dir, const char* name, struct stat* buf) {
  // Lets a caller pass on the null from a failed host_open_dir_handle and get an ordinary error.
  if (!dir) {
    errno = EBADF;
    return -1;
  }
  return fstatat(dir->fd, name, buf, AT_SYMLINK_NOFOLLOW);
}

void host_close_dir_handle(host_dir_handle* dir) {
  if (!dir) return;
  close(dir->fd);
  delete dir;
}

bool host_realpath(const char* path, std::string& resolved) {
  if (host_is_vfs_path(path)) {
    resolved = path;
    return true;
  }
  // Given a null buffer, realpath allocates the result, which has to be freed here. On failure
  // resolved keeps its old value.
  char* real = realpath(path, nullptr);
  if (!real) return false;
  resolved = real;
  free(real);
  return true;
}

int host_mkdir(const char* path) {
  if (!host_is_vfs_path(path)) return mkdir(path, 0700);
  if (vfs_missing(host_vfs->mkdir)) return -1;
  int r = host_vfs->mkdir(path);
  // The VFS answers -2 for a directory that already exists; callers can tell this from other
  // failures by EEXIST.
  if (r == -2) {
    errno = EEXIST;
    return -1;
  }
  return r ? -1 : 0;
}

namespace {
// Serves both host_rmdir and host_unlink, as the VFS has one call for files and directories.
int vfs_remove(const char* path) {
  if (vfs_missing(host_vfs->remove)) return -1;
  return host_vfs->remove(path) ? -1 : 0;
}
}  // namespace

int host_rmdir(const char* path) { return host_is_vfs_path(path) ? vfs_remove(path) : rmdir(path); }

int host_unlink(const char* path) { return host_is_vfs_path(path) ? vfs_remove(path) : unlink(path); }

int host_rename(const char* from, const char* to) {
  // One scheme path is enough to hand both names to the VFS, which then has to cope with a plain
  // path as the other.
  if (!host_is_vfs_path(from) && !host_is_vfs_path(to)) return rename(from, to);
  if (vfs_missing(host_vfs->rename)) return -1;
  return host_vfs->rename(from, to) ? -1 : 0;
}

int host_ftruncate(FILE* stream, long length) {
  auto found = host_vfs_files.find(stream);
  if (found == host_vfs_files.end()) return ftruncate(fileno(stream), length);
  VfsCookie* c = found->second;
  // Pending output must reach the file before the cut; written afterwards, it could make the file
  // longer again.
  fflush(stream);
  // Goes through the interface in the cookie, since host_vfs may have been replaced after the
  // stream was opened.
  if (vfs_missing(c->vfs->truncate)) return -1;
  return c->vfs->truncate(c->handle, length) ? -1 : 0;
}

int host_fstat(FILE* stream, struct stat* buf) {
  if (host_vfs_files.count(stream)) {
    errno = ENOSYS;
    return -1;
  }
  return fstat(fileno(stream), buf);
}

int host_set_mtime(FILE* stream, time_t when) {
  if (host_vfs_files.count(stream)) {
    errno = ENOSYS;
    return -1;
  }
  // Data still buffered would be written later and move the modification time again.
  fflush(stream);
  // UTIME_OMIT leaves the access time as it is.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  return futimens(fileno(stream), times);
}

int host_open_regular(const char* path, bool writable, uint64_t max_size) {
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = open(path, (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // The checks look at the open descriptor and not the path, so they hold for the very file
  // returned even if the path is renamed meanwhile. A file of exactly max_size bytes passes.
  // O_NONBLOCK is cleared last, once the file is known to be regular.
  struct stat st;
  // Keeps the reason of the first failed check, because close may overwrite errno.
  int error = 0;
  if (fstat(fd, &st) != 0) error = errno;
  else if (!S_ISREG(st.st_mode)) error = EINVAL;
  else if (uint64_t(st.st_size) > max_size) error = EFBIG;
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno;
  if (error) {
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

FILE* host_fopen_regular(const char* path, uint64_t max_size) {
  const int fd = host_open_regular(path, false, max_size);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
  // here.
  FILE* file = fdopen(fd, "r");
  if (!file) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

FILE* fopen_wrap(const char* path, const char* mode) {
  return host_is_vfs_path(path) ? vfs_fopen(path, mode) : fopen(path, mode);
}

FILE* fopen_regular_wrap(const char* path, const char* mode) {
  // Only the "+" counts: whatever else the mode says, the file is never created or truncated.
  const bool writable = strchr(mode, '+') != nullptr;
  if (host_is_vfs_path(path)) {
    struct stat st;
    if (host_stat(path, &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode)) {
      errno = EINVAL;
      return nullptr;
    }
    return vfs_fopen(path, writable ? "rb+" : "rb");
  }
  const int fd = host_open_regular(path, writable, UINT64_MAX);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, writable ? "rb+" : "rb");
  if (!file) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

// ---------------------------------------------------------------- listings

struct dir_information {
  // An open listing has either host_dir or vfs_dir set, and the reading and closing functions
  // branch on that.
  DIR* host_dir = nullptr;
  // Needed to build an entry's full path when its type has to be looked up.
  std::string base_path;
  const retro_vfs_interface* vfs = nullptr;
  retro_vfs_dir_handle* vfs_dir = nullptr;
  int dots_returned = 0;  // "." and ".." given out (VFS listings)
};

dir_information* open_directory(const char* dirname) {
  if (!dirname) return nullptr;
  auto* dir = new dir_information;
  dir->base_path = dirname;
  if (host_is_vfs_path(dirname)) {
    if (!vfs_missing(host_vfs->opendir)) {
      dir->vfs = host_vfs;
      // The true asks the VFS to include hidden entries.
      dir->vfs_dir = host_vfs->opendir(dirname, true);
    }
    if (dir->vfs_dir) return dir;
  } else {
    dir->host_dir = opendir(dirname);
    if (dir->host_dir) return dir;
  }
  delete dir;
  return nullptr;
}

// Does not rewind: it returns whatever entry comes next.
bool read_directory_first(dir_information* dirp, char* entry_name, bool& is_directory) {
  return read_directory_next(dirp, entry_name, is_directory);
}

bool read_directory_next(dir_information* dirp, char* entry_name, bool& is_directory) {
  if (!dirp) return false;
  if (dirp->vfs_dir) {
    // Counts 0 for ".", 1 for ".."; from 2 on the VFS is read.
    if (dirp->dots_returned < 2) {
      snprintf(entry_name, CROSS_LEN, "%s", dirp->dots_returned == 0 ? "." : "..");
      dirp->dots_returned++;
      is_directory = true;
      return true;
    }
    while (dirp->vfs->readdir(dirp->vfs_dir)) {
      const char* name = dirp->vfs->dirent_get_name(dirp->vfs_dir);
      // The dots were already given out above, so the VFS's own are dropped to avoid duplicates.
      if (!name || !strcmp(name, ".") || !strcmp(name, "..")) continue;
      snprintf(entry_name, CROSS_LEN, "%s", name);
      is_directory = dirp->vfs->dirent_is_dir(dirp->vfs_dir);
      return true;
    }
    return false;
  }
  if (!dirp->host_dir) return false;
  struct dirent* entry = readdir(dirp->host_dir);
  if (!entry) return false;
  snprintf(entry_name, CROSS_LEN, "%s", entry->d_name);
  // The type in the entry saves a stat for ordinary files and directories.
  if (entry->d_type == DT_REG) {
    is_directory = false;
  } else if (entry->d_type == DT_DIR) {
    is_directory = true;
  } else {
    // Unknown types and links: ask stat about the target.
    std::string full = dirp->base_path;
    // "/games" and "SAVE" give "/games/SAVE"; a base of "/" gets no second slash.
    if (full.empty() || full.back() != '/') full += '/';
    full += entry->d_name;
    struct stat st;
    // A dangling link fails the stat and is listed as a non-directory.
    is_directory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return true;
}

int close_directory(dir_information* dirp) {
  if (!dirp) return 0;
  int result = 0;
  if (dirp->vfs_dir) result = dirp->vfs->closedir(dirp->vfs_dir);
  else if (dirp->host_dir) result = closedir(dirp->host_dir);
  // The listing is freed even when closing reports an error, so it must not be used again.
  delete dirp;
  return result;
}

// ---------------------------------------------------------------- Cross

namespace Cross {

void GetPlatformConfigDir(std::string& in) { in = HOST_Directories().save + "/"; }

void GetPlatformConfigName(std::string& in) { in = "Vorlen-ZUV.conf"; }

void CreatePlatformConfigDir(std::string& in) {
  in = "~/.vorlen";
  // Has to precede mkdir, which does not expand "~".
  ResolveHomedir(in);
  mkdir(in.c_str(), 0700);
  in += "/";
}

void ResolveHomedir(std::string& temp_line) {
  if (temp_line.empty() || temp_line[0] != '~') return;
  std::string::size_type slash = temp_line.find('/');
  if (temp_line.size() == 1 || slash == 1) {
    if (const char* home = getenv("HOME")) temp_line.replace(0, 1, home);
    return;
  }
  // For "~bob/x" the slash is at 4, so end is 4, the user is "bob" and the first four characters
  // are replaced. Without a slash the whole line is the name.
  std::string::size_type end = slash == std::string::npos ? temp_line.size() : slash;
  std::string user = temp_line.substr(1, end - 1);
  if (struct passwd* pass = getpwnam(user.c_str())) temp_line.replace(0, end, pass->pw_dir);
}

// The result is dropped, so callers do not learn whether the directory was made.
void CreateDir(std::string const& temp_line) { mkdir(temp_line.c_str(), 0700); }

bool IsPathAbsolute(std::string const& in) { return in.size() > 1 && in[0] == '/'; }

}  // namespace Cross
