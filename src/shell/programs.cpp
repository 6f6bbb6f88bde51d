// The built-in program mechanism (see programs.h).
#include "shell/programs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <strings.h>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "drives/drive_virtual.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/cmdline.h"
#include "runtime/host.h"
#include "runtime/messages.h"
#include "shell/program_boot.h"
#include "shell/program_config.h"
#include "shell/program_imgmount.h"
#include "shell/program_intro.h"
#include "shell/program_keyb.h"
#include "shell/program_loadfix.h"
#include "shell/program_loadrom.h"
#include "shell/program_mem.h"
#include "shell/program_mount.h"
#include "shell/program_rescan.h"
#include "shell/shell.h"

namespace {

// One registered program: its name, factory and stub (the stub is on Z:
// for the life of the process).
struct ProgramEntry {
  std::string name;
  // Can change after registration: registering the name again swaps the factory while the index
  // and stub stay.
  PROGRAMS_Main main;
  std::unique_ptr<uint8_t[]> stub;
};
// A deque: the names and stubs registered on Z: must not move.
std::deque<ProgramEntry> internal_progs;

// The callback number patched into each stub. It is 0 until PROGRAMS_Init allocates one.
uint16_t call_program = 0;
// Shared by all program objects, so a CR that ends one WriteOut and an LF that starts the next
// still count as a pair.
uint8_t last_written_character = 0;

// Both offsets follow from the code bytes in write_stub: 3 + 3 + 2 + 2 bytes come before the two
// callback opcode bytes, which puts the number at 12, and the index is the last of the 20 bytes,
// at 19. Changing the code means changing these.
constexpr uint16_t STUB_CALLBACK_OFFSET = 12;
constexpr uint16_t STUB_INDEX_OFFSET = 19;
constexpr Bitu ENV_STRING_MAX = 1024;

void write_stub(uint8_t* stub, uint8_t index) {
  static constexpr uint8_t code[PROGRAMS_STUB_SIZE] = {
      0xbc, 0x00, 0x04,  // MOV SP,0400h
      0xbb, 0x40, 0x00,  // MOV BX,0040h
      0xb4, 0x4a,        // MOV AH,4Ah
      0xcd, 0x21,        // INT 21h: keep 1 KB
      0xfe, 0x38, 0x00, 0x00,  // the callback
      0xb8, 0x00, 0x4c,  // MOV AX,4C00h
      0xcd, 0x21,        // INT 21h
      0x00,              // the factory's index
  };
  std::memcpy(stub, code, PROGRAMS_STUB_SIZE);
  // The number is stored low byte first, so 0x0123 becomes 23 01.
  stub[STUB_CALLBACK_OFFSET] = uint8_t(call_program & 0xff);
  stub[STUB_CALLBACK_OFFSET + 1] = uint8_t(call_program >> 8);
  stub[STUB_INDEX_OFFSET] = index;
}

// Reads the string at addr into out (at most max characters); returns the
// address after its terminating zero.
LinearAddr read_env_string(LinearAddr addr, std::string& out, Bitu max = ENV_STRING_MAX) {
  out.clear();
  for (;;) {
    const char c = char(mem_readb(addr++));
    if (!c) return addr;
    // Characters beyond max are dropped but still read, so the returned address lies after the
    // real terminator and the caller stays in step with the block.
    if (out.size() < max) out += c;
  }
}

// The environment block of a PSP; walking stops at the block's end so a
// block without its empty string never runs on past 64 KB.
LinearAddr env_start(const DOS_PSP& psp) { return PhysMake(psp.GetEnvironment(), 0); }

}  // namespace

// ---------------------------------------------------------------- Program

Program::Program() : cmd(nullptr), psp(nullptr) {
  const uint16_t psp_seg = MemBase ? DOS_GetCurrentPSP() : 0;
  if (!psp_seg) {
    psp = new DOS_PSP(0);
    cmd = new CommandLine(nullptr, "");
    return;
  }
  psp = new DOS_PSP(psp_seg);
  // The program's path follows the empty string and the string count.
  std::string path;
  const uint16_t env = psp->GetEnvironment();
  if (env) {
    LinearAddr at = env_start(*psp);
    const LinearAddr end = at + 0x8000;
    std::string entry;
    while (at < end) {
      at = read_env_string(at, entry);
      // The empty string has been consumed here, so at is on the count word. With "A=1" alone in
      // the block, the reads return offsets 4 and 5, the count is at 5 and the path at 7.
      if (entry.empty()) break;
    }
    read_env_string(at + 2, path, 256);
  }
  char tail[128];
  MEM_BlockRead(PhysMake(psp_seg, 0x80), tail, 128);
  uint8_t length = uint8_t(tail[0]);
  // The first tail byte is a length that the guest can set to anything up to 255; the limit keeps
  // the string inside the 128 bytes read.
  if (length > 126) length = 126;
  std::string text(tail + 1, length);
  cmd = new CommandLine(path.c_str(), text.c_str());
}

Program::~Program() {
  delete cmd;
  delete psp;
}

void Program::WriteOut(const char* format, ...) {
  char buf[2047];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  WriteOut_NoParsing(buf);
}

void Program::WriteOut_NoParsing(const char* text) {
  dos.internal_output = true;
  for (const char* p = text; *p; p++) {
    uint16_t n = 1;
    // "A\nB" goes out as A, CR, LF, B, while "\r\n" passes unchanged. The added CR is not
    // remembered, so a second LF in a row gets its own CR.
    if (*p == '\n' && last_written_character != '\r') {
      const uint8_t cr = '\r';
      DOS_WriteFile(1, &cr, &n);
      // DOS_WriteFile receives the count by address, so it is set again before the character
      // itself is written.
      n = 1;
    }
    const uint8_t byte = uint8_t(*p);
    DOS_WriteFile(1, &byte, &n);
    last_written_character = byte;
  }
  dos.internal_output = false;
}

void Program::ChangeToLongCmd() {
  if (cmd->Get_arglength() > 100) {
    // The new object takes its file name from the old one, so it has to be built before the old
    // one is deleted.
    CommandLine* longer = new CommandLine(cmd->GetFileName(), full_arguments.c_str());
    delete cmd;
    cmd = longer;
  }
  // Emptied even when unused, so that a later program cannot pick up this one's arguments.
  full_arguments.clear();
}

bool Program::GetEnvStr(const char* entry, std::string& result) const {
  result.clear();
  if (!entry || !*entry || !psp->GetEnvironment()) return false;
  const size_t name_len = std::strlen(entry);
  LinearAddr at = env_start(*psp);
  const LinearAddr end = at + 0x8000;
  std::string line;
  while (at < end) {
    at = read_env_string(at, line);
    if (line.empty()) break;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The '=' must stand right after the name, so PATH does not match PATHEXT=..., and case is
    // ignored. The result is the whole "NAME=value" string, not the value alone; on failure it is
    // left empty.
    if (eq == name_len && !strncasecmp(line.c_str(), entry, name_len)) {
      result = line;
      return true;
    }
  }
  return false;
}

bool Program::GetEnvNum(Bitu num, std::string& result) const {
  if (!psp->GetEnvironment()) return false;
  LinearAddr at = env_start(*psp);
  const LinearAddr end = at + 0x8000;
  std::string line;
  // Counts from 0, so the valid numbers run up to GetEnvCount() - 1. Unlike GetEnvStr, a failed
  // call leaves result as it was.
  for (Bitu n = 0; at < end; n++) {
    at = read_env_string(at, line);
    if (line.empty()) return false;
    if (n == num) {
      result = line;
      return true;
    }
  }
  return false;
}

Bitu Program::GetEnvCount() const {
  if (!psp->GetEnvironment()) return 0;
  LinearAddr at = env_start(*psp);
  const LinearAddr end = at + 0x8000;
  std::string line;
  Bitu count = 0;
  while (at < end) {
    at = read_env_string(at, line);
    if (line.empty()) break;
    count++;
  }
  return count;
}

bool Program::SetEnv(const char* entry, const char* new_string) {
  const uint16_t env_seg = psp->GetEnvironment();
  if (!env_seg) return false;
  // The memory control block sits one paragraph below the environment, with its size in paragraphs
  // at offset 3; 0x44 paragraphs give 1088 bytes.
  const uint16_t capacity = uint16_t(real_readw(uint16_t(env_seg - 1), 3) * 16);
  const size_t name_len = std::strlen(entry);
  LinearAddr at = env_start(*psp);
  const LinearAddr start = at;
  const LinearAddr end = start + capacity;
  std::vector<std::string> kept;
  size_t kept_bytes = 0;
  std::string line;
  while (at < end) {
    at = read_env_string(at, line);
    if (line.empty()) break;
    if (line.find('=') == std::string::npos) continue;
    if (line.size() > name_len && line[name_len] == '=' && !strncasecmp(line.c_str(), entry, name_len)) continue;
    kept_bytes += line.size() + 1;
    // The strings are copied out first because the block is rewritten from its start, over the
    // strings still being read.
    kept.push_back(line);
  }
  const size_t value_len = std::strlen(new_string);
  // The 3 covers '=', the new string's zero and the zero that ends the list. A 4-character name, a
  // 10-character value and 20 kept bytes need 37. The test comes before the first write, so a
  // refusal changes nothing.
  if (name_len + kept_bytes + value_len + 3 >= capacity) return false;
  LinearAddr out = start;
  for (const std::string& s : kept) {
    MEM_BlockWrite(out, s.c_str(), s.size() + 1);
    out += LinearAddr(s.size() + 1);
  }
  // With an empty value nothing is added, and since the old string was not kept, the variable is
  // gone. The name is stored in upper case, the value as given.
  if (*new_string) {
    std::string name = entry;
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string full = name + "=" + new_string;
    if (full.size() > ENV_STRING_MAX) full.resize(ENV_STRING_MAX);
    MEM_BlockWrite(out, full.c_str(), full.size() + 1);
    out += LinearAddr(full.size() + 1);
  }
  mem_writeb(out, 0);
  return true;
}

// ---------------------------------------------------------------- registry

void PROGRAMS_MakeFile(char const* name, PROGRAMS_Main main) {
  for (ProgramEntry& entry : internal_progs) {
    if (strcasecmp(entry.name.c_str(), name)) continue;
    entry.main = main;
    return;
  }
  // The stub holds the index in one byte, so 256 entries use up the values 0 to 255.
  if (internal_progs.size() >= PROGRAMS_MAX)
    E_Exit("PROGRAMS_MakeFile program size too large (%d)", int(internal_progs.size()));
  ProgramEntry entry{name, main, std::make_unique<uint8_t[]>(PROGRAMS_STUB_SIZE)};
  write_stub(entry.stub.get(), uint8_t(internal_progs.size()));
  internal_progs.push_back(std::move(entry));
  // The registered pointers must come from the entry inside the deque; the local entry's name ends
  // with this function.
  ProgramEntry& added = internal_progs.back();
  VFILE_Register(added.name.c_str(), added.stub.get(), uint32_t(PROGRAMS_STUB_SIZE));
}

PROGRAMS_Main PROGRAMS_Find(char const* name) {
  for (ProgramEntry const& entry : internal_progs)
    if (!strcasecmp(entry.name.c_str(), name)) return entry.main;
  return nullptr;
}

const uint8_t* PROGRAMS_Stub(char const* name) {
  for (ProgramEntry const& entry : internal_progs)
    if (!strcasecmp(entry.name.c_str(), name)) return entry.stub.get();
  return nullptr;
}

Bitu PROGRAMS_Handler() {
  const uint16_t psp_seg = DOS_GetCurrentPSP();
  // A .COM image is loaded at offset 0x100 of its PSP segment, so the index is read from the
  // guest's copy at 0x113, not from the host's stub.
  const uint8_t index = real_readb(psp_seg, 0x100 + STUB_INDEX_OFFSET);
  if (index >= internal_progs.size()) {
    // A guest changed the stub: the program is no known one.
    struct Unknown final : Program {
      void Run() override {}
    } unknown;
    // The Program constructor has already read the path from the current PSP; only the part after
    // the last backslash or colon is shown, so Z:\TEST.COM becomes TEST.COM.
    std::string name = unknown.cmd->GetFileName();
    const size_t slash = name.find_last_of("\\:");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    unknown.WriteOut(MSG_Get("SHELL_EXECUTE_ILLEGAL_COMMAND"), name.c_str());
    return 0;
  }
  Program* program = nullptr;
  internal_progs[index].main(&program);
  // Owns the object from here, so it is deleted after Run even when an exception leaves Run.
  std::unique_ptr<Program> owned(program);
  owned->Run();
  return 0;
}

void PROGRAMS_Init(Section*) {
  // Has to come before any stub is written, since write_stub copies this number.
  call_program = uint16_t(CALLBACK_Allocate());
  CALLBACK_Setup(call_program, &PROGRAMS_Handler, CallbackKind::FarReturn, "internal program");
  // A rebuilt machine hands out a new callback number.
  for (size_t i = 0; i < internal_progs.size(); i++) write_stub(internal_progs[i].stub.get(), uint8_t(i));
  CONFIG_AddMessages();
  PROGRAMS_MakeFile("CONFIG.COM", CONFIG_ProgramStart);
}

void DOS_SetupPrograms() {
  MOUNT_AddMessages();
  MEM_AddMessages();
  LOADFIX_AddMessages();
  RESCAN_AddMessages();
  INTRO_AddMessages();
  KEYB_AddMessages();
  BOOT_AddMessages();
  LOADROM_AddMessages();
  IMGMOUNT_AddMessages();
  // Each new name takes the next free index in this order; when the function runs again, the names
  // keep the indexes they have.
  PROGRAMS_MakeFile("MOUNT.COM", MOUNT_ProgramStart);
  PROGRAMS_MakeFile("MEM.COM", MEM_ProgramStart);
  PROGRAMS_MakeFile("LOADFIX.COM", LOADFIX_ProgramStart);
  PROGRAMS_MakeFile("RESCAN.COM", RESCAN_ProgramStart);
  PROGRAMS_MakeFile("INTRO.COM", INTRO_ProgramStart);
  PROGRAMS_MakeFile("BOOT.COM", BOOT_ProgramStart);
  PROGRAMS_MakeFile("LOADROM.COM", LOADROM_ProgramStart);
  PROGRAMS_MakeFile("IMGMOUNT.COM", IMGMOUNT_ProgramStart);
  PROGRAMS_MakeFile("KEYB.COM", KEYB_ProgramStart);
}
