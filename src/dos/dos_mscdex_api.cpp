// The CD-ROM extension's programming interface: INT 2Fh AX=1500h-1510h and
// the redirector check, the volume descriptor, the copyright, abstract and
// bibliographic file names, the volume name, the 150Fh directory walk,
// media changes, and the functions the drives and programs call.
#include <cctype>
#include <cstring>

#include "cpu/regs.h"
#include "dos/dos_mscdex.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/support.h"

namespace {

// Volume descriptors start at this sector, and ReadVTOC adds the caller's volume index to it, so
// index 0 reads sector 16 and index 1 reads sector 17.
constexpr uint16_t DESCRIPTOR_SECTOR = 16;
constexpr uint32_t RECORDS_END = 2016;  // records do not start past here
// Both descents into subdirectories and steps along one directory count against this, so a corrupt
// directory length near 4 GB cannot keep the guest waiting.
constexpr uint32_t DIR_WALK_LIMIT = 0x10000;  // sectors one 150Fh call reads at most

void set_error(uint16_t code) {
  reg_ax = code;
  CALLBACK_SCF(true);
}

}  // namespace

// ---------------------------------------------------------------- workers

bool CMscdex::GetDrives(PhysAddr data) {
  for (uint16_t i = 0; i < numDrives; i++) mem_writeb(data + i, dinfo[i].drive);
  return true;
}

bool CMscdex::GetDriverInfo(PhysAddr data) {
  // Each entry is five bytes: the sub-unit number, then a far pointer to the device header. The
  // pointer is the same in each entry because one driver serves the whole set; sub-unit 1 occupies
  // bytes 5 to 9.
  for (uint16_t i = 0; i < numDrives; i++, data += 5) {
    mem_writeb(data, uint8_t(i));
    mem_writed(data + 1, RealMake(rootDriverHeaderSeg, 0));
  }
  return true;
}

// The meaning of error depends on the result. On failure it is an error code; on success it is the
// descriptor type, with 1 and FFh passed through and the rest reported as 0. The sector stays in
// data, and offset, set only on success, is what callers add to reach a field.
bool CMscdex::ReadVTOC(uint16_t drive, uint16_t volume, PhysAddr data, uint16_t& offset, uint16_t& error) {
  // The range is tested before narrowing, otherwise drive 0102h would be taken for drive 2.
  const uint8_t subUnit = drive < 26 ? GetSubUnit(uint8_t(drive)) : 0xff;
  if (!ValidSubUnit(subUnit) || !ReadSectors(subUnit, false, DESCRIPTOR_SECTOR + uint32_t(volume), 1, data)) {
    error = 0x15;
    return false;
  }
  char id[5];
  MEM_BlockRead(data + 1, id, 5);
  if (!memcmp(id, "CD001", 5)) {
    offset = 0;
  } else {
    // High Sierra descriptors have eight more bytes in front, so the identifier sits at 9 instead
    // of 1 and the type byte at 8 instead of 0.
    MEM_BlockRead(data + 9, id, 5);
    if (memcmp(id, "CDROM", 5)) {
      error = 0x0b;
      return false;
    }
    offset = 8;
  }
  const uint8_t type = mem_readb(data + offset);
  error = type == 1 ? 1 : type == 0xff ? 0xff : 0;
  return true;
}

bool CMscdex::GetVolumeName(uint8_t subUnit, char* name) {
  if (!ValidSubUnit(subUnit)) return false;
  const PhysAddr buffer = GetTempBuffer();
  uint16_t offset, error;
  if (!ReadVTOC(dinfo[subUnit].drive, 0, buffer, offset, error)) return false;
  // The identifier field is 32 bytes long; 31 are taken so that the terminator fits in a 32-byte
  // buffer.
  MEM_BlockRead(buffer + offset + 40, name, 31);
  name[31] = 0;
  rtrim(name);
  return true;
}

// Copies the name until a NUL, a space or 37 characters, then terminates it, so data needs room
// for 38 bytes.
bool CMscdex::GetFileName(uint16_t drive, uint16_t pos, PhysAddr data) {
  const PhysAddr buffer = GetTempBuffer();
  uint16_t offset, error;
  if (!ReadVTOC(drive, 0, buffer, offset, error)) return false;
  PhysAddr at = 0;
  for (; at < 37; at++) {
    const uint8_t c = mem_readb(buffer + offset + pos + at);
    if (c == 0x00 || c == 0x20) break;
    mem_writeb(data + at, c);
  }
  mem_writeb(data + at, 0);
  return true;
}

// Resolves the path one component at a time from the root directory record, holding one directory
// sector at a time in the default buffer. On success error tells the format: 1 for ISO 9660, 0 for
// High Sierra.
bool CMscdex::GetDirectoryEntry(uint16_t drive, bool copyFlag, PhysAddr pathname, PhysAddr buffer, uint16_t& error) {
  error = 0;
  // A counted path, upper-cased; a trailing '.' goes (but not from "..").
  char search[256];
  const uint8_t length = mem_readb(pathname);
  size_t len = 0;
  for (; len < length; len++) {
    const uint8_t c = mem_readb(pathname + 1 + PhysAddr(len));
    if (!c) break;
    search[len] = char(toupper(c));
  }
  search[len] = 0;
  if (len > 1 && search[len - 1] == '.' && strcmp(search, "..")) search[--len] = 0;

  const uint8_t subUnit = drive < 26 ? GetSubUnit(uint8_t(drive)) : 0xff;
  if (!ValidSubUnit(subUnit)) return false;
  const PhysAddr defbuffer = GetDefaultBuffer();
  if (!ReadSectors(subUnit, false, DESCRIPTOR_SECTOR, 1, defbuffer)) return false;
  char id[5];
  MEM_BlockRead(defbuffer + 1, id, 5);
  const bool iso = !memcmp(id, "CD001", 5);
  // This overwrites id, so the ISO 9660 result has to be taken first.
  MEM_BlockRead(defbuffer + 9, id, 5);
  if (!iso && memcmp(id, "CDROM", 5)) return false;  // no file system this walk can read
  const PhysAddr root = defbuffer + (iso ? 156 : 180);
  // The High Sierra recording date is six bytes, without the time zone byte of ISO 9660, which
  // puts the flags one byte earlier.
  const uint32_t flags_at = iso ? 25 : 24;
  // Sector and length are stored in both byte orders; offsets 2 and 10 are the little-endian
  // copies.
  uint32_t dir_sector = mem_readd(root + 2);
  uint32_t dir_length = mem_readd(root + 10);
  if (!dir_length) {
    error = 2;
    return false;
  }

  const char* rest = search;
  std::string component;
  bool last = false, next_level = true;
  for (uint32_t reads = 0; reads < DIR_WALK_LIMIT; reads++) {
    if (!ReadSectors(subUnit, false, dir_sector, 1, defbuffer)) return false;
    // A component is split off only on entering a directory, so later sectors of that directory
    // are searched for the same one. "DOCS\README.TXT" gives "DOCS" with last false, then
    // "README.TXT" with last true. A leading backslash gives an empty component, which matches the
    // directory's own record, whose one-byte name is 0, and so re-enters the root.
    if (next_level) {
      const char* slash = strchr(rest, '\\');
      component = slash ? std::string(rest, size_t(slash - rest)) : std::string(rest);
      last = !slash;
      rest = slash ? slash + 1 : rest + strlen(rest);
      next_level = false;
    }
    bool found = false;
    for (uint32_t at = 0; at < RECORDS_END;) {
      const uint8_t record_length = mem_readb(defbuffer + at);
      // Records do not cross sectors, so a zero length means the rest of this one is padding.
      if (!record_length || at + record_length > CD_COOKED) break;
      const PhysAddr record = defbuffer + at;
      // Advanced before the tests below, so that a skipped record cannot be visited again.
      at += record_length;
      if (mem_readb(record + flags_at) & 0x04) continue;  // an associated file
      // The name is limited to what the record holds after its 33 fixed bytes: a 40-byte record
      // yields at most 7 characters.
      const uint8_t id_length = std::min<uint8_t>(mem_readb(record + 32), uint8_t(record_length > 33 ? record_length - 33 : 0));
      char name[256];
      MEM_BlockRead(record + 33, name, id_length);
      name[id_length] = 0;
      // Drops the version and then a bare trailing dot, as was done to the search path:
      // "README.;1" becomes "README".
      if (char* version = strchr(name, ';')) *version = 0;
      const size_t name_len = strlen(name);
      if (name_len && name[name_len - 1] == '.') name[name_len - 1] = 0;
      if (component != name) continue;
      if (!last) {
        dir_sector = mem_readd(record + 2);
        dir_length = mem_readd(record + 10);
        if (!dir_length) {
          error = 2;
          return false;
        }
        next_level = true;
        found = true;
        break;
      }
      if (!copyFlag) {
        for (PhysAddr i = 0; i < record_length; i++) mem_writeb(buffer + i, mem_readb(record + i));
      } else {
        // The reduced form is a fixed 64-byte block, cleared first so that unused name bytes read
        // as zero.
        for (PhysAddr i = 0; i < 64; i++) mem_writeb(buffer + i, 0);
        mem_writeb(buffer + 0x00, mem_readb(record + 1));
        mem_writed(buffer + 0x01, mem_readd(record + 2));
        mem_writew(buffer + 0x05, 0x0800);
        mem_writed(buffer + 0x07, mem_readd(record + 10));
        for (PhysAddr i = 0; i < 6; i++) mem_writeb(buffer + 0x0b + i, mem_readb(record + 18 + i));
        mem_writeb(buffer + 0x11, iso ? mem_readb(record + 24) : 0);
        mem_writeb(buffer + 0x12, mem_readb(record + flags_at));
        // One four-byte read takes the interleave unit size, the gap size and the little-endian
        // volume sequence number together.
        mem_writed(buffer + 0x13, mem_readd(record + 26));
        mem_writeb(buffer + 0x17, mem_readb(record + 32));
        // The name comes from the record itself, so a version suffix is kept. At 38 characters it
        // ends at offset 61, inside the block.
        for (PhysAddr i = 0; i < std::min<uint32_t>(id_length, 38); i++)
          mem_writeb(buffer + 0x18 + i, mem_readb(record + 33 + i));
      }
      error = iso ? 1 : 0;
      return true;
    }
    // After a descent dir_sector already points at the new directory; falling through would skip
    // its first sector.
    if (found) continue;
    // Not in this sector: the next one of the same directory.
    if (dir_length <= CD_COOKED) break;
    // A 5000-byte directory goes 5000, 2952, 904 and stops, after three sectors.
    dir_length -= CD_COOKED;
    dir_sector++;
  }
  error = 2;
  return false;
}

// Stores the sub-unit in byte 1 of the request header, where the driver looks for it. True means
// only that the request was handed over.
bool CMscdex::SendDriverRequest(uint16_t drive, PhysAddr data) {
  const uint8_t subUnit = drive < 26 ? GetSubUnit(uint8_t(drive)) : 0xff;
  if (subUnit >= MSCDEX_MAX_DRIVES) return false;
  mem_writeb(data + 1, subUnit);
  MSCDEX_DoRequest(data);
  return true;
}

bool CMscdex::ReadSectors(uint16_t drive, uint32_t sector, uint16_t num, PhysAddr data) {
  const uint8_t subUnit = drive < 26 ? GetSubUnit(uint8_t(drive)) : 0xff;
  return ValidSubUnit(subUnit) && ReadSectors(subUnit, false, sector, num, data);
}

// Detects a change by comparing the disc's lead-out time with the stored one. An invalid sub-unit
// or a failed query counts as a change and clears the stored times of all slots, not just this
// one.
bool CMscdex::HasMediaChanged(uint8_t subUnit) {
  if (!ValidSubUnit(subUnit)) {
    for (SMSF& stored : leadOut) stored = SMSF{};
    return true;
  }
  cdrom[subUnit]->InitNewMedia();
  int first, last;
  SMSF now;
  if (!cdrom[subUnit]->GetAudioTracks(first, last, now)) {
    for (SMSF& stored : leadOut) stored = SMSF{};
    return true;
  }
  SMSF& stored = leadOut[subUnit];
  if (now.min == stored.min && now.sec == stored.sec && now.fr == stored.fr) return false;
  stored = now;
  cdrom[subUnit]->InitNewMedia();
  return true;
}

// ---------------------------------------------------------------- INT 2Fh

bool MSCDEX_Handler() {
  if (reg_ah == 0x11) {  // the network redirector
    if (reg_al == 0x00) {
      if (!mscdex || !mscdex->GetDeviceHeaderSeg()) return false;
      // INT pushes flags, CS and IP, six bytes, so this is the word the caller pushed before the
      // interrupt. DADAh there is the CD-ROM installation check, answered with ADADh.
      const PhysAddr check = PhysMake(SegValue(ss), uint16_t(reg_sp + 6));
      if (mem_readw(check) == 0xdada) mem_writew(check, 0xadad);
      reg_al = 0xff;
      return true;
    }
    reg_ax = 0x49;
    CALLBACK_SCF(true);
    return true;
  }
  if (reg_ah != 0x15 || !mscdex || !mscdex->GetDeviceHeaderSeg()) return false;
  CMscdex& m = *mscdex;
  const PhysAddr data = PhysMake(SegValue(es), reg_bx);
  // Success is the default; the failing branches below set carry again.
  CALLBACK_SCF(false);
  switch (reg_ax) {
    case 0x1500:
      reg_bx = m.GetNumDrives();
      if (reg_bx) reg_cx = m.GetFirstDrive();
      reg_al = 0xff;
      return true;
    case 0x1501: m.GetDriverInfo(data); return true;
    case 0x1502:
    case 0x1503:
    case 0x1504:
      if (!m.GetFileName(reg_cx, uint16_t(37 * reg_al + 628), data)) set_error(0x0f);
      return true;
    case 0x1505: {
      uint16_t offset = 0, error = 0;
      const bool ok = m.ReadVTOC(reg_cx, reg_dx, data, offset, error);
      // AX is set either way, since on success it carries the descriptor type.
      reg_ax = error;
      if (!ok) CALLBACK_SCF(true);
      return true;
    }
    case 0x1506:
    case 0x1507:
    case 0x150a: return true;
    case 0x1508: {
      const uint32_t sector = uint32_t(reg_si) << 16 | reg_di;
      if (m.ReadSectors(reg_cx, sector, reg_dx, data)) reg_ax = 0;
      else set_error(0x0f);
      return true;
    }
    case 0x1509: set_error(0x01); return true;
    case 0x150b:
      // BX tells the program that the extension is present, AX whether the drive in CL belongs to
      // it.
      reg_ax = m.IsValidDrive(reg_cl) ? 0x5ad8 : 0;
      reg_bx = 0xadad;
      return true;
    case 0x150c: reg_bx = MSCDEX_VERSION; return true;
    case 0x150d: m.GetDrives(data); return true;
    case 0x150e:
      if (!m.GetNumDrives() || !m.IsValidDrive(reg_cl)) {
        set_error(0x0f);
      } else if (reg_bx == 0) {
        reg_dx = 0x0100;
      } else if (!(reg_bx == 1 && reg_dh == 1)) {
        set_error(0x01);
      }
      return true;
    case 0x150f: {
      uint16_t error = 0;
      // ES:BX is the path, SI:DI the result buffer, and bit 0 of CH selects the reduced form.
      const bool ok = m.GetDirectoryEntry(reg_cl, reg_ch & 1, data, PhysMake(reg_si, reg_di), error);
      reg_ax = error;
      if (!ok) CALLBACK_SCF(true);
      return true;
    }
    case 0x1510:
      if (!m.SendDriverRequest(reg_cx, data)) set_error(0x0f);
      return true;
    default: set_error(0x01); return true;
  }
}

// ---------------------------------------------------------------- the API

int MSCDEX_AddDrive(char driveLetter, const char* physicalPath, uint8_t& subUnit) {
  if (!mscdex || driveLetter < 'A' || driveLetter > 'Z') return MSCDEX_UNKNOWN_MOUNT;
  return mscdex->AddDrive(uint8_t(driveLetter - 'A'), physicalPath, subUnit);
}

bool MSCDEX_RemoveDrive(char driveLetter) {
  if (!mscdex || driveLetter < 'A' || driveLetter > 'Z') return false;
  return mscdex->RemoveDrive(uint8_t(driveLetter - 'A'));
}

bool MSCDEX_HasDrive(char driveLetter) {
  return mscdex && driveLetter >= 'A' && driveLetter <= 'Z' && mscdex->HasDrive(uint8_t(driveLetter - 'A'));
}

uint8_t MSCDEX_GetSubUnit(char driveLetter) {
  if (!mscdex || driveLetter < 'A' || driveLetter > 'Z') return 0xff;
  return mscdex->GetSubUnit(uint8_t(driveLetter - 'A'));
}

void MSCDEX_ReplaceDrive(CDROM_Interface* cdrom, uint8_t subUnit) {
  if (mscdex) mscdex->ReplaceDrive(cdrom, subUnit);
  else delete cdrom;
}

bool MSCDEX_GetVolumeName(uint8_t subUnit, char* name) { return mscdex && mscdex->GetVolumeName(subUnit, name); }

// Without the extension the answer is "changed", so a caller does not go on relying on what it
// cached.
bool MSCDEX_HasMediaChanged(uint8_t subUnit) { return !mscdex || mscdex->HasMediaChanged(subUnit); }

void MSCDEX_SetCDInterface(int intNr, int forceCD) {
  if (!mscdex) return;
  mscdex->interfaceChoice = intNr;
  mscdex->forceCD = forceCD;
}
