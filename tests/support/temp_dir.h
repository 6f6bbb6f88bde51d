// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
#pragma once

#include <map>
#include <string>

namespace testsupport {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(TempDir const&) = delete;
  TempDir& operator=(TempDir const&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes (replaces) a file below the directory.
  void write(const std::string& name, const std::string& contents) const;
  // The whole contents of a file below the directory ("" when missing).
  std::string read(const std::string& name) const;

private:
  std::string path_;
};

// Every file below a host directory with its contents, directories as
// their path and "/" with an empty text.
std::map<std::string, std::string> FolderContents(const std::string& root);

}  // namespace testsupport
