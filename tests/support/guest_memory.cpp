/*
 * Builds the paging and memory modules from a section of its own, which must hold memsize before
 * the Init calls receive it. On destruction paging goes off first, then the section.
 */
#include "support/guest_memory.h"

#include "cpu/cpu.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/setup.h"

GuestMemory::GuestMemory(int memsize_mb) : section(std::make_unique<Section_prop>("vorlen")) {
  section->Add_int("memsize", Property::Changeable::Idle, memsize_mb);
  cpu.cpl = 0;
  cpu.access_privilege = 3;
  PAGING_Init(section.get());
  MEM_Init(section.get());
}

GuestMemory::~GuestMemory() {
  PAGING_Enable(false);
  section.reset();
}
