// A DOS machine with drives mounted over temporary host directories and
// images, and helpers that reach them through the kernel's file and search
// services as programs do.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"
#include "support/dos_machine.h"
#include "support/temp_dir.h"

struct FoundEntry {
  std::string name;
  uint32_t size;
  uint16_t date, time;
  uint8_t attr;
};

class DriveFixture : public ::testing::Test {
protected:
  DosMachine machine;
  testsupport::TempDir tmp;

  // Puts a drive at a letter (replacing what was there).
  template <class Drive>
  Drive* Mount(char letter, Drive* drive) {
    const int index = letter - 'A';
    if (Drives[index]) Drives[index]->UnMount();
    Drives[index] = drive;
    return drive;
  }

  // Every match of a search through DOS_FindFirst/DOS_FindNext.
  static std::vector<FoundEntry> Search(const char* pattern, uint16_t attr = 0x37) {
    std::vector<FoundEntry> found;
    DOS_DTA dta(DOS_GetCurrentDTA());
    for (bool more = DOS_FindFirst(pattern, attr); more; more = DOS_FindNext()) {
      FoundEntry e;
      char name[DOS_NAMELENGTH_ASCII];
      dta.GetResult(name, e.size, e.date, e.time, e.attr);
      e.name = name;
      found.push_back(e);
    }
    return found;
  }
  static std::vector<std::string> Names(const char* pattern, uint16_t attr = 0x37) {
    std::vector<std::string> names;
    for (const FoundEntry& e : Search(pattern, attr)) names.push_back(e.name);
    return names;
  }
  static bool Has(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
      if (n == name) return true;
    return false;
  }

  // A whole file through DOS handles ("" and a failure when it cannot be
  // opened).
  static std::string ReadFile(const char* path) {
    uint16_t handle;
    if (!DOS_OpenFile(path, OPEN_READ, &handle)) {
      ADD_FAILURE() << "cannot open " << path << " (error " << dos.errorcode << ")";
      return "";
    }
    std::string out;
    uint8_t buffer[4096];
    for (;;) {
      uint16_t count = sizeof(buffer);
      if (!DOS_ReadFile(handle, buffer, &count) || !count) break;
      out.append(reinterpret_cast<char*>(buffer), count);
    }
    DOS_CloseFile(handle);
    return out;
  }
  static bool WriteFile(const char* path, const std::string& data) {
    uint16_t handle;
    if (!DOS_CreateFile(path, DOS_ATTR_ARCHIVE, &handle)) return false;
    for (size_t at = 0; at < data.size();) {
      uint16_t count = uint16_t(std::min<size_t>(data.size() - at, 0x8000));
      if (!DOS_WriteFile(handle, reinterpret_cast<const uint8_t*>(data.data() + at), &count) || !count) {
        DOS_CloseFile(handle);
        return false;
      }
      at += count;
    }
    return DOS_CloseFile(handle);
  }
};
