// INT 21h and the kernel's INT 2Fh functions with random registers over
// random guest memory, and handle tables with random file numbers, as a
// hostile program would call them: no call ends the emulation or reaches
// host memory out of range (the sanitizer builds check the latter). The
// calls that start or end programs or change the clock are left out, the
// interrupt vectors are put back after each call, and the console reads
// find a key waiting.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bios/bios_keyboard.h"
#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_structures.h"
#include "machine/mem.h"
#include "runtime/host.h"
#include "support/dos_machine.h"

namespace {

constexpr PhysAddr kScratch = PhysAddr(DosMachine::kScratch) << 4;

class DosFuzz : public ::testing::Test {
protected:
  void SetUp() override {
    m.UseScratchSegments();
    m.c->AddFile("A.TXT", std::string(3000, 'a'));
    m.c->AddDir("D");
    m.c->AddFile("D\\B.DAT", std::string(100, 'b'));
  }
  // Random bytes over the scratch segment, with a few names in it.
  void Scramble() {
    std::vector<uint8_t> bytes(0x10000);
    for (auto& b : bytes) b = uint8_t(rng());
    for (const char* name : {"A.TXT", "C:\\D\\B.DAT", "D", "CON", "NUL", "*.*", "X"}) {
      const size_t at = rng() & 0xffc0;
      std::copy(name, name + strlen(name) + 1, bytes.begin() + long(at));
    }
    MEM_BlockWrite(kScratch, bytes.data(), bytes.size());
  }
  uint16_t Word() { return uint16_t(rng()); }
  // Random registers, the scratch segments; keys for console reads.
  void Registers(uint8_t ah) {
    reg_eax = uint32_t(rng()) & 0xffff00ffu;
    reg_ah = ah;
    reg_ebx = uint32_t(rng());
    reg_ecx = uint32_t(rng());
    reg_edx = uint32_t(rng());
    reg_esi = uint32_t(rng());
    reg_edi = uint32_t(rng());
    if (rng() % 2) reg_cx &= 0xff;
    if (rng() % 4) reg_bx &= 0x1f;  // mostly handles that may exist
    m.UseScratchSegments();
    while (BIOS_AddKeyToBuffer(0x1c0d)) {
    }
  }

  DosMachine m;
  std::mt19937 rng{20261227};
};

TEST_F(DosFuzz, RandomInt21CallsEndNothing) {
  // Program start and end, PSPs at a given segment, date and time.
  const std::set<uint8_t> skipped = {0x00, 0x26, 0x2b, 0x2d, 0x31, 0x4b, 0x4c, 0x55};
  std::vector<uint8_t> functions;
  for (int ah = 0; ah < 0x75; ah++)
    if (!skipped.count(uint8_t(ah))) functions.push_back(uint8_t(ah));
  DOS_PSP psp(m.shell_psp);
  const PhysAddr table = PhysMake(m.shell_psp, 0x18);
  // Vectors set by AH=25h go back: the kernel calls the BIOS through them.
  std::vector<uint8_t> vectors(0x400);
  MEM_BlockRead(0, vectors.data(), vectors.size());
  for (int i = 0; i < 6000; i++) {
    if (i % 50 == 0) Scramble();
    const uint8_t ah = functions[rng() % functions.size()];
    Registers(ah);
    if (ah == 0x0c) reg_al |= 0x80;  // the flush empties the keys a nested read would wait for
    if (ah == 0x27 || ah == 0x28) reg_cx &= 0xff;  // block transfers of gigabytes take long
    // Now and then the handle table holds random file numbers.
    uint8_t saved[20];
    const bool garbage_table = rng() % 8 == 0;
    if (garbage_table) {
      MEM_BlockRead(table, saved, sizeof(saved));
      for (PhysAddr h = 5; h < 20; h++) mem_writeb(table + h, uint8_t(rng()));
    }
    try {
      m.Int21();
    } catch (EmulationEnded const& e) {
      ADD_FAILURE() << "INT 21h AX=" << std::hex << reg_ax << " ended the emulation: " << e.what();
    }
    if (garbage_table) MEM_BlockWrite(table, saved, sizeof(saved));
    MEM_BlockWrite(0, vectors.data(), vectors.size());
    DOS_SetCurrentPSP(m.shell_psp);
    DOS_SetCurrentDTA(RealMake(m.shell_psp, 0x80));
    psp.SetNumFiles(20);
  }
}

TEST_F(DosFuzz, RandomMultiplexCallsEndNothing) {
  const uint8_t groups[] = {0x11, 0x12, 0x15, 0x16, 0x43, 0x4a, 0xae, 0xb7};
  for (int i = 0; i < 3000; i++) {
    if (i % 50 == 0) Scramble();
    Registers(groups[rng() % sizeof(groups)]);
    if (rng() % 2) reg_al = uint8_t(rng() % 0x20);
    try {
      m.Int2F();
    } catch (EmulationEnded const& e) {
      ADD_FAILURE() << "INT 2Fh AX=" << std::hex << reg_ax << " ended the emulation: " << e.what();
    }
  }
}

}  // namespace
