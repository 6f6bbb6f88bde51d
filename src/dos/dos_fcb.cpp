// File control block services over the handle and path services. An FCB
// shares an open file only with an open file of the same canonical name on
// the same drive.
#include "dos/dos_fcb.h"

#include <cstring>

#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"
#include "machine/mem.h"

namespace {

// Carries out the FCB calls by turning the fixed-width name in the caller's FCB into a path string
// and handing it to the ordinary file services. The FCB in guest memory holds the state between
// calls: an index into Files, the record size, and the block and record position. Record services
// reload that state, seek, move data between dos_copybuf and the current DTA, then step the
// position. The trailing true passed to the file services makes them work with Files indexes
// instead of a program's own handles. Searches run in a private DTA, and their results are rebuilt
// as an FCB in the current one.
constexpr const char* kSeparators = ":.;,=+ \t/\"[]<>|";

// The test for NUL comes first because strchr also finds the string's terminator, which would make
// NUL a separator.
bool is_separator(char c) { return c && std::strchr(kSeparators, c) != nullptr; }
// The unsigned cast keeps characters from 80h up as name characters; as a signed char they would
// count as control characters. NUL is below 20h, so a parse also stops at the end of the string.
bool ends_part(char c) { return uint8_t(c) < 0x20 || is_separator(c); }
char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// "X:NNNNNNNN.EEE" of an FCB.
struct FCBName {
  explicit FCBName(const DOS_FCB& fcb) { fcb.GetName(text); }
  // 14 characters and the NUL. The columns are fixed: drive letter at 0, name at 2 to 9, extension
  // at 11 to 13. Parsing and opening copy to and from these offsets directly.
  char text[15];
};

// A found name in FCB form: split at its first "." unless that is its
// first character, blank-padded to 8 and 3.
void split_found_name(const char* name, char file_name[8], char ext[3]) {
  std::memset(file_name, ' ', 8);
  std::memset(ext, ' ', 3);
  const char* dot = std::strchr(name, '.');
  // Keeps the directory entries "." and ".." whole in the name field, so ".." becomes two dots and
  // six blanks with a blank extension.
  if (dot == name) dot = nullptr;
  const size_t length = dot ? size_t(dot - name) : std::strlen(name);
  // Copies at most 8 characters and adds no NUL; shorter names keep the blanks set above.
  // "README.TXT" gives "README" with two blanks, and "TXT".
  std::memcpy(file_name, name, length < 8 ? length : 8);
  if (dot) {
    const size_t ext_length = std::strlen(dot + 1);
    std::memcpy(ext, dot + 1, ext_length < 3 ? ext_length : 3);
  }
}

// Name or extension of a parse: stops at a control character or a
// separator; "*" fills the rest with "?".
const char* parse_part(const char* string, char* part, size_t limit, uint8_t* ret) {
  char fill = ' ';
  size_t index = 0;
  while (!ends_part(*string)) {
    char c = upper_ascii(*string);
    if (c == '*') fill = '?';
    if (fill == '?') c = '?';
    if (index < limit) {
      // Reports wildcards as 1 but leaves an FFh from a bad drive standing.
      if (c == '?' && *ret == 0) *ret = 1;
      part[index++] = c;
    }
    // Advances past characters beyond the limit too, so an overlong name is cut but fully
    // consumed: "LONGFILENAME.TXT" yields "LONGFILE" and the parse goes on at the dot.
    string++;
  }
  // Pads with blanks, or with "?" once a "*" was seen: "AB*" becomes "AB" and six "?".
  for (; index < limit; index++) part[index] = fill;
  return string;
}

// Converts the raw result in tempdta into an FCB at the current DTA. Callers must have put the
// program's DTA back first, or the FCB would overwrite the search data that the next search step
// needs.
void save_find_result(const DOS_FCB& find_fcb) {
  const DOS_DTA find_dta(dos.tables.tempdta);
  char name[DOS_NAMELENGTH_ASCII];
  uint32_t size;
  uint16_t date;
  uint16_t time;
  uint8_t attr;
  find_dta.GetResult(name, size, date, time, attr);
  uint8_t find_attr = DOS_ATTR_ARCHIVE;
  find_fcb.GetAttr(find_attr);
  char file_name[8];
  char ext[3];
  split_found_name(name, file_name, ext);
  const RealSegOff dta = DOS_GetCurrentDTA();
  DOS_FCB fcb(RealSeg(dta), RealOff(dta), false);
  fcb.Create(find_fcb.Extended());
  // GetDrive counts from 0 while the drive byte of an FCB counts from 1, where 0 would mean the
  // current drive.
  fcb.SetName(uint8_t(find_fcb.GetDrive() + 1), file_name, ext);
  fcb.SetAttr(find_attr);
  fcb.SetResult(size, date, time, attr);
}

// The open file a record service works on: the FCB's system file number
// and record size (a closed FCB with a record size is opened again).
bool record_file(uint16_t seg, uint16_t offset, DOS_FCB& fcb, uint8_t* fhandle, uint16_t* rec_size, bool reopen) {
  fcb.GetSeqData(*fhandle, *rec_size);
  if (reopen && *fhandle == 0xff && *rec_size != 0) {
    if (!DOS_FCBOpen(seg, offset)) return false;
    // Read again because the open has just stored a new file number in the FCB.
    fcb.GetSeqData(*fhandle, *rec_size);
  }
  return true;
}

// A block is 128 records. Block 2, record 5 with 128-byte records is (2 * 128 + 5) * 128 = 33408.
uint32_t record_position(const DOS_FCB& fcb, uint16_t rec_size) {
  uint16_t block;
  uint8_t rec;
  fcb.GetRecord(block, rec);
  return (uint32_t(block) * 128 + rec) * rec_size;
}

// Record 127 of a block is followed by record 0 of the next block.
void advance_record(const DOS_FCB& fcb) {
  uint16_t block;
  uint8_t rec;
  fcb.GetRecord(block, rec);
  if (++rec >= 128) {
    rec = 0;
    block++;
  }
  fcb.SetRecord(block, rec);
}

// The number comes from guest memory, so its range is tested before it indexes Files.
bool valid_number(uint8_t fhandle) {
  if (fhandle < DOS_FILES && Files[fhandle]) return true;
  DOS_SetError(DOSERR_INVALID_HANDLE);
  return false;
}

// Size (when it grew), date and time after a write, from the DOS clock.
void stamp_write(const DOS_FCB& fcb, uint8_t fhandle, uint32_t end) {
  uint32_t size;
  uint16_t date;
  uint16_t time;
  fcb.GetSizeDateTime(size, date, time);
  // A write inside the file leaves the recorded size alone; only one that ends past it raises the
  // size.
  if (end > size) size = end;
  DOS_PackedDateTime(time, date);
  Files[fhandle]->time = time;
  Files[fhandle]->date = date;
  fcb.SetSizeDateTime(size, date, time);
}

}  // namespace

uint8_t FCB_Parsename(uint16_t seg, uint16_t offset, uint8_t parser, const char* string, uint16_t* consumed) {
  const char* const begin = string;
  if (!(parser & 0x02)) mem_writeb(PhysMake(seg, offset), 0);
  const DOS_FCB fcb(seg, offset, false);
  const FCBName current(fcb);
  // Letter to FCB drive number: "A" (41h) gives 1.
  uint8_t drive = uint8_t(current.text[0] - 0x40);
  char name[8];
  char ext[3];
  std::memcpy(name, current.text + 2, 8);
  std::memcpy(ext, current.text + 11, 3);
  bool hasdrive = false;
  bool hasname = false;
  bool hasext = false;
  uint8_t ret = 0;

  while (*string == ' ' || *string == '\t') string++;
  if ((parser & 0x01) && *string && std::strchr(":;,=+", *string)) string++;
  while (*string == ' ' || *string == '\t') string++;

  if (string[0] && string[1] == ':') {
    const char c = upper_ascii(string[0]);
    if (ends_part(c)) {
      string += 2;
      goto finish;
    }
    hasdrive = true;
    // A bad drive only sets the result; the rest of the string is still parsed and stored.
    if (!(c >= 'A' && c <= 'Z') || !Drives[c - 'A']) ret = 0xff;
    drive = uint8_t(DOS_ToUpper(uint8_t(string[0])) - 0x40);
    string += 2;
  }
  // A string that starts with the dot, such as ".TXT", goes straight to the extension and leaves
  // hasname false.
  if (*string != '.') {
    if (ends_part(*string)) goto finish;
    string = parse_part(string, name, 8, &ret);
    hasname = true;
  }
  if (*string == '.') {
    string = parse_part(string + 1, ext, 3, &ret);
    hasext = true;
  }

finish:
  // GetName supplied a drive letter, so the default drive must be turned back into 0 here.
  if (!(parser & 0x02) && !hasdrive) drive = 0;
  if (!hasname && !(parser & 0x04)) std::memset(name, ' ', 8);
  if (!hasext && !(parser & 0x08)) std::memset(ext, ' ', 3);
  fcb.SetName(drive, name, ext);
  fcb.ClearBlockRecsize();
  *consumed = uint16_t(string - begin);
  return ret;
}

// A name with wildcards opens the first match; that search also writes its result to the program's
// DTA.
bool DOS_FCBOpen(uint16_t seg, uint16_t offset) {
  const DOS_FCB fcb(seg, offset);
  FCBName name(fcb);
  if (std::strpbrk(name.text, "*?")) {
    if (!DOS_FCBFindFirst(seg, offset)) return false;
    char found[DOS_NAMELENGTH_ASCII];
    uint32_t size;
    uint16_t date;
    uint16_t time;
    uint8_t attr;
    DOS_DTA(dos.tables.tempdta).GetResult(found, size, date, time, attr);
    // Fills in the found name around the dot at column 10, which stays in place.
    split_found_name(found, name.text + 2, name.text + 11);
  }
  char fullname[DOS_PATHLENGTH];
  uint8_t drive;
  if (!DOS_MakeName(name.text, fullname, &drive)) return false;
  for (Bitu i = 0; i < DOS_FILES; i++) {
    DOS_File* file = Files[i];
    if (file && file->IsOpen() && file->hdrive == drive && file->IsName(fullname)) {
      // The shared file gains a reference, so that one FCB's close does not end it for the others.
      file->AddRef();
      fcb.FileOpen(uint8_t(i));
      return true;
    }
  }
  uint16_t handle;
  if (!DOS_OpenFile(name.text, OPEN_READWRITE, &handle, true)) return false;
  fcb.FileOpen(uint8_t(handle));
  return true;
}

bool DOS_FCBCreate(uint16_t seg, uint16_t offset) {
  const DOS_FCB fcb(seg, offset);
  const FCBName name(fcb);
  uint8_t attr = DOS_ATTR_ARCHIVE;
  fcb.GetAttr(attr);
  // An attribute of 0 from the FCB is replaced by the archive attribute.
  if (!attr) attr = DOS_ATTR_ARCHIVE;
  uint16_t handle;
  if (!DOS_CreateFile(name.text, attr, &handle, true)) return false;
  fcb.FileOpen(uint8_t(handle));
  return true;
}

bool DOS_FCBClose(uint16_t seg, uint16_t offset) {
  const DOS_FCB fcb(seg, offset);
  if (!fcb.Valid()) return false;
  uint8_t fhandle;
  fcb.FileClose(fhandle);
  DOS_CloseFile(fhandle, true);  // a bad number sets error 6 and still counts as closed
  return true;
}

// The search runs with tempdta as the DTA, so its state survives there for DOS_FCBFindNext
// whatever the program does with its own DTA.
bool DOS_FCBFindFirst(uint16_t seg, uint16_t offset) {
  const DOS_FCB fcb(seg, offset);
  const RealSegOff old_dta = DOS_GetCurrentDTA();
  DOS_SetCurrentDTA(dos.tables.tempdta);
  const FCBName name(fcb);
  uint8_t attr = DOS_ATTR_ARCHIVE;
  fcb.GetAttr(attr);
  const bool found = DOS_FindFirst(name.text, attr, true);
  // Restored whether or not something was found, and before save_find_result, which writes to the
  // current DTA.
  DOS_SetCurrentDTA(old_dta);
  if (found) save_find_result(fcb);
  return found;
}

// Continues the search whose state is in tempdta, so DOS_FCBFindFirst must have run before, with
// no other FCB search started in between.
bool DOS_FCBFindNext(uint16_t seg, uint16_t offset) {
  const DOS_FCB fcb(seg, offset);
  const RealSegOff old_dta = DOS_GetCurrentDTA();
  DOS_SetCurrentDTA(dos.tables.tempdta);
  const bool found = DOS_FindNext();
  DOS_SetCurrentDTA(old_dta);
  if (found) save_find_result(fcb);
  return found;
}

// recno is the record's place in the DTA, not in the file: block reads pass 0, 1, 2 and so on to
// lay records one behind another. The file position comes from the FCB's block and record.
uint8_t DOS_FCBRead(uint16_t seg, uint16_t offset, uint16_t recno) {
  DOS_FCB fcb(seg, offset);
  uint8_t fhandle;
  uint16_t rec_size;
  if (!record_file(seg, offset, fcb, &fhandle, &rec_size, true)) return FCB_READ_NODATA;
  // A record size of 0 means the default of 128, which is stored so that later calls use it too.
  if (rec_size == 0) {
    rec_size = 128;
    fcb.SetSeqData(fhandle, rec_size);
  }
  uint32_t pos = record_position(fcb, rec_size);
  if (!valid_number(fhandle) || !DOS_SeekFile(fhandle, &pos, DOS_SEEK_SET, true)) return FCB_READ_NODATA;
  uint16_t toread = rec_size;
  if (!DOS_ReadFile(fhandle, dos_copybuf, &toread, true) || toread == 0) return FCB_READ_NODATA;
  // The tail of a short last record is zeroed. With 128-byte records a 200-byte file gives one
  // full record, then 72 bytes and 56 zeros with FCB_READ_PARTIAL, then FCB_READ_NODATA.
  if (toread < rec_size) std::memset(dos_copybuf + toread, 0, rec_size - toread);
  MEM_BlockWrite(Real2Phys(DOS_GetCurrentDTA()) + LinearAddr(recno) * rec_size, dos_copybuf, rec_size);
  advance_record(fcb);
  return toread == rec_size ? FCB_SUCCESS : FCB_READ_PARTIAL;
}

uint8_t DOS_FCBWrite(uint16_t seg, uint16_t offset, uint16_t recno) {
  DOS_FCB fcb(seg, offset);
  uint8_t fhandle;
  uint16_t rec_size;
  if (!record_file(seg, offset, fcb, &fhandle, &rec_size, true)) return FCB_ERR_WRITE;
  if (rec_size == 0) {
    rec_size = 128;
    fcb.SetSeqData(fhandle, rec_size);
  }
  uint32_t pos = record_position(fcb, rec_size);
  if (!valid_number(fhandle) || !DOS_SeekFile(fhandle, &pos, DOS_SEEK_SET, true)) return FCB_ERR_WRITE;
  MEM_BlockRead(Real2Phys(DOS_GetCurrentDTA()) + LinearAddr(recno) * rec_size, dos_copybuf, rec_size);
  uint16_t towrite = rec_size;
  if (!DOS_WriteFile(fhandle, dos_copybuf, &towrite, true)) return FCB_ERR_WRITE;
  // Passes the end of the written data, so the FCB's size follows a file that grew.
  stamp_write(fcb, fhandle, pos + towrite);
  advance_record(fcb);
  return FCB_SUCCESS;
}

uint8_t DOS_FCBIncreaseSize(uint16_t seg, uint16_t offset) {
  DOS_FCB fcb(seg, offset);
  uint8_t fhandle;
  uint16_t rec_size;
  // The result can be ignored: without reopen this call has no failing path.
  record_file(seg, offset, fcb, &fhandle, &rec_size, false);
  uint32_t pos = record_position(fcb, rec_size);
  if (!valid_number(fhandle) || !DOS_SeekFile(fhandle, &pos, DOS_SEEK_SET, true)) return FCB_ERR_WRITE;
  // A DOS write of zero bytes sets the file's end at the current position, here that of the FCB's
  // record.
  uint16_t towrite = 0;
  if (!DOS_WriteFile(fhandle, dos_copybuf, &towrite, true)) return FCB_ERR_WRITE;
  stamp_write(fcb, fhandle, pos);
  return FCB_SUCCESS;
}

namespace {

// Block and record from the random record number; the values noted.
struct RandomPosition {
  explicit RandomPosition(const DOS_FCB& fcb) {
    const uint32_t random = fcb.GetRandom();
    // Random record 300 becomes block 2, record 44. This must happen before the transfer, since
    // the record services read their position from these fields.
    fcb.SetRecord(uint16_t(random / 128), uint8_t(random & 127));
    fcb.GetRecord(block, rec);
  }
  // With restore the noted block and record come back, else the random
  // record number moves on to where the transfer ended.
  void Finish(const DOS_FCB& fcb, bool restore) const {
    if (restore) {
      fcb.SetRecord(block, rec);
      return;
    }
    uint16_t now_block;
    uint8_t now_rec;
    fcb.GetRecord(now_block, now_rec);
    // The inverse of the constructor's split, so a following block transfer goes on where this one
    // stopped.
    fcb.SetRandom(uint32_t(now_block) * 128 + now_rec);
  }
  uint16_t block = 0;
  uint8_t rec = 0;
};

}  // namespace

uint8_t DOS_FCBRandomRead(uint16_t seg, uint16_t offset, uint16_t* numRec, bool restore) {
  const DOS_FCB fcb(seg, offset);
  const RandomPosition start(fcb);
  uint8_t error = FCB_SUCCESS;
  uint16_t count = 0;
  while (count < *numRec) {
    error = DOS_FCBRead(seg, offset, count);
    // A partial record counts as read and then ends the loop. Asking for 5 records of 128 bytes
    // from a 300-byte file leaves a count of 3 and returns FCB_READ_PARTIAL.
    if (error == FCB_READ_PARTIAL) count++;
    if (error != FCB_SUCCESS) break;
    count++;
  }
  *numRec = count;
  start.Finish(fcb, restore);
  return error;
}

uint8_t DOS_FCBRandomWrite(uint16_t seg, uint16_t offset, uint16_t* numRec, bool restore) {
  const DOS_FCB fcb(seg, offset);
  const RandomPosition start(fcb);
  uint8_t error = FCB_SUCCESS;
  // A count of 0 writes no record but sets the file's end at the random record.
  if (*numRec == 0) {
    error = DOS_FCBIncreaseSize(seg, offset);
  } else {
    uint16_t count = 0;
    while (count < *numRec) {
      error = DOS_FCBWrite(seg, offset, count);
      // The failed record is not counted, so numRec returns only those that succeeded.
      if (error != FCB_SUCCESS) break;
      count++;
    }
    *numRec = count;
  }
  start.Finish(fcb, restore);
  return error;
}

bool DOS_FCBGetFileSize(uint16_t seg, uint16_t offset) {
  const DOS_FCB fcb(seg, offset);
  const FCBName name(fcb);
  uint16_t entry;
  // Opens the file by name for itself, so the FCB need not be open.
  if (!DOS_OpenFile(name.text, OPEN_READ, &entry, true)) return false;
  uint32_t size = 0;
  Files[entry]->Seek(&size, DOS_SEEK_END);
  DOS_CloseFile(entry, true);
  uint8_t handle;
  uint16_t rec_size;
  fcb.GetSeqData(handle, rec_size);
  if (rec_size == 0) rec_size = 128;
  uint32_t random = size / rec_size;
  // A started record counts as a whole one: 300 bytes in 128-byte records give 3.
  if (size % rec_size) random++;
  fcb.SetRandom(random);
  return true;
}

void DOS_FCBSetRandomRecord(uint16_t seg, uint16_t offset) {
  const DOS_FCB fcb(seg, offset);
  uint16_t block;
  uint8_t rec;
  fcb.GetRecord(block, rec);
  fcb.SetRandom(uint32_t(block) * 128 + rec);
}

bool DOS_FCBDeleteFile(uint16_t seg, uint16_t offset) {
  const RealSegOff old_dta = DOS_GetCurrentDTA();
  // Each match is delivered as an FCB to this DTA, so the program's own DTA stays untouched, while
  // the search state remains in tempdta.
  DOS_SetCurrentDTA(dos.tables.tempdta_fcbdelete);
  bool deleted = false;
  for (bool next = DOS_FCBFindFirst(seg, offset); next; next = DOS_FCBFindNext(seg, offset)) {
    const FCBName name(DOS_FCB(RealSeg(dos.tables.tempdta_fcbdelete), RealOff(dos.tables.tempdta_fcbdelete)));
    // DOS_DEVICES means that no device has this name. A device is refused, but the search goes on
    // to the next match.
    if (DOS_FindDevice(name.text) != DOS_DEVICES) {
      DOS_SetError(DOSERR_ACCESS_DENIED);
      continue;
    }
    char fullname[DOS_PATHLENGTH];
    uint8_t drive;
    if (!DOS_MakeName(name.text, fullname, &drive)) continue;
    char found[DOS_NAMELENGTH_ASCII];
    uint32_t size;
    uint16_t date, time;
    uint8_t attr;
    // The attribute is taken from the raw search result, which still describes the current match.
    DOS_DTA(dos.tables.tempdta).GetResult(found, size, date, time, attr);
    // A match with the volume attribute is the drive's label.
    if (attr & DOS_ATTR_VOLUME ? Drives[drive]->DeleteLabel() : Drives[drive]->FileUnlink(fullname)) deleted = true;
  }
  DOS_SetCurrentDTA(old_dta);
  return deleted;
}

bool DOS_FCBRenameFile(uint16_t seg, uint16_t offset) {
  const DOS_FCB fcbold(seg, offset);
  // The new name lies 16 bytes into the normal part, behind the header of
  // an extended FCB.
  const DOS_FCB fcbnew(seg, uint16_t(offset + (fcbold.Extended() ? 7 : 0) + 16), false);
  if (!fcbold.Valid()) return false;
  const FCBName oldname(fcbold);
  FCBName newname(fcbnew);
  // The byte before the new name is no drive (in a normal FCB it is part
  // of the file size): the file stays on its drive.
  newname.text[0] = oldname.text[0];
  char fullname[DOS_PATHLENGTH];
  uint8_t drive;
  if (!DOS_MakeName(oldname.text, fullname, &drive)) return false;
  const DOS_PSP psp(DOS_GetCurrentPSP());
  // Files open under the old name are closed before the rename.
  for (Bitu i = 0; i < DOS_FILES; i++) {
    if (!Files[i] || Files[i]->hdrive != drive || !Files[i]->IsName(fullname)) continue;
    const uint16_t handle = psp.FindEntryByHandle(uint8_t(i));
    // FFh means the current program has no handle for this file, so it is closed by its Files
    // index. Otherwise the close goes through the program's handle.
    if (handle == 0xff) DOS_CloseFile(uint16_t(i), true);
    else DOS_CloseFile(handle);
  }
  return DOS_Rename(oldname.text, newname.text);
}
