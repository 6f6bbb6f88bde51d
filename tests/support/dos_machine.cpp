// The DOS machine: see dos_machine.h.
#include "support/dos_machine.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "dos/dos_memory.h"
#include "dos/dos_misc.h"
#include "dos/dos_structures.h"
#include "machine/mem.h"
#include "support/guest_program.h"

namespace {

// The block is 1000h paragraphs, a full 64 KB, so the stack at offset FFFEh in Exec lies inside
// it. The constants below are offsets in that segment, clear of the 100h bytes of the PSP.
constexpr uint16_t kShellBlocks = 0x1000;
constexpr uint16_t kCode = 0x100;
constexpr uint16_t kBlock = 0x200;
// Up to kPath there are 80h bytes: the count byte, at most 126 characters and the carriage return.
// A longer tail would run into the path.
constexpr uint16_t kTail = 0x280;
constexpr uint16_t kPath = 0x300;

void write_string(PhysAddr at, const std::string& text) { MEM_BlockWrite(at, text.c_str(), text.size() + 1); }

}  // namespace

DosMachine::DosMachine(BiosMachineOptions options) : bios(options) {
  c = new MemoryDrive("TESTDISK");
  Drives[2] = c;
  DOS_SetDefaultDrive(2);

  // Four paragraphs give 64 bytes. The variables with their closing NUL take 33, the count word 2
  // and the program path with its NUL 15, 50 in all; longer variables need more blocks.
  uint16_t env_blocks = 4;
  DOS_AllocateMemory(&shell_env, &env_blocks);
  uint16_t blocks = kShellBlocks;
  DOS_AllocateMemory(&shell_psp, &blocks);
  for (uint16_t block : {shell_env, shell_psp}) {
    // A block's memory control block is the paragraph just before it, with the owner's PSP at
    // offset 1 and an eight-byte name at offset 8. The environment is given to the shell's PSP
    // too, so both blocks have the same owner.
    mem_writew(PhysMake(uint16_t(block - 1), 1), shell_psp);
    MEM_BlockWrite(PhysMake(uint16_t(block - 1), 8), "COMMAND\0", 8);
  }
  const PhysAddr env = PhysMake(shell_env, 0);
  const char variables[] = "PATH=C:\\\0COMSPEC=C:\\COMMAND.COM\0";
  MEM_BlockWrite(env, variables, sizeof(variables));  // the closing NUL makes the empty string
  // DOS keeps a word count of 1 and then the program's own path after the variables.
  mem_writew(env + sizeof(variables), 1);
  write_string(env + sizeof(variables) + 2, "C:\\COMMAND.COM");

  DOS_PSP psp(shell_psp);
  psp.MakeNew(kShellBlocks);
  psp.SetParent(shell_psp);
  psp.SetEnvironment(shell_env);
  DOS_SetCurrentPSP(shell_psp);
  DOS_SetCurrentDTA(RealMake(shell_psp, 0x80));
  // Handles are entered in the current PSP's table, so this has to follow DOS_SetCurrentPSP; the
  // three opens fill standard input, output and error.
  for (int i = 0; i < 3; i++) {
    uint16_t handle;
    DOS_OpenFile("CON", OPEN_READWRITE, &handle);
  }
}

DosMachine::~DosMachine() = default;

void DosMachine::AddGuestProgram(const std::string& name, const std::string& path) {
  std::ifstream in(GuestProgramPath(name), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  c->AddFile(path, std::move(bytes));
}

// Lays out the path, command tail, parameter block and a few bytes of code in the first program's
// segment, then runs that code on the loop. Each call rewrites them, so one machine can run
// several programs in turn.
Bitu DosMachine::Exec(const std::string& path, const std::string& tail, float budget_ms) {
  const uint16_t seg = shell_psp;
  write_string(PhysMake(seg, kPath), path);
  const PhysAddr tail_at = PhysMake(seg, kTail);
  // The count leaves out the carriage return written after the text: a tail of " /A" gives 3, the
  // three characters, then 0Dh.
  mem_writeb(tail_at, uint8_t(tail.size()));
  MEM_BlockWrite(tail_at + 1, tail.data(), tail.size());
  mem_writeb(tail_at + 1 + PhysAddr(tail.size()), 0x0d);
  const PhysAddr block = PhysMake(seg, kBlock);
  // Environment segment 0 makes the child inherit a copy of its parent's environment.
  mem_writew(block + 0x00, 0);
  mem_writed(block + 0x02, RealMake(seg, kTail));
  // The two FCB pointers name the default FCBs in the first program's own PSP, at 5Ch and 6Ch.
  mem_writed(block + 0x06, RealMake(seg, 0x5c));
  mem_writed(block + 0x0a, RealMake(seg, 0x6c));
  const uint8_t code[] = {0xcd, 0x21, 0xfe, 0x38, 0x01, 0x00};  // INT 21h, then the pass stop
  MEM_BlockWrite(PhysMake(seg, kCode), code, sizeof(code));
  // Clears the report area, so that Describe cannot show a case left by an earlier program.
  for (PhysAddr i = 0x4f0; i < 0x500; i++) mem_writeb(i, 0);

  bios.loop.bare.SetRealMode(seg, kCode, 0xfffe);
  reg_ax = 0x4b00;
  // DX and BX are offsets only; INT 21h takes the path from DS:DX and the parameter block from
  // ES:BX.
  reg_dx = kPath;
  reg_bx = kBlock;
  return bios.loop.Run(budget_ms);
}

uint8_t DosMachine::ReturnCode() const { return dos.return_code; }
uint8_t DosMachine::ReturnMode() const { return dos.return_mode; }

// The case number prints in decimal and the value found in hexadecimal, since std::hex comes in
// between.
std::string DosMachine::Describe() const {
  std::ostringstream text;
  text << "return code " << int(dos.return_code) << ", case " << mem_readw(0x4f0) << " found " << std::hex
       << mem_readd(0x4f2) << "\n"
       << BareMachine::DescribeState();
  return text.str();
}

// Calls the kernel's handler directly, whatever vector 21h points to, whereas Int2F goes through
// the vector's stub.
uint16_t DosMachine::Int21(uint16_t flags) { return bios.Call(&DOS_21Handler, flags); }
uint16_t DosMachine::Int2F(uint16_t flags) { return bios.CallInt(0x2f, flags); }

void DosMachine::UseScratchSegments() {
  SegSet16(ds, kScratch);
  SegSet16(es, kScratch);
}
