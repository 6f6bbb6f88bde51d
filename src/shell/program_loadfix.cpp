// LOADFIX.COM (see program_loadfix.h).
#include "shell/program_loadfix.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos_memory.h"
#include "machine/mem.h"
#include "runtime/cmdline.h"
#include "runtime/messages.h"
#include "shell/shell.h"

namespace {

// The PSP segment that owns what LOADFIX keeps: no program has it, so DOS
// leaves the block when LOADFIX ends.
constexpr uint16_t LOADFIX_OWNER = 0x0040;
constexpr int DEFAULT_KB = 64;
constexpr int MAX_KB = 1023;  // 64 x KB paragraphs must fit 16 bits
constexpr size_t PROGRAM_NAME_MAX = 127;
constexpr size_t ARGS_MAX = 255;

}  // namespace

void LOADFIX::Run() {
  unsigned int next = 1;
  int kb = DEFAULT_KB;
  std::string word;
  if (cmd->FindCommand(1, word) && word[0] == '-') {
    // Just the first letter after the dash is looked at, in either case, so "-debug" also frees. A
    // lone dash gives 0 here and ends up with the default size.
    const char option = word.size() > 1 ? char(std::toupper(static_cast<unsigned char>(word[1]))) : 0;
    if (option == 'D' || option == 'F') {
      DOS_FreeProcessMemory(LOADFIX_OWNER);
      WriteOut(MSG_Get("PROGRAM_LOADFIX_DEALLOCALL"));
      return;
    }
    kb = std::atoi(word.c_str() + 1);
    // Text that is not a number reads as 0 and gets the default; "--5" reads as -5 and is refused
    // below.
    if (kb % 65536 == 0) kb = DEFAULT_KB;
    next = 2;
  }
  if (kb < 0 || kb > MAX_KB) {
    WriteOut(MSG_Get("PROGRAM_LOADFIX_ERROR"));
    return;
  }
  uint16_t segment = 0;
  // A paragraph is 16 bytes, so 64 KB is 4096 paragraphs and the largest size, 1023 KB, is 65472;
  // 1024 KB would give 65536 and wrap to 0.
  uint16_t blocks = uint16_t(kb * 64);
  if (!DOS_AllocateMemory(&segment, &blocks)) {
    WriteOut(MSG_Get("PROGRAM_LOADFIX_ERROR"));
    return;
  }
  // The memory control block sits one paragraph below the block, with its owner at offset 1. Left
  // under LOADFIX's own PSP, the memory would be freed when LOADFIX ends.
  real_writew(uint16_t(segment - 1), 1, LOADFIX_OWNER);
  WriteOut(MSG_Get("PROGRAM_LOADFIX_ALLOC"), kb);

  std::string name;
  // Without a program name the block stays reserved, for programs started later.
  if (!cmd->FindCommand(next++, name)) return;
  if (name.size() > PROGRAM_NAME_MAX) name.resize(PROGRAM_NAME_MAX);
  std::string args;
  while (cmd->FindCommand(next++, word)) {
    const size_t added = (args.empty() ? 0 : 1) + word.size();
    // A word that would pass the limit is dropped whole, together with those after it.
    if (args.size() + added > ARGS_MAX) break;
    if (!args.empty()) args += ' ';
    args += word;
  }
  auto shell = std::make_unique<DOS_Shell>();
  std::vector<char> name_buffer(name.begin(), name.end());
  name_buffer.push_back(0);
  std::vector<char> args_buffer(args.begin(), args.end());
  args_buffer.push_back(0);
  shell->Execute(name_buffer.data(), args_buffer.data());
  // This has to be done by hand, because the changed owner keeps DOS from freeing the block at
  // exit.
  DOS_FreeMemory(segment);
  WriteOut(MSG_Get("PROGRAM_LOADFIX_DEALLOC"), kb);
}

void LOADFIX_ProgramStart(Program** make) { *make = new LOADFIX; }

void LOADFIX_AddMessages() {
  MSG_Add("PROGRAM_LOADFIX_ALLOC", "%d kb allocated.\n");
  MSG_Add("PROGRAM_LOADFIX_DEALLOC", "%d kb freed.\n");
  MSG_Add("PROGRAM_LOADFIX_DEALLOCALL", "Used memory freed.\n");
  MSG_Add("PROGRAM_LOADFIX_ERROR", "Memory allocation error.\n");
}
