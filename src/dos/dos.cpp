// The DOS module: the INT 20h-29h stubs, construction of the kernel's
// tables, and the INT 21h service with its own rows (character I/O, date
// and time, system information). The file, disk, memory and process rows
// are in dos_int21_files.cpp.
//
// Calls that would have stopped the emulation answer as DOS does instead:
// AH=05h discards the byte (as LPT1 does), AH=53h, an unserved AH=65h
// subfunction and AH=69h with AL above 1 return error 1, and AH=0Ah at the
// end of redirected input ends the line as a CR would; each is logged.
#include "dos/dos.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "bios/bios.h"
#include "cpu/regs.h"
#include "dos/dos_devices.h"
#include "dos/dos_directories.h"
#include "dos/dos_disk_access.h"
#include "dos/dos_execute.h"
#include "dos/dos_files.h"
#include "dos/dos_int21.h"
#include "dos/dos_ioctl.h"
#include "dos/dos_memory.h"
#include "dos/dos_misc.h"
#include "dos/dos_structures.h"
#include "dos/dos_tables.h"
#include "drives/drives.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/serialport.h"
#include "runtime/callback.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "shell/programs.h"

// Serves DOS interrupts by table dispatch: DOS_21Handler takes the function number from AH, saves
// the caller's registers on its stack and runs the matching row, which reads its arguments from
// the guest registers and leaves its results there. The rows share the dos state, and the clock
// rows also time_start. DOS keeps its own date, which moves on when a reading of the BIOS clock
// reports a midnight passed. Constructing the kernel object installs the interrupt stubs, fills
// the table and sets up the other DOS modules; destroying it shuts files, devices and the
// miscellaneous part down.
DOS_State dos;
uint8_t dos_copybuf[DOS_COPYBUFSIZE];

uint16_t DOS_GetCurrentPSP() { return DOS_SDA().GetPSP(); }
void DOS_SetCurrentPSP(uint16_t psp) { DOS_SDA().SetPSP(psp); }
RealSegOff DOS_GetCurrentDTA() { return DOS_SDA().GetDTA(); }
void DOS_SetCurrentDTA(RealSegOff dta) { DOS_SDA().SetDTA(dta); }

void DOS_LogRefusal(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 511 characters and still end in a null.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  HOST_LogWarning(text);
}

void DOS_ErrorReturn() {
  // AX comes from dos.errorcode, so the error has to be recorded there before this is called.
  reg_ax = dos.errorcode;
  CALLBACK_SCF(true);
}
void DOS_Success() { CALLBACK_SCF(false); }
// The offset is 16 bits wide, so a sum such as DX + i wraps inside the segment instead of running
// on into the next 64K.
LinearAddr DOS_DsAddress(uint16_t offset) { return SegBase(ds) + offset; }
LinearAddr DOS_EsAddress(uint16_t offset) { return SegBase(es) + offset; }

namespace {

constexpr uint8_t kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The tick count at which AH=2Dh set 00:00:00.00.
uint32_t time_start = 0;

DOS_Function int21_table[DOS_FUNCTIONS];

// ---------------------------------------------------------------- characters

uint8_t read_char() {
  uint8_t c = 0;
  uint16_t n = 1;
  DOS_ReadFile(STDIN, &c, &n);
  return c;
}

void write_char(uint8_t c) {
  uint16_t n = 1;
  DOS_WriteFile(STDOUT, &c, &n);
}

void f00_terminate() {
  // At entry SS:SP points at the interrupt frame: IP, then CS two bytes above it. The caller's CS
  // is taken as the PSP to terminate, so a program has to make this call with CS equal to its PSP.
  const uint16_t psp = mem_readw(SegBase(ss) + uint16_t(reg_sp + 2));
  DOS_Terminate(psp, false, 0);
}

void f01_read_echo() {
  // The flag is up only for this one read; left set, it would also apply to the reads of AH=07h
  // and 08h, which go through the same read_char.
  dos.echo = true;
  reg_al = read_char();
  dos.echo = false;
}

void f02_output() {
  const uint8_t c = reg_dl;
  write_char(c);
  // AL returns the character written, except that a tab comes back as a space.
  reg_al = c == 0x09 ? 0x20 : c;
}

// COM1 as the BIOS data area names it, when its serial port exists.
CSerial* aux_port(uint16_t* base) {
  *base = mem_readw(0x400);
  return *base && serialports[0] ? serialports[0] : nullptr;
}

void f03_aux_input() {
  uint16_t base;
  CSerial* port = aux_port(&base);
  if (!port) return;
  // Port base + 4 is the UART's modem control register; 3 raises DTR and RTS before the transfer.
  IO_WriteB(base + 4u, 3);
  uint8_t status;
  uint8_t c = 0;
  port->Getchar(&c, &status, true, 0xffffffff);
  reg_al = c;
}

void f04_aux_output() {
  uint16_t base;
  CSerial* port = aux_port(&base);
  if (!port) return;
  IO_WriteB(base + 4u, 3);
  port->Putchar(reg_dl, true, true, 0xffffffff);
  // RTS is dropped again after the byte while DTR stays up; the input call leaves both raised.
  IO_WriteB(base + 4u, 1);
}

void f05_printer() {}  // discarded, as LPT1 discards output

void f06_direct_console() {
  // DL = FFh asks for input and does not wait: ZF clear means AL holds a character, ZF set means
  // none was ready. Any other DL is written out.
  if (reg_dl == 0xff) {
    reg_ip += 2;  // the delay exit
    if (DOS_GetSTDINStatus()) {
      reg_al = read_char();
      CALLBACK_SZF(false);
    } else {
      reg_al = 0;
      CALLBACK_SZF(true);
    }
    return;
  }
  dos.direct_output = true;
  write_char(reg_dl);
  dos.direct_output = false;
  reg_al = reg_dl;
}

void f07_read() { reg_al = read_char(); }

void f09_string() {
  // Up to "$", at most once round the segment.
  for (uint32_t i = 0; i < 0x10000; i++) {
    const uint8_t c = mem_readb(DOS_DsAddress(uint16_t(reg_dx + i)));
    if (c == '$') break;
    write_char(c);
  }
  reg_al = 0x24;
}

void f0a_buffered_input() {
  const uint16_t buffer = reg_dx;
  const uint8_t capacity = mem_readb(DOS_DsAddress(buffer));
  // With no room even for the CR, the buffer is left untouched and no input is consumed.
  if (capacity == 0) return;
  uint8_t count = 0;
  for (;;) {
    uint8_t c = 0;
    uint16_t n = 1;
    if (!DOS_ReadFile(STDIN, &c, &n)) n = 0;  // a closed handle 0 gives nothing either
    // Without a CR made up here, an exhausted input would deliver zero bytes until the buffer was
    // full and then ring the bell without end.
    if (n == 0) {
      DOS_LogRefusal("DOS: INT 21h AH=0Ah met the end of redirected input");
      c = 0x0d;  // the line ends as if CR had come
    }
    // LF is skipped, so the second half of a CR LF pair in redirected input does not become the
    // first character of the next line.
    if (c == 0x0a) continue;
    if (c == 0x08) {
      // Backspace wipes the last character from the screen and takes it off the count; on an empty
      // line it does nothing.
      if (count) {
        write_char(0x08);
        write_char(' ');
        write_char(0x08);
        count--;
      }
      continue;
    }
    if (count == capacity - 1 && c != 0x0d) {
      write_char(0x07);  // full: only CR is taken
      continue;
    }
    write_char(c);
    // Text starts at byte 2, and the CR is stored but not counted. With capacity 5, four
    // characters fill offsets 2 to 5, the CR goes to 6 and the count byte becomes 4.
    mem_writeb(DOS_DsAddress(uint16_t(buffer + 2 + count)), c);
    if (c == 0x0d) break;
    count++;
  }
  mem_writeb(DOS_DsAddress(uint16_t(buffer + 1)), count);
}

void f0b_input_status() {
  reg_al = DOS_GetSTDINStatus() ? 0xff : 0x00;
  reg_ip += 2;
}

void f0c_flush_and_call() {
  // Only the console is drained. When handle 0 is redirected to a file, its waiting bytes are real
  // input and stay for the call that follows.
  const uint8_t handle = RealHandle(STDIN);
  if (handle < DOS_FILES && Files[handle] && Files[handle]->IsName("CON")) {
    while (DOS_GetSTDINStatus()) read_char();
  }
  switch (reg_al) {
    case 0x01: case 0x06: case 0x07: case 0x08: case 0x0a:
      // The chosen input call runs through the handler again with AH replaced, so its registers
      // are saved over the same stack frame. AH is put back afterwards, while AL keeps that call's
      // result.
      reg_ah = reg_al;
      DOS_21Handler();
      reg_ah = 0x0c;
      break;
    default: reg_al = 0; break;
  }
}

void f0d_disk_reset() {}

void f0e_select_drive() {
  DOS_SetDefaultDrive(reg_dl);
  // AL reports 26 drives whatever DL asked for and whether or not the change took effect.
  reg_al = 26;
}

void f19_current_drive() { reg_al = DOS_GetDefaultDrive(); }
void f1a_set_dta() { DOS_SetCurrentDTA(RealMake(SegValue(ds), reg_dx)); }
void f25_set_vector() { RealSetVec(reg_al, RealMake(SegValue(ds), reg_dx)); }

// ---------------------------------------------------------------- date and time

uint8_t month_length(uint16_t year, uint8_t month) {
  if (month < 1 || month > 12) return 31;
  return month == 2 && year % 4 == 0 ? 29 : kMonthLength[month - 1];
}

// The BIOS tick count; a midnight passed moves the date on.
uint32_t bios_ticks() {
  // INT 1Ah returns its results in AL, CX and DX, so the caller's values there are lost; a row
  // that needs them has to read them first.
  reg_ax = 0;
  CALLBACK_RunRealInt(0x1a);
  if (reg_al) DOS_AddDays(reg_al);
  return uint32_t(reg_cx) << 16 | reg_dx;
}

void f2a_get_date() {
  // Called for its side effect: a pending midnight has to reach dos.date before the date is read.
  bios_ticks();
  const int month = dos.date.month;
  const int a = (14 - month) / 12;
  const int y = dos.date.year - a;
  const int m = month + 12 * a - 2;
  // Day of the week with Sunday as 0; January and February count as months 11 and 12 of the year
  // before. For 1 January 2000, a = 1, y = 1999 and m = 11, so the sum is 1 + 1999 + 499 - 19 + 4
  // + 28 = 2512, and 2512 % 7 = 6, a Saturday.
  reg_al = uint8_t((dos.date.day + y + y / 4 - y / 100 + y / 400 + (31 * m) / 12) % 7);
  reg_ah = 0x2a;
  reg_cx = dos.date.year;
  reg_dh = dos.date.month;
  reg_dl = dos.date.day;
}

void f2b_set_date() {
  const uint16_t year = reg_cx;
  const uint8_t month = reg_dh;
  const uint8_t day = reg_dl;
  // The month is tested before month_length uses it. A rejected date leaves dos.date as it was.
  if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > month_length(year, month)) {
    reg_al = 0xff;
    return;
  }
  dos.date.year = year;
  dos.date.month = month;
  dos.date.day = day;
  reg_al = 0;
}

// Hundredths of a second since midnight on the DOS clock.
uint32_t hundredths_of(uint32_t ticks) {
  if (ticks >= time_start) ticks -= time_start;
  // The factor is hundredths per timer tick, at about 18.2 ticks a second: 1000 ticks give 5492,
  // or 54.92 seconds.
  return uint32_t(double(ticks) * 5.492540115422458);
}

void f2c_get_time() {
  // The four fields are peeled off one count: 4567890 gives DL = 90, DH = 18, CL = 41 and CH = 12,
  // which is 12:41:18.90.
  const uint32_t t = hundredths_of(bios_ticks());
  reg_ah = 0x2c;
  reg_dl = uint8_t(t % 100);
  reg_dh = uint8_t((t / 100) % 60);
  reg_cl = uint8_t((t / 6000) % 60);
  reg_ch = uint8_t((t / 360000) % 24);
  reg_ip += 2;
}

void f2d_set_time() {
  if (reg_ch > 23 || reg_cl > 59 || reg_dh > 59 || reg_dl > 99) {
    reg_al = 0xff;
    return;
  }
  // The clock itself stays; a time of 00:00:00.00 makes later readings
  // count from now.
  if (reg_cx == 0 && reg_dx == 0) {
    // Reading the count from the BIOS data area instead of through bios_ticks leaves the registers
    // and any pending midnight alone.
    time_start = mem_readd(0x46c);
    GFX_ShowMsg("Warning: game messes with DOS time!");
  } else {
    time_start = 0;
  }
  reg_al = 0;
}

// ---------------------------------------------------------------- system

void f2e_set_verify() { dos.verify = reg_al == 1; }

void f2f_get_dta() {
  const RealSegOff dta = DOS_GetCurrentDTA();
  SegSet16(es, RealSeg(dta));
  reg_bx = RealOff(dta);
}

void f30_version() {
  // AL selects what BH reports, so it has to be tested before the major version overwrites it.
  // Other values of AL leave BH unchanged.
  if (reg_al == 0) reg_bh = 0xff;
  else if (reg_al == 1) reg_bh = 0x10;
  reg_al = dos.version.major;
  reg_ah = dos.version.minor;
  reg_bl = 0;
  reg_cx = 0;
}

void f33_break() {
  switch (reg_al) {
    case 0: reg_dl = dos.breakcheck; break;
    case 1: dos.breakcheck = reg_dl != 0; break;
    case 2: {
      // Subfunction 2 is an exchange: the old setting is kept aside because DL carries the new one
      // in and the old one out.
      const bool old = dos.breakcheck;
      dos.breakcheck = reg_dl != 0;
      reg_dl = old;
      break;
    }
    case 3: case 4: break;
    case 5: reg_dl = 3; break;  // booted from C:
    case 6:
      reg_bl = dos.version.major;
      reg_bh = dos.version.minor;
      reg_dl = dos.version.revision;
      reg_dh = 0x10;
      break;
    default: reg_al = 0xff; break;
  }
}

void f34_indos() {
  SegSet16(es, DOS_SDA_SEG);
  reg_bx = 0x01;
}

void f35_get_vector() {
  const RealSegOff vector = RealGetVec(reg_al);
  reg_bx = RealOff(vector);
  SegSet16(es, RealSeg(vector));
}

void f37_switch_char() {
  switch (reg_al) {
    case 0: case 2:
      // The switch character is fixed: a request to change it reports success, but a later query
      // still answers "/".
      reg_al = 0;
      reg_dl = '/';
      break;
    case 1: case 3: reg_al = 0; break;
    default: break;
  }
}

void f38_country() {
  if (reg_al != 0) {
    CALLBACK_SCF(true);
    return;
  }
  MEM_BlockWrite(DOS_DsAddress(reg_dx), dos.tables.country, 24);
  reg_ax = reg_bx = 1;
  DOS_Success();
}

void f4d_return_code() {
  reg_al = dos.return_code;
  reg_ah = dos.return_mode;
  DOS_Success();
}

void f50_set_psp() { DOS_SetCurrentPSP(reg_bx); }
void f51_get_psp() { reg_bx = DOS_GetCurrentPSP(); }

void f52_list_of_lists() {
  // A: and B: are counted whether mounted or not; from C: on, counting stops at the first empty or
  // removable drive. With fixed C: and D: and a removable E:, the count is 4.
  uint8_t count = 2;
  while (count < DOS_DRIVES && Drives[count] && !Drives[count]->isRemovable()) count++;
  dos_infoblock.SetBlockDevices(count);
  const RealSegOff list = dos_infoblock.GetPointer();
  SegSet16(es, RealSeg(list));
  reg_bx = RealOff(list);
}

void f54_get_verify() { reg_al = dos.verify; }

void f59_extended_error() {
  reg_ax = dos.errorcode;
  reg_bh = dos.errorcode == DOSERR_FILE_NOT_FOUND || dos.errorcode == DOSERR_PATH_NOT_FOUND ? 8 : 0;
  reg_bl = 1;
  reg_ch = 0;
  DOS_Success();
}

void f5d_server() {
  if (reg_al != 0x06) return;
  SegSet16(ds, DOS_SDA_SEG);
  reg_si = 0;
  reg_cx = 0x80;
  reg_dx = 0x1a;
  DOS_Success();
}

void f5f_network() {
  // The error goes straight to AX and carry; dos.errorcode keeps its older value, which AH=59h
  // would then report.
  reg_ax = 1;
  CALLBACK_SCF(true);
}

void f63_dbcs() {
  if (reg_al != 0) {
    reg_al = 0xff;
    return;
  }
  SegSet16(ds, RealSeg(dos.tables.dbcs));
  reg_si = RealOff(dos.tables.dbcs);
  reg_al = 0;
  DOS_Success();
}

void f64_internal() {}

// An unserved function: error 1.
void refuse(const char* what) {
  DOS_LogRefusal("DOS: unserved INT 21h call %s", what);
  // This comes first because DOS_ErrorReturn loads AX from dos.errorcode.
  DOS_SetError(DOSERR_FUNCTION_NUMBER_INVALID);
  DOS_ErrorReturn();
}

void f53_translate_bpb() { refuse("AH=53h"); }

void upcase_guest(LinearAddr address, uint32_t length) {
  // The work is done in the shared dos_copybuf, whose earlier contents are lost. Only the letters
  // a to z change; accented characters pass through as they are.
  MEM_BlockRead(address, dos_copybuf, length);
  for (uint32_t i = 0; i < length; i++)
    if (dos_copybuf[i] >= 'a' && dos_copybuf[i] <= 'z') dos_copybuf[i] = uint8_t(dos_copybuf[i] - 32);
  MEM_BlockWrite(address, dos_copybuf, length);
}

void f65_extended_country() {
  const LinearAddr data = DOS_EsAddress(reg_di);
  const uint16_t size = reg_cx;
  // Five bytes are the least a table reply takes: the subfunction number and a four-byte far
  // pointer.
  if (reg_al < 8 && size < 5) {
    DOS_SetError(DOSERR_FUNCTION_NUMBER_INVALID);
    CALLBACK_SCF(true);
    return;
  }
  auto table_pointer = [&](RealSegOff table) {
    mem_writeb(data, reg_al);
    mem_writed(data + 1, table);
    reg_cx = 5;
    DOS_Success();
  };
  switch (reg_al) {
    case 0x01:
      mem_writeb(data + 0x00, reg_al);
      mem_writew(data + 0x01, 0x26);
      mem_writew(data + 0x03, 1);
      if (size >= 7) mem_writew(data + 0x05, dos.loaded_codepage);
      if (size >= 9) {
        // Seven bytes of header come before the country data, so the caller's size less 7 limits
        // the copy: size 9 copies 2 bytes. CX returns at most 41, the three leading bytes plus the
        // 0x26 announced at offset 1.
        const uint16_t amount = size - 7 < uint16_t(DOS_COUNTRY_INFO_SIZE) ? uint16_t(size - 7) : uint16_t(DOS_COUNTRY_INFO_SIZE);
        MEM_BlockWrite(data + 0x07, dos.tables.country, amount);
        reg_cx = size < 41 ? size : 41;
      }
      DOS_Success();
      break;
    case 0x02: table_pointer(dos.tables.upcase); break;
    case 0x03: case 0x04: case 0x07: table_pointer(dos.tables.dbcs); break;
    case 0x05: table_pointer(dos.tables.filenamechar); break;
    case 0x06: table_pointer(dos.tables.collatingseq); break;
    case 0x20:
      if (reg_dl >= 'a' && reg_dl <= 'z') reg_dl = uint8_t(reg_dl - 32);
      DOS_Success();
      break;
    case 0x21:
      upcase_guest(DOS_DsAddress(reg_dx), reg_cx);
      DOS_Success();
      break;
    case 0x22:
      upcase_guest(DOS_DsAddress(reg_dx), uint32_t(mem_strlen(DOS_DsAddress(reg_dx))));
      DOS_Success();
      break;
    default: refuse("AH=65h with an unserved subfunction"); break;
  }
}

void f66_code_page() {
  if (reg_al != 1) return;
  reg_bx = reg_dx = dos.loaded_codepage;
  DOS_Success();
}

void f71_long_names() {
  // AX = 7100h with carry set is the usual answer of a DOS without long file names, on which
  // programs fall back to the short-name calls.
  reg_ax = 0x7100;
  CALLBACK_SCF(true);
}

void f_default() { reg_al = 0; }

void build_table() {
  // Each slot gets a default first, so the dispatcher can call through the table without testing
  // for null.
  for (DOS_Function& f : int21_table) f = &f_default;
  DOS_Function* t = int21_table;
  t[0x00] = f00_terminate;
  t[0x01] = f01_read_echo;
  t[0x02] = f02_output;
  t[0x03] = f03_aux_input;
  t[0x04] = f04_aux_output;
  t[0x05] = f05_printer;
  t[0x06] = f06_direct_console;
  t[0x07] = t[0x08] = f07_read;
  t[0x09] = f09_string;
  t[0x0a] = f0a_buffered_input;
  t[0x0b] = f0b_input_status;
  t[0x0c] = f0c_flush_and_call;
  t[0x0d] = f0d_disk_reset;
  t[0x0e] = f0e_select_drive;
  t[0x19] = f19_current_drive;
  t[0x1a] = f1a_set_dta;
  t[0x25] = f25_set_vector;
  t[0x2a] = f2a_get_date;
  t[0x2b] = f2b_set_date;
  t[0x2c] = f2c_get_time;
  t[0x2d] = f2d_set_time;
  t[0x2e] = f2e_set_verify;
  t[0x2f] = f2f_get_dta;
  t[0x30] = f30_version;
  t[0x33] = f33_break;
  t[0x34] = f34_indos;
  t[0x35] = f35_get_vector;
  t[0x37] = f37_switch_char;
  t[0x38] = f38_country;
  t[0x4d] = f4d_return_code;
  t[0x50] = f50_set_psp;
  t[0x51] = t[0x62] = f51_get_psp;
  t[0x52] = f52_list_of_lists;
  t[0x53] = f53_translate_bpb;
  t[0x54] = f54_get_verify;
  t[0x59] = f59_extended_error;
  t[0x5d] = f5d_server;
  t[0x5f] = f5f_network;
  t[0x63] = f63_dbcs;
  t[0x64] = f64_internal;
  t[0x65] = f65_extended_country;
  t[0x66] = f66_code_page;
  t[0x71] = f71_long_names;
  DOS_AddFileFunctions(int21_table);
}

// The caller's registers below its stack, SS:SP of the frame into the
// current PSP at 2Eh.
void save_registers() {
  const uint16_t psp = DOS_GetCurrentPSP();
  if (psp == 0) return;  // no program yet
  // Nine words are 18 bytes, and SP itself does not move. With SP = 0100h, AX lands at 00EEh and
  // ES at 00FEh, directly below the interrupt frame's IP.
  const uint16_t frame = uint16_t(reg_sp - 18);
  DOS_PSP(psp).SetStack(RealMake(SegValue(ss), frame));
  const uint16_t words[9] = {reg_ax, reg_bx, reg_cx, reg_dx, reg_si, reg_di, reg_bp, SegValue(ds), SegValue(es)};
  for (unsigned i = 0; i < 9; i++) mem_writew(SegBase(ss) + uint16_t(frame + 2 * i), words[i]);
}

// ---------------------------------------------------------------- the module

Bitu DOS_20Handler() {
  reg_ah = 0x00;
  return DOS_21Handler();
}

class DOS final : public Module_base {
public:
  explicit DOS(Section* configuration);
  ~DOS() override;

private:
  CALLBACK_HandlerObject callbacks[7];
};

DOS::DOS(Section* configuration) : Module_base(configuration) {
  struct Stub {
    CallBack_Handler handler;
    CallbackKind kind;
    const char* description;
    uint8_t vector;
  };
  // INT 28h and 29h have no host handler; their stub kind alone decides what they do.
  const Stub stubs[7] = {
      {&DOS_20Handler, CallbackKind::InterruptReturn, "DOS Int 20", 0x20},
      {&DOS_21Handler, CallbackKind::DosService, "DOS Int 21", 0x21},
      {&DOS_25Handler, CallbackKind::FarReturnSti, "DOS Int 25", 0x25},
      {&DOS_26Handler, CallbackKind::FarReturnSti, "DOS Int 26", 0x26},
      {&DOS_27Handler, CallbackKind::InterruptReturn, "DOS Int 27", 0x27},
      {nullptr, CallbackKind::InterruptReturn, "DOS Int 28", 0x28},
      {nullptr, CallbackKind::FastConsoleOutput, "CON Output Int 29", 0x29},
  };
  for (unsigned i = 0; i < 7; i++) {
    callbacks[i].Install(stubs[i].handler, stubs[i].kind, stubs[i].description);
    callbacks[i].Set_RealVec(stubs[i].vector);
  }
  build_table();
  dos.errorcode = 0;
  dos.return_code = 0;
  dos.return_mode = 0;
  dos.verify = dos.breakcheck = dos.echo = false;
  dos.loaded_codepage = 437;
  time_start = 0;
  DOS_PSP::rootpsp = 0;
  RunningProgram = "VORLEN";

  DOS_SetupFiles();
  DOS_SetupDevices();
  DOS_SetupTables();
  DOS_SetupMemory();
  DOS_SetupPrograms();
  DOS_SetupMisc();
  // Drives count from 0 for A:, so 25 is Z:. It is set both in the swappable data area and as the
  // default drive.
  DOS_SDA().SetDrive(25);
  DOS_SetDefaultDrive(25);
  dos.version = DOS_Version{5, 0, 0};
  dos.direct_output = false;
  dos.internal_output = false;
}

DOS::~DOS() {
  // The callbacks are released only after these calls, since members are destroyed after the
  // destructor's body.
  DOS_ShutDownFiles();
  DOS_ShutDownDevices();
  DOS_ShutDownMisc();
}

std::unique_ptr<DOS> kernel;

}  // namespace

void DOS_AddDays(uint8_t days) {
  dos.date.day = uint8_t(dos.date.day + days);
  const uint8_t month = dos.date.month;
  const uint8_t length = month >= 1 && month <= 12 ? kMonthLength[month - 1] : 31;
  if (dos.date.day <= length) return;
  if (month == 2 && dos.date.year % 4 == 0) {
    // The length used above is 28, so a leap February is settled here: day 29 stays, and day 30
    // becomes 1 March.
    if (dos.date.day >= 30) {
      dos.date.month = 3;
      dos.date.day = uint8_t(dos.date.day - 29);
    }
    return;
  }
  dos.date.day = uint8_t(dos.date.day - length);
  if (++dos.date.month == 13) {
    dos.date.month = 1;
    dos.date.year++;
  }
}

void DOS_PackedDateTime(uint16_t& time, uint16_t& date) {
  // A midnight the clock passed since DOS last read it moves the date on.
  if (const uint8_t days = mem_readb(BIOS_24_HOURS_FLAG)) {
    // Clearing the flag keeps the same midnight from being added again at the next reading.
    mem_writeb(BIOS_24_HOURS_FLAG, 0);
    DOS_AddDays(days);
  }
  const uint32_t seconds = hundredths_of(mem_readd(BIOS_TIMER)) / 100;
  // Seconds are stored in units of two: 12:41:18 packs to 0x6529. The date holds years since 1980,
  // so 1 January 2000 packs to 0x2821.
  time = uint16_t((seconds / 3600 % 24) << 11 | (seconds / 60 % 60) << 5 | (seconds % 60) / 2);
  date = uint16_t((dos.date.year - 1980) << 9 | dos.date.month << 5 | dos.date.day);
}

Bitu DOS_21Handler() {
  const uint8_t ah = reg_ah;
  // Saving comes before the dispatch, so the stack holds the registers as the caller set them. The
  // excluded calls write neither the stack nor the PSP.
  if (ah <= 0x6b && ah != 0x50 && ah != 0x51 && ah != 0x62 && ah != 0x64) save_registers();
  if (ah < DOS_FUNCTIONS) int21_table[ah]();
  else f_default();
  return 0;
}

void DOS_ShutDown(Section*) {
  kernel.reset();
  DOS_ResetPrivateMemory();  // the machine is torn down: the next session starts afresh
}

void DOS_Init(Section* section) {
  // The old kernel has to go before the new one is built; otherwise its destructor would run last
  // and shut down the files and devices just set up.
  kernel.reset();
  kernel = std::make_unique<DOS>(section);
  section->AddDestroyFunction(&DOS_ShutDown, false);
}
