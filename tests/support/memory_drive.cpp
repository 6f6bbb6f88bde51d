// The memory drive: see memory_drive.h.
#include "support/memory_drive.h"

#include <algorithm>
#include <cstring>

#include "dos/dos.h"

namespace {

constexpr size_t kSearchSlots = 64;

std::string last_component(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One open handle on an entry. Handles on the same entry share its bytes through the shared_ptr,
// but each has its own position, and the entry lives on while a handle holds it, even after the
// drive has dropped it from its map.
class MemoryFile final : public DOS_File {
public:
  MemoryFile(std::shared_ptr<MemoryDrive::Entry> entry, const char* path, uint32_t open_flags) : entry(std::move(entry)) {
    flags = open_flags;
    open = true;
    SetName(path);
    // The parameter entry has been moved from and is null by now; this-> reaches the member it
    // hides.
    time = this->entry->time;
    date = this->entry->date;
    attr = this->entry->attr;
  }

  bool Read(uint8_t* data, uint16_t* size) override {
    if ((flags & 0xf) == OPEN_WRITE) {
      DOS_SetError(DOSERR_ACCESS_DENIED);
      return false;
    }
    const size_t length = entry->data.size();
    // A position at or past the end reads 0 bytes and still succeeds. With 10 bytes of data,
    // position 8 and a request for 5, 2 are copied.
    const size_t count = pos >= length ? 0 : std::min<size_t>(*size, length - pos);
    if (count) std::memcpy(data, entry->data.data() + pos, count);
    pos += uint32_t(count);
    *size = uint16_t(count);
    return true;
  }

  bool Write(uint8_t* data, uint16_t* size) override {
    // The low four bits hold the access mode. FileOpen lets mode 4 through, even on a read-only
    // drive, but it cannot write.
    const uint32_t mode = flags & 0xf;
    if (mode == OPEN_READ || mode == 4) {
      DOS_SetError(DOSERR_ACCESS_DENIED);
      return false;
    }
    if (*size == 0) {  // the file ends here
      entry->data.resize(pos);
      return true;
    }
    // Growing first gives memcpy room and zero-fills a gap left by Seek: 4 bytes written at
    // position 10 of a 6-byte file make it 14 bytes long, with bytes 6 to 9 zero.
    if (entry->data.size() < pos + *size) entry->data.resize(pos + *size);
    std::memcpy(entry->data.data() + pos, data, *size);
    pos += *size;
    return true;
  }

  bool Seek(uint32_t* new_pos, uint32_t type) override {
    int64_t target;
    switch (type) {
      case DOS_SEEK_SET: target = int64_t(*new_pos); break;
      // The cast makes the offset signed for the two relative kinds: FFFFFFFEh is -2, so from
      // position 10 the target is 8. The 64-bit sum can go below zero without wrapping and is then
      // clamped to 0.
      case DOS_SEEK_CUR: target = int64_t(pos) + int32_t(*new_pos); break;
      case DOS_SEEK_END: target = int64_t(entry->data.size()) + int32_t(*new_pos); break;
      default: return false;
    }
    if (target < 0) target = 0;
    pos = uint32_t(target);
    *new_pos = pos;
    return true;
  }

  bool Close() override {
    if (refCtr == 1) open = false;
    return true;
  }

  uint16_t GetInformation() override { return 0; }

private:
  std::shared_ptr<MemoryDrive::Entry> entry;
  uint32_t pos = 0;
};

}  // namespace

MemoryDrive::MemoryDrive(std::string label, bool removable, bool remote)
    : label(std::move(label)), removable(removable), remote(remote) {
  SetInfo("memoryDrive");
}

std::string MemoryDrive::Key(const char* name) {
  std::string key = name;
  // A name with one trailing dot is the name without it.
  if (key.size() > 1 && key.back() == '.' && key != "." && key != "..") key.pop_back();
  return key;
}

std::string MemoryDrive::Parent(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The root is the empty path and has no entry of its own, so it is answered before the lookup.
// Parent gives the same empty string for a name without a backslash, which is what allows files at
// the top level.
bool MemoryDrive::DirExists(const std::string& path) const {
  if (path.empty()) return true;
  auto it = entries.find(path);
  return it != entries.end() && (it->second->attr & DOS_ATTR_DIRECTORY);
}

void MemoryDrive::AddFile(const std::string& path, const std::string& contents, uint16_t attr) {
  AddFile(path, std::vector<uint8_t>(contents.begin(), contents.end()), attr);
}

void MemoryDrive::AddFile(const std::string& path, std::vector<uint8_t> contents, uint16_t attr) {
  auto entry = std::make_shared<Entry>();
  entry->data = std::move(contents);
  entry->attr = attr;
  entries[path] = entry;
}

void MemoryDrive::AddDir(const std::string& path) {
  auto entry = std::make_shared<Entry>();
  entry->attr = DOS_ATTR_DIRECTORY;
  entries[path] = entry;
}

std::string MemoryDrive::Contents(const std::string& path) const {
  auto it = entries.find(path);
  if (it == entries.end()) return "";
  return std::string(it->second->data.begin(), it->second->data.end());
}

bool MemoryDrive::FileOpen(DOS_File** file, const char* name, uint32_t flags) {
  const uint32_t mode = flags & 0xf;
  if (mode == 3 || mode > 4) {
    DOS_SetError(DOSERR_ACCESS_CODE_INVALID);
    return false;
  }
  auto it = entries.find(Key(name));
  if (it == entries.end() || (it->second->attr & DOS_ATTR_DIRECTORY)) return false;
  if (read_only && (mode == OPEN_WRITE || mode == OPEN_READWRITE)) return false;
  *file = new MemoryFile(it->second, it->first.c_str(), flags);
  return true;
}

bool MemoryDrive::FileCreate(DOS_File** file, const char* name, uint16_t attributes) {
  const std::string key = Key(name);
  // DirExists(key) is false for an ordinary file, so creating over one passes and puts a new empty
  // entry in its place; handles still open on the old entry keep its data.
  if (read_only || !DirExists(Parent(key)) || DirExists(key) || key.empty()) return false;
  auto entry = std::make_shared<Entry>();
  entry->attr = attributes;
  entries[key] = entry;
  *file = new MemoryFile(entry, key.c_str(), OPEN_READWRITE);
  return true;
}

bool MemoryDrive::FileUnlink(const char* name) {
  auto it = entries.find(Key(name));
  if (it == entries.end() || (it->second->attr & DOS_ATTR_DIRECTORY)) {
    DOS_SetError(DOSERR_FILE_NOT_FOUND);
    return false;
  }
  entries.erase(it);
  return true;
}

bool MemoryDrive::RemoveDir(const char* dir) {
  const std::string key = Key(dir);
  if (key.empty() || !DirExists(key)) return false;
  for (const auto& e : entries)
    if (Parent(e.first) == key) return false;  // not empty
  entries.erase(key);
  return true;
}

bool MemoryDrive::MakeDir(const char* dir) {
  const std::string key = Key(dir);
  if (key.empty() || entries.count(key) || !DirExists(Parent(key))) return false;
  AddDir(key);
  return true;
}

bool MemoryDrive::TestDir(const char* dir) { return DirExists(Key(dir)); }

// Steps through the names saved by FindFirst to the first that passes both the pattern and the
// attribute test. The index moves on before the tests, so a rejected name is not looked at again
// and the next call resumes after the last result.
bool MemoryDrive::NextMatch(DOS_DTA& dta, Search& search) {
  while (search.next < search.names.size()) {
    const std::string& path = search.names[search.next++];
    const std::string name = last_component(path);
    if (!WildFileCmp(name.c_str(), search.pattern.c_str())) continue;
    uint16_t attr = DOS_ATTR_DIRECTORY;
    uint32_t size = 0;
    uint16_t time = 0x645c;
    uint16_t date = 0x2d41;
    if (name != "." && name != "..") {
      const Entry& e = *entries.at(path);
      attr = e.attr;
      size = uint32_t(e.data.size());
      time = e.time;
      date = e.date;
    }
    // Hidden, system and directory entries only when asked for.
    if (attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY) & ~search.attr) continue;
    dta.SetResult(name.c_str(), size, date, time, uint8_t(attr));
    return true;
  }
  DOS_SetError(DOSERR_NO_MORE_FILES);
  return false;
}

bool MemoryDrive::FindFirst(const char* dir, DOS_DTA& dta, bool fcb_findfirst) {
  const std::string key = Key(dir);
  if (!DirExists(key)) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }
  Search search;
  char pattern[DOS_NAMELENGTH_ASCII];
  dta.GetSearchParams(search.attr, pattern);
  search.pattern = pattern;
  search.dir = key;
  if (search.attr & DOS_ATTR_VOLUME) {
    // A search for the volume attribute alone returns the label whatever the pattern is. Combined
    // with other attributes, the label must match the pattern and the call must not be an FCB one;
    // otherwise the search goes on to the files.
    const bool only_label = search.attr == DOS_ATTR_VOLUME;
    if (!label.empty() && (only_label || (!fcb_findfirst && WildFileCmp(label.c_str(), pattern)))) {
      dta.SetResult(label.c_str(), 0, 0, 0, DOS_ATTR_VOLUME);
      return true;
    }
    if (only_label) {
      DOS_SetError(DOSERR_NO_MORE_FILES);
      return false;
    }
  }
  if (!key.empty()) {
    search.names.push_back(".");
    search.names.push_back("..");
  }
  // The list is fixed at this point, so a file created later does not turn up in a search already
  // running.
  for (const auto& e : entries)
    if (Parent(e.first) == key) search.names.push_back(e.first);
  if (searches.size() < kSearchSlots) searches.resize(kSearchSlots);
  // The DTA carries only the slot number, by which FindNext gets back to the list. Slots are
  // reused in turn: the 65th search takes slot 0 again and overwrites the first.
  const size_t slot = next_search++ % kSearchSlots;
  searches[slot] = search;
  dta.SetDirID(uint16_t(slot));
  return NextMatch(dta, searches[slot]);
}

bool MemoryDrive::FindNext(DOS_DTA& dta) {
  const size_t slot = dta.GetDirID();
  if (slot >= searches.size()) {
    DOS_SetError(DOSERR_NO_MORE_FILES);
    return false;
  }
  return NextMatch(dta, searches[slot]);
}

bool MemoryDrive::GetFileAttr(const char* name, uint16_t* attr) {
  auto it = entries.find(Key(name));
  if (it == entries.end()) return false;
  *attr = it->second->attr;
  return true;
}

bool MemoryDrive::Rename(const char* oldname, const char* newname) {
  const std::string from = Key(oldname);
  const std::string to = Key(newname);
  if (!entries.count(from) || entries.count(to) || !DirExists(Parent(to))) return false;
  std::map<std::string, std::shared_ptr<Entry>> moved;
  for (auto it = entries.begin(); it != entries.end();) {
    // The added backslash limits the match to the entry itself and what lies below it: renaming
    // DIR takes DIR\A.TXT along but leaves DIR2 alone. Moved entries wait in a map of their own,
    // so the loop never meets a key it has just made.
    if (it->first == from || it->first.rfind(from + "\\", 0) == 0) {
      moved[to + it->first.substr(from.size())] = it->second;
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  entries.insert(moved.begin(), moved.end());
  return true;
}

bool MemoryDrive::AllocationInfo(uint16_t* bytes_sector, uint8_t* sectors_cluster, uint16_t* total_clusters,
                                 uint16_t* free_clusters) {
  *bytes_sector = 512;
  *sectors_cluster = 8;
  *total_clusters = 2000;
  *free_clusters = 1000;
  return true;
}

bool MemoryDrive::FileExists(const char* name) {
  auto it = entries.find(Key(name));
  return it != entries.end() && !(it->second->attr & DOS_ATTR_DIRECTORY);
}

bool MemoryDrive::FileStat(const char* name, FileStat_Block* stat_block) {
  auto it = entries.find(Key(name));
  if (it == entries.end()) return false;
  stat_block->size = uint32_t(it->second->data.size());
  stat_block->attr = it->second->attr;
  stat_block->time = it->second->time;
  stat_block->date = it->second->date;
  return true;
}

Bits MemoryDrive::UnMount() {
  // The drive must have been created with new, and nothing may use it after this call.
  delete this;
  return 0;
}
