// The FAT image's file system: directory entries, path walks, searches,
// the drive's file and directory operations, and fatFile.
#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "drives/drive_fat.h"

namespace {

// As the first byte of an entry's name, this value marks a slot that scans skip and
// addDirectoryEntry may reuse, while END_OF_DIRECTORY stops a scan, so nothing behind it is seen.
constexpr uint8_t DELETED_ENTRY = 0xe5;
constexpr uint8_t END_OF_DIRECTORY = 0x00;
constexpr uint8_t LONG_NAME_ATTRIBUTES = 0x0f;  // read-only, hidden, system, volume
constexpr size_t BOOT_SIGNATURE = 38, BOOT_LABEL = 43;
constexpr uint8_t EXTENDED_BOOT_SIGNATURE = 0x29;

// The mask drops the top two attribute bits, so an entry with 0x0f or 0xcf counts as a long-name
// piece alike.
bool is_long_name(const direntry& entry) { return (entry.attrib & 0x3f) == LONG_NAME_ATTRIBUTES; }
// A long-name piece has the volume bit set too, so it must be ruled out before that bit can mean a
// label.
bool is_label(const direntry& entry) { return (entry.attrib & DOS_ATTR_VOLUME) && !is_long_name(entry); }

// A path component in the 11-byte entry form: a '.' moves to position 8.
void name11(const char* component, uint8_t out[11]) {
  memset(out, ' ', 11);
  // FOO.TXT becomes FOO, five blanks and TXT. Writing stops once 11 bytes are filled, and the case
  // of the letters is kept, so a later comparison needs the same case.
  for (size_t i = 0, at = 0; component[i] && at < 11; i++) {
    if (component[i] == '.') {
      at = 8;
      continue;
    }
    out[at++] = uint8_t(component[i]);
  }
}

const char* last_component(const char* path) {
  const char* slash = strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

// The components of a DOS path.
std::vector<std::string> components(const char* path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = path;; p++) {
    if (*p == '\\' || *p == 0) {
      // Empty parts are dropped, so a leading or doubled backslash adds nothing: \A\\B gives A and
      // B.
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (!*p) break;
    } else {
      part += *p;
    }
  }
  return parts;
}

// The name of an entry: name and extension trimmed, joined with '.'.
void entry_name(const direntry& entry, char out[DOS_NAMELENGTH_ASCII]) {
  auto trimmed = [](const uint8_t* field, size_t len) {
    size_t start = 0, end = len;
    while (start < end && field[start] == ' ') start++;
    while (end > start && field[end - 1] == ' ') end--;
    return std::string(reinterpret_cast<const char*>(field) + start, end - start);
  };
  std::string name = trimmed(entry.entryname, 8);
  std::string ext = trimmed(entry.entryname + 8, 3);
  // The dot appears just when there is an extension, so a directory named SUB reads as SUB and not
  // as SUB followed by a dot.
  if (!ext.empty()) name += "." + ext;
  snprintf(out, DOS_NAMELENGTH_ASCII, "%s", name.c_str());
}

}  // namespace

// FAT32 splits the cluster number over two fields: a high word of 0x0001 and a low word of 0x2345
// give 0x12345. For the other kinds the high field is ignored, whatever it holds. A result of 0
// means that the entry owns no chain.
uint32_t fatDrive::FirstCluster(const direntry& entry) const {
  if (fat_kind == FatKind::FAT32) return entry.loFirstClust | uint32_t(entry.hiFirstClust) << 16;
  return entry.loFirstClust;
}

void fatDrive::SetFirstCluster(direntry& entry, uint32_t cluster) const {
  entry.loFirstClust = uint16_t(cluster);
  // On the other FAT kinds the high field keeps the value it had, since FirstCluster does not read
  // it there.
  if (fat_kind == FatKind::FAT32) entry.hiFirstClust = uint16_t(cluster >> 16);
}

// ---------------------------------------------------------------- entries

bool fatDrive::directoryBrowse(uint32_t dirClustNumber, direntry* useEntry, int32_t entNum, int32_t start) {
  if (start < 0 || start > 0xffff || start > entNum) return false;
  uint8_t sector[FAT_SECTOR];
  uint32_t loaded = 0;
  FatChainCursor cursor;
  for (int32_t index = start; index <= entNum; index++) {
    const uint32_t logical = uint32_t(index) / FAT_ENTRIES_PER_SECTOR;
    uint32_t absolute;
    if (dirClustNumber == 0) {
      // The root area has a fixed number of slots, whereas a directory in clusters ends where its
      // chain does.
      if (uint32_t(index) >= root_entries) return false;
      absolute = root_start_sector + logical;
    } else {
      absolute = SectorFromChain(cursor, dirClustNumber, logical);
      if (!absolute) return false;
    }
    // Neighbouring entries share a sector, so it is read once for all of them. With 512-byte
    // sectors and 32-byte entries, indexes 0 to 15 lie in logical sector 0 and index 16 starts the
    // next.
    if (absolute != loaded) {
      readSector(absolute, sector);
      loaded = absolute;
    }
    direntry entry;
    memcpy(&entry, sector + (uint32_t(index) % FAT_ENTRIES_PER_SECTOR) * sizeof(direntry), sizeof(entry));
    if (entry.entryname[0] == END_OF_DIRECTORY) return false;
    if (index == entNum) {
      *useEntry = entry;
      return true;
    }
  }
  return false;
}

bool fatDrive::directoryChange(uint32_t dirClustNumber, const direntry* useEntry, int32_t entNum) {
  direntry current;
  // The browse from 0 proves that entNum lies before the end marker; the entry it fetches is not
  // used. Without it a stale index could write past the directory's end.
  if (!directoryBrowse(dirClustNumber, &current, entNum, 0)) return false;
  const uint32_t logical = uint32_t(entNum) / FAT_ENTRIES_PER_SECTOR;
  const uint32_t absolute =
      dirClustNumber == 0 ? root_start_sector + logical : getAbsoluteSectFromChain(dirClustNumber, logical);
  if (!absolute) return false;
  uint8_t sector[FAT_SECTOR];
  // The sector is read again and patched in one slot, because its other entries must go back
  // unchanged.
  readSector(absolute, sector);
  memcpy(sector + (uint32_t(entNum) % FAT_ENTRIES_PER_SECTOR) * sizeof(direntry), useEntry, sizeof(direntry));
  writeSector(absolute, sector);
  return true;
}

// Puts the entry into the first deleted or unused slot. It does not look for an entry of the same
// name, so callers check that beforehand, and it does not report the slot, so callers search again
// when they need the index.
bool fatDrive::addDirectoryEntry(uint32_t dirClustNumber, const direntry& useEntry) {
  uint8_t sector[FAT_SECTOR];
  FatChainCursor cursor;
  // The bound is the number of slots that all clusters together could hold, which ends the walk
  // even on a chain that loops. The root has its fixed size and cannot grow, so a full root fails
  // here.
  const uint64_t limit = dirClustNumber == 0 ? root_entries : (uint64_t(cluster_count) + 1) * sectors_per_cluster * 16;
  for (uint32_t index = 0; index < limit; index++) {
    const uint32_t logical = index / FAT_ENTRIES_PER_SECTOR;
    uint32_t absolute;
    if (dirClustNumber == 0) {
      absolute = root_start_sector + logical;
    } else {
      absolute = SectorFromChain(cursor, dirClustNumber, logical);
      if (!absolute) {  // past the chain: the directory grows by a zeroed cluster
        if (!appendCluster(dirClustNumber)) return false;
        // The cursor may remember where the old chain ended, so the lookup starts afresh after the
        // append.
        cursor = FatChainCursor{};
        absolute = SectorFromChain(cursor, dirClustNumber, logical);
        if (!absolute) return false;
      }
    }
    // One read per sector is enough, as the index rises by one. A directory grows at a cluster
    // boundary, which is also a sector boundary, so a new cluster's first sector is read here as
    // well.
    if (index % FAT_ENTRIES_PER_SECTOR == 0) readSector(absolute, sector);
    uint8_t* slot = sector + (index % FAT_ENTRIES_PER_SECTOR) * sizeof(direntry);
    if (slot[0] == END_OF_DIRECTORY || slot[0] == DELETED_ENTRY) {
      memcpy(slot, &useEntry, sizeof(direntry));
      writeSector(absolute, sector);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- searches

bool fatDrive::FindNextInternal(uint32_t dirClustNumber, Search& search, direntry* foundEntry) {
  uint8_t sector[FAT_SECTOR];
  uint32_t loaded = 0;
  FatChainCursor cursor;
  for (;;) {
    const uint32_t index = search.index;
    const uint32_t logical = index / FAT_ENTRIES_PER_SECTOR;
    uint32_t absolute;
    if (dirClustNumber == 0) {
      if (index >= root_entries) break;
      absolute = root_start_sector + logical;
    } else {
      absolute = SectorFromChain(cursor, dirClustNumber, logical);
      if (!absolute) break;
    }
    if (absolute != loaded) {
      readSector(absolute, sector);
      loaded = absolute;
    }
    // The index moves on before any test, so a skipped entry is not seen again and the next call
    // resumes behind a hit. The slot of a hit is therefore search.index - 1.
    search.index = index + 1;
    direntry entry;
    memcpy(&entry, sector + (index % FAT_ENTRIES_PER_SECTOR) * sizeof(direntry), sizeof(entry));
    if (entry.entryname[0] == DELETED_ENTRY) continue;
    if (entry.entryname[0] == END_OF_DIRECTORY) break;
    if (is_long_name(entry)) continue;
    char name[DOS_NAMELENGTH_ASCII];
    entry_name(entry, name);
    // A search for exactly the volume attribute is a label search: other entries are skipped, and
    // a label found goes to the name cache even if the pattern then rejects it.
    if (search.attr == DOS_ATTR_VOLUME) {
      if (!(entry.attrib & DOS_ATTR_VOLUME)) continue;
      name_cache.SetLabel(name, false, true);
    } else if (entry.attrib & ~search.attr &
               (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY)) {
      continue;
    }
    if (!WildFileCmp(name, search.pattern)) continue;
    *foundEntry = entry;
    return true;
  }
  DOS_SetError(DOSERR_NO_MORE_FILES);
  return false;
}

// Resolves a path to its directory's first cluster, with 0 for the root. With parDir the last
// component is dropped first, so A\B\C gives the cluster of A\B and C need not exist.
bool fatDrive::getDirClustNum(const char* dir, uint32_t* clustNum, bool parDir) {
  const size_t len = strlen(dir);
  if (len == 0 || dir[len - 1] == '\\') {
    *clustNum = 0;
    return true;
  }
  std::vector<std::string> parts = components(dir);
  if (parDir && !parts.empty()) parts.pop_back();
  uint32_t current = 0;
  for (const std::string& part : parts) {
    Search search{DOS_ATTR_DIRECTORY, {}, 0};
    snprintf(search.pattern, sizeof(search.pattern), "%s", part.c_str());
    direntry found;
    // Asking for directories also lets plain files through the attribute filter, so the found
    // entry's own bit has to be checked.
    if (!FindNextInternal(current, search, &found) || !(found.attrib & DOS_ATTR_DIRECTORY)) return false;
    current = FirstCluster(found);
    // Cluster 0 is valid here because a ".." entry whose parent is the root holds 0. Other numbers
    // come from the image and are checked before a chain is followed.
    if (current != 0 && !ValidCluster(current)) return false;
  }
  *clustNum = current;
  return true;
}

// Finds a file and also reports where its entry lies. The pair of dirClust and subEntry is how
// open files recognise that they share an entry, so it must stay that of the slot itself.
bool fatDrive::getFileDirEntry(const char* filename, direntry* useEntry, uint32_t* dirClust, uint32_t* subEntry) {
  std::vector<std::string> parts = components(filename);
  if (parts.empty()) return false;
  uint32_t current = 0;
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    // Every part before the last must be a directory.
    Search search{DOS_ATTR_DIRECTORY, {}, 0};
    snprintf(search.pattern, sizeof(search.pattern), "%s", parts[i].c_str());
    direntry found;
    if (!FindNextInternal(current, search, &found) || !(found.attrib & DOS_ATTR_DIRECTORY)) return false;
    current = FirstCluster(found);
    if (current != 0 && !ValidCluster(current)) return false;
  }
  // The directory and volume bits are left out, so a directory or label of that name does not
  // match, while hidden, system and read-only files do.
  Search search{DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, {}, 0};
  snprintf(search.pattern, sizeof(search.pattern), "%s", parts.back().c_str());
  if (!FindNextInternal(current, search, useEntry)) return false;
  *dirClust = current;
  *subEntry = search.index - 1;
  return true;
}

// Finds an entry by its raw 11 bytes, directories included, which getFileDirEntry passes over.
// RemoveDir and GetFileAttr use it.
bool fatDrive::FindEntryInParent(const char* name, uint32_t* parent, int32_t* index, direntry* entry) {
  if (!getDirClustNum(name, parent, true)) return false;
  uint8_t wanted[11];
  name11(last_component(name), wanted);
  // Slots 0 and 1 of a subdirectory are "." and "..", as MakeDir lays them out; the root has
  // neither.
  for (int32_t i = *parent == 0 ? 0 : 2; i <= 0xffff; i++) {
    if (!directoryBrowse(*parent, entry, i, i)) return false;
    if (is_label(*entry) || is_long_name(*entry)) continue;  // never the entry of a name
    if (!memcmp(entry->entryname, wanted, 11)) {
      *index = i;
      return true;
    }
  }
  return false;
}

bool fatDrive::FindFirst(const char* dir, DOS_DTA& dta, bool /*fcb_findfirst*/) {
  uint32_t cluster;
  if (!getDirClustNum(dir, &cluster, false)) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }
  // Must be set before FindNext runs, which needs it to rebuild a FAT32 cluster number: 0x12345 is
  // stored in the DTA as 0x2345.
  last_dir_cluster = cluster;
  dta.SetDirID(0);
  dta.SetDirIDCluster(uint16_t(cluster));
  return FindNext(dta);
}

bool fatDrive::FindNext(DOS_DTA& dta) {
  uint32_t cluster = dta.GetDirIDCluster();
  // The DTA holds 16 bits of the cluster; the drive knows the rest of the
  // directory it searched last.
  if (fat_kind == FatKind::FAT32 && cluster == (last_dir_cluster & 0xffff)) cluster = last_dir_cluster;
  if (cluster != 0 && !ValidCluster(cluster)) {  // the guest can write any value there
    DOS_SetError(DOSERR_NO_MORE_FILES);
    return false;
  }
  Search search{};
  dta.GetSearchParams(search.attr, search.pattern);
  search.index = dta.GetDirID();
  direntry found;
  const bool ok = FindNextInternal(cluster, search, &found);
  // The position goes back to the DTA even when nothing was found, since the DTA is what carries a
  // search from one call to the next.
  dta.SetDirID(uint16_t(search.index));
  if (!ok) return false;
  char name[DOS_NAMELENGTH_ASCII];
  entry_name(found, name);
  dta.SetResult(name, found.entrysize, found.modDate, found.modTime, found.attrib);
  return true;
}

// ---------------------------------------------------------------- operations

void fatDrive::SyncOpenFiles(const fatFile* changed) {
  for (fatFile* file : open_files) {
    if (file == changed || !file->entry_valid || file->entry_dir != changed->entry_dir ||
        file->entry_index != changed->entry_index)
      continue;
    file->start_cluster = changed->start_cluster;
    file->length_bytes = changed->length_bytes;
    file->buffer_valid = false;
    file->cursor = FatChainCursor{};
  }
}

// Cuts handles loose from an entry that is now deleted. Its slot may soon hold another file, and a
// handle still tied to it would write its size and cluster into that entry. With a length of 0
// reads return nothing, and Write refuses once entry_valid is false.
void fatDrive::DetachOpenFiles(uint32_t dir, uint32_t index) {
  for (fatFile* file : open_files) {
    if (!file->entry_valid || file->entry_dir != dir || file->entry_index != index) continue;
    file->entry_valid = false;
    file->start_cluster = 0;
    file->length_bytes = 0;
    file->buffer_valid = false;
    file->cursor = FatChainCursor{};
  }
}

fatFile* fatDrive::OpenEntry(const char* name, const direntry& entry, uint32_t dir, uint32_t index, uint32_t flags) {
  // The constructor also enters the object in open_files, so it takes part in SyncOpenFiles and
  // DetachOpenFiles from here on.
  auto* fat_file = new fatFile(name, FirstCluster(entry), entry.entrysize, this);
  fat_file->flags = flags;
  fat_file->entry_dir = dir;
  fat_file->entry_index = index;
  fat_file->time = entry.modTime;
  fat_file->date = entry.modDate;
  return fat_file;
}

bool fatDrive::FileOpen(DOS_File** file, const char* name, uint32_t flags) {
  const uint16_t saved_error = dos.errorcode;
  direntry entry;
  uint32_t dir, index;
  if (!getFileDirEntry(name, &entry, &dir, &index)) return false;
  fatFile* fat_file = OpenEntry(name, entry, dir, index, flags);
  // An empty file has no data to preload; for others the seek to 0 fills the buffer with the first
  // sector.
  if (fat_file->length_bytes) {
    uint32_t pos = 0;
    fat_file->Seek(&pos, DOS_SEEK_SET);
  }
  *file = fat_file;
  dos.errorcode = saved_error;  // the lookup's search ends with code 18
  return true;
}

std::vector<uint32_t> fatDrive::LabelEntries() {
  std::vector<uint32_t> found;
  direntry entry;
  // Each call looks at one slot, and the loop ends at the end marker because directoryBrowse fails
  // there.
  for (uint32_t index = 0; index < root_entries && directoryBrowse(0, &entry, int32_t(index), int32_t(index)); index++)
    if (entry.entryname[0] != DELETED_ENTRY && is_label(entry)) found.push_back(index);
  return found;
}

void fatDrive::WriteBootLabel(const uint8_t label[11]) {
  uint8_t boot[FAT_SECTOR];
  // Without the signature byte the boot sector has no label field at that offset, and other bytes
  // would be overwritten.
  if (readSector(partition_offset, boot) != 0 || boot[BOOT_SIGNATURE] != EXTENDED_BOOT_SIGNATURE) return;
  memcpy(boot + BOOT_LABEL, label, 11);
  writeSector(partition_offset, boot);
}

bool fatDrive::CreateLabel(DOS_File** file, const char* name, uint16_t attributes) {
  direntry label{};
  name11(last_component(name), label.entryname);
  label.attrib = uint8_t(DOS_ATTR_VOLUME | (attributes & DOS_ATTR_ARCHIVE));  // never a long-name entry
  DOS_PackedDateTime(label.modTime, label.modDate);
  std::vector<uint32_t> labels = LabelEntries();
  uint32_t index;
  if (labels.empty()) {
    if (!addDirectoryEntry(0, label)) return false;
    // addDirectoryEntry does not tell which slot it took, so the root is scanned again for the
    // index.
    labels = LabelEntries();
    if (labels.empty()) return false;
    index = labels.front();
  } else {
    index = labels.front();
    directoryChange(0, &label, int32_t(index));
    direntry extra;
    for (size_t i = 1; i < labels.size(); i++) {  // one label for the volume
      if (!directoryBrowse(0, &extra, int32_t(labels[i]))) continue;
      // The first label was overwritten in place; the rest are marked deleted so that a later
      // search finds a single one.
      extra.entryname[0] = DELETED_ENTRY;
      directoryChange(0, &extra, int32_t(labels[i]));
    }
  }
  WriteBootLabel(label.entryname);
  char text[DOS_NAMELENGTH_ASCII];
  entry_name(label, text);
  name_cache.SetLabel(text, false, true);
  // The handle a program gets reads nothing and writes nowhere.
  fatFile* made = OpenEntry(name, label, 0, index, OPEN_READWRITE);
  // With entry_valid off, Write refuses and neither Close nor Finish touches the label's entry
  // through this handle.
  made->entry_valid = false;
  *file = made;
  return true;
}

bool fatDrive::DeleteLabel() {
  const std::vector<uint32_t> labels = LabelEntries();
  if (labels.empty()) {
    DOS_SetError(DOSERR_FILE_NOT_FOUND);
    return false;
  }
  direntry entry;
  for (uint32_t index : labels) {
    if (!directoryBrowse(0, &entry, int32_t(index))) continue;
    entry.entryname[0] = DELETED_ENTRY;
    directoryChange(0, &entry, int32_t(index));
  }
  WriteBootLabel(reinterpret_cast<const uint8_t*>("NO NAME    "));
  name_cache.SetLabel("", false, true);
  return true;
}

bool fatDrive::FileCreate(DOS_File** file, const char* name, uint16_t attributes) {
  const uint16_t saved_error = dos.errorcode;
  if (attributes & DOS_ATTR_VOLUME) {
    const bool made = CreateLabel(file, name, attributes);
    if (made) dos.errorcode = saved_error;
    return made;
  }
  direntry entry;
  uint32_t dir, index;
  if (getFileDirEntry(name, &entry, &dir, &index)) {
    // An existing file is truncated; its other open handles follow.
    if (const uint32_t first = FirstCluster(entry)) deleteClustChain(first, 0);
    SetFirstCluster(entry, 0);
    entry.entrysize = 0;
    DOS_PackedDateTime(entry.modTime, entry.modDate);
    directoryChange(dir, &entry, int32_t(index));
    // A temporary file object carries the new state, length 0 and no cluster, to every handle on
    // this entry. Its destructor takes it out of open_files again when the block ends.
    fatFile emptied(name, 0, 0, this);
    emptied.entry_dir = dir;
    emptied.entry_index = index;
    SyncOpenFiles(&emptied);
  } else {
    uint32_t existing;
    if (getDirClustNum(name, &existing, false)) return false;  // a directory of that name
    if (!getDirClustNum(name, &dir, true)) return false;
    direntry fresh{};
    name11(last_component(name), fresh.entryname);
    fresh.attrib = uint8_t(attributes);
    DOS_PackedDateTime(fresh.modTime, fresh.modDate);
    if (!addDirectoryEntry(dir, fresh)) return false;
    // The second lookup supplies the slot index that the new handle needs. The new file owns no
    // cluster until its first Write.
    if (!getFileDirEntry(name, &entry, &dir, &index)) return false;
  }
  fatFile* created = OpenEntry(name, entry, dir, index, OPEN_READWRITE);
  // Makes Close stamp the entry even if nothing is ever written.
  created->modified = true;
  *file = created;
  dos.errorcode = saved_error;
  return true;
}

bool fatDrive::FileUnlink(const char* name) {
  direntry entry;
  uint32_t dir, index;
  if (!getFileDirEntry(name, &entry, &dir, &index)) {
    DOS_SetError(DOSERR_FILE_NOT_FOUND);
    return false;
  }
  // The cluster is kept aside while the entry is marked deleted, then its chain is freed, and last
  // the open handles are detached so that none keeps using freed clusters.
  const uint32_t first = FirstCluster(entry);
  entry.entryname[0] = DELETED_ENTRY;
  directoryChange(dir, &entry, int32_t(index));
  if (first) deleteClustChain(first, 0);
  DetachOpenFiles(dir, index);
  return true;
}

bool fatDrive::FileExists(const char* name) {
  const uint16_t saved_error = dos.errorcode;
  direntry entry;
  uint32_t dir, index;
  const bool found = getFileDirEntry(name, &entry, &dir, &index);
  dos.errorcode = saved_error;
  return found;
}

bool fatDrive::FileStat(const char*, FileStat_Block*) { return false; }

bool fatDrive::GetFileAttr(const char* name, uint16_t* attr) {
  direntry entry;
  uint32_t dir, index;
  if (getFileDirEntry(name, &entry, &dir, &index)) {
    *attr = entry.attrib;
    return true;
  }
  // The file lookup does not match directories, so their attributes come from this second search.
  int32_t at;
  if (!FindEntryInParent(name, &dir, &at, &entry)) return false;
  *attr = entry.attrib;
  return true;
}

bool fatDrive::TestDir(const char* dir) {
  uint32_t cluster;
  return getDirClustNum(dir, &cluster, false);
}

bool fatDrive::MakeDir(const char* dir) {
  uint32_t existing, parent, index;
  direntry entry;
  // Each check guards against a different clash: an existing directory, a missing parent, and a
  // file of that name. The values they store in existing are not used.
  if (getDirClustNum(dir, &existing, false)) return false;
  if (!getDirClustNum(dir, &parent, true)) return false;
  if (getFileDirEntry(dir, &entry, &existing, &index)) return false;  // a file of that name
  const uint32_t cluster = getFirstFreeClust();
  if (!cluster || !allocateCluster(cluster, 0)) return false;
  // A zero first byte means end of directory, so the cluster must be cleared before use; old data
  // in it would show up as entries.
  zeroOutCluster(cluster);
  direntry made{};
  name11(last_component(dir), made.entryname);
  made.attrib = DOS_ATTR_DIRECTORY;
  made.loFirstClust = uint16_t(cluster);
  made.hiFirstClust = uint16_t(cluster >> 16);
  if (!addDirectoryEntry(parent, made)) {
    setClusterValue(cluster, 0);  // the parent is full: give the cluster back
    return false;
  }
  direntry dot{};
  memcpy(dot.entryname, ".          ", 11);
  dot.attrib = DOS_ATTR_DIRECTORY;
  dot.loFirstClust = uint16_t(cluster);
  dot.hiFirstClust = uint16_t(cluster >> 16);
  // Relies on the zeroed cluster: the first free slot is 0 for "." and then 1 for "..". RemoveDir
  // and FindEntryInParent start at 2 because of this order.
  addDirectoryEntry(cluster, dot);
  memcpy(dot.entryname, "..         ", 11);
  dot.loFirstClust = uint16_t(parent);
  dot.hiFirstClust = uint16_t(parent >> 16);
  addDirectoryEntry(cluster, dot);
  return true;
}

bool fatDrive::RemoveDir(const char* dir) {
  uint32_t cluster, parent;
  // Cluster 0 is the root, which cannot be removed.
  if (!getDirClustNum(dir, &cluster, false) || cluster == 0) return false;
  if (!getDirClustNum(dir, &parent, true)) return false;
  direntry entry;
  for (int32_t i = 2; i <= 0xffff && directoryBrowse(cluster, &entry, i, i); i++)
    if (entry.entryname[0] != DELETED_ENTRY) return false;  // not empty
  int32_t index;
  if (!FindEntryInParent(dir, &parent, &index, &entry)) return false;
  // The entry goes first and the chain after it, so no live entry points to freed clusters.
  entry.entryname[0] = DELETED_ENTRY;
  directoryChange(parent, &entry, index);
  deleteClustChain(cluster, 0);
  return true;
}

bool fatDrive::Rename(const char* oldname, const char* newname) {
  direntry entry, probe;
  uint32_t old_dir, old_index, new_dir, new_index, existing;
  if (!getFileDirEntry(oldname, &entry, &old_dir, &old_index)) return false;
  if (getFileDirEntry(newname, &probe, &new_dir, &new_index)) return false;
  if (getDirClustNum(newname, &existing, false)) return false;  // a directory of that name
  if (!getDirClustNum(newname, &new_dir, true)) return false;
  // The copy keeps the cluster, size, attributes and time; just the name differs, and no file data
  // moves.
  direntry moved = entry;
  name11(last_component(newname), moved.entryname);
  // The new entry is written before the old one is deleted, so a full target directory leaves the
  // file under its old name. Adding it does not move other entries, so old_index still holds
  // below.
  if (!addDirectoryEntry(new_dir, moved)) return false;
  if (!getFileDirEntry(newname, &probe, &new_dir, &new_index)) return false;
  entry.entryname[0] = DELETED_ENTRY;
  directoryChange(old_dir, &entry, int32_t(old_index));
  // Open handles follow the file to its new slot; otherwise their next Write would update the
  // deleted entry.
  for (fatFile* file : open_files) {
    if (!file->entry_valid || file->entry_dir != old_dir || file->entry_index != old_index) continue;
    file->entry_dir = new_dir;
    file->entry_index = new_index;
  }
  return true;
}

// ---------------------------------------------------------------- files

fatFile::fatFile(const char* /*name*/, uint32_t startCluster, uint32_t fileLen, fatDrive* useDrive)
    : start_cluster(startCluster), length_bytes(fileLen), drive(useDrive) {
  open = true;
  if (drive) drive->open_files.push_back(this);
}

fatFile::~fatFile() {
  if (!drive) return;
  auto& files = drive->open_files;
  // The drive's list holds plain pointers, so an object must leave it before its memory goes.
  files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

// Turns a byte position into a sector on the drive by way of the file's chain: with 512-byte
// sectors, position 1300 is the chain's sector 2. A result of 0 means that the chain does not
// reach that far.
uint32_t fatFile::SectorOf(uint32_t position) {
  return drive->SectorFromChain(cursor, start_cluster, position / FAT_SECTOR);
}

// Replaces the buffer without saving it, which works because Write puts its data on the drive
// before it returns. While buffer_valid is set, the buffer holds the sector of byte_pos, and
// buffer_offset is the place within it.
bool fatFile::LoadSector(uint32_t sector) {
  drive->readSector(sector, data_buffer);
  buffered_sector = sector;
  buffer_valid = true;
  return true;
}

bool fatFile::Read(uint8_t* data, uint16_t* size) {
  if (!drive) {  // the drive was unmounted under the open file
    *size = 0;
    DOS_SetError(DOSERR_INVALID_HANDLE);
    return false;
  }
  if ((flags & 0xf) == OPEN_WRITE) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  if (byte_pos >= length_bytes) {
    *size = 0;
    return true;
  }
  if (!buffer_valid) {
    const uint32_t sector = SectorOf(byte_pos);
    if (!sector) {
      *size = 0;
      return true;
    }
    buffer_offset = byte_pos % FAT_SECTOR;
    LoadSector(sector);
  }
  uint32_t copied = 0;
  while (copied < *size && byte_pos < length_bytes) {
    // The chunk ends at the request, the sector or the file, whichever comes first. Reading 600
    // bytes from position 500 of a 2000-byte file takes 12, 512 and 76 bytes.
    const uint32_t chunk = std::min({uint32_t(*size) - copied, uint32_t(FAT_SECTOR) - buffer_offset,
                                     length_bytes - byte_pos});
    memcpy(data + copied, data_buffer + buffer_offset, chunk);
    copied += chunk;
    byte_pos += chunk;
    buffer_offset += chunk;
    if (buffer_offset >= FAT_SECTOR) {
      const uint32_t sector = SectorOf(byte_pos);
      // A file that fills its last cluster has no sector after it. That is no error: the buffer is
      // marked invalid and the count so far is returned.
      if (!sector) {
        buffer_valid = false;
        break;
      }
      LoadSector(sector);
      buffer_offset = 0;
    }
  }
  *size = uint16_t(copied);
  return true;
}

// Stores length and first cluster in the directory entry after each write, then passes them to the
// other handles. The entry is read afresh so that its remaining fields survive.
void fatFile::Finish() {
  if (!entry_valid) return;
  direntry entry;
  if (drive->directoryBrowse(entry_dir, &entry, int32_t(entry_index))) {
    entry.entrysize = length_bytes;
    drive->SetFirstCluster(entry, start_cluster);
    drive->directoryChange(entry_dir, &entry, int32_t(entry_index));
  }
  drive->SyncOpenFiles(this);
}

bool fatFile::Write(uint8_t* data, uint16_t* size) {
  if (!drive || !entry_valid) {  // unmounted, or the file was deleted
    *size = 0;
    DOS_SetError(drive ? DOSERR_ACCESS_DENIED : DOSERR_INVALID_HANDLE);
    return false;
  }
  if ((flags & 0xf) == OPEN_READ) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  modified = true;
  const uint32_t requested = *size;
  const uint32_t cluster_size = drive->getClusterSize();
  uint32_t written = 0;
  auto take_first_cluster = [&]() {
    const uint32_t cluster = drive->getFirstFreeClust();
    if (!cluster || !drive->allocateCluster(cluster, 0)) return false;
    start_cluster = cluster;
    cursor = FatChainCursor{};
    return true;
  };

  if (requested == 0 && byte_pos < length_bytes) {  // truncate at the position
    if (start_cluster) drive->deleteClustChain(start_cluster, byte_pos);
    // An empty file owns no chain, so the next write takes a new first cluster.
    if (byte_pos == 0) start_cluster = 0;
    length_bytes = byte_pos;
    buffer_valid = false;
    cursor = FatChainCursor{};
    Finish();
    *size = 0;
    return true;
  }
  bool full = false;
  if (byte_pos > length_bytes) {  // extend up to the position
    if (start_cluster == 0) {
      if (!take_first_cluster()) full = true;
      else length_bytes = cluster_size;
    } else {
      // During the extension the length counts allocated space. With 2048-byte clusters, a length
      // of 3000 and a position of 9000, it is rounded to 4096, grows by three clusters to 10240
      // and is then set to 9000.
      length_bytes = uint32_t(std::min<uint64_t>((uint64_t(length_bytes) + cluster_size - 1) / cluster_size *
                                                     cluster_size, 0xffffffff));
    }
    while (!full && length_bytes < byte_pos) {
      if (!drive->appendCluster(start_cluster)) full = true;
      else length_bytes += cluster_size;
    }
    if (!full) length_bytes = byte_pos;
  }
  while (!full && written < requested) {
    if (start_cluster == 0) {
      if (!take_first_cluster()) break;
      buffer_valid = false;
    }
    if (!buffer_valid) {
      uint32_t sector = SectorOf(byte_pos);
      if (!sector) {  // the chain is too short: one more cluster
        // At this point byte_pos is not beyond length_bytes, so the missing sector is the first
        // one after the chain, and one cluster covers it. If none is free the loop ends, and the
        // caller gets a shorter count with success, as DOS reports a full disk.
        if (!drive->appendCluster(start_cluster)) break;
        sector = SectorOf(byte_pos);
        if (!sector) break;
      }
      // The sector is loaded even though it will be written, so that the bytes around a partial
      // chunk are kept.
      LoadSector(sector);
      buffer_offset = byte_pos % FAT_SECTOR;
    }
    const uint32_t chunk = std::min(requested - written, uint32_t(FAT_SECTOR) - buffer_offset);
    memcpy(data_buffer + buffer_offset, data + written, chunk);
    buffer_offset += chunk;
    byte_pos += chunk;
    written += chunk;
    if (byte_pos > length_bytes) length_bytes = byte_pos;
    if (buffer_offset >= FAT_SECTOR) {
      drive->writeSector(buffered_sector, data_buffer);
      buffer_valid = false;
    }
  }
  // Full sectors were written in the loop; this saves the last partial one. The buffer stays
  // valid, so the next write can go on in it without another read.
  if (buffer_valid && buffer_offset > 0) drive->writeSector(buffered_sector, data_buffer);
  Finish();
  *size = uint16_t(written);
  return true;
}

bool fatFile::Seek(uint32_t* pos, uint32_t type) {
  if (!drive) {
    DOS_SetError(DOSERR_INVALID_HANDLE);
    return false;
  }
  int64_t target;
  switch (type) {
    case DOS_SEEK_SET: target = *pos; break;
    // The offset is signed for this type and the next: from position 100, 0xffffff38 means -200,
    // which gives -100 and is clamped to 0 below.
    case DOS_SEEK_CUR: target = int64_t(byte_pos) + int32_t(*pos); break;
    case DOS_SEEK_END: target = int64_t(length_bytes) + int32_t(*pos); break;
    default: target = 0; break;
  }
  byte_pos = uint32_t(std::clamp<int64_t>(target, 0, 0xffffffff));
  buffer_valid = false;
  if (start_cluster != 0) {
    const uint32_t sector = SectorOf(byte_pos);
    // Past the end of the chain no sector is loaded and the buffer stays invalid. The position is
    // kept all the same, and a later Write extends the file up to it.
    if (sector) {
      buffer_offset = byte_pos % FAT_SECTOR;
      LoadSector(sector);
    }
  }
  *pos = byte_pos;
  return true;
}

bool fatFile::SetDateTime(uint16_t new_time, uint16_t new_date) {
  if (!drive) {
    DOS_SetError(DOSERR_INVALID_HANDLE);
    return false;
  }
  time = new_time;
  date = new_date;
  // Nothing is written yet. Close stores this stamp, and the flag keeps it from putting the
  // current time there.
  stamp_set = true;
  return true;
}

bool fatFile::Close() {
  // Size and cluster were stored by each Write, so Close has just the time and date left to store.
  // Handles that changed nothing, or lost their entry or drive, succeed without touching the
  // drive.
  if (!drive || !entry_valid || !(modified || stamp_set)) return true;
  if (!stamp_set) DOS_PackedDateTime(time, date);
  direntry entry;
  if (drive->directoryBrowse(entry_dir, &entry, int32_t(entry_index))) {
    entry.modTime = time;
    entry.modDate = date;
    drive->directoryChange(entry_dir, &entry, int32_t(entry_index));
  }
  modified = false;
  return true;
}
