// The command shell COMMAND.COM: DOS_Shell with its command loop, the
// splitting of redirections, the dispatch to internal commands and
// programs, line input, batch files and the internal commands; the first
// shell's start-up and INT 2Eh.
//
// The class's members are defined across shell.cpp (start-up, the loop),
// shell_misc.cpp (lines, redirection, dispatch, program start),
// shell_input.cpp (prompt and line editor), shell_batch.cpp (batch files),
// shell_cmds_file.cpp, shell_cmds_system.cpp and shell_cmds_control.cpp
// (the internal commands).
#pragma once

#include <list>
#include <string>

#include "shell/programs.h"

class CommandLine;
class DOS_Shell;

// Command lines are held in 4096-byte buffers of at most 4094 characters.
constexpr size_t CMD_MAXLINE = 4096;
constexpr size_t CMD_MAXCHARS = CMD_MAXLINE - 2;

// One batch file: reopened for every line at a byte position, so it may
// change between lines and no handle stays open while a command runs.
class BatchFile {
public:
  // The file must have opened before (BatchFile::CanOpen): the constructor
  // does not open it.
  BatchFile(DOS_Shell* host, const char* resolved_name, const char* entered_name, const char* cmd_line);
  virtual ~BatchFile();
  BatchFile(BatchFile const&) = delete;
  BatchFile& operator=(BatchFile const&) = delete;

  // The next expanded line (CMD_MAXLINE bytes); false at the end, and the
  // object has then deleted itself.
  virtual bool ReadLine(char* line);
  // False when the label is missing (the object has then deleted itself).
  bool Goto(const char* where);
  void Shift();
  // Whether the file opens for reading.
  static bool CanOpen(const char* resolved_name);

  uint16_t file_handle = 0;
  uint32_t location = 0;
  bool echo;
  DOS_Shell* shell;
  BatchFile* prev;
  CommandLine* cmd;  // owned: %0 and the arguments
  std::string filename;
};

class DOS_Shell : public Program {
public:
  DOS_Shell();
  ~DOS_Shell() override;
  void Run() override;
  // Runs lines of the active batch file until none is active.
  void RunInternal();

  // One command line with its redirections and pipes; changed in place.
  void ParseLine(char* line);
  // One command of a line with its redirections, its input or output
  // taken from the pipe's temporary files (when not empty) unless it
  // redirects them itself.
  void RunRedirected(char* line, const std::string& piped_in, const std::string& piped_out);
  // Creates an empty temporary file for a pipe on the first writable place
  // of TEMP, TMP, the current directory and C:\; false when none takes one.
  bool CreatePipeFile(std::string& name);
  // Removes the redirections from the line; returns the number of "|".
  Bitu GetRedirection(char* s, std::string& ifn, bool& has_in, std::string& ofn, bool& has_out, bool& append);
  void InputCommand(char* line);
  void ShowPrompt();
  void DoCommand(char* line);
  bool Execute(char* name, char* args);
  // The full name of the program a name denotes (a static buffer), or null.
  const char* Which(const char* name);
  bool CheckConfig(char* cmd_in, char* line);
  void SyntaxError();

  // The internal commands; each takes the rest of the line.
  void CMD_HELP(char* args);
  void CMD_CLS(char* args);
  void CMD_COPY(char* args);
  void CMD_DATE(char* args);
  void CMD_TIME(char* args);
  void CMD_DIR(char* args);
  void CMD_DELETE(char* args);
  void CMD_ECHO(char* args);
  void CMD_EXIT(char* args);
  void CMD_MKDIR(char* args);
  void CMD_CHDIR(char* args);
  void CMD_RMDIR(char* args);
  void CMD_SET(char* args);
  void CMD_IF(char* args);
  void CMD_GOTO(char* args);
  void CMD_TYPE(char* args);
  void CMD_REM(char* args);
  void CMD_RENAME(char* args);
  void CMD_CALL(char* args);
  void CMD_PAUSE(char* args);
  void CMD_SUBST(char* args);
  void CMD_LOADHIGH(char* args);
  void CMD_CHOICE(char* args);
  void CMD_ATTRIB(char* args);
  void CMD_PATH(char* args);
  void CMD_SHIFT(char* args);
  void CMD_VER(char* args);
  void CMD_ADDKEY(char* args);

  std::list<std::string> l_history;     // most recent first
  std::list<std::string> l_completion;  // the current Tab completion
  uint16_t completion_index = 0;
  uint16_t input_handle = 0;
  BatchFile* bf = nullptr;  // the active batch file
  bool echo = true;
  bool exit = false;
  bool call = false;

  // The help convention: "/?" in the arguments writes the command's help
  // and returns true.
  bool HelpRequested(char* args, const char* command);

private:
  // Whether a key is waiting on the input handle's console; idles the
  // machine until one is.
  void WaitForConsoleKey();
  bool ReadInputByte(uint8_t& c);
};

// One row of the internal command table.
struct SHELL_Cmd {
  const char* name;
  uint32_t flags;  // 1: listed only by HELP /ALL
  void (DOS_Shell::*handler)(char* args);
  const char* help;
};
extern const SHELL_Cmd cmd_list[];

// The first shell while it runs, else null.
extern DOS_Shell* first_shell;
// The whole argument line of the program the shell is starting.
extern std::string full_arguments;

// Registers the shell's messages (SHELL_Init does it first).
void SHELL_AddMessages();
// The start function Config::StartUp calls; returns when the first shell
// exits.
void SHELL_Init();
// The factory of COMMAND.COM.
void SHELL_ProgramStart(Program** make);

// Dot expansion of a DIR or DEL pattern: "." alone becomes "*.*", a name
// beginning with "." gets "*" in front unless "." or "\" follows that dot.
void SHELL_DotExpand(const char* in, char* out, size_t out_size);
// Waits, idling the machine, while the handle is the console and no key is
// there; then reads one byte (false when none came).
void SHELL_WaitForKey(uint16_t handle);
bool SHELL_ReadByte(uint16_t handle, uint8_t& c);
// Sizes with thousands separators, as DIR writes them.
std::string SHELL_FormatNumber(uint32_t num);
