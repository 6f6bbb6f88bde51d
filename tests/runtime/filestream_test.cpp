// File streams over stdio and over a host VFS: the same operations, the
// same answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "runtime/filestream.h"
#include "support/fake_vfs.h"
#include "support/temp_dir.h"

namespace {

using testsupport::FakeVfs;
using testsupport::TempDir;

// Runs the operation checks against one back end: `put` creates a file with
// the given contents and returns the path to open.
void check_operations(const std::function<std::string(const char*, const std::string&)>& put) {
  std::string missing = put("present", "");
  missing += ".missing";
  std::string path = put("track.bin", "ABCDEFGHIJ");
  RFILE* f = filestream_open(path.c_str(), RETRO_VFS_FILE_ACCESS_READ, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(filestream_get_size(f), 10);
  char buf[16] = {};
  EXPECT_EQ(filestream_read(f, buf, 4), 4);
  EXPECT_STREQ(buf, "ABCD");
  EXPECT_EQ(filestream_tell(f), 4);  // get_size kept the position
  EXPECT_EQ(filestream_seek(f, 2, RETRO_VFS_SEEK_POSITION_START), 2);
  EXPECT_EQ(filestream_seek(f, 3, RETRO_VFS_SEEK_POSITION_CURRENT), 5);
  EXPECT_EQ(filestream_seek(f, -2, RETRO_VFS_SEEK_POSITION_END), 8);
  memset(buf, 0, sizeof(buf));
  EXPECT_EQ(filestream_read(f, buf, 8), 2);  // short read at the end
  EXPECT_STREQ(buf, "IJ");
  EXPECT_EQ(filestream_read(f, buf, 8), 0);
  EXPECT_EQ(filestream_seek(f, -20, RETRO_VFS_SEEK_POSITION_START), -1);
  EXPECT_EQ(filestream_close(f), 0);

  EXPECT_EQ(filestream_open(missing.c_str(), RETRO_VFS_FILE_ACCESS_READ, 0), nullptr);

  void* data = reinterpret_cast<void*>(1);
  int64_t len = -1;
  EXPECT_EQ(filestream_read_file(path.c_str(), &data, &len), 1);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(len, 10);
  EXPECT_STREQ(static_cast<char*>(data), "ABCDEFGHIJ");  // zero after the data
  free(data);

  std::string empty = put("empty.cue", "");
  EXPECT_EQ(filestream_read_file(empty.c_str(), &data, &len), 1);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(static_cast<char*>(data), "");
  free(data);

  data = reinterpret_cast<void*>(1);
  EXPECT_EQ(filestream_read_file(missing.c_str(), &data, &len), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(len, 0);
}

TEST(FileStream, OverStdio) {
  filestream_vfs_init(nullptr);
  TempDir dir;
  check_operations([&](const char* name, const std::string& contents) {
    dir.write(name, contents);
    return dir.file(name);
  });
}

TEST(FileStream, OverTheHostVfs) {
  FakeVfs& fake = FakeVfs::instance();
  fake.reset();
  retro_vfs_interface_info info = fake.info();
  filestream_vfs_init(&info);
  check_operations([&](const char* name, const std::string& contents) {
    std::string path = std::string("mem://") + name;
    fake.add_file(path, contents);
    return path;
  });
  EXPECT_EQ(fake.open_handles, 0);
  filestream_vfs_init(nullptr);
}

TEST(FileStream, StdioModesFollowTheAccessBits) {
  filestream_vfs_init(nullptr);
  TempDir dir;
  std::string path = dir.file("w.bin");
  // Update-existing needs the file; plain write creates it.
  EXPECT_EQ(filestream_open(path.c_str(), RETRO_VFS_FILE_ACCESS_READ_WRITE | RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING, 0),
            nullptr);
  RFILE* f = filestream_open(path.c_str(), RETRO_VFS_FILE_ACCESS_WRITE, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(filestream_close(f), 0);
  EXPECT_EQ(host_access(path.c_str()), 0);
  EXPECT_EQ(filestream_open(path.c_str(), 0, 0), nullptr);  // no access bits
}

}  // namespace
