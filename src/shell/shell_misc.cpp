// The shell's line handling: redirections, the dispatch of a command word
// to the internal commands, a drive change or a program, the search along
// PATH, the start of programs through EXEC, and property names typed as
// commands.
//
// Departures, each for a fault the plain design has:
// - A program that EXEC refuses is reported with its DOS error code
//   instead of passing silently.
// - A batch file that exists but does not open is reported, instead of
//   ending the emulation.
// - Commands joined by "|" run as COMMAND.COM runs them, through temporary
//   files, instead of the command after the first "|" being dropped
//   without a word.
#include "shell/shell.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "cpu/regs.h"
#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "dos/dos_fcb.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/messages.h"
#include "runtime/setup.h"
#include "runtime/support.h"

// Turns a command line into actions. ParseLine cuts it at the pipe bars, RunRedirected points
// handles 0 and 1 at files while one command is started, and DoCommand tries the command word as
// an internal command from this table, then through Execute as a drive or program, then through
// CheckConfig as a property. Parsing works in place, so the caller's buffer is changed. Execute
// and CheckConfig return true once they have dealt with the word, even if that ended in an error
// message; false passes it on. The row without a name ends the table search.
const SHELL_Cmd cmd_list[] = {
    {"DIR", 0, &DOS_Shell::CMD_DIR, "SHELL_CMD_DIR_HELP"},
    {"CHDIR", 1, &DOS_Shell::CMD_CHDIR, "SHELL_CMD_CHDIR_HELP"},
    {"ADDKEY", 1, &DOS_Shell::CMD_ADDKEY, "SHELL_CMD_ADDKEY_HELP"},
    {"ATTRIB", 1, &DOS_Shell::CMD_ATTRIB, "SHELL_CMD_ATTRIB_HELP"},
    {"CALL", 1, &DOS_Shell::CMD_CALL, "SHELL_CMD_CALL_HELP"},
    {"CD", 0, &DOS_Shell::CMD_CHDIR, "SHELL_CMD_CHDIR_HELP"},
    {"CHOICE", 1, &DOS_Shell::CMD_CHOICE, "SHELL_CMD_CHOICE_HELP"},
    {"CLS", 0, &DOS_Shell::CMD_CLS, "SHELL_CMD_CLS_HELP"},
    {"COPY", 0, &DOS_Shell::CMD_COPY, "SHELL_CMD_COPY_HELP"},
    {"DATE", 0, &DOS_Shell::CMD_DATE, "SHELL_CMD_DATE_HELP"},
    {"DEL", 0, &DOS_Shell::CMD_DELETE, "SHELL_CMD_DELETE_HELP"},
    {"DELETE", 1, &DOS_Shell::CMD_DELETE, "SHELL_CMD_DELETE_HELP"},
    {"ERASE", 1, &DOS_Shell::CMD_DELETE, "SHELL_CMD_DELETE_HELP"},
    {"ECHO", 1, &DOS_Shell::CMD_ECHO, "SHELL_CMD_ECHO_HELP"},
    {"EXIT", 0, &DOS_Shell::CMD_EXIT, "SHELL_CMD_EXIT_HELP"},
    {"GOTO", 1, &DOS_Shell::CMD_GOTO, "SHELL_CMD_GOTO_HELP"},
    {"HELP", 1, &DOS_Shell::CMD_HELP, "SHELL_CMD_HELP_HELP"},
    {"IF", 1, &DOS_Shell::CMD_IF, "SHELL_CMD_IF_HELP"},
    {"LOADHIGH", 1, &DOS_Shell::CMD_LOADHIGH, "SHELL_CMD_LOADHIGH_HELP"},
    {"LH", 1, &DOS_Shell::CMD_LOADHIGH, "SHELL_CMD_LOADHIGH_HELP"},
    {"MKDIR", 1, &DOS_Shell::CMD_MKDIR, "SHELL_CMD_MKDIR_HELP"},
    {"MD", 0, &DOS_Shell::CMD_MKDIR, "SHELL_CMD_MKDIR_HELP"},
    {"PATH", 1, &DOS_Shell::CMD_PATH, "SHELL_CMD_PATH_HELP"},
    {"PAUSE", 1, &DOS_Shell::CMD_PAUSE, "SHELL_CMD_PAUSE_HELP"},
    {"RMDIR", 1, &DOS_Shell::CMD_RMDIR, "SHELL_CMD_RMDIR_HELP"},
    {"RD", 0, &DOS_Shell::CMD_RMDIR, "SHELL_CMD_RMDIR_HELP"},
    {"REM", 1, &DOS_Shell::CMD_REM, "SHELL_CMD_REM_HELP"},
    {"RENAME", 1, &DOS_Shell::CMD_RENAME, "SHELL_CMD_RENAME_HELP"},
    {"REN", 0, &DOS_Shell::CMD_RENAME, "SHELL_CMD_RENAME_HELP"},
    {"SET", 1, &DOS_Shell::CMD_SET, "SHELL_CMD_SET_HELP"},
    {"SHIFT", 1, &DOS_Shell::CMD_SHIFT, "SHELL_CMD_SHIFT_HELP"},
    {"SUBST", 1, &DOS_Shell::CMD_SUBST, "SHELL_CMD_SUBST_HELP"},
    {"TIME", 0, &DOS_Shell::CMD_TIME, "SHELL_CMD_TIME_HELP"},
    {"TYPE", 0, &DOS_Shell::CMD_TYPE, "SHELL_CMD_TYPE_HELP"},
    {"VER", 0, &DOS_Shell::CMD_VER, "SHELL_CMD_VER_HELP"},
    {nullptr, 0, nullptr, nullptr},
};

namespace {

// HelpRequested compares the result of MSG_Get with this text to notice that a key has no long
// help. If the two texts differed, this notice itself would be printed as the help.
constexpr const char* MESSAGE_NOT_FOUND = "Message not Found!\n";

// Compares the whole word without regard to case, so an abbreviation does not match; short forms
// such as CD and MD have rows of their own. An unknown word gives nullptr.
const SHELL_Cmd* find_command(const char* name) {
  for (const SHELL_Cmd* row = cmd_list; row->name; row++)
    if (!strcasecmp(row->name, name)) return row;
  return nullptr;
}

// 0xff in a PSP's handle table marks a free slot.
bool handle_open(const DOS_PSP& psp, uint16_t handle) { return psp.GetFileHandle(handle) != 0xff; }

// The name of a redirection: from s (white space skipped) to one of the
// stop characters; a final colon names a device and is dropped.
char* redirection_name(char* s, const char* stops, std::string& name) {
  // The name may come out empty, as in "echo hi >", and the callers still count that as a
  // redirection.
  s = ltrim(s);
  char* end = s;
  while (*end && !std::strchr(stops, *end)) end++;
  name.assign(s, size_t(end - s));
  if (!name.empty() && name.back() == ':') name.pop_back();
  // Points at the stop character itself, not past it, so that GetRedirection goes on to handle a
  // following blank or redirection sign.
  return end;
}

// The FCB parse of an EXEC tail into the current PSP's two FCBs.
void fill_fcbs(const char* line) {
  char tail[258] = {};
  std::memcpy(tail, line, std::min<size_t>(std::strlen(line), 254));
  // Separators become zero bytes, so that each word turns into a string of its own within tail.
  for (char& c : tail)
    if (c == '\t' || c == ' ' || c == ',' || c == ';' || c == '=') c = 0;
  // Splits a switch from text that follows it directly: the slash becomes zero and a zero is
  // inserted after the next character. "/pfoo" becomes 0, p, 0, foo, which gives the words "p" and
  // "foo". A slash with nothing behind it ends the loop.
  for (size_t i = 0; i < 250; i++) {
    if (tail[i] != '/') continue;
    tail[i] = 0;
    size_t j = i + 1;
    while (j < 255 && !tail[j]) j++;
    if (j >= 255) break;
    std::memmove(&tail[j + 2], &tail[j + 1], sizeof(tail) - (j + 2));
    tail[j + 1] = 0;
  }
  // The moves above may have pushed text into the last bytes. These zeros end the last word and
  // make tail + 256 an empty string, which is where pos stops if there are no words.
  tail[255] = tail[256] = tail[257] = 0;
  const uint16_t psp = DOS_GetCurrentPSP();
  size_t pos = 0;
  while (pos < 256 && !tail[pos]) pos++;
  uint16_t consumed = 0;
  FCB_Parsename(psp, 0x5c, 0x01, tail + pos, &consumed);
  // The parser may stop inside a word, so the rest of that word is skipped before the zeros that
  // lead to the second one.
  pos += consumed;
  while (pos < 256 && tail[pos]) pos++;
  while (pos < 256 && !tail[pos]) pos++;
  FCB_Parsename(psp, 0x6c, 0x01, tail + pos, &consumed);
}

}  // namespace

bool DOS_Shell::HelpRequested(char* args, const char* command) {
  if (!ScanCMDBool(args, "?")) return false;
  const SHELL_Cmd* row = find_command(command);
  const std::string key = row ? row->help : "";
  // Help texts go out unparsed, so a percent sign in them is not taken for a placeholder.
  WriteOut_NoParsing(MSG_Get(key.c_str()));
  WriteOut_NoParsing("\n");
  const char* long_help = MSG_Get((key + "_LONG").c_str());
  if (std::strcmp(long_help, MESSAGE_NOT_FOUND)) {
    WriteOut_NoParsing(long_help);
  } else {
    WriteOut_NoParsing(command);
    WriteOut_NoParsing("\n");
  }
  return true;
}

// ---------------------------------------------------------------- lines

void DOS_Shell::ParseLine(char* line) {
  if (line[0] == '@') line[0] = ' ';
  line = trim(line);
  // Commands joined by "|" (outside quotes) run one after the other, as
  // COMMAND.COM runs them: each one's output goes to a temporary file that
  // is the next one's input, and is deleted after it.
  std::vector<char*> commands = {line};
  bool quote = false;
  for (char* c = line; *c; c++) {
    if (*c == '"') quote = !quote;
    // The bar is overwritten with a zero, so the pieces are pointers into the one buffer and need
    // no copies. "a | b | c" gives three; a bar between quotes stays part of its command.
    if (*c == '|' && !quote) {
      *c = 0;
      commands.push_back(c + 1);
    }
  }
  std::string piped_in;
  for (size_t i = 0; i < commands.size(); i++) {
    std::string piped_out;
    // The last command gets no pipe file and writes to the normal output. If a file cannot be
    // made, the rest of the line is dropped, though earlier commands have already run; their last
    // output file still has to be deleted.
    if (i + 1 < commands.size() && !CreatePipeFile(piped_out)) {
      WriteOut(MSG_Get("SHELL_PIPE_FILE_ERROR"));
      if (!piped_in.empty()) DOS_UnlinkFile(piped_in.c_str());
      return;
    }
    RunRedirected(commands[i], piped_in, piped_out);
    if (!piped_in.empty()) DOS_UnlinkFile(piped_in.c_str());
    piped_in = piped_out;
  }
}

bool DOS_Shell::CreatePipeFile(std::string& name) {
  // TEMP, TMP, the current directory, then the root of C:.
  std::vector<std::string> places;
  for (const char* variable : {"TEMP", "TMP"}) {
    std::string line;
    // The variable arrives as "TEMP=value". Skipping the name and one more character leaves the
    // value, and the length test leaves out a variable that is set to nothing.
    if (GetEnvStr(variable, line) && line.size() > std::strlen(variable) + 1)
      places.push_back(line.substr(std::strlen(variable) + 1));
  }
  places.push_back("");
  places.push_back("C:\\");
  for (const std::string& place : places) {
    if (place.size() >= DOS_PATHLENGTH) continue;
    // DOS_CreateTempFile adds the file name to the directory in this buffer, hence the 16 spare
    // bytes. The result is read back from it below.
    char path[DOS_PATHLENGTH + 16] = {};
    std::memcpy(path, place.data(), place.size());
    uint16_t handle = 0;
    const uint16_t saved = dos.errorcode;
    if (!DOS_CreateTempFile(path, &handle)) {
      // A place that does not work is no error for the user, so the DOS error code from before the
      // attempt is put back.
      dos.errorcode = saved;
      continue;
    }
    // Just the name is wanted here. RunRedirected opens the file again when it has the right
    // handle free.
    DOS_CloseFile(handle);
    name = path;
    return true;
  }
  return false;
}

void DOS_Shell::RunRedirected(char* line, const std::string& piped_in, const std::string& piped_out) {
  line = trim(line);
  std::string in, out;
  bool has_in = false, has_out = false, append = false;
  GetRedirection(line, in, has_in, out, has_out, append);
  // A redirection written on the command wins over the pipe.
  if (!has_in && !piped_in.empty()) {
    in = piped_in;
    has_in = true;
  }
  if (!has_out && !piped_out.empty()) {
    out = piped_out;
    has_out = true;
  }
  if (!has_in && !has_out) {
    DoCommand(line);
    return;
  }
  const DOS_PSP& shell_psp = *psp;
  const bool stdin_open = handle_open(shell_psp, 0);
  const bool stdout_open = handle_open(shell_psp, 1);
  uint16_t dummy = 0, dummy2 = 0;
  if (has_in) {
    // The first open is a test, so a missing file leaves handle 0 alone. DOS gives out the lowest
    // free handle, so once 0 is closed the second open lands on it.
    if (DOS_OpenFile(in.c_str(), OPEN_READ, &dummy)) {
      DOS_CloseFile(dummy);
      if (stdin_open) DOS_CloseFile(0);
      DOS_OpenFile(in.c_str(), OPEN_READ, &dummy);
    }
  }
  if (has_out) {
    if (stdout_open) DOS_CloseFile(1);
    // With handle 0 free, the output file would land there instead of on 1. The console fills the
    // slot until the file is open and is closed again below.
    if (!stdin_open && !has_in) DOS_OpenFile("con", OPEN_READWRITE, &dummy);
    bool status;
    if (append) {
      status = DOS_OpenFile(out.c_str(), OPEN_READWRITE, &dummy);
      if (status) {
        uint32_t pos = 0;
        DOS_SeekFile(dummy, &pos, DOS_SEEK_END);
      } else {
        status = DOS_CreateFile(out.c_str(), DOS_ATTR_ARCHIVE, &dummy);
      }
    } else {
      status = DOS_OpenFileExtended(out.c_str(), OPEN_READWRITE, DOS_ATTR_ARCHIVE, 0x12, &dummy, &dummy2);
    }
    // If the output file cannot be opened, the console takes handle 1 back and the command still
    // runs, with its output on the screen.
    if (!status && stdout_open) DOS_OpenFile("con", OPEN_READWRITE, &dummy);
    if (!stdin_open && !has_in) DOS_CloseFile(0);
  }
  DoCommand(line);
  // Input is restored before output, because handle 0 must be taken again before the console can
  // land on 1. If 0 was closed to begin with, a console fills it for that moment and is then
  // closed.
  if (has_in) {
    DOS_CloseFile(0);
    if (stdin_open) DOS_OpenFile("con", OPEN_READWRITE, &dummy);
  }
  if (has_out) {
    DOS_CloseFile(1);
    if (!stdin_open) DOS_OpenFile("con", OPEN_READWRITE, &dummy);
    if (stdout_open) DOS_OpenFile("con", OPEN_READWRITE, &dummy);
    if (!stdin_open) DOS_CloseFile(0);
  }
}

Bitu DOS_Shell::GetRedirection(char* s, std::string& ifn, bool& has_in, std::string& ofn, bool& has_out,
                               bool& append) {
  // Reads and writes the same buffer. Each character read writes at most one, so lw cannot
  // overtake lr. "type a >>b c" leaves "type a  c", with the name "b" and append set.
  char* lr = s;
  char* lw = s;
  Bitu num = 0;
  bool quote = false;
  while (char ch = *lr++) {
    if (quote && ch != '"') {
      *lw++ = ch;
      continue;
    }
    switch (ch) {
      case '"':
        quote = !quote;
        *lw++ = ch;
        break;
      case '>':
        // Set anew at each sign: with several output redirections the last one decides both the
        // name and the mode.
        append = *lr == '>';
        if (append) lr++;
        lr = redirection_name(lr, " <|", ofn);
        has_out = true;
        break;
      case '<':
        lr = redirection_name(lr, " >|", ifn);
        has_in = true;
        break;
      case '|':
        num++;
        *lw++ = 0;
        break;
      default: *lw++ = ch; break;
    }
  }
  *lw = 0;
  return num;
}

void DOS_Shell::DoCommand(char* line) {
  line = trim(line);
  char cmd_buffer[CMD_MAXLINE];
  char* cmd_write = cmd_buffer;
  while (*line) {
    if (*line == ' ' || *line == '/' || *line == '\t' || *line == '=') break;
    // Lets an internal command run straight into its path: "cd.." calls CD with "..", and
    // "cd\games" calls it with "\games". If the part so far is no command, as in "game.exe", the
    // character joins the word and the scan goes on.
    if (*line == '.' || *line == '\\') {
      *cmd_write = 0;
      if (const SHELL_Cmd* row = find_command(cmd_buffer)) {
        (this->*(row->handler))(line);
        return;
      }
    }
    // Characters beyond the limit are dropped, but line still moves on, so the arguments start at
    // the right place.
    if (size_t(cmd_write - cmd_buffer) < CMD_MAXCHARS) *cmd_write++ = *line;
    line++;
  }
  *cmd_write = 0;
  if (!*cmd_buffer) return;
  if (const SHELL_Cmd* row = find_command(cmd_buffer)) {
    (this->*(row->handler))(line);
    return;
  }
  // A program comes before a property of the same name, so the property can then not be reached by
  // its bare name.
  if (Execute(cmd_buffer, line)) return;
  if (CheckConfig(cmd_buffer, line)) return;
  WriteOut(MSG_Get("SHELL_EXECUTE_ILLEGAL_COMMAND"), cmd_buffer);
}

// ---------------------------------------------------------------- programs

bool DOS_Shell::Execute(char* name, char* args) {
  char line[CMD_MAXLINE];
  // Arguments that are not empty always start with a blank from here on: "/w" becomes " /w".
  if (!*args) {
    line[0] = 0;
  } else if (*args == ' ') {
    std::snprintf(line, CMD_MAXCHARS + 1, "%s", args);
  } else {
    std::snprintf(line, CMD_MAXCHARS + 1, " %s", args);
  }

  const size_t name_len = std::strlen(name);
  if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
      (name_len == 2 || (name_len == 3 && name[2] == '\\'))) {
    const char letter = char(std::toupper(static_cast<unsigned char>(name[0])));
    // "c:" and "c:\" both select drive 2 ('C' - 'A'). A failed change also returns true, otherwise
    // DoCommand would add its illegal command message.
    if (!DOS_SetDrive(uint8_t(letter - 'A'))) WriteOut(MSG_Get("SHELL_EXECUTE_DRIVE_NOT_FOUND"), letter);
    return true;
  }

  const char* found = Which(name);
  if (!found) return false;
  char fullname[DOS_PATHLENGTH + 8];
  // Copied because Which returns its static buffer, and the calls below overwrite it.
  std::snprintf(fullname, sizeof(fullname), "%s", found);
  const char* extension = std::strrchr(fullname, '.');
  if (!extension) {
    if (std::strlen(fullname) > DOS_PATHLENGTH - 1) return false;
    static const char* const extensions[] = {".COM", ".EXE", ".BAT"};
    const char* with_ext = nullptr;
    for (const char* ext : extensions) {
      char candidate[DOS_PATHLENGTH + 8];
      std::snprintf(candidate, sizeof(candidate), "%s%s", fullname, ext);
      if ((with_ext = Which(candidate))) break;
    }
    if (!with_ext) return false;
    std::snprintf(fullname, sizeof(fullname), "%s", with_ext);
    extension = std::strrchr(fullname, '.');
  }

  if (!strcasecmp(extension, ".bat")) {
    // Tested before the running batch file is deleted, so a file that does not open leaves that
    // one in place.
    if (!BatchFile::CanOpen(fullname)) {
      WriteOut(MSG_Get("SHELL_BATCH_CANT_OPEN"), fullname);
      return true;
    }
    const bool temp_echo = echo;
    // Without CALL the new batch file replaces the running one, which is deleted; with CALL the
    // old object is kept. The echo state is carried over both steps.
    if (bf && !call) delete bf;
    bf = new BatchFile(this, fullname, name, line);
    echo = temp_echo;
    return true;
  }
  if (strcasecmp(extension, ".com") && strcasecmp(extension, ".exe")) return false;

  // Reserves 0x200 bytes on the guest's stack, because DOS needs its data in guest memory: the
  // parameter block at offset 0, the file name at 0x20 and the command tail at 0x100. The same
  // amount is given back at the end.
  reg_sp = uint16_t(reg_sp - 0x200);
  const LinearAddr frame = SegBase(ss) + reg_sp;
  DOS_ParamBlock block(frame);
  block.Clear();
  const RealSegOff file_name = RealMake(SegValue(ss), uint16_t(reg_sp + 0x20));
  MEM_BlockWrite(Real2Phys(file_name), fullname, std::strlen(fullname) + 1);

  // Keeps the arguments in full, since the tail below holds at most 126 characters.
  full_arguments = line;
  uint8_t tail[128] = {};
  size_t tail_len = std::strlen(line);
  if (tail_len > 126) tail_len = 126;
  // The layout is a length byte, the text and a carriage return; the return is not counted. At the
  // limit 1 + 126 + 1 fills the 128 bytes exactly.
  tail[0] = uint8_t(tail_len);
  std::memcpy(tail + 1, line, tail_len);
  tail[tail_len + 1] = 0x0d;
  const RealSegOff tail_pt = RealMake(SegValue(ss), uint16_t(reg_sp + 0x100));
  MEM_BlockWrite(Real2Phys(tail_pt), tail, sizeof(tail));
  fill_fcbs(line);

  block.exec.cmdtail = tail_pt;
  block.exec.fcb1 = RealMake(DOS_GetCurrentPSP(), 0x5c);
  block.exec.fcb2 = RealMake(DOS_GetCurrentPSP(), 0x6c);
  block.SaveData();

  // DOS function 4Bh, load and execute: DS:DX points to the file name and ES:BX to the parameter
  // block. Carry is cleared first, so that finding it set afterwards means failure, with the error
  // code in AX.
  reg_ax = 0x4b00;
  SegSet16(ds, SegValue(ss));
  reg_dx = RealOff(file_name);
  SegSet16(es, SegValue(ss));
  reg_bx = reg_sp;
  reg_flags &= ~(FLAG_IF | FLAG_CF);
  CALLBACK_RunRealInt(0x21);
  if (reg_flags & FLAG_CF) WriteOut(MSG_Get("SHELL_EXECUTE_FAILURE"), fullname, int(reg_ax));
  reg_sp = uint16_t(reg_sp + 0x200);
  return true;
}

const char* DOS_Shell::Which(const char* name) {
  // The result points here and holds until the next call, so a caller that searches again must
  // copy it first.
  static char which_ret[DOS_PATHLENGTH + 8];
  static const char* const extensions[] = {".COM", ".EXE", ".BAT"};
  const size_t name_len = std::strlen(name);
  if (name_len >= DOS_PATHLENGTH) return nullptr;
  // The name as typed comes first, then with .COM, .EXE and .BAT in that order, and then the same
  // steps for each PATH directory. In one directory GAME.COM therefore hides GAME.EXE.
  if (DOS_FileExists(name)) {
    std::snprintf(which_ret, sizeof(which_ret), "%s", name);
    return which_ret;
  }
  for (const char* ext : extensions) {
    std::snprintf(which_ret, sizeof(which_ret), "%s%s", name, ext);
    if (DOS_FileExists(which_ret)) return which_ret;
  }

  std::string temp;
  if (!GetEnvStr("PATH", temp)) return nullptr;
  const char* pathenv = std::strchr(temp.c_str(), '=');
  if (!pathenv) return nullptr;
  pathenv++;
  while (*pathenv) {
    while (*pathenv == ';') pathenv++;
    char path[DOS_PATHLENGTH + 2];
    size_t i = 0;
    while (*pathenv && *pathenv != ';' && i < DOS_PATHLENGTH) path[i++] = *pathenv++;
    // An entry that fills the buffer is not used in shortened form: the rest of it is skipped and
    // the length test below drops it.
    if (i == DOS_PATHLENGTH) {
      i--;
      while (*pathenv && *pathenv != ';') pathenv++;
    }
    path[i] = 0;
    // Also drops the empty entry after a trailing semicolon, and keeps room for the backslash and
    // the final zero.
    if (!i || i >= DOS_PATHLENGTH - 2) continue;
    if (path[i - 1] != '\\') {
      path[i++] = '\\';
      path[i] = 0;
    }
    if (name_len + i + 1 >= DOS_PATHLENGTH) continue;
    std::snprintf(which_ret, sizeof(which_ret), "%s%s", path, name);
    if (DOS_FileExists(which_ret)) return which_ret;
    for (const char* ext : extensions) {
      std::snprintf(which_ret, sizeof(which_ret), "%s%s%s", path, name, ext);
      if (DOS_FileExists(which_ret)) return which_ret;
    }
  }
  return nullptr;
}

bool DOS_Shell::CheckConfig(char* cmd_in, char* line) {
  // There may be no configuration object; the word then counts as unknown.
  Section* test = control ? control->GetSectionFromProperty(cmd_in) : nullptr;
  if (!test) return false;
  if (!line[0]) {
    const std::string val = test->GetPropValue(cmd_in);
    if (val != "PROP_NOT_EXIST") WriteOut("%s\n", val.c_str());
    return true;
  }
  char newcom[CMD_MAXLINE];
  // DoCommand stops a word at "=", so line still carries that sign. For a property p of section s,
  // "p=5" becomes "z:\config -set s p=5" and goes through DoCommand once more as a program call.
  std::snprintf(newcom, CMD_MAXCHARS + 1, "z:\\config -set %s %s%s", test->GetName(), cmd_in, line);
  DoCommand(newcom);
  return true;
}
