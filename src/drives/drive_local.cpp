// The local directory drive and its files.
#include "drives/drive_local.h"

#include <cstring>
#include <sys/stat.h>

#include "dos/dos.h"
#include "machine/inout.h"
#include "runtime/host.h"
#include "runtime/support.h"

namespace {

// A drive mounted with this media byte has its name cache emptied at each FindFirst.
constexpr uint8_t MEDIA_FLOPPY = 0xf0;
constexpr uint16_t PIC_MASTER_MASK = 0x21;
constexpr uint8_t PIC_CASCADE_BIT = 0x04;
// Stamps that FindNext reports when the host's time can't be converted.
constexpr uint16_t NO_TIME_DATE = 6, NO_DATE_DATE = 4;

bool is_dot_name(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

// Packs a host time, as local time, into the DOS words. 15 March 2000, 13:45:31 gives the date 20
// << 9 | 3 << 5 | 15 = 0x286f and the time 13 << 11 | 45 << 5 | 15 = 0x6daf; seconds are kept in
// steps of two. When it returns false, both outputs are untouched.
bool DRIVES_HostTime(time_t host_time, uint16_t& dos_time, uint16_t& dos_date) {
  struct tm local;
  if (!localtime_r(&host_time, &local)) return false;
  // A directory entry holds 1980 to 2107: times outside take its ends.
  if (local.tm_year + 1900 < 1980) {
    dos_date = 1 << 5 | 1;
    dos_time = 0;
    return true;
  }
  if (local.tm_year + 1900 > 2107) {
    dos_date = 127 << 9 | 12 << 5 | 31;
    dos_time = 23 << 11 | 59 << 5 | 29;
    return true;
  }
  dos_date = uint16_t(((local.tm_year + 1900 - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  dos_time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return true;
}

// The reverse of DRIVES_HostTime, also in local time. mktime normalises fields out of range, so a
// date of 0 (month -1, day 0) becomes 30 November 1979.
time_t DRIVES_DosTimeToHost(uint16_t dos_time, uint16_t dos_date) {
  struct tm local = {};
  local.tm_year = (dos_date >> 9) + 1980 - 1900;
  local.tm_mon = ((dos_date >> 5) & 0x0f) - 1;
  local.tm_mday = dos_date & 0x1f;
  local.tm_hour = dos_time >> 11;
  local.tm_min = (dos_time >> 5) & 0x3f;
  local.tm_sec = (dos_time & 0x1f) * 2;
  // Leaves it to mktime to find out whether daylight saving applied on that date.
  local.tm_isdst = -1;
  return mktime(&local);
}

// ---------------------------------------------------------------- files

localFile::localFile(const char* name, FILE* handle) : host_file(handle) {
  open = true;
  SetName(name);
  UpdateDateTimeFromHost();
  attr = DOS_ATTR_ARCHIVE;
}

localFile::~localFile() {
  if (host_file) fclose(host_file);
}

bool localFile::Read(uint8_t* data, uint16_t* size) {
  if ((flags & 0xf) == OPEN_WRITE) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  // C requires a repositioning between writing and reading on one stream; seeking to the current
  // position meets that and moves nothing. Write does the same the other way round, and last_op
  // records which case applies.
  if (last_op == LastOp::Write) fseek(host_file, ftell(host_file), SEEK_SET);
  last_op = LastOp::Read;
  *size = uint16_t(fread(data, 1, *size, host_file));
  // Some programs leave the cascade line masked and still expect IRQ 8-15.
  const uint8_t mask = uint8_t(IO_ReadB(PIC_MASTER_MASK));
  if (mask & PIC_CASCADE_BIT) IO_WriteB(PIC_MASTER_MASK, mask & ~PIC_CASCADE_BIT);
  return true;
}

bool localFile::Write(uint8_t* data, uint16_t* size) {
  const uint32_t mode = flags & 0xf;
  // FileOpen opens both of these modes with "rb", so the stream couldn't be written anyway.
  if (mode == OPEN_READ || mode == 4) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  if (last_op == LastOp::Read) fseek(host_file, ftell(host_file), SEEK_SET);
  last_op = LastOp::Write;
  // Makes Close drop the cached size and time of this file.
  written = true;
  // In DOS a write of zero bytes sets the file's length to the current position. The buffer is
  // flushed first, so that data written earlier can't arrive after the cut and lengthen the file
  // again.
  if (*size == 0) {
    fflush(host_file);
    return host_ftruncate(host_file, ftell(host_file)) == 0;
  }
  *size = uint16_t(fwrite(data, 1, *size, host_file));
  return true;
}

bool localFile::Seek(uint32_t* pos, uint32_t type) {
  static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (type > 2) return false;
  // The offset is signed for each type, so 0xfffffffc with type 2 lands 4 bytes before the end. A
  // seek that fails goes to the end of the file and still counts as success; the caller learns the
  // real position from *pos.
  if (fseek(host_file, int32_t(*pos), whence[type]) != 0) fseek(host_file, 0, SEEK_END);  // before the start
  *pos = uint32_t(ftell(host_file));
  // The seek has done what a switch between reading and writing needs.
  last_op = LastOp::None;
  return true;
}

bool localFile::Close() {
  // Earlier calls, while other references remain, change nothing.
  if (refCtr == 1) {
    // Applied once more because writes made after SetDateTime have moved the host's time. It needs
    // the handle, so it comes before fclose.
    if (host_file && stamp_set) host_set_mtime(host_file, DRIVES_DosTimeToHost(time, date));
    if (host_file) fclose(host_file);
    host_file = nullptr;
    open = false;
    // Done after fclose, when the buffered data has reached the host and the next stat sees the
    // final size. The cast gives null for an empty slot or another kind of drive.
    if (written && hdrive < DOS_DRIVES)
      if (auto* drive = dynamic_cast<localDrive*>(Drives[hdrive])) drive->ForgetHostStat(GetName() ? GetName() : "");
    written = false;
  }
  return true;
}

uint16_t localFile::GetInformation() { return on_readonly_medium ? 0x40 : 0; }

bool localFile::UpdateDateTimeFromHost() {
  if (!open || !host_file) return false;
  if (stamp_set) return true;  // as the program set it
  struct stat info;
  // If the host can't describe the file, the current time serves instead.
  time_t when = host_fstat(host_file, &info) == 0 ? info.st_mtime : ::time(nullptr);
  if (!DRIVES_HostTime(when, time, date)) {
    time = 1;
    date = 1;
  }
  return true;
}

bool localFile::SetDateTime(uint16_t new_time, uint16_t new_date) {
  if (on_readonly_medium) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  // The host is changed first; time, date and stamp_set follow only on success, so a refused stamp
  // leaves the object as it was.
  if (!host_file || host_set_mtime(host_file, DRIVES_DosTimeToHost(new_time, new_date)) != 0) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  time = new_time;
  date = new_date;
  stamp_set = true;
  return true;
}

// Seeking writes out what stdio still buffers, so that another handle of the same file can read
// it. Nothing is pending unless the last operation was a write.
void localFile::Flush() {
  if (last_op != LastOp::Write) return;
  fseek(host_file, ftell(host_file), SEEK_SET);
  last_op = LastOp::None;
}

// ---------------------------------------------------------------- drive

localDrive::localDrive(const char* startdir, uint16_t bytes_sector, uint8_t sectors_cluster, uint16_t total_clusters,
                       uint16_t free_clusters, uint8_t mediaid)
    : search_dirs(DRIVE_CACHE_SLOTS), search_dos_dirs(DRIVE_CACHE_SLOTS) {
  // The order counts: the separator is added before the base goes to the name cache and before any
  // path is built, since paths are formed by joining base and name directly.
  snprintf(host_base, sizeof(host_base), "%s", startdir);
  size_t len = strlen(host_base);
  // Without its separator the base would prefix its siblings' names.
  if (len && host_base[len - 1] != '/' && len + 1 < sizeof(host_base)) strcat(host_base, "/");
  char info[CROSS_LEN + 32];
  snprintf(info, sizeof(info), "local directory %s", host_base);
  SetInfo(info);
  alloc_figures = {bytes_sector, sectors_cluster, total_clusters, free_clusters, mediaid};
  if (!host_realpath(host_base, base_real)) base_real.clear();
  name_cache.SetBaseDir(host_base);
}

localDrive::~localDrive() { host_close_dir_handle(search_handle); }

// Called by localFile::Close after writes, so that the next search asks the host for size and time
// again.
void localDrive::ForgetHostStat(const char* name) {
  if (!DRIVES_IsSafePath(name)) return;
  char raw[CROSS_LEN];
  CachePath(name, raw);
  name_cache.ForgetStat(raw);
}

// Turns a DOS name into the host's path: base plus name, slashes turned, then each part replaced
// by the name the host really uses. out must hold CROSS_LEN bytes. False for a refused name, one
// too long, or an expansion that came out empty.
bool localDrive::HostPath(const char* name, char* out) {
  if (!DRIVES_IsSafePath(name)) return false;
  if (strlen(host_base) + strlen(name) >= CROSS_LEN) return false;
  snprintf(out, CROSS_LEN, "%s%s", host_base, name);
  for (char* p = out; *p; p++)
    if (*p == '\\') *p = '/';
  name_cache.ExpandName(out);
  return out[0] != 0;
}

// The same path without the expansion: the DOS spelling under the base, which is the form handed
// to the name cache when an entry is added, dropped or forgotten. HostPath's result is for calls
// to the host.
void localDrive::CachePath(const char* name, char* out) const {
  snprintf(out, CROSS_LEN, "%s%s", host_base, name);
  strreplace(out, '\\', '/');
}

bool localDrive::HostPathInside(const char* name, char* out) { return HostPath(name, out) && InsideDir(out, base_real); }

// Tells whether a path, with its links resolved, stays under root. For a file yet to be made in a
// missing folder, /base/NEW/A.TXT, neither the file nor NEW resolves, so the parts are cut off
// until /base does, and that is compared. Each round shortens the path, so the loop ends.
bool localDrive::InsideDir(const char* host_path, const std::string& root) {
  if (host_is_vfs_path(host_path)) return true;
  // The deepest part of the path that exists decides (names never hold
  // ".." here, so what is still to be made stays below it).
  std::string path = host_path, real;
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (host_realpath(path.c_str(), real)) return DRIVES_WithinHostDir(real, root);
    struct stat info;
    // Cutting such a link off and judging its parent would let a create go through it to wherever
    // it points.
    if (host_lstat(path.c_str(), &info) == 0) return false;  // there, but a link to nowhere
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || path.size() <= 1) return false;
    // Keeps the single slash when the parent is the host's root.
    path.resize(slash ? slash : 1);
  }
}

// Cheaper than InsideDir for entries of a directory already checked: only a link is resolved, and
// info then describes its target. A link leading out of root, or to nothing, counts as missing.
bool localDrive::StatInside(const char* host_path, const std::string& root, struct stat& info) {
  if (host_lstat(host_path, &info) != 0) return false;
  if (!S_ISLNK(info.st_mode)) return true;
  std::string real;
  return host_realpath(host_path, real) && DRIVES_WithinHostDir(real, root) && host_stat(host_path, &info) == 0;
}

// Returns DOS_DRIVES, one past the last index, when the drive isn't in the table.
uint8_t localDrive::DriveIndex() const {
  for (uint8_t i = 0; i < DOS_DRIVES; i++)
    if (Drives[i] == this) return i;
  return DOS_DRIVES;
}

void localDrive::FlushOpenFiles(const char* name) {
  const uint8_t me = DriveIndex();
  for (DOS_File* file : Files) {
    if (!file || !file->IsOpen() || file->hdrive != me || !file->IsName(name)) continue;
    if (auto* local = dynamic_cast<localFile*>(file)) local->Flush();
  }
}

bool localDrive::CloseOpenFiles(const char* name) {
  bool found = false;
  const uint8_t me = DriveIndex();
  for (DOS_File* open_file : Files) {
    if (!open_file || open_file->hdrive != me || !open_file->IsName(name)) continue;
    found = true;
    // Close takes effect only at the last reference, so it is paired with RemoveRef until that one
    // is reached. With three references, the first two rounds only count down and the third closes
    // the host file. The bound keeps the loop finite.
    for (int i = 0; i < int(DOS_FILES) && open_file->IsOpen(); i++) {
      open_file->Close();
      if (open_file->RemoveRef() <= 0) break;
    }
  }
  return found;
}

bool localDrive::FileOpen(DOS_File** file, const char* name, uint32_t flags) {
  const uint32_t mode = flags & 0xf;
  if (mode == 3 || mode > 4) {
    DOS_SetError(DOSERR_ACCESS_CODE_INVALID);
    return false;
  }
  char path[CROSS_LEN];
  if (!HostPathInside(name, path)) return false;
  // Another handle of this file may hold unwritten data in its buffer, which the new stream would
  // not see.
  FlushOpenFiles(name);
  const bool writing = mode == OPEN_WRITE || mode == OPEN_READWRITE;
  FILE* handle = fopen_wrap(path, writing ? "rb+" : "rb");
  if (!handle) {
    if (writing) {
      // The second open only finds out whether the file exists, to word the message; the request
      // fails either way.
      if (FILE* probe = fopen_wrap(path, "rb")) {
        fclose(probe);
        GFX_ShowMsg("Warning: file %s exists and failed to open in write mode.\nPlease Remove write-protection", path);
      }
    }
    return false;
  }
  struct stat info;
  if (host_fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {  // stdio opens directories too
    fclose(handle);
    return false;
  }
  auto* local = new localFile(name, handle);
  local->flags = flags;
  *file = local;
  return true;
}

bool localDrive::FileCreate(DOS_File** file, const char* name, uint16_t attributes) {
  if (attributes & DOS_ATTR_VOLUME) {  // a host folder keeps no label entry
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  // path is for the host, raw for the name cache; the two differ when the host's name is not the
  // DOS spelling.
  char path[CROSS_LEN], raw[CROSS_LEN];
  if (!HostPathInside(name, path)) return false;
  CachePath(name, raw);
  // Asked before "wb+", which creates or empties the file and so wipes out the difference. A new
  // file gets a cache entry; an existing one only loses its remembered size and time.
  FILE* existing = fopen_wrap(path, "rb+");
  if (existing) fclose(existing);
  FILE* handle = fopen_wrap(path, "wb+");
  if (!handle) {
    GFX_ShowMsg("Warning: file creation failed: %s", path);
    return false;
  }
  if (!existing) name_cache.AddEntry(raw, true);
  else name_cache.ForgetStat(raw);  // truncated
  auto* local = new localFile(name, handle);
  local->flags = OPEN_READWRITE;
  *file = local;
  return true;
}

// Tries the plain delete first. If that fails, it separates a missing file from a write-protected
// one, and only then closes the machine's own handles and tries again, since some hosts refuse to
// delete an open file. The cache entry goes only after the host has deleted the file.
bool localDrive::FileUnlink(const char* name) {
  char path[CROSS_LEN], raw[CROSS_LEN];
  if (!HostPathInside(name, path)) {
    DOS_SetError(DOSERR_FILE_NOT_FOUND);
    return false;
  }
  CachePath(name, raw);
  if (host_unlink(path) == 0) {
    name_cache.DeleteEntry(raw);
    return true;
  }
  struct stat info;
  if (host_stat(path, &info) != 0) {
    DOS_SetError(DOSERR_FILE_NOT_FOUND);
    return false;
  }
  FILE* probe = fopen_wrap(path, "rb+");
  if (!probe) {  // write-protected
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  fclose(probe);
  // Held open by the machine: close this drive's handles of it.
  const bool found = CloseOpenFiles(name);
  if (found && host_unlink(path) == 0) {
    name_cache.DeleteEntry(raw);
    return true;
  }
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}

bool localDrive::MakeDir(const char* dir) {
  char path[CROSS_LEN], raw[CROSS_LEN];
  if (!HostPathInside(dir, path)) return false;
  // The cache is touched only after the host has succeeded, so a failure leaves the two in step.
  // RemoveDir and Rename keep the same order.
  if (host_mkdir(path) != 0) return false;
  CachePath(dir, raw);
  name_cache.CacheOut(raw, true);
  return true;
}

bool localDrive::RemoveDir(const char* dir) {
  char path[CROSS_LEN], raw[CROSS_LEN];
  if (!HostPathInside(dir, path)) return false;
  if (host_rmdir(path) != 0) return false;
  CachePath(dir, raw);
  name_cache.DeleteEntry(raw, true);
  return true;
}

bool localDrive::TestDir(const char* dir) {
  char path[CROSS_LEN];
  if (!HostPathInside(dir, path)) return false;
  struct stat info;
  return host_stat(path, &info) == 0 && S_ISDIR(info.st_mode) && host_access(path) == 0;
}

bool localDrive::Rename(const char* oldname, const char* newname) {
  char from[CROSS_LEN], to[CROSS_LEN], raw[CROSS_LEN];
  // Both names are checked before the host is changed, so a bad target leaves the source where it
  // was.
  if (!HostPathInside(oldname, from) || !HostPathInside(newname, to)) return false;
  if (host_rename(from, to) != 0) return false;
  CachePath(newname, raw);
  name_cache.CacheOut(raw);
  return true;
}

bool localDrive::GetFileAttr(const char* name, uint16_t* attr) {
  char path[CROSS_LEN];
  struct stat info;
  if (!HostPathInside(name, path) || host_stat(path, &info) != 0) {
    *attr = 0;
    return false;
  }
  *attr = S_ISDIR(info.st_mode) ? (DOS_ATTR_DIRECTORY | DOS_ATTR_ARCHIVE) : DOS_ATTR_ARCHIVE;
  return true;
}

bool localDrive::FileExists(const char* name) {
  char path[CROSS_LEN];
  struct stat info;
  return HostPathInside(name, path) && host_stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

bool localDrive::FileStat(const char* name, FileStat_Block* stat_block) {
  char path[CROSS_LEN];
  struct stat info;
  if (!HostPathInside(name, path) || host_stat(path, &info) != 0) return false;
  DRIVES_HostTime(info.st_mtime, stat_block->time, stat_block->date);  // left as they were when it fails
  // Sizes are kept to their low 32 bits, the width of the DOS field.
  stat_block->size = uint32_t(info.st_size);
  return true;
}

bool localDrive::AllocationInfo(uint16_t* bytes_sector, uint8_t* sectors_cluster, uint16_t* total_clusters,
                                uint16_t* free_clusters) {
  *bytes_sector = alloc_figures.bytes_sector;
  *sectors_cluster = alloc_figures.sectors_cluster;
  *total_clusters = alloc_figures.total_clusters;
  *free_clusters = alloc_figures.free_clusters;
  return true;
}

Bits localDrive::UnMount() {
  // The object is gone after this; no member may be used.
  delete this;
  return 0;
}

// The caller owns the returned stream and must close it.
FILE* localDrive::GetSystemFilePtr(const char* name, const char* type) {
  char path[CROSS_LEN];
  return HostPathInside(name, path) ? fopen_wrap(path, type) : nullptr;
}

bool localDrive::GetSystemFilename(char* sysName, const char* dosName) {
  char path[CROSS_LEN];
  if (!HostPathInside(dosName, path)) return false;
  // sysName must have room for CROSS_LEN bytes.
  strcpy(sysName, path);
  return true;
}

// ---------------------------------------------------------------- searches

bool localDrive::FindFirstLabel(const char* dir, DOS_DTA& dta, bool fcb_findfirst, bool& handled) {
  uint8_t attr;
  char pattern[DOS_NAMELENGTH_ASCII];
  dta.GetSearchParams(attr, pattern);
  // Says whether the return value is final. With handled false, FindFirst goes on to the files;
  // with handled true, a false result means that the search has failed and the error is set.
  handled = true;
  if (isRemote() && isRemovable()) {  // the CD-ROM kind
    if (attr == DOS_ATTR_VOLUME) {
      dta.SetResult(GetLabel(), 0, 0, 0, DOS_ATTR_VOLUME);
      return true;
    }
  } else if (attr == DOS_ATTR_VOLUME) {
    // A label-only search on an unlabelled drive ends here, where the CD-ROM kind above returns
    // even an empty label.
    if (!*GetLabel()) {
      DOS_SetError(DOSERR_NO_MORE_FILES);
      return false;
    }
    dta.SetResult(GetLabel(), 0, 0, 0, DOS_ATTR_VOLUME);
    // A mixed search returns the label first, in the root only. No entry has been taken from the
    // listing yet, so the next FindNext starts with the first one.
    return true;
  } else if ((attr & DOS_ATTR_VOLUME) && !*dir && !fcb_findfirst && WildFileCmp(GetLabel(), pattern)) {
    dta.SetResult(GetLabel(), 0, 0, 0, DOS_ATTR_VOLUME);
    return true;
  }
  handled = false;
  return false;
}

bool localDrive::FindFirst(const char* dir, DOS_DTA& dta, bool fcb_findfirst) {
  char path[CROSS_LEN];
  // The extra 1 is for the slash that may be appended below.
  if (!DRIVES_IsSafePath(dir) || strlen(host_base) + strlen(dir) + 1 >= CROSS_LEN) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }
  snprintf(path, sizeof(path), "%s%s", host_base, dir);
  strreplace(path, '\\', '/');
  if (alloc_figures.mediaid == MEDIA_FLOPPY) EmptyCache();  // see what changed on the host
  size_t len = strlen(path);
  if (len && path[len - 1] != '/') strcat(path, "/");

  uint16_t id;
  std::string expanded = name_cache.GetExpandName(path);
  // The location is checked before the cache lists it, so a directory that leads out of the base
  // is reported as not found. The cache takes the DOS spelling, the check the expanded one.
  if (!InsideDir(expanded.c_str(), base_real) || !name_cache.FindFirst(path, id)) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }
  if (expanded.empty() || expanded.back() != '/') expanded += '/';
  host_close_dir_handle(search_handle);
  // One directory is held open, that of the latest search, and search_handle_dir says which. Older
  // searches still work through the path kept under their id in search_dirs.
  search_handle = host_open_dir_handle(expanded.c_str());
  search_handle_dir = expanded;
  search_dirs[id] = expanded;
  search_dos_dirs[id] = dir;
  dta.SetDirID(id);

  bool handled = false;
  bool result = FindFirstLabel(dir, dta, fcb_findfirst, handled);
  return handled ? result : FindNext(dta);
}

// Fetches type, size and time for one entry, from the quickest source to the slowest: the stat
// remembered in the listing, a lookup relative to the open directory, then the full path with its
// links checked. False makes FindNext pass over the entry.
bool localDrive::SearchEntryStat(uint16_t id, const DriveSearchEntry& entry, struct stat& info) {
  const std::string& base = search_dirs[id];
  // "." and ".." describe the directory searched, never what lies above.
  if (is_dot_name(entry.host_name)) return host_stat(base.c_str(), &info) == 0;
  if (entry.host_stat.valid) {  // stat once per listing
    // Only the three fields FindNext uses are filled in; the others stay zero.
    info = {};
    info.st_mode = entry.host_stat.dir ? S_IFDIR : S_IFREG;
    info.st_size = entry.host_stat.size;
    info.st_mtime = time_t(entry.host_stat.mtime);
    return true;
  }
  char path[CROSS_LEN];
  if (base.size() + entry.host_name.size() >= sizeof(path)) return false;
  memcpy(path, base.data(), base.size());
  memcpy(path + base.size(), entry.host_name.c_str(), entry.host_name.size() + 1);
  bool found;
  // The handle belongs to the latest search, so with two searches taking turns the older one fails
  // this comparison and uses the full path.
  if (search_handle && base == search_handle_dir &&
      host_lstat_in(search_handle, entry.host_name.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
    found = true;  // relative to the open directory; only a link needs the whole path
  } else {
    found = StatInside(path, base_real, info);
  }
  // Kept with the listing, so that another pass over it takes the branch above and doesn't ask the
  // host again.
  if (found) name_cache.RememberStat(id, S_ISDIR(info.st_mode), uint32_t(info.st_size), int64_t(info.st_mtime));
  return found;
}

bool localDrive::FindNext(DOS_DTA& dta) {
  uint8_t attr;
  char pattern[DOS_NAMELENGTH_ASCII];
  dta.GetSearchParams(attr, pattern);
  const uint16_t id = dta.GetDirID();  // the guest can write any value there
  if (id >= DRIVE_CACHE_SLOTS) {
    DOS_SetError(DOSERR_NO_MORE_FILES);
    return false;
  }
  for (;;) {
    const DriveSearchEntry* entry = name_cache.FindNextEntry(id);
    if (!entry) {
      DOS_SetError(DOSERR_NO_MORE_FILES);
      return false;
    }
    // The pattern is tested before the stat, so entries that don't match cost no host access.
    if (!WildFileCmp(entry->dos_name, pattern)) continue;
    struct stat info;
    if (!SearchEntryStat(id, *entry, info)) continue;
    const uint8_t find_attr = S_ISDIR(info.st_mode) ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE;
    // Directories appear only when the search asks for them; files are returned whatever the
    // attribute says.
    if ((find_attr & DOS_ATTR_DIRECTORY) && !(attr & DOS_ATTR_DIRECTORY)) continue;
    char found[DOS_NAME_LEN];
    snprintf(found, sizeof(found), "%s", entry->dos_name);
    upcase(found);
    uint16_t find_date, find_time;
    if (!DRIVES_HostTime(info.st_mtime, find_time, find_date)) {
      find_date = NO_DATE_DATE;
      find_time = NO_TIME_DATE;
    }
    dta.SetResult(found, uint32_t(info.st_size), find_date, find_time, find_attr);
    return true;
  }
}
