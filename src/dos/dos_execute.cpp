// Program loading and termination.
//
// Besides what DOS does: the environment block gets room for everything
// written into it (environment, count word, full program path); the
// relocation table is read in pieces; an image that claims more than the
// file holds ends at the file's end; an allocation refused after the
// allocator reported the room fails the call with error 8; INT 27h ends
// the program also when its block could not be resized (as AH=31h does);
// and the program name kept for host file names holds only characters of
// DOS file names.
#include "dos/dos_execute.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_memory.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/vorlen.h"

const char* RunningProgram = "VORLEN";

namespace {

constexpr uint8_t EXEC_LOAD_RUN = 0;
constexpr uint8_t EXEC_LOAD_ONLY = 1;
constexpr uint8_t EXEC_OVERLAY = 3;

char program_name[9] = "VORLEN";

uint16_t header_word(const uint8_t* header, unsigned offset) { return uint16_t(header[offset] | header[offset + 1] << 8); }

// Reads from a position of the file; the bytes that came.
uint16_t read_at(uint16_t handle, uint32_t position, uint8_t* buffer, uint16_t count) {
  if (!DOS_SeekFile(handle, &position, DOS_SEEK_SET)) return 0;
  if (!DOS_ReadFile(handle, buffer, &count)) return 0;
  return count;
}

// Paragraphs for image + extra paragraphs + the PSP; FFFFh when that
// passes FFFF0h bytes.
uint16_t paragraphs_for(uint32_t image, uint16_t extra) {
  const uint64_t bytes = uint64_t(image) + uint64_t(extra) * 16 + 256;
  return bytes > 0xffff0 ? 0xffff : uint16_t((bytes + 15) / 16);
}

// FFh when an FCB names no mounted drive (0 = the current drive).
uint8_t fcb_drive_check(uint8_t drive_byte) {
  const uint8_t drive = drive_byte ? uint8_t(drive_byte - 1) : dos.current_drive;
  return drive >= DOS_DRIVES || !Drives[drive] ? 0xff : 0x00;
}

// The program's name into its block's MCB: after the last "/", ":" or
// "\", upper case, at most 8 characters, up to the first ".".
void name_program_block(uint16_t pspseg, const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == ':' || *p == '\\') base = p + 1;
  uint8_t name[8] = {};
  for (unsigned i = 0; i < 8 && base[i] && base[i] != '.'; i++) {
    const char c = base[i];
    name[i] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  MEM_BlockWrite(PhysMake(uint16_t(pspseg - 1), 8), name, 8);
}

void set_mcb_owner(uint16_t block, uint16_t owner) { mem_writew(PhysMake(uint16_t(block - 1), 1), owner); }

// Where the loaded program starts.
struct StartState {
  uint16_t cs, ip, ss, sp;
};

}  // namespace

bool DOS_Execute(const char* name, LinearAddr block_pt, uint8_t flags) {
  DOS_ParamBlock block(block_pt);
  block.LoadData();
  const uint8_t mode = flags & 0x7f;
  if (mode != EXEC_LOAD_RUN && mode != EXEC_LOAD_ONLY && mode != EXEC_OVERLAY) {
    DOS_SetError(DOSERR_FORMAT_INVALID);
    return false;
  }
  uint16_t fhandle;
  if (!DOS_OpenFile(name, OPEN_READ, &fhandle)) {
    DOS_SetError(DOSERR_FILE_NOT_FOUND);
    return false;
  }
  uint8_t header[28];
  uint16_t len = sizeof(header);
  if (!DOS_ReadFile(fhandle, header, &len)) {
    DOS_CloseFile(fhandle);
    return false;
  }
  if (len == 0) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    DOS_CloseFile(fhandle);
    return false;
  }
  const uint16_t signature = header_word(header, 0);
  const bool iscom = !(len == sizeof(header) && (signature == 0x5a4d || signature == 0x4d5a));
  uint32_t headersize = 0;
  uint32_t imagesize = 0;
  if (!iscom) {
    const uint32_t pages = header_word(header, 0x04) & 0x07ff;
    headersize = uint32_t(header_word(header, 0x08)) * 16;
    const uint32_t total = pages ? pages * 512 : 512;
    imagesize = total > headersize ? total - headersize : 0;
  }
  std::vector<uint8_t> loadbuf(0x10000);
  auto fail = [&](uint16_t code) {
    if (code) DOS_SetError(code);
    DOS_CloseFile(fhandle);
    return false;
  };

  uint16_t pspseg = 0;
  uint16_t envseg = 0;
  uint16_t memsize = 0;
  uint16_t loadseg;
  if (mode == EXEC_OVERLAY) {
    loadseg = block.overlay.loadseg;
  } else {
    // The environment with the program's full path behind it.
    uint16_t envsource = block.exec.envseg ? block.exec.envseg : DOS_PSP(DOS_GetCurrentPSP()).GetEnvironment();
    uint32_t envsize = 1;
    if (envsource) {
      uint32_t end = 0;
      while (end <= 32684 && mem_readw(PhysMake(envsource, uint16_t(end))) != 0) end++;
      if (end > 32684) return fail(DOSERR_ENVIRONMENT_INVALID);
      envsize = end + 2;
    }
    char canonical[DOS_PATHLENGTH + 3];
    if (!DOS_Canonicalize(name, canonical)) return fail(0);
    const uint32_t pathsize = uint32_t(std::strlen(canonical)) + 1;
    uint16_t envblocks = uint16_t((envsize + 2 + pathsize + 15) / 16);
    if (!DOS_AllocateMemory(&envseg, &envblocks)) return fail(0);
    const PhysAddr env = PhysMake(envseg, 0);
    if (envsource) MEM_BlockCopy(env, PhysMake(envsource, 0), envsize);
    else mem_writeb(env, 0);
    mem_writew(env + envsize, 1);
    MEM_BlockWrite(env + envsize + 2, canonical, pathsize);

    // The largest free block (a request for FFFFh paragraphs reports it).
    uint16_t maxfree = 0xffff;
    uint16_t unused;
    DOS_AllocateMemory(&unused, &maxfree);

    uint16_t minsize;
    uint16_t maxsize;
    if (iscom) {
      minsize = 0x1000;
      maxsize = 0xffff;
      if (machine == MCH_PCJR) {
        const uint16_t dataread = read_at(fhandle, 0, loadbuf.data(), 0x1800);
        if (dataread < 0x1800) {
          maxsize = uint16_t(dataread / 16 + 33);
          minsize = std::min<uint16_t>(maxsize, 0x1000);
        }
      }
    } else {
      minsize = paragraphs_for(imagesize, header_word(header, 0x0a));
      const uint16_t maxextra = header_word(header, 0x0c);
      maxsize = maxextra == 0 ? 0xffff : paragraphs_for(imagesize, maxextra);
    }
    if (maxfree < minsize && iscom) {
      const uint16_t dataread = read_at(fhandle, 0, loadbuf.data(), 0xf800);
      if (dataread < 0xf800) minsize = uint16_t(dataread / 16 + 33);
    }
    if (maxfree < minsize) {
      DOS_FreeMemory(envseg);
      return fail(DOSERR_INSUFFICIENT_MEMORY);
    }
    memsize = std::min(maxfree, maxsize);
    if (!DOS_AllocateMemory(&pspseg, &memsize)) {
      DOS_LogRefusal("DOS: EXEC could not take the memory block it found");
      DOS_FreeMemory(envseg);
      return fail(DOSERR_INSUFFICIENT_MEMORY);
    }
    if (iscom && machine == MCH_PCJR && pspseg < 0x2000) {
      uint16_t largest = 0xffff;
      DOS_ResizeMemory(pspseg, &largest);  // fails and leaves the block at its largest
      memsize = largest;
    }
    loadseg = uint16_t(pspseg + 16);
    if (!iscom && header_word(header, 0x0a) == 0 && header_word(header, 0x0c) == 0) {
      // Loaded high: at the top of the block.
      loadseg = uint16_t(((uint32_t(pspseg) + memsize) * 16 - imagesize) / 16);
    }
  }

  // Load the image.
  if (iscom) {
    const uint16_t n = read_at(fhandle, 0, loadbuf.data(), 0xfeff);
    MEM_BlockWrite(PhysMake(loadseg, 0), loadbuf.data(), n);
  } else {
    uint32_t position = headersize;
    DOS_SeekFile(fhandle, &position, DOS_SEEK_SET);
    LinearAddr dest = PhysMake(loadseg, 0);
    for (uint32_t remaining = imagesize; remaining;) {
      uint16_t chunk = uint16_t(std::min<uint32_t>(remaining, 0x8000));
      const uint16_t wanted = chunk;
      if (!DOS_ReadFile(fhandle, loadbuf.data(), &chunk) || chunk == 0) break;
      MEM_BlockWrite(dest, loadbuf.data(), chunk);
      dest += chunk;
      remaining -= chunk;
      if (chunk < wanted) break;  // the file ends before the image does
    }
    const uint16_t relocation = mode == EXEC_OVERLAY ? block.overlay.relocation : loadseg;
    uint32_t table = header_word(header, 0x18);
    DOS_SeekFile(fhandle, &table, DOS_SEEK_SET);
    for (uint32_t left = header_word(header, 0x06); left;) {
      const uint32_t entries = std::min<uint32_t>(left, 0x1000);
      uint16_t bytes = uint16_t(entries * 4);
      if (!DOS_ReadFile(fhandle, loadbuf.data(), &bytes) || bytes < 4) break;
      for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        const uint16_t offset = header_word(loadbuf.data(), i);
        const uint16_t segment = header_word(loadbuf.data(), i + 2);
        const PhysAddr address = PhysMake(uint16_t(loadseg + segment), offset);
        mem_writew(address, uint16_t(mem_readw(address) + relocation));
      }
      if (bytes < entries * 4) break;
      left -= entries;
    }
  }
  DOS_CloseFile(fhandle);

  if (mode == EXEC_OVERLAY) {
    CALLBACK_SCF(false);
    reg_ax = 0;
    reg_dx = 0;
    return true;
  }

  // The PSP of the new program.
  set_mcb_owner(pspseg, pspseg);
  set_mcb_owner(envseg, pspseg);
  DOS_PSP newpsp(pspseg);
  newpsp.MakeNew(memsize);
  newpsp.SetEnvironment(envseg);
  DOS_PSP oldpsp(DOS_GetCurrentPSP());
  newpsp.CopyFileTable(&oldpsp, true);
  newpsp.SetCommandTail(block.exec.cmdtail);
  CALLBACK_SCF(false);

  StartState start;
  if (iscom) {
    start = {pspseg, 0x100, pspseg, uint16_t(memsize < 0x1000 ? memsize * 16 - 2 : 0xfffe)};
    mem_writew(PhysMake(start.ss, start.sp), 0);  // a near RET reaches the INT 20h at PSP:0000
  } else {
    start = {uint16_t(loadseg + header_word(header, 0x16)), header_word(header, 0x14),
             uint16_t(loadseg + header_word(header, 0x0e)), header_word(header, 0x10)};
  }

  // Back to the caller through INT 22h; its register frame above its stack.
  const LinearAddr caller = SegBase(ss) + reg_sp;
  RealSetVec(0x22, RealMake(mem_readw(caller + 2), mem_readw(caller)));
  reg_sp = uint16_t(reg_sp - 18);
  oldpsp.SetStack(RealMake(SegValue(ss), reg_sp));
  DOS_SetCurrentPSP(pspseg);
  DOS_SetCurrentDTA(RealMake(pspseg, 0x80));
  newpsp.SaveVectors();
  newpsp.SetFCB1(block.exec.fcb1);
  newpsp.SetFCB2(block.exec.fcb2);
  newpsp.SetStack(RealMake(SegValue(ss), reg_sp));
  const uint16_t fcb_checks = uint16_t(fcb_drive_check(mem_readb(PhysMake(pspseg, 0x6c))) << 8 |
                                       fcb_drive_check(mem_readb(PhysMake(pspseg, 0x5c))));
  name_program_block(pspseg, name);
  DOS_UpdatePSPName();

  if (mode == EXEC_LOAD_RUN) {
    SegSet16(ss, start.ss);
    reg_sp = start.sp;
    CPU_Push16(start.cs);
    CPU_Push16(start.ip);
    reg_flags &= ~Bitu(FLAG_CF | FLAG_PF | FLAG_AF | FLAG_ZF | FLAG_SF | FLAG_IF | FLAG_OF);
    reg_flags |= FLAG_IF;
    reg_ip += 1;  // the stub's RETF jumps to the program
    reg_ax = reg_bx = fcb_checks;
    reg_cx = 0xff;
    reg_dx = pspseg;
    reg_si = start.ip;
    reg_di = start.sp;
    reg_bp = 0x91c;
    SegSet16(ds, pspseg);
    SegSet16(es, pspseg);
    return true;
  }
  // Load only: the start state in the block, the caller's stack as it was.
  mem_writew(PhysMake(start.ss, uint16_t(start.sp - 2)), fcb_checks);
  block.exec.initsssp = RealMake(start.ss, uint16_t(start.sp - 2));
  block.exec.initcsip = RealMake(start.cs, start.ip);
  block.SaveData();
  reg_sp = uint16_t(reg_sp + 18);
  reg_ax = start.ip;
  reg_bx = memsize;
  reg_dx = 0;
  return true;
}

void DOS_Terminate(uint16_t pspseg, bool tsr, uint8_t exitcode) {
  dos.return_code = exitcode;
  dos.return_mode = tsr ? 3 : 0;
  DOS_PSP curpsp(pspseg);
  const uint16_t parent = curpsp.GetParent();
  if (pspseg == parent) return;  // the root cannot end this way
  if (!tsr) curpsp.CloseFiles();
  const RealSegOff old22 = curpsp.GetInt22();
  curpsp.RestoreVectors();
  DOS_SetCurrentPSP(parent);

  // The parent's registers from the frame its EXEC call left, and an IRET
  // frame to its return address.
  const RealSegOff stack = DOS_PSP(parent).GetStack();
  SegSet16(ss, RealSeg(stack));
  reg_sp = RealOff(stack);
  const LinearAddr base = SegBase(ss);
  auto word_at = [&](unsigned i) { return mem_readw(base + uint16_t(reg_sp + 2 * i)); };
  reg_ax = word_at(0);
  reg_bx = word_at(1);
  reg_cx = word_at(2);
  reg_dx = word_at(3);
  reg_si = word_at(4);
  reg_di = word_at(5);
  reg_bp = word_at(6);
  SegSet16(ds, word_at(7));
  SegSet16(es, word_at(8));
  reg_sp = uint16_t(reg_sp + 18);
  mem_writew(base + reg_sp, RealOff(old22));
  mem_writew(base + uint16_t(reg_sp + 2), RealSeg(old22));
  mem_writew(base + uint16_t(reg_sp + 4), 0x7202);

  if (!tsr) DOS_FreeProcessMemory(pspseg);
  DOS_UpdatePSPName();

  // A program that switched the CPU to automatic settings gives them back.
  if (CPU_AutoDetermineMode >= 4 && !cpu.protected_mode) {
    CPU_AutoDetermineMode >>= CPU_AUTODETERMINE_SHIFT;
    if (CPU_AutoDetermineMode & CPU_AUTODETERMINE_CYCLES) {
      CPU_CycleAutoAdjust = false;
      CPU_CycleLeft = 0;
      CPU_Cycles = 0;
      CPU_CycleMax = CPU_OldCycleMax;
    }
    if (CPU_AutoDetermineMode & CPU_AUTODETERMINE_CORE) {
      cpudecoder = &CPU_Core_Normal_Run;
      CPU_CycleLeft = 0;
      CPU_Cycles = 0;
    }
  }
}

namespace {

// A new PSP at segment with the parent's (the current PSP's) handles and
// command tail; the parent.
DOS_PSP psp_from_parent(DOS_PSP& psp, uint16_t size, bool child) {
  psp.MakeNew(size);
  DOS_PSP parent(psp.GetParent());
  psp.CopyFileTable(&parent, child);
  psp.SetCommandTail(RealMake(parent.GetSegment(), 0x80));
  return parent;
}

}  // namespace

void DOS_NewPSP(uint16_t segment, uint16_t size) {
  DOS_PSP psp(segment);
  psp_from_parent(psp, size, false);
}

void DOS_ChildPSP(uint16_t segment, uint16_t size) {
  DOS_PSP psp(segment);
  const DOS_PSP parent = psp_from_parent(psp, size, true);
  psp.SetFCB1(RealMake(parent.GetSegment(), 0x5c));
  psp.SetFCB2(RealMake(parent.GetSegment(), 0x6c));
  psp.SetEnvironment(parent.GetEnvironment());
  psp.SetStack(parent.GetStack());
  psp.SetSize(size);
}

void DOS_UpdatePSPName() {
  char name[9] = {};
  MEM_BlockRead(PhysMake(uint16_t(DOS_GetCurrentPSP() - 1), 8), name, 8);
  if (name[0] == 0) std::strcpy(name, "VORLEN");
  // Capture files take this name: only characters of DOS file names.
  for (char* c = name; *c; c++) {
    const uint8_t b = uint8_t(*c);
    if (b >= 'a' && b <= 'z') *c = char(b - 32);
    else if (!((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || std::strchr("!#$%&'()-@^_`{}~", b))) *c = '_';
  }
  std::memcpy(program_name, name, sizeof(program_name));
  RunningProgram = program_name;
}

Bitu DOS_27Handler() {
  uint16_t paragraphs = uint16_t(reg_dx / 16 + (reg_dx % 16 ? 1 : 0));
  const uint16_t psp = DOS_GetCurrentPSP();
  DOS_ResizeMemory(psp, &paragraphs);
  DOS_Terminate(psp, true, 0);
  return 0;
}
