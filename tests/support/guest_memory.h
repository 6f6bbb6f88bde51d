// A fresh machine memory for one test: the paging module and the MEMORY
// module built from a section holding "memsize", paging off, CPU privilege
// state at its reset values. The destructor runs the section's destroy
// functions and gives the memory back.
#pragma once

#include <memory>

class Section_prop;

class GuestMemory {
public:
  explicit GuestMemory(int memsize_mb = 16);
  ~GuestMemory();
  GuestMemory(GuestMemory const&) = delete;
  GuestMemory& operator=(GuestMemory const&) = delete;

private:
  std::unique_ptr<Section_prop> section;
};
