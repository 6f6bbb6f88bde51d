// An in-memory libretro VFS (interface version 4) for tests of code that
// reaches host files through the host's virtual file system.
//
// Paths are plain keys ("mem://dir/file"); "mem://" is the root directory.
// Opening follows the interface's rules: write without "update existing"
// creates or truncates, read and update need an existing file. Listings
// report "." and ".." first, as POSIX hosts do.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "runtime/cross.h"

namespace testsupport {

class FakeVfs {
public:
  // The one instance the interface's plain function pointers reach.
  static FakeVfs& instance();

  // Empties the file system (the root stays) and the counters.
  void reset();
  const retro_vfs_interface* iface() const { return &iface_.v3; }
  retro_vfs_interface_info info(unsigned version = 4);

  void add_dir(const std::string& path) { dirs.insert(path); }
  void add_file(const std::string& path, const std::string& contents) { files[path] = contents; }

  std::map<std::string, std::string> files;
  std::set<std::string> dirs;
  int open_handles = 0;
  int open_dirs = 0;
  int stat64_calls = 0;

private:
  FakeVfs();
  retro_vfs_interface_v4 iface_{};
};

}  // namespace testsupport
