// The shell's command loop, the first shell's start-up and INT 2Eh.
#include "shell/shell.h"

#include <cstring>
#include <memory>

#include "cpu/regs.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "dos/dos_tables.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/cmdline.h"
#include "runtime/messages.h"
#include "runtime/types.h"
#include "runtime/vorlen.h"

// Reads command lines from the current batch file, or from InputCommand when there is none, and
// passes them to ParseLine until exit is set. SHELL_Init lays out the first shell's memory blocks,
// environment, PSP and command tail at fixed guest segments, then constructs and runs that shell.
// The order matters, because the Program constructor reads its command line from the current PSP.
// INT 2Eh and /C share a temporary shell that runs one line and the batch files it starts.
// first_shell is set only while the first shell exists.
DOS_Shell* first_shell = nullptr;
std::string full_arguments;

namespace {

constexpr const char* EDITION = "ZUV-libretro";

// The four segments depend on each other: the PSP follows its control block, its 0x12 paragraphs
// end at 0x12a, where the next control block stands, and the environment follows that at 0x12b.
constexpr uint16_t SHELL_MCB_SEG = 0x117;
constexpr uint16_t SHELL_PSP_SEG = 0x118;
constexpr uint16_t SHELL_ENV_MCB_SEG = 0x12a;
constexpr uint16_t SHELL_ENV_SEG = 0x12b;
constexpr uint16_t SHELL_STACK_PARAGRAPHS = 128;
// 128 paragraphs are 2048 bytes, so 0x7fe is the last word of the stack.
constexpr uint16_t SHELL_STACK_TOP = 0x7fe;
constexpr uint16_t SHELL_INT24_JUMP = 0x110;   // in the PSP's segment
// 0x1180 + 0x118 is 0x1298, the physical address below; the two constants must change together.
constexpr uint16_t SHELL_INT2E_OFFSET = 0x118;  // 0129:0008
constexpr PhysAddr SHELL_INT2E_ADDRESS = 0x1298;

Bitu call_shellstop = 0;

Bitu shellstop_handler() { return 1; }

void write_mcb(uint16_t seg, uint16_t owner, uint16_t size) {
  real_writeb(seg, 0, 'M');
  real_writew(seg, 1, owner);
  real_writew(seg, 3, size);
}

// Runs one command line the way /C and INT 2Eh do: a temporary shell, the
// line and the batch files it started.
void run_in_temporary_shell(char* line, bool echo) {
  DOS_Shell temp;
  temp.echo = echo;
  temp.ParseLine(line);
  temp.RunInternal();
}

Bitu INT2E_Handler() {
  // Must be read before SS:SP moves to the shell's stack; the handler later returns by loading
  // CS:IP from it.
  const RealSegOff return_address = mem_readd(SegBase(ss) + reg_sp);
  const uint16_t saved_psp = DOS_GetCurrentPSP();
  DOS_SetCurrentPSP(SHELL_PSP_SEG);
  DOS_PSP psp(SHELL_PSP_SEG);
  psp.SetCommandTail(RealMake(SegValue(ds), reg_si));
  SegSet16(ss, RealSeg(psp.GetStack()));
  reg_sp = SHELL_STACK_TOP;

  char tail[CMD_MAXLINE] = {};
  MEM_BlockRead(PhysMake(SHELL_PSP_SEG, 0x80), tail, 128);
  const uint8_t length = uint8_t(tail[0]);
  char* text = tail + 1;
  // Keeps the terminator within the 128 bytes read: a length of 127 or more ends the text at index
  // 126.
  text[length < 127 ? length : 126] = 0;
  if (char* cr = std::strpbrk(text, "\r\n")) *cr = 0;
  if (*text) run_in_temporary_shell(text, true);

  DOS_SetCurrentPSP(saved_psp);
  SegSet16(cs, RealSeg(return_address));
  reg_ip = RealOff(return_address);
  reg_ax = 0;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- the class

DOS_Shell::DOS_Shell() = default;

DOS_Shell::~DOS_Shell() {
  while (bf) delete bf;  // a session can end inside a batch file; each one hands back its caller
  l_history.clear();
  l_completion.clear();
}

void DOS_Shell::Run() {
  char input_line[CMD_MAXLINE] = {};
  std::string line;
  if (cmd->FindStringRemainBegin("/C", line)) {
    std::strncpy(input_line, line.c_str(), CMD_MAXCHARS);
    if (char* cr = std::strpbrk(input_line, "\r\n")) *cr = 0;
    run_in_temporary_shell(input_line, echo);
    return;
  }
  if (cmd->FindString("/INIT", line, true)) {
    WriteOut(MSG_Get("SHELL_STARTUP_BEGIN"), EDITION);
    if (machine == MCH_CGA) WriteOut_NoParsing(MSG_Get("SHELL_STARTUP_CGA"));
    if (machine == MCH_HERC) WriteOut_NoParsing(MSG_Get("SHELL_STARTUP_HERC"));
    WriteOut_NoParsing(MSG_Get("SHELL_STARTUP_END"));
    std::strncpy(input_line, line.c_str(), CMD_MAXCHARS);
    line.clear();
    ParseLine(input_line);
  } else {
    WriteOut(MSG_Get("SHELL_STARTUP_SUB"), EDITION);
  }
  while (!exit) {
    // Tested anew for each line, because ParseLine can start a batch file or end one.
    if (bf) {
      if (bf->ReadLine(input_line)) {
        if (echo && input_line[0] != '@') {
          ShowPrompt();
          WriteOut_NoParsing(input_line);
          WriteOut_NoParsing("\n");
        }
        ParseLine(input_line);
        if (echo) WriteOut_NoParsing("\n");
      }
    } else {
      if (echo) ShowPrompt();
      InputCommand(input_line);
      ParseLine(input_line);
      // When the command has just started a batch file, the blank line is left out here.
      if (echo && !bf) WriteOut_NoParsing("\n");
    }
  }
}

void DOS_Shell::RunInternal() {
  char input_line[CMD_MAXLINE] = {};
  // Ends when no batch file is left and never asks for keyboard input, which is what returns
  // control to the caller of a temporary shell.
  while (bf) {
    std::memset(input_line, 0, sizeof(input_line));
    if (!bf->ReadLine(input_line)) continue;
    if (echo && input_line[0] != '@') {
      ShowPrompt();
      WriteOut_NoParsing(input_line);
      WriteOut_NoParsing("\n");
    }
    ParseLine(input_line);
    if (echo) WriteOut_NoParsing("\n");
  }
}

void DOS_Shell::SyntaxError() { WriteOut_NoParsing(MSG_Get("SHELL_SYNTAXERROR")); }

void SHELL_ProgramStart(Program** make) { *make = new DOS_Shell; }

// ---------------------------------------------------------------- start-up

void SHELL_Init() {
  SHELL_AddMessages();

  call_shellstop = CALLBACK_Allocate();
  SegSet16(cs, CB_SEG);
  reg_ip = uint16_t(CB_SOFFSET + call_shellstop * CB_SIZE);
  CALLBACK_Setup(call_shellstop, &shellstop_handler, CallbackKind::InterruptReturn, "shell stop");
  PROGRAMS_MakeFile("COMMAND.COM", SHELL_ProgramStart);

  SegSet16(ss, DOS_GetMemory(SHELL_STACK_PARAGRAPHS));
  reg_sp = SHELL_STACK_TOP;

  // Critical errors go to the handler that was there before.
  real_writeb(SHELL_PSP_SEG, SHELL_INT24_JUMP, 0xea);
  // 0xea is a far jump and its target is the old vector, so the vector has to be read before the
  // next line replaces it; otherwise the jump would lead to itself.
  real_writed(SHELL_PSP_SEG, SHELL_INT24_JUMP + 1, RealGetVec(0x24));
  RealSetVec(0x24, RealMake(SHELL_PSP_SEG, SHELL_INT24_JUMP));
  RealSetVec(0x23, RealMake(SHELL_PSP_SEG, 0));

  const Bitu call_int2e = CALLBACK_Allocate();
  CALLBACK_Setup(call_int2e, &INT2E_Handler, CallbackKind::InterruptReturnSti, SHELL_INT2E_ADDRESS, "Shell Int 2e");
  RealSetVec(0x2e, RealMake(SHELL_PSP_SEG, SHELL_INT2E_OFFSET));

  write_mcb(SHELL_MCB_SEG, SHELL_PSP_SEG, 0x12);
  write_mcb(SHELL_ENV_MCB_SEG, SHELL_PSP_SEG, 0x44);
  static constexpr char environment[] = "PATH=Z:\\\0COMSPEC=Z:\\COMMAND.COM\0";  // the final NUL ends the strings
  const PhysAddr env = PhysMake(SHELL_ENV_SEG, 0);
  MEM_BlockWrite(env, environment, sizeof(environment));
  // The strings and their closing zeros take 33 bytes, so the count word is at 33 and the program
  // path at 35, where the Program constructor looks for it.
  mem_writew(env + sizeof(environment), 1);
  static constexpr char program[] = "Z:\\COMMAND.COM";
  MEM_BlockWrite(env + sizeof(environment) + 2, program, sizeof(program));

  DOS_PSP psp(SHELL_PSP_SEG);
  psp.MakeNew(0);
  // DOS enters new handles in the current PSP, so this one must be current before CON is opened.
  DOS_SetCurrentPSP(SHELL_PSP_SEG);
  uint16_t dummy = 0;
  DOS_OpenFile("CON", OPEN_READWRITE, &dummy);  // handle 0
  DOS_OpenFile("CON", OPEN_READWRITE, &dummy);  // handle 1
  DOS_CloseFile(0);
  DOS_ForceDuplicateEntry(1, 0);
  DOS_ForceDuplicateEntry(1, 2);
  DOS_OpenFile("CON", OPEN_READWRITE, &dummy);  // handle 3
  DOS_OpenFile("PRN", OPEN_READWRITE, &dummy);  // handle 4
  for (uint16_t i = 0; i < 5; i++) {
    const uint8_t entry = psp.GetFileHandle(i);
    // Adds one reference per handle, so a file entry shared by several handles is counted once for
    // each.
    if (entry < DOS_FILES && Files[entry]) Files[entry]->AddRef();
  }
  psp.SetParent(SHELL_PSP_SEG);
  psp.SetEnvironment(SHELL_ENV_SEG);
  static constexpr char init_tail[] = "/INIT AUTOEXEC.BAT";
  const PhysAddr tail = PhysMake(SHELL_PSP_SEG, 0x80);
  for (PhysAddr i = 0; i < 128; i++) mem_writeb(tail + i, 0);
  // The length byte is 18 for "/INIT AUTOEXEC.BAT"; this tail makes Run show the start-up text and
  // parse AUTOEXEC.BAT first.
  mem_writeb(tail, uint8_t(sizeof(init_tail) - 1));
  MEM_BlockWrite(tail + 1, init_tail, sizeof(init_tail) - 1);
  DOS_SetCurrentDTA(RealMake(SHELL_PSP_SEG, 0x80));
  DOS_SetCurrentPSP(SHELL_PSP_SEG);

  std::unique_ptr<DOS_Shell> shell(new DOS_Shell);
  first_shell = shell.get();
  try {
    shell->Run();
  } catch (...) {
    // Unwinding destroys the shell, so the global pointer is cleared before the exception goes on.
    first_shell = nullptr;
    throw;
  }
  first_shell = nullptr;
}
