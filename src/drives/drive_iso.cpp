// The ISO image drive: the volume descriptor, directory records as 8.3
// names, the iterator ring and the sector cache, and isoFile.
#include "drives/drive_iso.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "dos/dos.h"
#include "dos/dos_mscdex.h"
#include "drives/cdrom_image.h"

namespace {

// The longest identifier readDirEntry copies. The length byte can say up to 255, more than ident
// holds with its terminating null, so longer ones are refused.
constexpr uint32_t MAX_IDENT = 200;
// The limit for the name comparison in lookup. readDirEntry leaves at most 12 characters in ident
// (8, a dot, 3), so the limit lies past the terminator and whole names are compared.
constexpr size_t LOOKUP_NAME_CHARS = 37;

// The top byte is widened before its shift, as a value of 0x80 or more would not fit a signed int
// there.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

// ---------------------------------------------------------------- files

isoFile::isoFile(isoDrive* owner, const char* name, const FileStat_Block& stat, uint64_t offset, uint32_t length)
    : drive(owner), data_start(offset), data_length(length) {
  open = true;
  time = stat.time;
  date = stat.date;
  attr = stat.attr;
  SetName(name);
  // Registers the file with its drive, so that ~isoDrive can clear the pointer back. The
  // destructor below takes the entry out again.
  if (drive) drive->open_files.push_back(this);
}

isoFile::~isoFile() {
  if (!drive) return;
  auto& files = drive->open_files;
  files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

bool isoFile::Read(uint8_t* data, uint16_t* size) {
  if (!drive) {  // unmounted under the open file
    *size = 0;
    DOS_SetError(DOSERR_INVALID_HANDLE);
    return false;
  }
  // The inner min keeps the subtraction from going below zero. With a length of 5000, a position
  // of 4096 and a request of 2048, count is 904; at the end of the file it is 0 and the loop is
  // skipped.
  const uint32_t count = std::min<uint32_t>(*size, data_length - std::min(data_pos, data_length));
  uint32_t copied = 0;
  while (copied < count) {
    // Widened to 64 bits through data_start, so files beyond the first 4 GB of an image are still
    // reached.
    const uint64_t position = data_start + data_pos;
    const int64_t sector = int64_t(position / ISO_SECTOR);
    // data_buffer keeps the last sector between calls, so a program reading a few bytes at a time
    // causes one image read per sector.
    if (sector != buffered_sector) {
      if (sector > 0xffffffff || !drive->ReadImageSector(data_buffer, uint32_t(sector))) {
        // The failed read may have left data_buffer half overwritten, so it must not match a later
        // request. No sector equals -1. The bytes copied so far are still returned as a short
        // read.
        buffered_sector = -1;
        break;
      }
      buffered_sector = sector;
    }
    const uint32_t at = uint32_t(position % ISO_SECTOR);
    // A chunk ends at the sector boundary or at the end of the request. At offset 2000 with 100
    // bytes left, the first pass copies 48 and the next takes 52 from the start of the following
    // sector.
    const uint32_t chunk = std::min(count - copied, ISO_SECTOR - at);
    memcpy(data + copied, data_buffer + at, chunk);
    copied += chunk;
    data_pos += chunk;
  }
  *size = uint16_t(copied);
  return true;
}

bool isoFile::Write(uint8_t*, uint16_t*) { return false; }

bool isoFile::Seek(uint32_t* pos, uint32_t type) {
  uint32_t target;
  switch (type) {
    case 0: target = *pos; break;
    case 1: target = data_pos + *pos; break;  // wraps as a 32-bit position does
    // A negative offset arrives as a large unsigned value and wraps: length 5000 plus 0xfffffffc
    // gives 4996.
    case 2: target = data_length + *pos; break;
    default: return false;
  }
  // Positions past the end are pulled back to it, which includes a move before the start, since
  // that wraps to a large number.
  data_pos = target > data_length ? data_length : target;
  *pos = data_pos;
  return true;
}

bool isoFile::Close() {
  // Handles can share this object, so it counts as closed only when the last reference goes.
  if (refCtr == 1) open = false;
  return true;
}

bool isoFile::SetDateTime(uint16_t, uint16_t) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}

// ---------------------------------------------------------------- drive

isoDrive::isoDrive(char letter, const char* device_name, uint8_t mediaid, int& error)
    : iterators(ISO_MAX_ITERATORS, Iterator{}), sectorHashEntries(ISO_SECTOR_CACHE) {
  for (SectorCacheEntry& entry : sectorHashEntries) entry.valid = false;
  snprintf(fileName, sizeof(fileName), "%s", device_name);
  driveLetter = letter;
  // Noted before UpdateMscdex registers the letter, because afterwards the question would always
  // be answered yes. Only a letter added here may be taken out again on failure.
  const bool new_letter = !MSCDEX_HasDrive(letter);
  error = UpdateMscdex(letter, fileName, subUnit);
  if (error) return;
  // Three outcomes follow: a file system was found, the disc has a data track but no known
  // descriptor (error 6), or it has no data track. In the last case dataCD stays false, so lookup
  // fails for each path while the drive itself remains mounted.
  if (loadImage()) {
    SetInfo((std::string("isoDrive ") + fileName).c_str());
    media_byte = mediaid;
    char name[32];
    if (!MSCDEX_GetVolumeName(subUnit, name)) name[0] = 0;
    Set_Label(name, volume_label, true);
  } else if (CDROM_Interface_Image* image = Image(); image && image->HasDataTrack()) {
    error = 6;
    if (new_letter) MSCDEX_RemoveDrive(letter);  // the caller discards the drive
  } else {  // an audio CD
    SetInfo((std::string("isoDrive ") + fileName).c_str());
    media_byte = mediaid;
    snprintf(volume_label, sizeof(volume_label), "Audio_CD");
  }
}

isoDrive::~isoDrive() {
  // Files may outlive the drive. With a null pointer their Read reports an invalid handle and
  // their destructor leaves the vanished list alone.
  for (isoFile* file : open_files) file->drive = nullptr;
}

// Binds the letter to an image. A new letter is added to the extension; a known one keeps its
// sub-unit and has the interface in that slot replaced. Returns 0 or an error code, and sets unit
// for the caller.
int isoDrive::UpdateMscdex(char letter, const char* path, uint8_t& unit) {
  if (!MSCDEX_HasDrive(letter)) return MSCDEX_AddDrive(letter, path, unit);
  unit = MSCDEX_GetSubUnit(letter);
  if (unit >= CD_IMAGE_UNITS) return 3;
  CDROM_Interface_Image* old = CDROM_Interface_Image::images[unit];
  auto* fresh = new CDROM_Interface_Image(unit);  // enters itself into the table
  char image_path[512];
  snprintf(image_path, sizeof(image_path), "%s", path);
  if (fresh->SetDevice(image_path, 0)) {
    MSCDEX_ReplaceDrive(fresh, unit);
    return 0;
  }
  // The constructor of fresh took over the table slot, so the former interface is put back and the
  // letter keeps the image it had.
  CDROM_Interface_Image::images[unit] = old;
  delete fresh;
  return 3;
}

void isoDrive::Activate() {
  UpdateMscdex(driveLetter, fileName, subUnit);
  // The cached sectors may stem from a different image than the one just attached.
  for (SectorCacheEntry& entry : sectorHashEntries) entry.valid = false;
}

// Looked up by letter at each call and not kept, because the sub-unit behind a letter can change.
// Callers must handle null.
CDROM_Interface_Image* isoDrive::Image() const {
  const uint8_t unit = MSCDEX_GetSubUnit(driveLetter);
  return unit < CD_IMAGE_UNITS ? CDROM_Interface_Image::images[unit] : nullptr;
}

bool isoDrive::ReadImageSector(uint8_t* buffer, uint32_t sector) {
  CDROM_Interface_Image* image = Image();
  return image && image->ReadSector(buffer, false, sector);
}

// Direct-mapped cache: a sector can live only in slot sector % 100, so sectors 20 and 120 displace
// each other. The returned pointer is into that slot and holds good only until another sector is
// loaded there; callers copy what they need before asking for the next.
const uint8_t* isoDrive::GetSectorData(uint32_t sector) {
  SectorCacheEntry& entry = sectorHashEntries[sector % ISO_SECTOR_CACHE];
  if (!entry.valid || entry.sector != sector) {
    if (!ReadImageSector(entry.data, sector)) {
      // The slot's data may be partly overwritten by the failed read, so its old sector number no
      // longer describes it.
      entry.valid = false;
      return nullptr;
    }
    entry.valid = true;
    entry.sector = sector;
  }
  return entry.data;
}

bool isoDrive::loadImage() {
  dataCD = false;
  uint8_t pvd[ISO_SECTOR];
  if (!ReadImageSector(pvd, 16)) return false;
  // ISO 9660 has the type, identifier and version at offset 0, High Sierra has them 8 bytes
  // further on. iso must be settled before the root record is parsed, as readDirEntry picks the
  // flag byte by it.
  if (pvd[0] == 1 && !memcmp(pvd + 1, "CD001", 5) && pvd[6] == 1) iso = true;
  else if (pvd[8] == 1 && !memcmp(pvd + 9, "CDROM", 5) && pvd[14] == 1) iso = false;
  else return false;
  if (readDirEntry(&rootEntry, pvd + (iso ? 156 : 180)) < 1) return false;
  dataCD = true;
  return true;
}

// Parses one record into de and shortens its name to 8.3. Returns the record length, at least 33,
// by which the iterator moves on, or -1 for a record it refuses. The caller must have made sure
// that the record lies within its buffer.
int isoDrive::readDirEntry(isoDirEntry* de, const uint8_t* data) {
  const uint8_t length = data[0];
  de->length = length;
  de->extAttrLength = data[1];
  // Numbers are stored twice, little-endian first and then big-endian; only the first copy is
  // read, hence the steps of 8 bytes.
  de->extentLocation = le32(data + 2);
  de->dataLength = le32(data + 10);
  de->dateYear = data[18];
  de->dateMonth = data[19];
  de->dateDay = data[20];
  de->timeHour = data[21];
  de->timeMin = data[22];
  de->timeSec = data[23];
  de->fileFlags = iso ? data[25] : data[24];
  de->fileUnitSize = data[26];
  de->interleaveGapSize = data[27];
  de->fileIdentLength = data[32];
  // Extended attributes and interleaving would put the data elsewhere than in one run from
  // extentLocation, which is what isoFile reads.
  if (de->extAttrLength || de->fileUnitSize || de->interleaveGapSize) return -1;
  // The name must fit inside the record. This also rejects lengths below 33, so an iterator can't
  // stand still.
  if (length < 33 + de->fileIdentLength) return -1;
  const uint8_t ident_length = de->fileIdentLength;
  if (IsDir(*de)) {
    // A one-byte identifier of 0 means the directory itself and 1 its parent.
    if (ident_length == 1 && data[33] == 0) {
      strcpy(de->ident, ".");
    } else if (ident_length == 1 && data[33] == 1) {
      strcpy(de->ident, "..");
    } else {
      if (ident_length > MAX_IDENT) return -1;
      memcpy(de->ident, data + 33, ident_length);
      de->ident[ident_length] = 0;
    }
  } else {
    if (ident_length > MAX_IDENT) return -1;
    memcpy(de->ident, data + 33, ident_length);
    de->ident[ident_length] = 0;
    // README.;1 loses its version and then the dot left at the end, giving README.
    if (char* version = strchr(de->ident, ';')) *version = 0;
    const size_t len = strlen(de->ident);
    if (len && de->ident[len - 1] == '.') de->ident[len - 1] = 0;
  }
  // To 8.3: an extension cut to 3, a name cut to 8 with the extension moved up.
  if (char* dot = strchr(de->ident, '.')) {
    if (strlen(dot + 1) > 3) dot[4] = 0;
    // LONGFILENAME.HTML has become LONGFILENAME.HTM by now; moving the dot from offset 12 to 8
    // makes it LONGFILE.HTM. The two ranges can overlap, hence memmove.
    if (dot - de->ident > 8) memmove(de->ident + 8, dot, strlen(dot) + 1);
  } else if (strlen(de->ident) > 8) {
    de->ident[8] = 0;
  }
  return length;
}

// Hands out the next slot of the ring without looking whether it is in use, so a search left
// unfinished is overwritten after 2048 further ones and nothing has to be freed for the ring to go
// on.
int isoDrive::GetDirIterator(const isoDirEntry* de) {
  const int handle = nextFreeDirIterator;
  Iterator& it = iterators[size_t(handle)];
  it.valid = true;
  it.root = false;
  it.currentSector = de->extentLocation;
  // Rounded up in 64 bits, so a length near 4 GB doesn't overflow: 2049 bytes give 2 sectors.
  const uint32_t sectors = uint32_t((uint64_t(de->dataLength) + ISO_SECTOR - 1) / ISO_SECTOR);
  it.endSector = de->extentLocation + sectors - 1;  // before the start for an empty directory
  it.pos = 0;
  nextFreeDirIterator = (nextFreeDirIterator + 1) % int(ISO_MAX_ITERATORS);
  return handle;
}

void isoDrive::FreeDirIterator(int handle) {
  if (handle < 0 || handle >= int(ISO_MAX_ITERATORS)) return;
  iterators[size_t(handle)].valid = false;
  // Steps back when this was the latest slot given out, so the short searches of lookup reuse one
  // slot and don't push out those of programs.
  if (nextFreeDirIterator == (handle + 1) % int(ISO_MAX_ITERATORS)) nextFreeDirIterator = handle;
}

bool isoDrive::GetNextDirEntry(int handle, isoDirEntry* de) {
  if (handle < 0 || handle >= int(ISO_MAX_ITERATORS)) return false;
  Iterator& it = iterators[size_t(handle)];
  if (!it.valid) return false;
  const uint8_t* buffer = GetSectorData(it.currentSector);
  if (!buffer) return false;
  // Records don't cross sectors: a zero length, or too little room for a record, means the rest is
  // padding. The order matters, as the length byte may be read only once pos is known to be inside
  // the sector.
  if (it.pos + 33 > ISO_SECTOR || buffer[it.pos] == 0 || it.pos + buffer[it.pos] > ISO_SECTOR) {
    // The rest of this sector is empty: the first record of the next.
    if (int64_t(it.currentSector) + 1 > int64_t(it.endSector)) return false;
    it.currentSector++;
    it.pos = 0;
    buffer = GetSectorData(it.currentSector);
    if (!buffer) return false;
  }
  const int length = readDirEntry(de, buffer + it.pos);
  // pos isn't advanced for a refused record, so the listing ends there.
  if (length < 0) return false;
  it.pos += uint32_t(length);
  return true;
}

// Walks the path from the root, one component at a time, and leaves the record of the last one in
// de. An empty path is the root itself. On failure de may hold a parent directory, so callers use
// it only after true.
bool isoDrive::lookup(isoDirEntry* de, const char* path) {
  if (!dataCD) return false;
  *de = rootEntry;
  if (!*path) return true;
  char isoPath[ISO_MAXPATHNAME];
  snprintf(isoPath, sizeof(isoPath), "%s", path);
  for (char* p = isoPath; *p; p++)
    if (*p == '\\') *p = '/';
  char* saveptr = nullptr;
  for (char* name = strtok_r(isoPath, "/", &saveptr); name; name = strtok_r(nullptr, "/", &saveptr)) {
    if (!IsDir(*de)) return false;
    size_t len = strlen(name);
    // DOS treats NAME. and NAME as the same, and readDirEntry has stripped the dot from file names
    // likewise.
    if (len && name[len - 1] == '.') name[len - 1] = 0;
    const int handle = GetDirIterator(de);
    bool found = false;
    isoDirEntry entry;
    while (GetNextDirEntry(handle, &entry)) {
      if (IsAssocFile(entry) || strncasecmp(entry.ident, name, LOOKUP_NAME_CHARS)) continue;
      *de = entry;
      found = true;
      break;
    }
    FreeDirIterator(handle);
    if (!found) return false;
  }
  return true;
}

void isoDrive::EntryTime(const isoDirEntry& de, uint16_t& time, uint16_t& date) {
  // The disc counts years from 1900, DOS from 1980 in 7 bits. 0x6000 adds 48 years, which modulo
  // 128 is the same as taking 80 away: 95 + 48 = 143, and the cast leaves 15, which is 1995.
  date = uint16_t((de.dateYear * 512 + 0x6000) | (de.dateMonth & 0x3f) << 5 | (de.dateDay & 0x1f));
  time = uint16_t(de.timeHour << 11 | ((de.timeMin << 5) & 0x7e0) | ((de.timeSec >> 1) & 0x1f));
}

// ---------------------------------------------------------------- operations

bool isoDrive::FileOpen(DOS_File** file, const char* name, uint32_t flags) {
  // An open for both reading and writing is let through, and its writes then fail in
  // isoFile::Write.
  if ((flags & 0xf) == OPEN_WRITE) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  isoDirEntry de;
  if (!lookup(&de, name) || IsDir(de)) return false;
  FileStat_Block stat;
  EntryTime(de, stat.time, stat.date);
  stat.attr = DOS_ATTR_ARCHIVE | DOS_ATTR_READ_ONLY;
  stat.size = de.dataLength;
  auto* iso_file = new isoFile(this, name, stat, uint64_t(de.extentLocation) * ISO_SECTOR, de.dataLength);
  iso_file->flags = flags;
  *file = iso_file;
  return true;
}

bool isoDrive::FileCreate(DOS_File**, const char*, uint16_t) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}
bool isoDrive::FileUnlink(const char*) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}
bool isoDrive::RemoveDir(const char*) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}
bool isoDrive::MakeDir(const char*) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}
bool isoDrive::Rename(const char*, const char*) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}

bool isoDrive::TestDir(const char* dir) {
  isoDirEntry de;
  return lookup(&de, dir) && IsDir(de);
}

bool isoDrive::FindFirst(const char* dir, DOS_DTA& dta, bool fcb_findfirst) {
  isoDirEntry de;
  if (!lookup(&de, dir)) {
    DOS_SetError(DOSERR_PATH_NOT_FOUND);
    return false;
  }
  const int handle = GetDirIterator(&de);
  // Set after GetDirIterator, which clears the flag. FindNext uses it to leave out the dot entries
  // in the root.
  iterators[size_t(handle)].root = !*dir;
  dta.SetDirID(uint16_t(handle));
  uint8_t attr;
  char pattern[DOS_NAMELENGTH_ASCII];
  dta.GetSearchParams(attr, pattern);
  // A search for the label alone gets it whatever the pattern or directory. In a mixed search it
  // comes first, in the root only; the iterator hasn't moved yet, so FindNext then starts with the
  // first record.
  if (attr == DOS_ATTR_VOLUME ||
      ((attr & DOS_ATTR_VOLUME) && !*dir && !fcb_findfirst && WildFileCmp(volume_label, pattern))) {
    dta.SetResult(volume_label, 0, 0, 0, DOS_ATTR_VOLUME);
    return true;
  }
  return FindNext(dta);
}

bool isoDrive::FindNext(DOS_DTA& dta) {
  uint8_t attr;
  char pattern[DOS_NAMELENGTH_ASCII];
  dta.GetSearchParams(attr, pattern);
  const int handle = dta.GetDirID();  // the guest can write any value there
  if (handle < 0 || handle >= int(ISO_MAX_ITERATORS)) {
    DOS_SetError(DOSERR_NO_MORE_FILES);
    return false;
  }
  // Taken before the loop; a freed slot makes GetNextDirEntry return false at once, ending the
  // search.
  const bool root = iterators[size_t(handle)].root;
  isoDirEntry de;
  while (GetNextDirEntry(handle, &de)) {
    if (IsAssocFile(de)) continue;
    if (root && de.ident[0] == '.') continue;
    if (!WildFileCmp(de.ident, pattern)) continue;
    uint8_t find_attr = IsDir(de) ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE;
    if (IsHidden(de)) find_attr |= DOS_ATTR_HIDDEN;
    // Directories and hidden entries appear only when asked for: a hidden directory searched with
    // only the directory bit leaves the hidden bit over and is skipped. Plain files always pass.
    if ((find_attr & (DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN)) & ~attr) continue;
    char name[DOS_NAMELENGTH_ASCII] = "";
    if (strlen(de.ident) < DOS_NAMELENGTH_ASCII) {
      strcpy(name, de.ident);
      for (char* p = name; *p; p++) *p = char(toupper(uint8_t(*p)));
    }
    uint16_t time, date;
    EntryTime(de, time, date);
    dta.SetResult(name, de.dataLength, date, time, find_attr);
    return true;
  }
  FreeDirIterator(handle);
  DOS_SetError(DOSERR_NO_MORE_FILES);
  return false;
}

bool isoDrive::GetFileAttr(const char* name, uint16_t* attr) {
  *attr = 0;
  isoDirEntry de;
  if (!lookup(&de, name)) return false;
  *attr = IsDir(de) ? 0x31 : 0x21;
  if (IsHidden(de)) *attr |= DOS_ATTR_HIDDEN;
  return true;
}

bool isoDrive::FileExists(const char* name) {
  isoDirEntry de;
  return lookup(&de, name) && !IsDir(de);
}

bool isoDrive::FileStat(const char* name, FileStat_Block* stat_block) {
  isoDirEntry de;
  if (!lookup(&de, name)) return false;
  EntryTime(de, stat_block->time, stat_block->date);
  stat_block->size = de.dataLength;
  stat_block->attr = IsDir(de) ? 0x31 : 0x21;
  return true;
}

bool isoDrive::AllocationInfo(uint16_t* bytes_sector, uint8_t* sectors_cluster, uint16_t* total_clusters,
                              uint16_t* free_clusters) {
  *bytes_sector = ISO_SECTOR;
  *sectors_cluster = 1;
  *total_clusters = 65535;
  *free_clusters = 0;
  // 65535 clusters of one 2048-byte sector, the most the 16-bit count can state, with none free.
  return true;
}

Bits isoDrive::UnMount() {
  // When the extension won't release the letter, the drive stays alive. After the delete no member
  // may be touched; the destructor detaches files still open.
  if (!MSCDEX_RemoveDrive(driveLetter)) return 2;
  delete this;
  return 0;
}
