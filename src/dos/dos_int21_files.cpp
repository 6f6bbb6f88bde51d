// The INT 21h rows of the FCB, disk information, handle, directory,
// memory and process functions: each moves the arguments out of the
// registers, calls one service and turns its result into the DOS
// convention (AX = error code and CF = 1 on failure).
#include <cstring>

#include "cpu/cycles.h"
#include "cpu/regs.h"
#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "dos/dos_execute.h"
#include "dos/dos_fcb.h"
#include "dos/dos_files.h"
#include "dos/dos_int21.h"
#include "dos/dos_ioctl.h"
#include "dos/dos_memory.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"
#include "machine/mem.h"
#include "runtime/callback.h"

namespace {

// A path argument from DS:offset.
struct GuestPath {
  // The path is copied out of guest memory at once, so the services work on host text. The address
  // function is a parameter because a rename takes its second name from ES.
  explicit GuestPath(uint16_t offset, LinearAddr (*address)(uint16_t) = DOS_DsAddress) {
    MEM_StrCopy(address(offset), text, DOSNAMEBUF);
  }
  char text[DOSNAMEBUF + DOS_PATHLENGTH];  // room for what the temporary-file call appends
};

// A boolean service: CF = 0, or the error return.
void result(bool ok) {
  // DOS_ErrorReturn takes the code from dos.errorcode, so the service must have set it before
  // returning false.
  if (ok) DOS_Success();
  else DOS_ErrorReturn();
}

// ---------------------------------------------------------------- FCB

uint16_t fcb_seg() { return SegValue(ds); }

// The FCB calls answer in AL alone, 00h or FFh, and leave the carry flag as it is.
void f0f_fcb_open() { reg_al = DOS_FCBOpen(fcb_seg(), reg_dx) ? 0x00 : 0xff; }
void f10_fcb_close() { reg_al = DOS_FCBClose(fcb_seg(), reg_dx) ? 0x00 : 0xff; }
void f11_fcb_find_first() { reg_al = DOS_FCBFindFirst(fcb_seg(), reg_dx) ? 0x00 : 0xff; }
void f12_fcb_find_next() { reg_al = DOS_FCBFindNext(fcb_seg(), reg_dx) ? 0x00 : 0xff; }
void f13_fcb_delete() { reg_al = DOS_FCBDeleteFile(fcb_seg(), reg_dx) ? 0x00 : 0xff; }
// A sequential call moves a single record, so its index is 0 and the data starts right at the DTA.
void f14_fcb_read() { reg_al = DOS_FCBRead(fcb_seg(), reg_dx, 0); }
void f15_fcb_write() { reg_al = DOS_FCBWrite(fcb_seg(), reg_dx, 0); }
void f16_fcb_create() { reg_al = DOS_FCBCreate(fcb_seg(), reg_dx) ? 0x00 : 0xff; }
void f17_fcb_rename() { reg_al = DOS_FCBRenameFile(fcb_seg(), reg_dx) ? 0x00 : 0xff; }

void f21_fcb_random_read() {
  // The count is a local, so the caller's CX survives a single-record call.
  uint16_t count = 1;
  reg_al = DOS_FCBRandomRead(fcb_seg(), reg_dx, &count, true);
}

void f22_fcb_random_write() {
  uint16_t count = 1;
  reg_al = DOS_FCBRandomWrite(fcb_seg(), reg_dx, &count, true);
}

void f23_fcb_size() { reg_al = DOS_FCBGetFileSize(fcb_seg(), reg_dx) ? 0x00 : 0xff; }
void f24_fcb_set_random() { DOS_FCBSetRandomRecord(fcb_seg(), reg_dx); }
// Here the service works on CX itself, so whatever count it stores goes straight back to the
// program.
void f27_fcb_block_read() { reg_al = DOS_FCBRandomRead(fcb_seg(), reg_dx, &reg_cx, false); }
void f28_fcb_block_write() { reg_al = DOS_FCBRandomWrite(fcb_seg(), reg_dx, &reg_cx, false); }

void f29_parse_name() {
  char string[1024];
  MEM_StrCopy(DOS_DsAddress(reg_si), string, sizeof(string));
  uint16_t consumed = 0;
  // AL carries the parse flags in and the result out; it is read as an argument before it is
  // overwritten.
  reg_al = FCB_Parsename(SegValue(es), reg_di, reg_al, string, &consumed);
  // SI is left on the first character not parsed; the sum wraps at 64 KB like any 16-bit offset.
  reg_si = uint16_t(reg_si + consumed);
}

// ---------------------------------------------------------------- disk information

void allocation_info(uint8_t drive) {
  uint16_t bytes;
  uint8_t sectors;
  uint16_t clusters;
  if (DOS_GetAllocationInfo(drive, &bytes, &sectors, &clusters)) {
    reg_al = sectors;
    reg_cx = bytes;
    reg_dx = clusters;
  } else {
    // Failure shows in AL alone; CX and DX keep the caller's values.
    reg_al = 0xff;
  }
}

void f1b_default_drive_data() { allocation_info(0); }
void f1c_drive_data() { allocation_info(reg_dl); }

void f1f_drive_parameters() {
  // AH=1Fh ignores DL and means the default drive. AH=32h counts from 1 with 0 as the default, so
  // DL=3 gives index 2, drive C:.
  const uint8_t drive = reg_ah == 0x1f || reg_dl == 0 ? DOS_GetDefaultDrive() : uint8_t(reg_dl - 1);
  if (drive < DOS_DRIVES && Drives[drive] && !Drives[drive]->isRemovable()) {
    reg_al = 0;
    SegSet16(ds, dos.tables.dpb);
    // The entries lie 9 bytes apart, so drive C: (index 2) gives BX = 18.
    reg_bx = uint16_t(drive * 9);
  } else {
    reg_al = 0xff;
  }
}

void f36_free_space() {
  uint16_t bytes;
  uint8_t sectors;
  uint16_t clusters;
  uint16_t free;
  if (DOS_GetFreeDiskSpace(reg_dl, &bytes, &sectors, &clusters, &free)) {
    reg_ax = sectors;
    reg_bx = free;
    reg_cx = bytes;
    reg_dx = clusters;
  } else {
    // FFFFh in AX is the whole failure answer; no error code or carry is set.
    reg_ax = 0xffff;
  }
}

// ---------------------------------------------------------------- handles and directories

// A directory service on the path at DS:DX; AX on success as DOS leaves it.
void directory_call(bool (*service)(const char*), uint16_t ax) {
  // The path is read before AX changes, and AX gets its fixed value only on success; on failure it
  // holds the error code.
  const GuestPath path(reg_dx);
  if (!service(path.text)) return DOS_ErrorReturn();
  reg_ax = ax;
  DOS_Success();
}

void f39_make_dir() { directory_call(&DOS_MakeDir, 0x05); }
void f3a_remove_dir() { directory_call(&DOS_RemoveDir, 0x05); }
void f3b_change_dir() { directory_call(&DOS_ChangeDir, 0); }

void f3c_create() {
  const GuestPath path(reg_dx);
  // The service writes the new handle straight into AX; on failure DOS_ErrorReturn replaces AX
  // with the code.
  result(DOS_CreateFile(path.text, reg_cx, &reg_ax));
}

void f3d_open() {
  const GuestPath path(reg_dx);
  result(DOS_OpenFile(path.text, reg_al, &reg_ax));
}

// AL receives the number of references before this close: 1 for the last one, 2 for a handle that
// had one duplicate.
void f3e_close() { result(DOS_CloseFile(reg_bx, false, &reg_al)); }

// Near the end of the buffer's 64 KB segment the count is cut as DOS cuts it.
uint16_t clamped_count() {
  // Counted from the start of the buffer's paragraph, offset and count together may reach 10000h.
  // With DX=0005h and CX=FFFFh the tail is 5 + 15 = 20, so 4 comes off and FFFBh remains, ending
  // exactly at 64 KB. Counts below FFF2h fit at any paragraph offset.
  const unsigned tail = (reg_cx & 0xf) + (reg_dx & 0xf);
  if (reg_cx >= 0xfff2 && tail >= 17) return uint16_t(reg_cx - (tail & 0xf));
  return reg_cx;
}

// Four guest cycles per byte, never leaving fewer than five in the slice.
void charge_transfer() {
  // AX must already hold the bytes moved, so this runs after the result is set. With 1000 cycles
  // left, 100 bytes cost 400 and leave 600; 500 bytes would cost 2000, so the slice drops to 5.
  // What is taken off is added to CPU_IODelayRemoved.
  const int64_t charge = int64_t(reg_ax) * 4;
  if (charge + 5 < CPU_Cycles) {
    CPU_Cycles -= int32_t(charge);
    CPU_IODelayRemoved += charge;
  } else {
    CPU_IODelayRemoved += CPU_Cycles;
    CPU_Cycles = 5;
  }
}

void f3f_read() {
  uint16_t count = clamped_count();
  // Raised only for the length of the read and lowered again on both outcomes.
  dos.echo = true;
  if (DOS_ReadFile(reg_bx, dos_copybuf, &count)) {
    // Only the bytes really read are copied, so a short read leaves the rest of the guest's buffer
    // alone.
    MEM_BlockWrite(DOS_DsAddress(reg_dx), dos_copybuf, count);
    reg_ax = count;
    DOS_Success();
  } else {
    DOS_ErrorReturn();
  }
  charge_transfer();
  dos.echo = false;
}

void f40_write() {
  uint16_t count = clamped_count();
  MEM_BlockRead(DOS_DsAddress(reg_dx), dos_copybuf, count);
  // A count of 0 still goes to the file and must not be skipped here: in DOS a zero-length write
  // sets the file's size to the current position.
  if (DOS_WriteFile(reg_bx, dos_copybuf, &count)) {
    reg_ax = count;
    DOS_Success();
  } else {
    DOS_ErrorReturn();
  }
  charge_transfer();
}

void f41_delete() {
  const GuestPath path(reg_dx);
  result(DOS_UnlinkFile(path.text));
}

void f42_seek() {
  // CX is the high half: CX=0001h and DX=0002h give 00010002h. The new position returns in DX:AX,
  // a different pair from the one it came in.
  uint32_t pos = uint32_t(reg_cx) << 16 | reg_dx;
  if (!DOS_SeekFile(reg_bx, &pos, reg_al)) return DOS_ErrorReturn();
  reg_dx = uint16_t(pos >> 16);
  reg_ax = uint16_t(pos);
  DOS_Success();
}

void f43_attributes() {
  const GuestPath path(reg_dx);
  switch (reg_al) {
    case 0: {
      uint16_t attr;
      if (!DOS_GetFileAttr(path.text, &attr)) return DOS_ErrorReturn();
      // The attribute goes to CX, where programs look for it, and to AX as well.
      reg_cx = reg_ax = attr;
      DOS_Success();
      break;
    }
    case 1:
      if (!DOS_SetFileAttr(path.text, reg_cx)) return DOS_ErrorReturn();
      reg_ax = 0x202;
      DOS_Success();
      break;
    default:
      // An unknown subfunction answers error 1 directly, without going through dos.errorcode.
      reg_ax = 1;
      CALLBACK_SCF(true);
      break;
  }
}

void f44_ioctl() { result(DOS_IOCTL()); }

void f45_duplicate() { result(DOS_DuplicateEntry(reg_bx, &reg_ax)); }

void f46_force_duplicate() {
  if (!DOS_ForceDuplicateEntry(reg_bx, reg_cx)) return DOS_ErrorReturn();
  // Success leaves the handle that was asked for in AX.
  reg_ax = reg_cx;
  DOS_Success();
}

void f47_current_dir() {
  char dir[DOS_PATHLENGTH];
  if (!DOS_GetCurrentDir(reg_dl, dir)) return DOS_ErrorReturn();
  // The length includes the terminator, so the guest gets a complete string.
  MEM_BlockWrite(DOS_DsAddress(reg_si), dir, std::strlen(dir) + 1);
  reg_ax = 0x0100;
  DOS_Success();
}

void f4e_find_first() {
  const GuestPath path(reg_dx);
  if (!DOS_FindFirst(path.text, reg_cx)) return DOS_ErrorReturn();
  reg_ax = 0;
  DOS_Success();
}

void f4f_find_next() {
  if (!DOS_FindNext()) return DOS_ErrorReturn();
  reg_ax = 0;
  DOS_Success();
}

void f56_rename() {
  const GuestPath oldname(reg_dx);
  const GuestPath newname(reg_di, DOS_EsAddress);
  result(DOS_Rename(oldname.text, newname.text));
}

void f57_file_date() {
  if (reg_al == 0) {
    if (DOS_GetFileDate(reg_bx, &reg_cx, &reg_dx)) DOS_Success();
    else CALLBACK_SCF(true);  // AX stays
  } else if (reg_al == 1) {
    result(DOS_SetFileDate(reg_bx, reg_cx, reg_dx));
  }
}

void f5a_create_temp() {
  // Not const, unlike the other paths: the service appends the generated name to the text.
  GuestPath path(reg_dx);
  if (!DOS_CreateTempFile(path.text, &reg_ax)) return DOS_ErrorReturn();
  // The whole path goes back over the caller's own string, which must have room for a possible
  // backslash, eight letters and the terminator.
  MEM_BlockWrite(DOS_DsAddress(reg_dx), path.text, std::strlen(path.text) + 1);
  DOS_Success();
}

void f5b_create_new() {
  const GuestPath path(reg_dx);
  uint16_t handle;
  // Opening is the test for existence. A device name opens too, so it also counts as already
  // there.
  if (DOS_OpenFile(path.text, OPEN_READ, &handle)) {
    // The probe's handle is given back at once, or each refused call would use one up.
    DOS_CloseFile(handle);
    DOS_SetError(DOSERR_FILE_ALREADY_EXISTS);
    return DOS_ErrorReturn();
  }
  result(DOS_CreateFile(path.text, reg_cx, &reg_ax));
}

void f5c_lock() {
  // Locking is not offered; each call gets the invalid function error, whatever the handle or
  // range.
  DOS_SetError(DOSERR_FUNCTION_NUMBER_INVALID);
  DOS_ErrorReturn();
}

void f60_canonical_name() {
  const GuestPath path(reg_si);
  char canonical[DOS_PATHLENGTH + 3];
  // The file need not exist: only the drive and the form of the path are checked.
  if (!DOS_Canonicalize(path.text, canonical)) return DOS_ErrorReturn();
  MEM_BlockWrite(DOS_EsAddress(reg_di), canonical, std::strlen(canonical) + 1);
  DOS_Success();
}

void f67_handle_count() {
  if (DOS_PSP(DOS_GetCurrentPSP()).SetNumFiles(reg_bx)) DOS_Success();
  else DOS_ErrorReturn();
}

void f68_commit() {
  if (!DOS_FlushFile(reg_bl)) return DOS_ErrorReturn();
  // Row 6Ah shares this function, so both calls return with 68h in AH.
  reg_ah = 0x68;
  DOS_Success();
}

void f69_serial_number() {
  if (reg_al > 1) {
    DOS_LogRefusal("DOS: INT 21h AH=69h with AL=%02X", reg_al);
    DOS_SetError(DOSERR_FUNCTION_NUMBER_INVALID);
    return DOS_ErrorReturn();
  }
  // The generic block IOCTL: get (66h) or set (46h) the media id.
  const uint16_t cx = reg_cx;
  // AL must be read before AX is overwritten two lines down.
  reg_cl = reg_al == 0 ? 0x66 : 0x46;
  reg_ch = 0x08;
  reg_ax = 0x440d;
  // BL and DS:DX still hold the caller's drive and buffer for the nested call, which also decides
  // AX and the carry. Only CX, borrowed for the request, is put back.
  DOS_21Handler();
  reg_cx = cx;
}

void f6c_extended_open() {
  const GuestPath path(reg_si);
  // CX serves twice: its value goes in as the attributes, and the action taken comes back in it.
  result(DOS_OpenFileExtended(path.text, reg_bx, reg_cx, reg_dx, &reg_ax, &reg_cx));
}

// ---------------------------------------------------------------- memory

void f48_allocate() {
  uint16_t blocks = reg_bx;
  uint16_t segment;
  if (DOS_AllocateMemory(&segment, &blocks)) {
    reg_ax = segment;
    DOS_Success();
  } else {
    reg_ax = dos.errorcode;
    // On failure BX reports the largest block that could be had, which programs use to ask again
    // with a size that fits.
    reg_bx = blocks;
    CALLBACK_SCF(true);
  }
}

void f49_free() { result(DOS_FreeMemory(SegValue(es))); }

void f4a_resize() {
  uint16_t blocks = reg_bx;
  if (DOS_ResizeMemory(SegValue(es), &blocks)) {
    // A resized block keeps its segment, so AX simply repeats ES.
    reg_ax = SegValue(es);
    DOS_Success();
  } else {
    reg_ax = dos.errorcode;
    reg_bx = blocks;
    CALLBACK_SCF(true);
  }
}

void f58_strategy() {
  // Refusals answer error 1 directly and do not touch dos.errorcode.
  auto refuse = [] {
    reg_ax = 1;
    CALLBACK_SCF(true);
  };
  switch (reg_al) {
    case 0:
      reg_ax = DOS_GetMemAllocStrategy();
      DOS_Success();
      break;
    case 1:
      if (DOS_SetMemAllocStrategy(reg_bx)) DOS_Success();
      else refuse();
      break;
    case 2:
      // Only bit 0, the link state, is returned, and only AL changes.
      reg_al = dos_infoblock.GetUMBChainState() & 1;
      DOS_Success();
      break;
    case 3:
      if (DOS_LinkUMBsToMemChain(reg_bx)) DOS_Success();
      else refuse();
      break;
    default: refuse(); break;
  }
}

// ---------------------------------------------------------------- processes

void f26_create_psp() {
  // The new PSP takes its memory size from the current program's.
  DOS_NewPSP(reg_dx, DOS_PSP(DOS_GetCurrentPSP()).GetSize());
  reg_al = 0xf0;
}

void f31_stay_resident() {
  uint16_t blocks = reg_dx;
  // The block must be trimmed to DX paragraphs before the program ends, since what it then holds
  // is what stays resident. The result is not checked; termination goes ahead either way.
  DOS_ResizeMemory(DOS_GetCurrentPSP(), &blocks);
  DOS_Terminate(DOS_GetCurrentPSP(), true, reg_al);
}

void f4b_execute() {
  const GuestPath path(reg_dx);
  // Only failure is answered here; on success the registers and flags stay as DOS_Execute left
  // them.
  if (!DOS_Execute(path.text, DOS_EsAddress(reg_bx), reg_al)) DOS_ErrorReturn();
}

void f4c_terminate() { DOS_Terminate(DOS_GetCurrentPSP(), false, reg_al); }

void f55_child_psp() {
  DOS_ChildPSP(reg_dx, reg_si);
  // The switch comes after the child PSP is built. From here on the handle services work on the
  // child's table, since they look up the current PSP on each call.
  DOS_SetCurrentPSP(reg_dx);
  reg_al = 0xf0;
}

}  // namespace

// Only the rows named here are written; the others keep what the caller put there. The table ends
// at 71h, so a higher function needs DOS_FUNCTIONS raised first.
void DOS_AddFileFunctions(DOS_Function t[DOS_FUNCTIONS]) {
  t[0x0f] = f0f_fcb_open;
  t[0x10] = f10_fcb_close;
  t[0x11] = f11_fcb_find_first;
  t[0x12] = f12_fcb_find_next;
  t[0x13] = f13_fcb_delete;
  t[0x14] = f14_fcb_read;
  t[0x15] = f15_fcb_write;
  t[0x16] = f16_fcb_create;
  t[0x17] = f17_fcb_rename;
  t[0x1b] = f1b_default_drive_data;
  t[0x1c] = f1c_drive_data;
  // Both calls share one function, which tells them apart by AH.
  t[0x1f] = t[0x32] = f1f_drive_parameters;
  t[0x21] = f21_fcb_random_read;
  t[0x22] = f22_fcb_random_write;
  t[0x23] = f23_fcb_size;
  t[0x24] = f24_fcb_set_random;
  t[0x26] = f26_create_psp;
  t[0x27] = f27_fcb_block_read;
  t[0x28] = f28_fcb_block_write;
  t[0x29] = f29_parse_name;
  t[0x31] = f31_stay_resident;
  t[0x36] = f36_free_space;
  t[0x39] = f39_make_dir;
  t[0x3a] = f3a_remove_dir;
  t[0x3b] = f3b_change_dir;
  t[0x3c] = f3c_create;
  t[0x3d] = f3d_open;
  t[0x3e] = f3e_close;
  t[0x3f] = f3f_read;
  t[0x40] = f40_write;
  t[0x41] = f41_delete;
  t[0x42] = f42_seek;
  t[0x43] = f43_attributes;
  t[0x44] = f44_ioctl;
  t[0x45] = f45_duplicate;
  t[0x46] = f46_force_duplicate;
  t[0x47] = f47_current_dir;
  t[0x48] = f48_allocate;
  t[0x49] = f49_free;
  t[0x4a] = f4a_resize;
  t[0x4b] = f4b_execute;
  t[0x4c] = f4c_terminate;
  t[0x4e] = f4e_find_first;
  t[0x4f] = f4f_find_next;
  t[0x55] = f55_child_psp;
  t[0x56] = f56_rename;
  t[0x57] = f57_file_date;
  t[0x58] = f58_strategy;
  t[0x5a] = f5a_create_temp;
  t[0x5b] = f5b_create_new;
  t[0x5c] = f5c_lock;
  t[0x60] = f60_canonical_name;
  t[0x67] = f67_handle_count;
  t[0x68] = t[0x6a] = f68_commit;
  t[0x69] = f69_serial_number;
  t[0x6c] = f6c_extended_open;
}
