// Host file access: scheme routing, stdio streams over VFS handles,
// directory listings over the host and the VFS, and the Cross helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "frontend/libretro.h"  // the host directories the front end records
#include "runtime/cross.h"
#include "support/fake_vfs.h"
#include "support/fifo.h"
#include "support/temp_dir.h"

namespace {

using testsupport::FakeVfs;
using testsupport::TempDir;

// Installs the fake VFS for one test and takes it away afterwards.
class WithVfs : public ::testing::Test {
protected:
  // One instance shared by all tests in this program, so files, handles and counters would carry
  // over if SetUp did not reset it.
  FakeVfs& fake = FakeVfs::instance();
  void SetUp() override {
    fake.reset();
    // Announces version 4, which includes the 64-bit stat call; a test that needs the older one
    // installs the interface again with a lower number.
    host_set_vfs_interface(fake.iface(), 4);
  }
  void TearDown() override {
    // Each test on this fixture therefore also checks for leaks: a stream or listing it opens must
    // be closed before it ends.
    EXPECT_EQ(fake.open_handles, 0);
    EXPECT_EQ(fake.open_dirs, 0);
    // Without this, later tests that expect plain POSIX access would still have paths with a
    // scheme sent to the fake.
    host_set_vfs_interface(nullptr, 0);
  }
};

using Entries = std::vector<std::pair<std::string, bool>>;

// Reads a directory from start to end as pairs of name and directory flag. One that cannot be
// opened gives an empty list, which differs from an empty directory, since that still has its two
// dot entries.
Entries list(const char* path) {
  Entries out;
  dir_information* dir = open_directory(path);
  if (!dir) return out;
  char name[CROSS_LEN];
  bool is_dir = false;
  for (bool more = read_directory_first(dir, name, is_dir); more; more = read_directory_next(dir, name, is_dir))
    out.emplace_back(name, is_dir);
  EXPECT_EQ(close_directory(dir), 0);
  return out;
}

// Restores an environment variable when it goes.
class EnvGuard {
public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = getenv(name);
    // Kept apart from the old text so that a variable set to an empty string is restored as empty
    // and not removed.
    had_ = v != nullptr;
    // Copied, because the pointer from getenv may no longer be valid once the test calls setenv.
    if (had_) old_ = v;
  }
  ~EnvGuard() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass string literals.
  const char* name_;
  bool had_;
  std::string old_;
};

TEST_F(WithVfs, SchemeDetection) {
  struct Case {
    const char* path;
    bool vfs;
  } cases[] = {
      {"C:\\GAMES", false},   {"file:///x", true},  {"a://x", true},       {"x+y-z.1://p", true},
      {"1ab://x", false},     {"ab:/x", false},     {"/abs/path", false},  {"rel/path", false},
      {"ab c://x", false},    {"ab_c://x", false},  {"", false},           {"mem://", true},
  };
  for (auto& c : cases) EXPECT_EQ(host_is_vfs_path(c.path), c.vfs) << c.path;
  EXPECT_FALSE(host_is_vfs_path(nullptr));
  host_set_vfs_interface(nullptr, 0);
  // With no interface installed, every one of these paths is an ordinary one, whatever scheme it
  // shows.
  for (auto& c : cases) EXPECT_FALSE(host_is_vfs_path(c.path)) << c.path;
}

TEST_F(WithVfs, StatGivesFixedModesAndTheCurrentTime) {
  fake.add_dir("mem://games");
  fake.add_file("mem://games/a.exe", "12345");
  struct stat st;
  // Taken before the call so that the reported time can be bracketed between two clock readings
  // instead of compared for equality.
  time_t before = time(nullptr);
  ASSERT_EQ(host_stat("mem://games", &st), 0);
  EXPECT_EQ(st.st_mode, 040755u);
  // The octal mode joins the file type and the permissions: 040000 marks a directory and 0755 its
  // rights. The file below has 0100000 for a regular file and 0644.
  EXPECT_GE(st.st_mtime, before);
  EXPECT_LE(st.st_mtime, time(nullptr));
  EXPECT_EQ(st.st_atime, st.st_mtime);
  ASSERT_EQ(host_stat("mem://games/a.exe", &st), 0);
  EXPECT_EQ(st.st_mode, 0100644u);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(fake.stat64_calls, 2);  // version 4 offers the 64-bit call

  errno = 0;
  EXPECT_EQ(host_stat("mem://none", &st), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(host_access("mem://games/a.exe"), 0);
  EXPECT_EQ(host_access("mem://none"), -1);

  int calls = fake.stat64_calls;
  // Installs the same functions as version 3. The size must still come out right while the counter
  // of the 64-bit call stands still.
  host_set_vfs_interface(fake.iface(), 3);
  ASSERT_EQ(host_stat("mem://games/a.exe", &st), 0);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(fake.stat64_calls, calls);  // the older call served
}

TEST_F(WithVfs, FileAndDirectoryCalls) {
  EXPECT_EQ(host_mkdir("mem://d"), 0);
  errno = 0;
  EXPECT_EQ(host_mkdir("mem://d"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(host_mkdir("mem://no/parent"), -1);

  fake.add_file("mem://d/f", "x");
  // The order of the steps matters: the directory has to hold a file for this refusal, and the
  // removal at the end works only once that file has been renamed and unlinked.
  EXPECT_EQ(host_rmdir("mem://d"), -1);  // not empty
  EXPECT_EQ(host_rename("mem://d/f", "mem://d/g"), 0);
  EXPECT_EQ(fake.files.count("mem://d/g"), 1u);
  EXPECT_EQ(host_rename("mem://d/none", "mem://d/h"), -1);
  EXPECT_EQ(host_unlink("mem://d/g"), 0);
  EXPECT_EQ(host_unlink("mem://d/g"), -1);
  EXPECT_EQ(host_rmdir("mem://d"), 0);
  EXPECT_EQ(fake.dirs.count("mem://d"), 0u);
}

TEST_F(WithVfs, AppendCreatesAndWritesAtTheEnd) {
  FILE* f = fopen_wrap("mem://log.txt", "ab");
  ASSERT_NE(f, nullptr);
  // Checked before anything is written: opening for append alone creates the file.
  EXPECT_EQ(fake.files.count("mem://log.txt"), 1u);
  fputs("one", f);
  EXPECT_EQ(fclose(f), 0);
  f = fopen_wrap("mem://log.txt", "ab");
  ASSERT_NE(f, nullptr);
  // The position is at the end right after opening, 3 for the three bytes of the first round.
  EXPECT_EQ(ftell(f), 3);
  fputs("two", f);
  fclose(f);
  EXPECT_EQ(fake.files["mem://log.txt"], "onetwo");

  EXPECT_EQ(fopen_wrap("mem://missing.bin", "rb"), nullptr);
  // Both read modes need an existing file, and the failed attempt must not leave an empty one
  // behind.
  EXPECT_EQ(fopen_wrap("mem://missing.bin", "r+b"), nullptr);
  EXPECT_EQ(fake.files.count("mem://missing.bin"), 0u);
}

TEST_F(WithVfs, StreamsReadSeekWriteAndTruncate) {
  fake.add_file("mem://data", "0123456789");
  FILE* f = fopen_wrap("mem://data", "rb+");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(fread(buf, 1, 4, f), 4u);
  EXPECT_STREQ(buf, "0123");
  // Two back from the end of ten bytes gives position 8.
  EXPECT_EQ(fseek(f, -2, SEEK_END), 0);
  EXPECT_EQ(ftell(f), 8);
  EXPECT_EQ(fseek(f, 2, SEEK_SET), 0);
  fputs("ab", f);
  // The text written at position 2 makes 01ab456789, and cutting at 6 leaves 01ab45. If the two
  // bytes were still in the stdio buffer at the cut, the file would read 012345 at the check
  // below.
  EXPECT_EQ(host_ftruncate(f, 6), 0);  // flushes the written bytes first
  EXPECT_EQ(fake.files["mem://data"], "01ab45");
  // A target before the start is refused, and the stream can still be closed normally afterwards.
  EXPECT_NE(fseek(f, -20, SEEK_SET), 0);
  EXPECT_EQ(fclose(f), 0);

  f = fopen_wrap("mem://data", "w+b");  // truncates
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fake.files["mem://data"], "");
  fputs("new", f);
  // C requires a flush or a change of position between writing and reading on the same stream;
  // this also brings the read back to the first byte.
  rewind(f);
  EXPECT_EQ(fread(buf, 1, 8, f), 3u);
  fclose(f);
  EXPECT_EQ(fake.files["mem://data"], "new");

  f = fopen_wrap("mem://data", "wb");
  ASSERT_NE(f, nullptr);
  fputs("w", f);
  EXPECT_EQ(fgetc(f), EOF);  // write-only
  fclose(f);
  EXPECT_EQ(fake.files["mem://data"], "w");
}

TEST_F(WithVfs, ListingStartsWithTheDotsOnlyOnce) {
  fake.add_dir("mem://empty");
  EXPECT_EQ(list("mem://empty"), (Entries{{".", true}, {"..", true}}));

  fake.add_dir("mem://full");
  fake.add_dir("mem://full/sub");
  fake.add_file("mem://full/a.txt", "");
  // Compared in order, not sorted: the dots come first, then the entries as the VFS hands them
  // out.
  EXPECT_EQ(list("mem://full"), (Entries{{".", true}, {"..", true}, {"sub", true}, {"a.txt", false}}));
  EXPECT_EQ(open_directory("mem://none"), nullptr);
}

TEST_F(WithVfs, NestedListingsKeepTheirOwnPlace) {
  fake.add_dir("mem://a");
  fake.add_dir("mem://a/b");
  fake.add_file("mem://a/b/inner", "");
  fake.add_file("mem://a/outer", "");
  dir_information* outer = open_directory("mem://a");
  ASSERT_NE(outer, nullptr);
  char name[CROSS_LEN];
  bool is_dir;
  std::vector<std::string> seen;
  // Starts with the next call and no first call before it; on a freshly opened listing that yields
  // the first entry.
  while (read_directory_next(outer, name, is_dir)) {
    seen.push_back(name);
    if (std::string(name) == "b") {
      // Opens, reads and closes a second listing while the outer one is halfway. If the two shared
      // a position, the outer loop would lose or repeat entries after b. The inner size of 3 is
      // the two dots plus one file.
      Entries inner = list("mem://a/b");
      EXPECT_EQ(inner.size(), 3u);
    }
  }
  close_directory(outer);
  EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "b", "outer"}));
}

TEST(HostFiles, OrdinaryPathsGoToPosix) {
  TempDir dir;
  std::string sub = dir.file("sub");
  ASSERT_EQ(host_mkdir(sub.c_str()), 0);
  struct stat st;
  ASSERT_EQ(host_stat(sub.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Directories are made for the owner only. A usual umask clears just group and other bits, so it
  // does not alter this result.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(host_mkdir(sub.c_str()), -1);

  std::string file = dir.file("sub/f.txt");
  FILE* f = fopen_wrap(file.c_str(), "wb+");
  ASSERT_NE(f, nullptr);
  fputs("hello", f);
  fflush(f);
  EXPECT_EQ(host_ftruncate(f, 2), 0);
  fclose(f);
  EXPECT_EQ(dir.read("sub/f.txt"), "he");
  EXPECT_EQ(host_access(file.c_str()), 0);
  EXPECT_EQ(host_rename(file.c_str(), dir.file("g.txt").c_str()), 0);
  EXPECT_EQ(host_access(file.c_str()), -1);
  EXPECT_EQ(host_unlink(dir.file("g.txt").c_str()), 0);
  EXPECT_EQ(host_rmdir(sub.c_str()), 0);
  EXPECT_EQ(fopen_wrap(dir.file("none").c_str(), "rb"), nullptr);
}

// Creating a file the guest names: a new or regular file is made or
// emptied; a FIFO, a directory and a link to nowhere are refused without
// being opened, emptied or made through; a final link is followed only when
// asked.
TEST(HostFiles, CreatingTakesOnlyRegularFiles) {
  TempDir dir, outside;
  // Stays in place through all the cases, so the checks on it further down cover every attempt to
  // open it.
  testsupport::Fifo fifo(dir.file("fifo"));
  std::filesystem::create_directories(dir.file("folder"));
  outside.write("target", "keep");
  // The links lead to a second temporary directory, so anything emptied or created through them
  // shows up outside the first.
  ASSERT_EQ(symlink(outside.file("target").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink(outside.file("made").c_str(), dir.file("dangling").c_str()), 0);
  struct Case {
    const char* name;
    bool follow_link;
    int fd_errno;  // 0: opened
    bool created;
  };
  // The same link gives different errors by the flag: followed, a dangling one ends in ENOENT
  // because its target is missing; not followed, it is refused as a link with ELOOP. The FIFO and
  // the folder give EINVAL.
  const Case cases[] = {
      {"new", false, 0, true},        {"old", false, 0, false},        {"fifo", true, EINVAL, false},
      {"folder", true, EINVAL, false}, {"dangling", true, ENOENT, false}, {"dangling", false, ELOOP, false},
      {"link", false, ELOOP, false},  {"link", true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.follow_link ? " following links" : ""));
    // Written again for each case, so that the one opening it has contents to lose; the size check
    // of 0 would prove nothing on an empty file.
    dir.write("old", "old contents");
    // Starts as the opposite of the expected answer, so a call that leaves it unwritten fails the
    // check, on refusals too.
    bool created = !c.created;
    errno = 0;
    const int fd = host_create_regular(dir.file(c.name).c_str(), c.follow_link, &created);
    EXPECT_EQ(fd >= 0 ? 0 : errno, c.fd_errno);
    EXPECT_EQ(created, c.created);
    if (fd >= 0) {
      struct stat st;
      EXPECT_EQ(fstat(fd, &st), 0);
      EXPECT_EQ(st.st_size, 0);
      close(fd);
    }
  }
  EXPECT_FALSE(fifo.met_reader());
  EXPECT_FALSE(std::filesystem::exists(outside.file("made")));
  EXPECT_EQ(outside.read("target"), "");  // only the case that follows links emptied it
  // The stream forms: the drives' follows links, the plain one of the
  // configuration writers is told.
  bool created = false;
  FILE* f = fopen_create_regular_wrap(dir.file("stream").c_str(), &created);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(created);
  fclose(f);
  EXPECT_EQ(fopen_create_regular_wrap(dir.file("fifo").c_str()), nullptr);
  // The same link is refused or opened by the flag alone.
  EXPECT_EQ(host_fopen_create(dir.file("link").c_str(), false), nullptr);
  FILE* g = host_fopen_create(dir.file("link").c_str(), true);
  ASSERT_NE(g, nullptr);
  fclose(g);
  // Opening for reading never opens a FIFO either.
  EXPECT_EQ(host_open_regular(dir.file("fifo").c_str(), false, UINT64_MAX), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(fopen_regular_wrap(dir.file("fifo").c_str(), "rb"), nullptr);
  EXPECT_FALSE(fifo.met_reader());
}

// A path checked to stay in a folder once links are resolved.
TEST(HostFiles, ResolvedPathsStayInTheirFolder) {
  TempDir dir, outside;
  std::filesystem::create_directories(dir.file("sub"));
  dir.write("sub/in", "x");
  outside.write("out", "x");
  ASSERT_EQ(symlink(outside.file("out").c_str(), dir.file("out").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), dir.file("away").c_str()), 0);
  // A relative target is resolved from the folder that holds the link, so this one leads to sub/in
  // within the same tree.
  ASSERT_EQ(symlink("sub/in", dir.file("back").c_str()), 0);
  std::string real;
  EXPECT_TRUE(host_resolves_within(dir.file("sub/in").c_str(), dir.path().c_str(), &real));
  // Compared with the canonical form because the temporary directory may itself be reached through
  // a link.
  EXPECT_EQ(real, std::filesystem::canonical(dir.file("sub/in")).string());
  EXPECT_TRUE(host_resolves_within(dir.file("back").c_str(), dir.path().c_str()));
  // A folder counts as lying within itself.
  EXPECT_TRUE(host_resolves_within(dir.path().c_str(), dir.path().c_str()));
  // Each name fails in its own way: a link to a file outside, a link to a folder outside, a path
  // through that link, a climb to the parent, and a name that does not exist and so cannot be
  // resolved.
  for (const char* name : {"out", "away", "away/out", "sub/../..", "missing"})
    EXPECT_FALSE(host_resolves_within(dir.file(name).c_str(), dir.path().c_str())) << name;
  // Whole components are compared, not plain prefixes: /ab begins with /a but is a sibling of it.
  EXPECT_FALSE(host_path_within("/ab", "/a"));
  EXPECT_TRUE(host_path_within("/a/b", "/a"));
  EXPECT_FALSE(host_path_within("/a", ""));
  // This check looks at the text alone. Two dots matter only as a whole component, so a..b passes;
  // a backslash counts as a separator just like a slash, and a leading tilde is refused.
  const std::pair<const char*, bool> names[] = {
      {"x.conf", true},   {"sub/x.conf", true}, {"a..b", true},      {"", false},        {"/x", false},
      {"\\x", false},    {"~/x", false},       {"..", false},       {"sub/../x", false}, {"sub\\..\\x", false},
  };
  for (auto [name, inside] : names) EXPECT_EQ(host_name_stays_inside(name), inside) << name;
}

TEST(HostFiles, ListingsReportDirectoriesAndLinksToThem) {
  TempDir dir;
  ASSERT_EQ(host_mkdir(dir.file("sub").c_str()), 0);
  dir.write("file.txt", "x");
  ASSERT_EQ(symlink(dir.file("sub").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("file.txt").c_str(), dir.file("flink").c_str()), 0);
  // Runs with and without a trailing slash, since the type of an entry must be found correctly
  // with either form of the base path.
  for (std::string base : {dir.path(), dir.path() + "/"}) {
    Entries entries = list(base.c_str());
    // The host returns entries in no fixed order, so they are sorted before comparing.
    std::sort(entries.begin(), entries.end());
    // Links are reported by what they lead to: link points to a folder and flink to a file.
    EXPECT_EQ(entries, (Entries{{".", true}, {"..", true}, {"file.txt", false}, {"flink", false},
                                {"link", true}, {"sub", true}}))
        << base;
  }

  dir_information* outer = open_directory(dir.path().c_str());
  dir_information* inner = open_directory(dir.file("sub").c_str());
  char name[CROSS_LEN];
  bool is_dir;
  int outer_count = 0, inner_count = 0;
  while (read_directory_next(inner, name, is_dir)) inner_count++;
  while (read_directory_next(outer, name, is_dir)) outer_count++;
  // Reading one listing to its end leaves the other untouched: 2 is the dots alone, 6 the dots
  // plus two entries and two links.
  EXPECT_EQ(inner_count, 2);
  EXPECT_EQ(outer_count, 6);
  close_directory(inner);
  close_directory(outer);

  EXPECT_EQ(open_directory(dir.file("none").c_str()), nullptr);
  // A null listing is accepted: reading reports no entry and closing reports success.
  EXPECT_FALSE(read_directory_first(nullptr, name, is_dir));
  EXPECT_EQ(close_directory(nullptr), 0);
}

TEST(CrossHelpers, ResolveHomedir) {
  EnvGuard home_guard("HOME");
  setenv("HOME", "/home/tester", 1);
  struct Case {
    std::string in, out;
  };
  // The tilde counts only as the first character, and a user name that is not known leaves the
  // text as it is.
  std::vector<Case> cases = {
      {"~", "/home/tester"},
      {"~/games/x", "/home/tester/games/x"},
      {"~no_such_user_here/x", "~no_such_user_here/x"},
      {"a~/b", "a~/b"},
      {"", ""},
  };
  // A user the password database knows (a container may not know ours).
  if (struct passwd* me = getpwuid(getuid())) {
    // Copied at once, because getpwuid returns static storage that a later lookup may overwrite.
    std::string name = me->pw_name, home = me->pw_dir;
    cases.push_back({"~" + name, home});
    cases.push_back({"~" + name + "/x", home + "/x"});
  }
  for (auto& c : cases) {
    std::string s = c.in;
    Cross::ResolveHomedir(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
  // With HOME gone the path stays unchanged. The guard at the top puts the real value back when
  // the test ends.
  unsetenv("HOME");
  std::string s = "~/x";
  Cross::ResolveHomedir(s);
  EXPECT_EQ(s, "~/x");
}

TEST(CrossHelpers, PathsAndConfigLocations) {
  // A lone slash does not count as absolute, while a slash with a name after it does.
  EXPECT_FALSE(Cross::IsPathAbsolute("/"));
  EXPECT_FALSE(Cross::IsPathAbsolute("rel/x"));
  EXPECT_FALSE(Cross::IsPathAbsolute(""));
  EXPECT_TRUE(Cross::IsPathAbsolute("/x"));

  // The directory record is global, so the old value is put back by hand as soon as the check is
  // done.
  std::string saved = host_directories.save;
  host_directories.save = "/saves";
  std::string out;
  Cross::GetPlatformConfigDir(out);
  // A closing slash is added, so a file name can be appended directly.
  EXPECT_EQ(out, "/saves/");
  host_directories.save = saved;
  Cross::GetPlatformConfigName(out);
  EXPECT_EQ(out, "Vorlen-ZUV.conf");

  TempDir dir;
  EnvGuard home_guard("HOME");
  setenv("HOME", dir.path().c_str(), 1);
  // Besides returning the path, this makes the directory on disk. HOME points into the temporary
  // directory so that the real home stays untouched.
  Cross::CreatePlatformConfigDir(out);
  EXPECT_EQ(out, dir.path() + "/.vorlen/");
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  Cross::CreateDir(dir.file("made"));
  EXPECT_EQ(host_access(dir.file("made").c_str()), 0);
}

}  // namespace
