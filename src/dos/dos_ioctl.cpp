// Device I/O control: the argument checks, then the subfunctions on a
// handle's file or device, or on a drive. Drive codes in BL are checked
// against the drive table before they index it.
#include "dos/dos_ioctl.h"

#include <cstring>

#include "cpu/regs.h"
#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_files.h"
#include "dos/dos_int21.h"
#include "drives/drives.h"
#include "machine/mem.h"

namespace {

// Records the DOS error code and yields false, so each refusal is one return statement and the
// false passes unchanged up through DOS_IOCTL.
bool fail(uint16_t code) {
  DOS_SetError(code);
  return false;
}

// These subfunctions name a handle in BX, so DOS_IOCTL checks the handle first. A number listed
// here without a case in handle_function is refused only after its handle proved valid.
bool is_handle_function(uint8_t al) {
  switch (al) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x06: case 0x07: case 0x0a: case 0x0c: case 0x10:
      return true;
    default: return false;
  }
}

// Needs a character device behind the handle: the cast gives null for anything else. AX is
// replaced only after the transfer succeeded, so a refusal leaves it to the error path.
bool control_channel(DOS_File* file, uint16_t info, bool read) {
  DOS_Device* device = dynamic_cast<DOS_Device*>(file);
  if (!(info & 0xc000) || !device) return fail(DOSERR_FUNCTION_NUMBER_INVALID);
  uint16_t retcode = 0;
  const PhysAddr buffer = DOS_DsAddress(reg_dx);
  const bool done = read ? device->ReadFromControlChannel(buffer, reg_cx, &retcode)
                         : device->WriteToControlChannel(buffer, reg_cx, &retcode);
  if (!done) return fail(DOSERR_FUNCTION_NUMBER_INVALID);
  reg_ax = retcode;
  return true;
}

bool handle_function(DOS_File* file) {
  const uint16_t info = file->GetInformation();
  const bool device = (info & DOS_INFO_DEVICE) != 0;
  switch (reg_al) {
    case 0x00:
      // For a disk file the low five bits carry the drive, counted from 0: info 0x0040 on hdrive 3
      // gives 0x0043. An hdrive of 0xff is reported as 2, drive C.
      reg_dx = device ? info : uint16_t((info & 0xffe0) | (file->hdrive == 0xff ? 2 : file->hdrive));
      reg_ax = reg_dx;
      return true;
    case 0x01:
      if (reg_dh != 0) return fail(DOSERR_DATA_INVALID);
      if (!device) return fail(DOSERR_FUNCTION_NUMBER_INVALID);
      reg_al = uint8_t(info);
      return true;
    case 0x02: return control_channel(file, info, true);
    case 0x03: return control_channel(file, info, false);
    case 0x06: {
      if (device) {
        reg_al = (info & DOS_INFO_EOF) ? 0x00 : 0xff;
        return true;
      }
      // Moving by 0 from the current place reads the position, and moving by 0 from the end reads
      // the size. The last Seek puts the file pointer back, so the query leaves it unmoved. At
      // position 99 of 100 bytes AL is 0xff, at 100 it is 0.
      uint32_t position = 0;
      file->Seek(&position, DOS_SEEK_CUR);
      uint32_t end = 0;
      file->Seek(&end, DOS_SEEK_END);
      reg_al = position < end ? 0xff : 0x00;
      file->Seek(&position, DOS_SEEK_SET);
      return true;
    }
    case 0x07: reg_al = 0xff; return true;
    default: return fail(DOSERR_FUNCTION_NUMBER_INVALID);
  }
}

// The volume label as 8 + 3 blank-padded characters.
void label_field(const char* label, char field[11]) {
  // The blanks go in first because the copies write only what the label has: "DATA.X" becomes
  // DATA, four blanks, X, two blanks. No terminator is stored.
  std::memset(field, ' ', 11);
  const char* dot = std::strchr(label, '.');
  const size_t name_length = dot ? size_t(dot - label) : std::strlen(label);
  std::memcpy(field, label, name_length < 8 ? name_length : 8);
  if (dot) {
    const size_t ext_length = std::strlen(dot + 1);
    std::memcpy(field + 8, dot + 1, ext_length < 3 ? ext_length : 3);
  }
}

bool generic_block_request(uint8_t drive) {
  DOS_Drive* d = Drives[drive];
  // Only drives 0 and 1 can be null here, and this test must stay ahead of the first use of d.
  if (drive < 2 && !d) return fail(DOSERR_ACCESS_DENIED);
  if (reg_ch != 0x08 || d->isRemovable()) return fail(DOSERR_FUNCTION_NUMBER_INVALID);
  const PhysAddr p = DOS_DsAddress(reg_dx);
  switch (reg_cl) {
    case 0x46: break;  // the serial number is not stored
    case 0x60:
      mem_writeb(p + 1, drive < 2 ? 0x07 : 0x05);
      mem_writew(p + 2, drive < 2 ? 0 : 1);
      mem_writew(p + 4, 0);
      mem_writeb(p + 6, 0);
      mem_writew(p + 7, 512);
      break;
    case 0x66: {
      mem_writed(p + 2, 0x1234);
      char label[11];
      label_field(d->GetLabel(), label);
      // The 11 label bytes fill offsets 6 to 0x10, so the type text follows directly at 0x11.
      MEM_BlockWrite(p + 6, label, 11);
      MEM_BlockWrite(p + 0x11, drive < 2 ? "FAT12   " : "FAT16   ", 8);
      break;
    }
    default: return fail(DOSERR_FUNCTION_NUMBER_INVALID);
  }
  reg_ax = 0;
  return true;
}

bool drive_function(uint8_t drive) {
  DOS_Drive* d = Drives[drive];
  switch (reg_al) {
    case 0x08:
      if (drive < 2) {
        reg_ax = 0;
        return true;
      }
      if (d->isRemovable()) return fail(DOSERR_FUNCTION_NUMBER_INVALID);
      reg_ax = 1;
      return true;
    case 0x09:
      // The drive number is tested first because d may be null for drives 0 and 1.
      reg_dx = drive >= 2 && d->isRemote() ? 0x1000 : 0x0802;
      reg_ax = 0x0300;
      return true;
    case 0x0d: return generic_block_request(drive);
    case 0x0e:
      if (drive < 2) {
        reg_al = d ? uint8_t(drive + 1) : 1;
      } else {
        if (d->isRemovable()) return fail(DOSERR_FUNCTION_NUMBER_INVALID);
        reg_al = 0;
      }
      reg_ah = 0x07;
      return true;
    default: return fail(DOSERR_FUNCTION_NUMBER_INVALID);
  }
}

}  // namespace

bool DOS_IOCTL() {
  const uint8_t al = reg_al;
  if (is_handle_function(al)) {
    const uint8_t handle = RealHandle(reg_bx);
    if (handle >= DOS_FILES || !Files[handle]) return fail(DOSERR_INVALID_HANDLE);
    return handle_function(Files[handle]);
  }
  if (al > 0x11) return fail(DOSERR_FUNCTION_NUMBER_INVALID);
  // This subfunction has no drive in BL, so it must be settled before BL is decoded.
  if (al == 0x0b) return reg_dx != 0 || fail(DOSERR_FUNCTION_NUMBER_INVALID);
  // BL 0 means the current drive, otherwise it counts from 1: BL 3 becomes index 2. Empty slots
  // are refused only from index 2 up, which is why the functions below check d for drives 0 and 1.
  const uint8_t drive = reg_bl ? uint8_t(reg_bl - 1) : dos.current_drive;
  if (drive >= DOS_DRIVES || (drive >= 2 && !Drives[drive])) return fail(DOSERR_DRIVE_INVALID);
  return drive_function(drive);
}

bool DOS_GetSTDINStatus() {
  // An unmapped handle counts as no input, while a mapped one without an open file counts as
  // ready.
  const uint8_t handle = RealHandle(STDIN);
  if (handle == 0xff) return false;
  if (handle >= DOS_FILES || !Files[handle]) return true;
  return !(Files[handle]->GetInformation() & DOS_INFO_EOF);
}
