// The overlay drive: writes into the overlay directory, deletions as marker
// files, the lists rebuilt from the overlay tree.
#include "drives/drive_overlay.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>

#include "dos/dos.h"
#include "runtime/host.h"

namespace {

// Lays a writable overlay directory over a base directory, so that a program sees one merged drive
// while its changes land in the overlay. Lookups try the overlay first, then the lists of hidden
// names, and then the base through localDrive. A base file is opened read only and copied into the
// overlay at its first write or time stamp. Deleting something the base holds writes a marker file
// and adds the name to the hidden lists. update_cache rebuilds those lists from the overlay tree
// and feeds the overlay's names to the directory cache, which must follow each emptying of that
// cache.
constexpr size_t COPY_BLOCK = 1024;
// The content of a marker file. update_cache reads only the names of markers, never this text.
constexpr char MARKER_TEXT[] = "empty";

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Removes each equal entry and does nothing when the name is absent.
void erase(std::vector<std::string>& list, const std::string& name) {
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
}

std::string backslashes(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::string upper(std::string text) {
  // The cast keeps characters above 127 from reaching toupper as negative values, which it does
  // not accept.
  for (char& c : text) c = char(toupper(uint8_t(c)));
  return text;
}

// The part of a DOS path before its last '\' ("" when it has none).
std::string dos_parent(const std::string& name) {
  size_t slash = name.find_last_of('\\');
  return slash == std::string::npos ? "" : name.substr(0, slash);
}

bool copy_stream(FILE* from, FILE* to) {
  char block[COPY_BLOCK];
  size_t got;
  while ((got = fread(block, 1, sizeof(block), from)) > 0)
    if (fwrite(block, 1, got, to) != got) return false;
  // fread returns 0 at the end and on an error alike; ferror tells a complete copy from a broken
  // one.
  return !ferror(from);
}

// The copy of a file keeps its modification time.
void keep_mtime(FILE* from, FILE* to) {
  struct stat info;
  // A failure here is ignored: the copy is still complete and merely has another time.
  if (host_fstat(from, &info) == 0) host_set_mtime(to, info.st_mtime);
}

}  // namespace

// ---------------------------------------------------------------- files

OverlayFile::OverlayFile(const char* name, FILE* handle) : localFile(name, handle) {}

// The first write through a handle opened for writing moves the file into the overlay; later
// writes go straight to the copy. The test uses the mode the program asked for, since the host
// stream of a base file is read only whatever that mode was.
bool OverlayFile::Write(uint8_t* data, uint16_t* size) {
  const uint32_t mode = flags & 0xf;
  if (!copied_to_overlay && (mode == OPEN_WRITE || mode == OPEN_READWRITE)) {
    if (!create_copy()) return false;
    copied_to_overlay = true;
  }
  return localFile::Write(data, size);
}

// A new time stamp also needs the overlay copy, whatever the open mode, because it must not land
// on the base file.
bool OverlayFile::SetDateTime(uint16_t new_time, uint16_t new_date) {
  if (!copied_to_overlay) {
    if (!create_copy()) {
      DOS_SetError(DOSERR_ACCESS_DENIED);
      return false;
    }
    copied_to_overlay = true;
  }
  return localFile::SetDateTime(new_time, new_date);
}

bool OverlayFile::Close() {
  // Only the last reference stamps the file. A written file gets the DOS clock's time, not the
  // host's, unless the program has set a time itself.
  if (refCtr == 1 && host_file && written && !stamp_set) {
    uint16_t now_time, now_date;
    DOS_PackedDateTime(now_time, now_date);
    host_set_mtime(host_file, DRIVES_DosTimeToHost(now_time, now_date));
  }
  return localFile::Close();
}

// Copies the whole base file into the overlay and exchanges the stream under the open file. Each
// failure puts the old stream back at its position, so the handle stays usable for reading.
bool OverlayFile::create_copy() {
  fseek(host_file, ftell(host_file), SEEK_SET);
  const long position = ftell(host_file);
  fseek(host_file, 0, SEEK_SET);
  // The drive is looked up by the file's drive number. If that letter no longer holds an overlay
  // drive, there is no copy and the caller's operation fails.
  auto* drive = hdrive < DOS_DRIVES ? dynamic_cast<Overlay_Drive*>(Drives[hdrive]) : nullptr;
  FILE* copy = drive ? drive->create_file_in_overlay(GetName(), "wb+") : nullptr;
  if (!copy) {
    fseek(host_file, position, SEEK_SET);
    return false;
  }
  if (!copy_stream(host_file, copy)) {
    fclose(copy);
    fseek(host_file, position, SEEK_SET);
    return false;
  }
  keep_mtime(host_file, copy);
  fclose(host_file);
  host_file = copy;
  // The program must not notice the exchange: after reading 100 bytes, its next access is still at
  // offset 100, now in the copy.
  fseek(host_file, position, SEEK_SET);
  // The new stream has just been positioned, so no earlier read or write counts against the next
  // operation.
  last_op = LastOp::None;
  return true;
}

// ---------------------------------------------------------------- drive

Overlay_Drive::Overlay_Drive(const char* startdir, const char* overlay, uint16_t bytes_sector, uint8_t sectors_cluster,
                             uint16_t total_clusters, uint16_t free_clusters, uint8_t mediaid, uint8_t& error)
    : localDrive(startdir, bytes_sector, sectors_cluster, total_clusters, free_clusters, mediaid) {
  // The caller must check error: 2 means both paths are the same text, 1 that only one of them is
  // absolute. In both cases the constructor stops before the overlay path and the lists are set
  // up.
  if (!strcmp(startdir, overlay)) {
    error = 2;
    return;
  }
  if (Cross::IsPathAbsolute(startdir) != Cross::IsPathAbsolute(overlay)) {
    error = 1;
    return;
  }
  error = 0;
  overlay_path = overlay;
  // Names are appended directly to this path, so it has to end with a slash.
  if (overlay_path.empty() || overlay_path.back() != '/') overlay_path += '/';
  if (!host_realpath(overlay_path.c_str(), overlay_real)) overlay_real.clear();
  // An overlay directory below the base would show up as part of the drive. Its DOS name is kept,
  // without the final backslash as in the lists, and must be known before update_cache hides it.
  hidden_overlay_dir = convert_overlay_to_DOSname_in_base();
  if (!hidden_overlay_dir.empty() && hidden_overlay_dir.back() == '\\') hidden_overlay_dir.pop_back();
  update_cache(true);
}

// Turns a DOS name into its host path in the overlay: with the overlay "ovl/", the name
// "SUB\A.TXT" gives "ovl/SUB/A.TXT". It refuses names that are not safe, do not fit CROSS_LEN with
// their final zero, or lead out of the overlay once links are resolved.
bool Overlay_Drive::OverlayPath(const char* name, std::string& out) {
  if (!DRIVES_IsSafePath(name) || overlay_path.size() + strlen(name) >= CROSS_LEN) return false;
  out = overlay_path + name;
  std::replace(out.begin(), out.end(), '\\', '/');
  // If the overlay could not be resolved at mount time, each call tries again until it can.
  if (overlay_real.empty() && !host_realpath(overlay_path.c_str(), overlay_real)) return false;
  return InsideDir(out.c_str(), overlay_real);
}

bool Overlay_Drive::OverlayStat(const char* name, struct stat& info) {
  std::string path;
  return OverlayPath(name, path) && host_stat(path.c_str(), &info) == 0;
}

// Gives the overlay directory's DOS name on this drive, or "" when its path does not begin with
// the base path. For base "c/dos/" and overlay "c/dos/save/ovl/", the rest is "save/ovl/" and the
// result "SAVE\OVL\" when the cache has no short names for them.
std::string Overlay_Drive::convert_overlay_to_DOSname_in_base() {
  const std::string base = host_base;
  if (overlay_path.size() < base.size() || overlay_path.compare(0, base.size(), base) != 0) return "";
  std::string rest = overlay_path.substr(base.size());
  std::string dos_name, cache_path = base;
  // Each round takes the component before the next slash; the final slash of overlay_path makes
  // sure the last component is taken too.
  for (size_t start = 0, slash; (slash = rest.find('/', start)) != std::string::npos; start = slash + 1) {
    std::string component = rest.substr(start, slash - start);
    char short_name[DOS_NAME_LEN];
    std::string probe = cache_path + component;
    std::string part = name_cache.GetShortName(probe.c_str(), short_name) ? short_name : upper(component);
    dos_name += part + "\\";
    cache_path += part + "/";
  }
  return dos_name;
}

FILE* Overlay_Drive::create_file_in_overlay(const char* dos_filename, const char* mode) {
  std::string path;
  if (!OverlayPath(dos_filename, path)) return nullptr;
  FILE* file = fopen_wrap(path.c_str(), mode);
  if (!file && strchr(dos_filename, '\\') && Sync_leading_dirs(dos_filename)) file = fopen_wrap(path.c_str(), mode);
  return file;
}

// Repeats in the overlay the base directories that lead to a name. For "A\B\F.TXT" it handles "A"
// and then "A\B", parents first because host_mkdir needs the parent to exist.
bool Overlay_Drive::Sync_leading_dirs(const char* dos_filename) {
  const std::string name = dos_filename;
  for (size_t slash = name.find('\\'); slash != std::string::npos; slash = name.find('\\', slash + 1)) {
    const std::string part = name.substr(0, slash);
    char base_path[CROSS_LEN];
    struct stat info;
    if (!HostPathInside(part.c_str(), base_path) || host_stat(base_path, &info) != 0 || !S_ISDIR(info.st_mode))
      continue;  // the base lacks it
    std::string overlay_dir;
    if (!OverlayPath(part.c_str(), overlay_dir)) return false;
    if (host_stat(overlay_dir.c_str(), &info) == 0) {
      // A file in the overlay where the base has a directory blocks the path.
      if (!S_ISDIR(info.st_mode)) return false;
      continue;
    }
    if (host_mkdir(overlay_dir.c_str()) != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------- lists

bool Overlay_Drive::is_deleted_file(const std::string& name) const { return contains(hidden_names, name); }

// True for a hidden directory and everything below it. The character after the match must be a
// backslash, so hiding "A" covers "A\B" but not "AB".
bool Overlay_Drive::is_deleted_path(const std::string& name) const {
  for (const std::string& tree : hidden_trees) {
    if (name.compare(0, tree.size(), tree) != 0) continue;
    if (name.size() == tree.size() || name[tree.size()] == '\\') return true;
  }
  return false;
}

bool Overlay_Drive::check_if_leading_is_deleted(const std::string& name) const {
  // For a name in the root the parent is "", which no hidden tree matches, since add_deleted_path
  // does not store an empty name.
  return is_deleted_path(dos_parent(name));
}

bool Overlay_Drive::add_deleted_file(const std::string& name, bool create_on_disk) {
  if (is_deleted_file(name)) return true;
  // The marker comes first: if it cannot be written, the list stays unchanged and the file stays
  // visible.
  if (create_on_disk && !add_special_file_to_disk(name, "DEL")) return false;
  hidden_names.push_back(name);
  return true;
}

bool Overlay_Drive::add_deleted_path(const std::string& name, bool create_on_disk) {
  // An empty name counts as done, so the root cannot be hidden. A directory below a hidden tree
  // needs no marker of its own.
  if (name.empty() || is_deleted_path(name)) return true;
  if (create_on_disk && !add_special_file_to_disk(name, "RMD")) return false;
  hidden_trees.push_back(name);
  // The name also goes into the file list, so that checks made with is_deleted_file cover the
  // directory itself.
  if (!is_deleted_file(name)) hidden_names.push_back(name);
  return true;
}

void Overlay_Drive::remove_deleted_file(const std::string& name, bool create_on_disk) {
  if (!is_deleted_file(name)) return;
  erase(hidden_names, name);
  if (create_on_disk) remove_special_file_from_disk(name, "DEL");
}

bool Overlay_Drive::remove_deleted_path(const std::string& name, bool create_on_disk) {
  // Only a tree stored under exactly this name is shown again; a name that is merely below a
  // hidden tree changes nothing and still gives true.
  if (!contains(hidden_trees, name)) return true;
  erase(hidden_trees, name);
  erase(hidden_names, name);
  return !create_on_disk || remove_special_file_from_disk(name, "RMD");
}

void Overlay_Drive::add_DOSname_to_cache(const std::string& name) {
  if (!contains(overlay_file_cache, name)) overlay_file_cache.push_back(name);
}
void Overlay_Drive::remove_DOSname_from_cache(const std::string& name) { erase(overlay_file_cache, name); }
void Overlay_Drive::add_DOSdir_to_cache(const std::string& name) {
  if (!contains(overlay_only_dir_cache, name)) overlay_only_dir_cache.push_back(name);
}
void Overlay_Drive::remove_DOSdir_from_cache(const std::string& name) { erase(overlay_only_dir_cache, name); }
bool Overlay_Drive::is_dir_only_in_overlay(const std::string& name) const {
  return contains(overlay_only_dir_cache, name);
}

// The marker sits in the directory of the name it hides: "SUB\A.TXT" with "DEL" becomes "SUB\",
// the prefix, and then "_DEL_A.TXT". update_cache takes this form apart again, so both must change
// together.
std::string Overlay_Drive::create_filename_of_special_operation(const std::string& name, const char* operation) const {
  size_t slash = name.find_last_of('\\');
  std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  return dir + marker_prefix + "_" + operation + "_" + file;
}

bool Overlay_Drive::add_special_file_to_disk(const std::string& name, const char* operation) {
  const std::string marker = create_filename_of_special_operation(name, operation);
  std::string path;
  if (!OverlayPath(marker.c_str(), path)) return false;
  FILE* file = fopen_wrap(path.c_str(), "wb");
  if (!file && Sync_leading_dirs(marker.c_str())) file = fopen_wrap(path.c_str(), "wb");
  bool written = file && fwrite(MARKER_TEXT, 1, 5, file) == 5;
  // Buffered data may only fail to reach the disk at the close, so the close counts as part of the
  // write.
  if (file && fclose(file) != 0) written = false;
  if (!written) {
    GFX_ShowMsg("Failed creation of %s", path.c_str());
    // A half-written marker must go, because its name alone would hide the file at the next
    // rebuild.
    if (file) host_unlink(path.c_str());
  }
  return written;
}

bool Overlay_Drive::remove_special_file_from_disk(const std::string& name, const char* operation) {
  const std::string marker = create_filename_of_special_operation(name, operation);
  std::string path;
  if (OverlayPath(marker.c_str(), path) && host_unlink(path.c_str()) == 0) return true;
  GFX_ShowMsg("Failed removal of %s", path.c_str());
  return false;
}

// With true, the lists are rebuilt from the overlay tree; with false, the present lists are only
// entered into the directory cache again, and no markers are read.
void Overlay_Drive::update_cache(bool read_directory_contents) {
  std::vector<std::string> markers;
  if (read_directory_contents) {
    overlay_file_cache.clear();
    overlay_only_dir_cache.clear();
    hidden_names.clear();
    hidden_trees.clear();
    // The lists were just cleared, so the overlay's own directory has to be hidden again. It gets
    // no marker on disk.
    add_deleted_path(hidden_overlay_dir, false);
    // The overlay tree, breadth first; links are not followed.
    std::deque<std::string> pending{""};
    while (!pending.empty()) {
      const std::string rel = pending.front();
      pending.pop_front();
      const std::string dir = overlay_path + rel + (rel.empty() ? "" : "/");
      if (overlay_real.empty() || !InsideDir(dir.c_str(), overlay_real)) continue;
      dir_information* listing = open_directory(dir.c_str());
      if (!listing) continue;
      char name[CROSS_LEN];
      bool is_dir = false;
      for (bool more = read_directory_first(listing, name, is_dir); more;
           more = read_directory_next(listing, name, is_dir)) {
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        const std::string entry = rel.empty() ? name : rel + "/" + name;
        struct stat info;
        if (host_lstat((dir + name).c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
        // The 5 stands for an operation with its underscores, as in "_DEL_"; being longer than
        // that leaves at least one character for the hidden name.
        if (strlen(name) > marker_prefix.size() + 5 && !strncmp(name, marker_prefix.c_str(), marker_prefix.size())) {
          markers.push_back(entry);
        } else if (S_ISDIR(info.st_mode)) {
          const std::string dos = backslashes(entry);
          // Directories that the base has too, such as those made by Sync_leading_dirs, are not
          // listed as overlay-only, but their contents are still walked.
          if (!localDrive::TestDir(dos.c_str())) overlay_only_dir_cache.push_back(dos);
          pending.push_back(entry);
        } else {
          overlay_file_cache.push_back(backslashes(upper(entry)));
        }
      }
      close_directory(listing);
    }
  }
  char raw[CROSS_LEN];
  for (const std::string& dir : overlay_only_dir_cache) {
    CachePath(dir.c_str(), raw);
    name_cache.AddEntryDirOverlay(raw, true);
  }
  for (const std::string& file : overlay_file_cache) {
    CachePath(file.c_str(), raw);
    name_cache.AddEntry(raw, true);
  }
  for (const std::string& marker : markers) {
    size_t slash = marker.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : marker.substr(0, slash + 1);
    // For "SUB/", the prefix and "_DEL_A.TXT", dir is "SUB/" and rest is "DEL_A.TXT". The
    // underscore at 3 splits it into "DEL" and "A.TXT", and the hidden name becomes "SUB\A.TXT".
    const std::string rest = marker.substr(dir.size() + marker_prefix.size() + 1);
    size_t underscore = rest.find('_');
    if (underscore == std::string::npos || underscore != 3) continue;  // no operation of three characters
    const std::string operation = rest.substr(0, 3);
    const std::string name = rest.substr(4);
    if (name.empty()) continue;
    const std::string hidden = backslashes(dir + name);
    // The markers are already on disk, so only the lists change.
    if (operation == "DEL") add_deleted_file(hidden, false);
    else if (operation == "RMD") add_deleted_path(hidden, false);
  }
}

void Overlay_Drive::EmptyCache() {
  name_cache.EmptyCache();
  // Emptying the cache also drops the overlay's names, so they have to be entered again at once.
  update_cache(true);
}

Bits Overlay_Drive::UnMount() {
  // The object is gone after this; nothing may touch a member between here and the return.
  delete this;
  return 0;
}

// ---------------------------------------------------------------- files

bool Overlay_Drive::FileOpen(DOS_File** file, const char* name, uint32_t flags) {
  const uint32_t mode = flags & 0xf;
  // Modes 0, 1, 2 and 4 pass; only write and read-write make the overlay file open for writing
  // below.
  if (mode == 3 || mode > 4) {
    DOS_SetError(DOSERR_ACCESS_CODE_INVALID);
    return false;
  }
  if (!DRIVES_IsSafePath(name)) return false;
  // Data still buffered in another handle of the same file must reach the host before a second
  // stream reads it.
  FlushOpenFiles(name);
  std::string path;
  FILE* handle = nullptr;
  if (OverlayPath(name, path)) {
    // "rb+" neither creates nor truncates, so a file missing from the overlay falls through to the
    // base and an existing one keeps its content, even for write-only access.
    handle = fopen_wrap(path.c_str(), mode == OPEN_WRITE || mode == OPEN_READWRITE ? "rb+" : "rb");
    struct stat info;
    // Some hosts let a directory be opened for reading; such a stream is no file.
    if (handle && host_fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {
      fclose(handle);
      handle = nullptr;
    }
  }
  const bool in_overlay = handle != nullptr;
  if (!in_overlay) {
    if (is_deleted_file(name)) return false;
    DOS_File* base = nullptr;
    if (!localDrive::FileOpen(&base, name, flags & ~0xfu)) return false;  // read only
    auto* local = dynamic_cast<localFile*>(base);
    if (!local) E_Exit("overlay input file is not a localFile");
    handle = local->host_file;
    // The stream passes to the OverlayFile below; clearing the pointer keeps the deleted localFile
    // from closing it.
    local->host_file = nullptr;
    delete local;
  }
  auto* overlay_file = new OverlayFile(name, handle);
  // Keeps the mode the program asked for, not the read-only mode used on the base, because
  // OverlayFile::Write decides by it whether to copy.
  overlay_file->flags = flags;
  overlay_file->copied_to_overlay = in_overlay;
  *file = overlay_file;
  return true;
}

bool Overlay_Drive::FileCreate(DOS_File** file, const char* name, uint16_t attributes) {
  if (attributes & DOS_ATTR_VOLUME) {  // nor does the overlay
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  // Nothing can be created below a hidden directory until MakeDir shows it again.
  if (!DRIVES_IsSafePath(name) || check_if_leading_is_deleted(name)) return false;
  FILE* handle = create_file_in_overlay(name, "wb+");
  if (!handle) return false;
  auto* overlay_file = new OverlayFile(name, handle);
  overlay_file->flags = OPEN_READWRITE;
  // The file is already in the overlay, so its first write must not try to copy it.
  overlay_file->copied_to_overlay = true;
  overlay_file->written = true;  // stamped at the close
  *file = overlay_file;
  char raw[CROSS_LEN];
  CachePath(name, raw);
  name_cache.AddEntry(raw, true);
  add_DOSname_to_cache(name);
  // The marker goes only after the new file exists; a failed create thus leaves the old base file
  // hidden.
  remove_deleted_file(name, true);
  return true;
}

bool Overlay_Drive::FileUnlink(const char* name) {
  if (!DRIVES_IsSafePath(name)) {
    DOS_SetError(DOSERR_FILE_NOT_FOUND);
    return false;
  }
  std::string path;
  const bool have_path = OverlayPath(name, path);
  // Finishes a deletion once the overlay's file is gone. If the base has a file of that name, it
  // needs a marker, or it would appear in place of the deleted one.
  auto gone_from_overlay = [&]() {
    bool marked = !localDrive::FileExists(name) || add_deleted_file(name, true);
    remove_DOSname_from_cache(name);
    char raw[CROSS_LEN];
    CachePath(name, raw);
    name_cache.DeleteEntry(raw);
    // Enters the remaining overlay names into the directory cache again after the entry was
    // dropped.
    update_cache(false);
    if (!marked) DOS_SetError(DOSERR_ACCESS_DENIED);  // the base file shows again
    return marked;
  };
  if (have_path && host_unlink(path.c_str()) == 0) return gone_from_overlay();
  struct stat info;
  if (!have_path || host_stat(path.c_str(), &info) != 0) {
    // The overlay has no such file: an already hidden or unknown name is not found, while a
    // visible base file is deleted by its marker alone.
    if (is_deleted_file(name) || !localDrive::FileExists(name)) {
      DOS_SetError(DOSERR_FILE_NOT_FOUND);
      return false;
    }
    if (!add_deleted_file(name, true)) {
      DOS_SetError(DOSERR_ACCESS_DENIED);
      return false;
    }
    return true;
  }
  // The file exists but the host would not delete it. If it can be opened for writing, a handle of
  // this drive may be holding it, so those are closed and the deletion is tried once more.
  FILE* probe = fopen_wrap(path.c_str(), "rb+");
  if (!probe) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  fclose(probe);
  if (CloseOpenFiles(name) && host_unlink(path.c_str()) == 0) return gone_from_overlay();
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}

bool Overlay_Drive::MakeDir(const char* dir) {
  if (!DRIVES_IsSafePath(dir) || TestDir(dir) || hidden_overlay_dir == dir) return false;
  if (is_deleted_path(dos_parent(dir))) return false;
  // A base directory comes back by dropping its marker, with no directory made in the overlay.
  // Files deleted from it earlier stay hidden by their own markers.
  if (is_deleted_path(dir) && localDrive::TestDir(dir)) return remove_deleted_path(dir, true);  // shown again
  std::string path;
  if (!OverlayPath(dir, path) || host_mkdir(path.c_str()) != 0) return false;
  char raw[CROSS_LEN];
  CachePath(dir, raw);
  name_cache.AddEntryDirOverlay(raw, true);
  add_DOSdir_to_cache(dir);
  return true;
}

bool Overlay_Drive::RemoveDir(const char* dir) {
  if (!DRIVES_IsSafePath(dir)) return false;
  // The base lacks this directory, so it is really removed and needs no marker.
  if (is_dir_only_in_overlay(dir)) {
    std::string path;
    if (!OverlayPath(dir, path) || host_rmdir(path.c_str()) != 0) return false;
    remove_DOSdir_from_cache(dir);
    char raw[CROSS_LEN];
    CachePath(dir, raw);
    name_cache.DeleteEntry(raw, true);
    update_cache(false);
    return true;
  }
  // Whether the directory lists anything but "." and "..", through the
  // kernel's scratch search record.
  if (!dos.tables.tempdta) return false;
  const uint16_t saved_error = dos.errorcode;
  DOS_DTA dta(dos.tables.tempdta);
  dta.SetupSearch(0, 0xf7, "*.*");
  if (!FindFirst(dir, dta, false)) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }
  bool empty = true;
  do {
    char name[DOS_NAMELENGTH_ASCII];
    uint32_t size;
    uint16_t date, time;
    uint8_t attr;
    dta.GetResult(name, size, date, time, attr);
    if (strcmp(name, ".") && strcmp(name, "..")) empty = false;
  } while (empty && FindNext(dta));
  // The search sets an error code when it runs out of entries; the caller must not see that one.
  dos.errorcode = saved_error;
  if (!empty) return false;
  if (!add_deleted_path(dir, true)) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  return true;
}

bool Overlay_Drive::TestDir(const char* dir) {
  std::string name = dir;
  // The lists hold directory names without a final backslash.
  if (!name.empty() && name.back() == '\\') name.pop_back();
  if (is_dir_only_in_overlay(name)) return true;
  if (is_deleted_path(name)) return false;
  return localDrive::TestDir(name.c_str());
}

bool Overlay_Drive::FindFirst(const char* dir, DOS_DTA& dta, bool fcb_findfirst) {
  // A hidden directory may still exist in the base, so it has to be refused before the base search
  // starts.
  if (!DRIVES_IsSafePath(dir) || is_deleted_path(dir)) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }
  return localDrive::FindFirst(dir, dta, fcb_findfirst);
}

// Decides what a search reports for one cached entry: the overlay's size and time win, a hidden
// name is skipped, and anything else is answered by the base.
bool Overlay_Drive::SearchEntryStat(uint16_t id, const DriveSearchEntry& entry, struct stat& info) {
  const std::string& dir = search_dos_dirs[id];
  if (entry.host_name == "." || entry.host_name == "..") {
    // The dot entries describe the searched directory itself, not a file by that name, so the
    // overlay's copy of that directory is asked first.
    if (OverlayStat(dir.c_str(), info) && S_ISDIR(info.st_mode)) return true;
    return localDrive::SearchEntryStat(id, entry, info);
  }
  const std::string name = dir.empty() ? std::string(entry.dos_name) : dir + "\\" + entry.dos_name;
  if (OverlayStat(name.c_str(), info)) return true;
  if (is_deleted_file(name)) return false;
  return localDrive::SearchEntryStat(id, entry, info);
}

bool Overlay_Drive::GetFileAttr(const char* name, uint16_t* attr) {
  struct stat info;
  if (OverlayStat(name, info)) {
    *attr = S_ISDIR(info.st_mode) ? (DOS_ATTR_DIRECTORY | DOS_ATTR_ARCHIVE) : DOS_ATTR_ARCHIVE;
    return true;
  }
  if (is_deleted_file(name)) {
    *attr = 0;
    return false;
  }
  return localDrive::GetFileAttr(name, attr);
}

bool Overlay_Drive::FileExists(const char* name) {
  struct stat info;
  // A directory of that name in the overlay is no file, so the question goes on to the base.
  if (OverlayStat(name, info) && !S_ISDIR(info.st_mode)) return true;
  if (is_deleted_file(name)) return false;
  return localDrive::FileExists(name);
}

bool Overlay_Drive::FileStat(const char* name, FileStat_Block* stat_block) {
  struct stat info;
  if (OverlayStat(name, info)) {
    // Time and size come from the overlay's copy, which may differ from the base file of the same
    // name.
    DRIVES_HostTime(info.st_mtime, stat_block->time, stat_block->date);
    stat_block->size = uint32_t(info.st_size);
    return true;
  }
  if (is_deleted_file(name)) return false;
  return localDrive::FileStat(name, stat_block);
}

// A file in the overlay is renamed there; one that exists only in the base is copied under the new
// name and its old name hidden, so the base stays as it was.
bool Overlay_Drive::Rename(const char* oldname, const char* newname) {
  uint16_t attr = 0;
  if (!DRIVES_IsSafePath(oldname) || !DRIVES_IsSafePath(newname) || !GetFileAttr(oldname, &attr)) {
    DOS_SetError(DOSERR_FILE_NOT_FOUND);
    return false;
  }
  if (attr & DOS_ATTR_DIRECTORY) {  // directories cannot be renamed here
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  struct stat info;
  if (!OverlayStat(oldname, info)) {
    // Only in the base: copy it into the overlay under the new name.
    FILE* from = localDrive::GetSystemFilePtr(oldname, "rb");
    if (!from) return false;
    FILE* to = create_file_in_overlay(newname, "wb+");
    if (!to) {
      fclose(from);
      return false;
    }
    bool copied = copy_stream(from, to);
    if (copied) keep_mtime(from, to);
    fclose(from);
    if (fclose(to) != 0) copied = false;
    std::string target;
    if (!copied || !add_deleted_file(oldname, true)) {
      // Without a complete copy and a marker for the old name, the new file is removed again;
      // otherwise the file would exist under both names.
      if (OverlayPath(newname, target)) host_unlink(target.c_str());
      DOS_SetError(DOSERR_ACCESS_DENIED);
      return false;
    }
  } else {
    std::string from, to;
    if (!OverlayPath(oldname, from) || !OverlayPath(newname, to)) return false;
    if (strchr(newname, '\\')) Sync_leading_dirs(newname);
    if (host_rename(from.c_str(), to.c_str()) != 0) return false;
    // The base may hold an older file under the old name, which would show again once the
    // overlay's file has moved.
    if (localDrive::FileExists(oldname)) add_deleted_file(oldname, true);
  }
  // The new name may have been deleted earlier; its marker would hide the renamed file from the
  // next rebuild on.
  remove_deleted_file(newname, true);
  // Neither way has updated the name lists or the directory cache, so both are rebuilt from disk.
  EmptyCache();
  return true;
}
