// The directory, environment and system commands: CD, MD, RD, SET, PATH,
// SUBST, VER, DATE, TIME, LOADHIGH, CLS, EXIT and HELP.
//
// Departures, each for a fault the plain design has:
// - SET /P writes that it is not supported instead of ending the emulation.
// - SUBST refuses a host path that holds a double quote, which would break
//   the MOUNT command line it composes.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "cpu/regs.h"
#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "dos/dos_memory.h"
#include "dos/dos_structures.h"
#include "drives/drive_local.h"
#include "drives/drives.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/cmdline.h"
#include "runtime/messages.h"
#include "runtime/support.h"
#include "shell/shell.h"

namespace {

constexpr const char* EDITION = "ZUV-libretro";

// The default drive counts from 0, so 0 gives A, 2 gives C and 25 gives Z, the drive the CD hints
// test for.
char current_drive_letter() { return char('A' + DOS_GetDefaultDrive()); }

// Decimal digits up to the first other character.
unsigned leading_number(const char* text) {
  // Text that is empty or starts with no digit yields 0. The caller narrows the result to a byte.
  unsigned value = 0;
  while (std::isdigit(static_cast<unsigned char>(*text))) value = value * 10 + unsigned(*text++ - '0');
  return value;
}

}  // namespace

// Without an argument it prints the current directory, with a bare drive such as "D:" that drive's
// directory, and otherwise it changes directory. Naming a drive does not switch to it.
void DOS_Shell::CMD_CHDIR(char* args) {
  if (HelpRequested(args, "CHDIR")) return;
  args = ltrim(args);
  const char drive = current_drive_letter();
  char dir[DOS_PATHLENGTH] = {};
  if (!*args) {
    DOS_GetCurrentDir(0, dir);
    WriteOut("%c:\\%s\n", drive, dir);
    return;
  }
  if (std::strlen(args) == 2 && args[1] == ':') {
    // Drive numbers count from 1 here, since 0 means the current drive: 'C' is lowered to 0x63,
    // and 0x63 - 0x60 = 3.
    const uint8_t number = uint8_t(std::tolower(static_cast<unsigned char>(args[0])) - 0x60);
    const char letter = char(std::toupper(static_cast<unsigned char>(args[0])));
    if (DOS_GetCurrentDir(number, dir)) {
      WriteOut("%c:\\%s\n", letter, dir);
      if (drive == 'Z') WriteOut(MSG_Get("SHELL_CMD_CHDIR_HINT"), letter);
    } else if (drive == 'Z') {
      WriteOut(MSG_Get("SHELL_EXECUTE_DRIVE_NOT_FOUND"), letter);
    } else {
      WriteOut_NoParsing(MSG_Get("SHELL_ILLEGAL_PATH"));
    }
    return;
  }
  // From here on the change has failed, and the rest just picks the message. It works on a copy,
  // so that the plain error can still quote args whole.
  if (DOS_ChangeDir(args)) return;
  std::string temps = args;
  std::string slashpart;
  if (!temps.empty() && (temps[0] == '\\' || temps[0] == '/')) {
    slashpart = temps.substr(0, 1);
    temps.erase(0, 1);
  }
  // Just the first path component is examined. "\Program Files\Games" sets the slash aside,
  // becomes "Program Files", is cut at the blank to "Program", then to "Progra", and the hint
  // shows "\Progra~1".
  const size_t sep = temps.find_first_of("\\/");
  if (sep != std::string::npos) temps.erase(sep);
  const size_t dot = temps.rfind('.');
  if (dot != std::string::npos) temps.erase(dot);
  const size_t blank = temps.find(' ');
  // A blank, or more than eight characters before the last dot, cannot be an 8.3 name, so the user
  // probably typed a long one. The "~1" is a guess at the short name; no directory is searched for
  // it.
  if (blank != std::string::npos || temps.size() > 8) {
    if (blank != std::string::npos) temps.erase(blank);
    if (temps.size() > 6) temps.erase(6);
    temps += "~1";
    WriteOut(MSG_Get("SHELL_CMD_CHDIR_HINT_2"), (slashpart + temps).c_str());
  } else if (drive == 'Z') {
    WriteOut_NoParsing(MSG_Get("SHELL_CMD_CHDIR_HINT_3"));
  } else {
    WriteOut(MSG_Get("SHELL_CMD_CHDIR_ERROR"), args);
  }
}

void DOS_Shell::CMD_MKDIR(char* args) {
  if (HelpRequested(args, "MKDIR")) return;
  args = ltrim(args);
  // A leftover switch is refused before DOS is asked for anything, so a mistyped option does not
  // end up as part of a directory name.
  if (char* rem = ScanCMDRemain(args)) {
    WriteOut(MSG_Get("SHELL_ILLEGAL_SWITCH"), rem);
    return;
  }
  if (!DOS_MakeDir(args)) WriteOut(MSG_Get("SHELL_CMD_MKDIR_ERROR"), args);
}

void DOS_Shell::CMD_RMDIR(char* args) {
  if (HelpRequested(args, "RMDIR")) return;
  args = ltrim(args);
  if (char* rem = ScanCMDRemain(args)) {
    WriteOut(MSG_Get("SHELL_ILLEGAL_SWITCH"), rem);
    return;
  }
  if (!DOS_RemoveDir(args)) WriteOut(MSG_Get("SHELL_CMD_RMDIR_ERROR"), args);
}

// No argument lists the environment, a name without '=' shows that variable, and NAME=text stores
// the text after expanding %NAME% references.
void DOS_Shell::CMD_SET(char* args) {
  if (HelpRequested(args, "SET")) return;
  args = ltrim(args);
  std::string line;
  if (!*args) {
    const Bitu count = GetEnvCount();
    for (Bitu i = 0; i < count; i++)
      if (GetEnvNum(i, line)) WriteOut("%s\n", line.c_str());
    return;
  }
  const char* after_blanks = args;
  while (*after_blanks == ' ' || *after_blanks == '\t') after_blanks++;
  if (std::strlen(after_blanks) > 3 && !strncasecmp(after_blanks, "/p ", 3)) {
    WriteOut_NoParsing(MSG_Get("SHELL_CMD_SET_P_UNSUPPORTED"));
    return;
  }
  // The first '=' splits the text, so "A=B=C" gives name A and value "B=C". Writing a terminator
  // over it leaves args holding the name alone, as SetEnv needs it below.
  char* eq = std::strchr(args, '=');
  if (!eq) {
    if (!GetEnvStr(args, line)) WriteOut(MSG_Get("SHELL_CMD_SET_NOT_SET"), args);
    WriteOut("%s\n", line.c_str());
    return;
  }
  *eq++ = 0;
  std::string value;
  // With X=hi, "a%X%b%%" becomes "ahib%": the pair around X is replaced and a doubled percent sign
  // yields one. Inserted text is not scanned again, so a value that holds percent signs cannot
  // expand further.
  for (const char* p = eq; *p && value.size() < CMD_MAXCHARS;) {
    if (*p != '%') {
      value += *p++;
      continue;
    }
    p++;
    if (*p == '%') {
      value += '%';
      p++;
      continue;
    }
    const char* closing = std::strchr(p, '%');
    // p already stands past the sign, so the following text is copied as it is: "50% off" is
    // stored as "50 off".
    if (!closing) continue;  // the lone "%" is dropped
    const std::string name(p, size_t(closing - p));
    std::string found;
    // GetEnvStr returns the entry as NAME=value, hence the cut after '='. An unset name adds
    // nothing.
    if (GetEnvStr(name.c_str(), found)) value += found.substr(found.find('=') + 1);
    p = closing + 1;
  }
  // The loop checks the length before an expansion, not after it, so one long variable can push
  // the value past the limit.
  if (value.size() > CMD_MAXCHARS) value.resize(CMD_MAXCHARS);
  if (!SetEnv(args, value.c_str())) WriteOut_NoParsing(MSG_Get("SHELL_CMD_SET_OUT_OF_SPACE"));
}

void DOS_Shell::CMD_PATH(char* args) {
  if (HelpRequested(args, "PATH")) return;
  // A new path is handed on as a SET command, so it gets the same expansion and out-of-space
  // message. Leading '=' and blanks are skipped, so PATH=C:\DOS and PATH C:\DOS do the same.
  if (args && *args) {
    while (*args == '=' || *args == ' ') args++;
    char set_path[CMD_MAXLINE];
    std::snprintf(set_path, CMD_MAXCHARS + 1, "set PATH=%s", args);
    ParseLine(set_path);
    return;
  }
  std::string line;
  if (GetEnvStr("PATH", line)) WriteOut("%s", line.c_str());
  else WriteOut("PATH=(null)");
}

// Both forms end in a MOUNT command run through ParseLine; this method does not touch the drive
// table itself.
void DOS_Shell::CMD_SUBST(char* args) {
  if (HelpRequested(args, "SUBST")) return;
  args = ltrim(args);
  CommandLine command(nullptr, args);
  std::string arg;
  char mountstring[CMD_MAXLINE];
  auto fail = [this] { WriteOut_NoParsing(MSG_Get("SHELL_CMD_SUBST_FAILURE")); };
  if (command.GetCount() != 2) return fail();
  command.FindCommand(1, arg);
  // A lone letter passes as well as "D:", since the colon is tested only when there is a second
  // character.
  if (arg.size() > 1 && arg[1] != ':') return fail();
  const char letter = char(std::toupper(static_cast<unsigned char>(args[0])));
  if (letter < 'A' || letter > 'Z') return fail();
  const uint8_t index = uint8_t(letter - 'A');
  command.FindCommand(2, arg);
  if (!strcasecmp(arg.c_str(), "/D")) {
    if (!Drives[index]) {
      WriteOut_NoParsing(MSG_Get("SHELL_CMD_SUBST_NO_REMOVE"));
      return;
    }
    std::snprintf(mountstring, sizeof(mountstring), "MOUNT -u %c", letter);
    ParseLine(mountstring);
    return;
  }
  if (Drives[index]) return fail();
  char fulldir[DOS_PATHLENGTH];
  uint8_t drive = 0;
  if (!DOS_MakeName(arg.c_str(), fulldir, &drive)) return fail();
  // Only a localDrive can translate a DOS path into a host directory. The cast gives null for
  // other drive kinds and for an empty slot, and both are refused.
  localDrive* local = dynamic_cast<localDrive*>(Drives[drive]);
  if (!local) return fail();
  char newname[CROSS_LEN];
  if (!local->GetSystemFilename(newname, fulldir)) return fail();
  if (std::strchr(newname, '"')) return fail();
  // The quotes keep a host path with blanks together as one MOUNT argument.
  std::snprintf(mountstring, sizeof(mountstring), "MOUNT %c \"%s\"", letter, newname);
  ParseLine(mountstring);
}

void DOS_Shell::CMD_VER(char* args) {
  if (HelpRequested(args, "VER")) return;
  if (!args || !*args) {
    WriteOut(MSG_Get("SHELL_CMD_VER_VER"), EDITION, int(dos.version.major), int(dos.version.minor));
    return;
  }
  // StripWord takes a word off the front and moves args on. Anything other than "set" is ignored
  // silently.
  char* word = StripWord(args);
  if (strcasecmp(word, "set")) return;
  word = StripWord(args);
  args = ltrim(args);
  // VER SET alone restores 5.0, "6.22" gives 6 and 22, "6 22" gives the same through the last
  // branch, and "6" gives 6.0.
  if (!*args && !*word) {
    dos.version.major = 5;
    dos.version.minor = 0;
  } else if (!*args && std::strchr(word, '.')) {
    const char* dot = std::strchr(word, '.');
    dos.version.major = uint8_t(leading_number(word));
    dos.version.minor = uint8_t(leading_number(dot + 1));
  } else {
    dos.version.major = uint8_t(leading_number(word));
    dos.version.minor = uint8_t(*args ? leading_number(args) : 0);
  }
}

void DOS_Shell::CMD_DATE(char* args) {
  if (HelpRequested(args, "DATE")) return;
  if (ScanCMDBool(args, "H")) {
    const time_t now = std::time(nullptr);
    const struct tm* loctime = std::localtime(&now);
    if (!loctime) return;
    // tm_year counts from 1900 and tm_mon from 0, while DOS function 2Bh takes the full year in CX
    // and months from 1 in DH.
    reg_cx = uint16_t(loctime->tm_year + 1900);
    reg_dh = uint8_t(loctime->tm_mon + 1);
    reg_dl = uint8_t(loctime->tm_mday);
    reg_ah = 0x2b;
    CALLBACK_RunRealInt(0x21);
    return;
  }
  const bool dateonly = ScanCMDBool(args, "T");
  unsigned newmonth = 0, newday = 0, newyear = 0;
  char trailing = 0;
  // The extra %c catches trailing text: "12-31-1999" yields 3 fields, "12-31-1999x" yields 4 and
  // falls through to the display. Input is month-day-year whatever order the display format uses.
  if (std::sscanf(args, "%u-%u-%u%c", &newmonth, &newday, &newyear, &trailing) == 3) {
    reg_cx = uint16_t(newyear);
    reg_dh = uint8_t(newmonth);
    reg_dl = uint8_t(newday);
    reg_ah = 0x2b;
    CALLBACK_RunRealInt(0x21);
    if (reg_al == 0xff) WriteOut_NoParsing(MSG_Get("SHELL_CMD_DATE_ERROR"));
    return;
  }
  reg_ah = 0x2a;
  CALLBACK_RunRealInt(0x21);
  // Copied before the output below, so nothing that runs there can alter the date through the
  // registers.
  const uint8_t weekday = reg_al;
  const unsigned year = reg_cx, month = reg_dh, day = reg_dl;
  const char* days = MSG_Get("SHELL_CMD_DATE_DAYS");
  std::string day_name;
  // The message starts with the length of a day name, followed by seven names from Sunday on. For
  // "3SunMonTue..." the total must be 7 * 3 + 1 = 22, and weekday 2 starts at 1 + 3 * 2 = 7,
  // "Tue". A malformed message leaves the name blank.
  const size_t n = size_t(days[0] - '0');
  if (n >= 1 && n <= 4 && std::strlen(days) == 7 * n + 1 && weekday < 7) day_name.assign(days + 1 + n * weekday, n);
  if (!dateonly) WriteOut_NoParsing(MSG_Get("SHELL_CMD_DATE_NOW"));
  const char* format = MSG_Get("SHELL_CMD_DATE_FORMAT");
  // The format is three letters with a separator after the first and second: "M/D/Y" shows
  // 07/04/1994. Another length would put the fixed indexes below out of step, so the display
  // stops.
  if (std::strlen(format) != 5) return;
  std::string date;
  for (int i = 0; i < 5; i++) {
    char part[8] = {};
    if (i == 1 || i == 3) {
      date += format[i];
      continue;
    }
    if (format[i] == 'M') std::snprintf(part, sizeof(part), "%02u", month);
    else if (format[i] == 'D') std::snprintf(part, sizeof(part), "%02u", day);
    else if (format[i] == 'Y') std::snprintf(part, sizeof(part), "%04u", year);
    date += part;
  }
  WriteOut("%s %s\n", day_name.c_str(), date.c_str());
  if (!dateonly) WriteOut_NoParsing(MSG_Get("SHELL_CMD_DATE_SETHLP"));
}

void DOS_Shell::CMD_TIME(char* args) {
  if (HelpRequested(args, "TIME")) return;
  if (ScanCMDBool(args, "H")) {
    const time_t now = std::time(nullptr);
    const struct tm* loctime = std::localtime(&now);
    if (!loctime) return;
    const double seconds = loctime->tm_hour * 3600.0 + loctime->tm_min * 60.0 + loctime->tm_sec;
    // The BIOS keeps the time as timer ticks since midnight at this address, about 18.2 a second.
    // 01:00:00 is 3600 seconds, stored as 65543.
    mem_writed(0x46c, uint32_t(seconds * 18.206481481));
    return;
  }
  const bool timeonly = ScanCMDBool(args, "T");
  reg_ah = 0x2c;
  CALLBACK_RunRealInt(0x21);
  if (timeonly) {
    WriteOut("%2u:%02u\n", unsigned(reg_ch), unsigned(reg_cl));
  } else {
    WriteOut_NoParsing(MSG_Get("SHELL_CMD_TIME_NOW"));
    WriteOut("%2u:%02u:%02u,%02u\n", unsigned(reg_ch), unsigned(reg_cl), unsigned(reg_dh), unsigned(reg_dl));
  }
}

// The link state and allocation strategy apply to DOS as a whole, so both are saved, changed for
// the one command and put back afterwards. Without an upper memory chain the command runs as if
// typed alone.
void DOS_Shell::CMD_LOADHIGH(char* args) {
  if (HelpRequested(args, "LOADHIGH")) return;
  if (dos_infoblock.GetStartOfUMBChain() != UMB_START_SEG) {
    ParseLine(args);
    return;
  }
  const uint8_t umb_state = dos_infoblock.GetUMBChainState();
  const uint16_t strategy = DOS_GetMemAllocStrategy();
  if (!(umb_state & 1)) DOS_LinkUMBsToMemChain(1);
  // Strategy 80h searches upper memory first and falls back to conventional memory, so a program
  // too large for the upper blocks can still load.
  DOS_SetMemAllocStrategy(0x80);
  ParseLine(args);
  // The state is read again because the command may have changed the link itself.
  if ((dos_infoblock.GetUMBChainState() & 1) != (umb_state & 1)) DOS_LinkUMBsToMemChain(umb_state & 1);
  DOS_SetMemAllocStrategy(strategy & 0xff);
}

void DOS_Shell::CMD_CLS(char* args) {
  if (HelpRequested(args, "CLS")) return;
  // Setting video mode 3 clears the screen, and also returns the display to 80-column text if a
  // program left another mode.
  reg_ax = 0x0003;
  CALLBACK_RunRealInt(0x10);
}

void DOS_Shell::CMD_EXIT(char* args) {
  if (HelpRequested(args, "EXIT")) return;
  // Just a flag: the method returns normally, and the shell ends once the code that reads it does.
  exit = true;
}

void DOS_Shell::CMD_HELP(char* args) {
  if (HelpRequested(args, "HELP")) return;
  const bool optall = ScanCMDBool(args, "ALL");
  if (!optall) WriteOut_NoParsing(MSG_Get("SHELL_CMD_HELP"));
  unsigned written = 0;
  static char empty_char[1] = {0};
  for (const SHELL_Cmd* row = cmd_list; row->name; row++) {
    // Rows with nonzero flags appear only under /ALL. They are skipped before the count, so the
    // pause comes after 22 printed rows.
    if (!optall && row->flags) continue;
    WriteOut("<\033[34;1m%-8s\033[0m> %s", row->name, MSG_Get(row->help));
    if (!(++written % 22)) CMD_PAUSE(empty_char);
  }
}
