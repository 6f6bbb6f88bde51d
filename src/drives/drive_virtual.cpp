// The built-in drive Z: and its registered files.
#include "drives/drive_virtual.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <strings.h>

#include "dos/dos.h"

namespace {

// Newest first.
std::list<std::shared_ptr<VFILE_Block>> registered_files;

// Compares without regard to case and takes the first hit, so when two registered names differ
// only in case the one registered last wins. The result shares ownership of the block, which
// therefore outlives its removal from the list; null means no such name.
std::shared_ptr<VFILE_Block> find_file(const char* name) {
  for (const auto& block : registered_files)
    if (!strcasecmp(block->name, name)) return block;
  return nullptr;
}

}  // namespace

void VFILE_Register(const char* name, const uint8_t* data, uint32_t size) {
  auto block = std::make_shared<VFILE_Block>();
  block->name = name;
  block->data = data;
  block->size = size;
  registered_files.push_front(std::move(block));
}

void VFILE_Remove(const char* name) {
  for (auto it = registered_files.begin(); it != registered_files.end(); ++it) {
    // A nonzero strcmp means a different name, so unlike find_file a block whose name differs only
    // in case is passed over.
    if (strcmp((*it)->name, name)) continue;
    (*it)->removed = true;
    // The flag has to be set before this erase, because open files hold the same block through
    // their own pointers and learn of the removal only from it. The erase invalidates the
    // iterator, hence the immediate return.
    registered_files.erase(it);
    return;
  }
}

// ---------------------------------------------------------------- files

Virtual_File::Virtual_File(std::shared_ptr<VFILE_Block> file) : block(std::move(file)), byte_count(block->size) {
  date = block->date;
  time = block->time;
  attr = 0;
  open = true;
}

bool Virtual_File::Read(uint8_t* data, uint16_t* size) {
  // With both values at zero nothing is left to copy, so the data pointer of a removed block is
  // never followed.
  if (block->removed) byte_count = read_offset = 0;
  // The min keeps the unsigned subtraction from wrapping. With 100 bytes, offset 90 and a request
  // for 50, left is 10 and the offset ends at 100; the next read succeeds with size 0, which is
  // how end of file shows.
  const uint32_t left = byte_count - std::min(read_offset, byte_count);
  const uint16_t count = uint16_t(std::min<uint32_t>(*size, left));
  if (count) memcpy(data, block->data + read_offset, count);
  read_offset += count;
  *size = count;
  return true;
}

bool Virtual_File::Write(uint8_t*, uint16_t*) { return false; }

bool Virtual_File::SetDateTime(uint16_t, uint16_t) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}

bool Virtual_File::Seek(uint32_t* pos, uint32_t type) {
  // The unsigned sums let *pos carry a negative distance: FFFFFFFFh from offset 10 wraps to 9,
  // while from offset 0 it stays FFFFFFFFh and is refused below. A target equal to the size is
  // allowed, and an unknown type just reports the position.
  uint32_t target;
  switch (type) {
    case 0: target = *pos; break;
    case 1: target = read_offset + *pos; break;
    case 2: target = byte_count + *pos; break;
    default: *pos = read_offset; return true;
  }
  if (target > byte_count) return false;  // before the start counts as far beyond
  read_offset = target;
  *pos = read_offset;
  return true;
}

// ---------------------------------------------------------------- drive

Virtual_Drive::Virtual_Drive() { SetInfo("Internal Virtual Drive"); }

bool Virtual_Drive::FileOpen(DOS_File** file, const char* name, uint32_t flags) {
  std::shared_ptr<VFILE_Block> block = find_file(name);
  if (!block) return false;
  auto* vfile = new Virtual_File(block);
  vfile->flags = flags;
  *file = vfile;
  return true;
}

bool Virtual_Drive::FileCreate(DOS_File**, const char*, uint16_t) { return false; }

bool Virtual_Drive::FileUnlink(const char*) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}

bool Virtual_Drive::RemoveDir(const char*) { return false; }
bool Virtual_Drive::MakeDir(const char*) { return false; }
bool Virtual_Drive::TestDir(const char* dir) { return dir[0] == 0; }
bool Virtual_Drive::Rename(const char*, const char*) { return false; }

bool Virtual_Drive::FindFirst(const char*, DOS_DTA& dta, bool fcb_findfirst) {
  search_node = nullptr;
  search_started = false;
  uint8_t attr;
  char pattern[DOS_NAMELENGTH_ASCII];
  dta.GetSearchParams(attr, pattern);
  // A search for exactly the volume attribute gets the label whatever the pattern; a mixed one
  // needs a matching pattern and no FCB call. The return leaves search_started false, so the next
  // FindNext begins with the first file.
  if (attr == DOS_ATTR_VOLUME || ((attr & DOS_ATTR_VOLUME) && !fcb_findfirst && WildFileCmp(GetLabel(), pattern))) {
    dta.SetResult(GetLabel(), 0, 0, 0, DOS_ATTR_VOLUME);
    return true;
  }
  return FindNext(dta);
}

bool Virtual_Drive::FindNext(DOS_DTA& dta) {
  uint8_t attr;
  char pattern[DOS_NAMELENGTH_ASCII];
  dta.GetSearchParams(attr, pattern);
  auto it = registered_files.begin();
  // search_started tells a fresh search from a finished one, as search_node is null in both. After
  // the last match the null is not found in the list, so further calls fail again instead of
  // starting over. Files registered meanwhile go to the front and are not seen by a search already
  // under way.
  if (search_started) {
    it = std::find(registered_files.begin(), registered_files.end(), search_node);
    if (it != registered_files.end()) ++it;  // a removed position ends the search
  }
  search_started = true;
  for (; it != registered_files.end(); ++it) {
    const VFILE_Block& block = **it;
    if (!WildFileCmp(block.name, pattern)) continue;
    dta.SetResult(block.name, block.size, block.date, block.time, DOS_ATTR_ARCHIVE);
    search_node = *it;
    return true;
  }
  search_node = nullptr;
  DOS_SetError(DOSERR_NO_MORE_FILES);
  return false;
}

bool Virtual_Drive::GetFileAttr(const char* name, uint16_t* attr) {
  if (!find_file(name)) return false;
  *attr = DOS_ATTR_ARCHIVE;
  return true;
}

// The figures come to 512 * 32 * 32765 = 536,821,760 bytes in total with no cluster free, so the
// drive looks full.
bool Virtual_Drive::AllocationInfo(uint16_t* bytes_sector, uint8_t* sectors_cluster, uint16_t* total_clusters,
                                   uint16_t* free_clusters) {
  *bytes_sector = 512;
  *sectors_cluster = 32;
  *total_clusters = 32765;
  *free_clusters = 0;
  return true;
}

bool Virtual_Drive::FileExists(const char* name) { return find_file(name) != nullptr; }

bool Virtual_Drive::FileStat(const char* name, FileStat_Block* stat_block) {
  std::shared_ptr<VFILE_Block> block = find_file(name);
  if (!block) return false;
  stat_block->attr = DOS_ATTR_ARCHIVE;
  stat_block->size = block->size;
  stat_block->time = VFILE_TIME;
  stat_block->date = VFILE_DATE;
  return true;
}
