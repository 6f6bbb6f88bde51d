// The host directory cache on temporary directories: short names in the
// host's listing order, numbered and hashed aliases, path expansion, the
// guard on "." and "..", listings dropped and read again, and searches on
// snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "drives/drive_cache.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

// The short names of a directory's snapshot, in search order.
std::vector<std::string> listing(DOS_Drive_Cache& cache, const std::string& dir) {
  // A refused search gives an empty vector, whereas even an empty directory lists "." and "..", so
  // callers can tell a missing directory from an empty one.
  std::vector<std::string> names;
  uint16_t id = 0;
  if (!cache.FindFirst(dir.c_str(), id)) return names;
  // FindNext only sets this pointer and the text is not owned here, so emplace_back copies each
  // name before the next call.
  char* name = nullptr;
  while (cache.FindNext(id, name)) names.emplace_back(name);
  return names;
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// An independent form of the hash of host names: the same scheme written
// over plain ints.
std::string reference_hash(const std::string& host) {
  // Folds ASCII letters only; negative values from high bytes pass through unchanged.
  auto lower = [](int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  // Forces sign extension whatever the platform's char is: byte 0xC3 becomes -61 and so sets every
  // higher bit in the XOR, which changes the hash of names with bytes from 0x80 up.
  auto sbyte = [](char c) { return int(static_cast<signed char>(c)); };
  unsigned h = 0xBEEF;
  // Each step mixes a character with its right neighbour, shifted up by 8, and keeps 16 bits. A
  // one-character name skips the loop altogether.
  for (size_t p = 0; p + 1 < host.size(); p++)
    h = ((h << 3) ^ (h >> 5) ^ unsigned(lower(sbyte(host[p]))) ^ (unsigned(lower(sbyte(host[p + 1]))) << 8)) & 0xFFFFu;
  // The last character has no neighbour and is mixed in alone. The result needs no mask because
  // only bits 0 to 14 are used below. The name must not be empty, since back() needs a character.
  unsigned f = (h << 3) ^ (h >> 5) ^ unsigned(lower(sbyte(host.back())));
  const std::string invalid = std::string("*?<>|\"+=,;[] ~.") + '\xE5';
  auto map = [&](char c) {
    if (uint8_t(c) >= 0x80 || invalid.find(c) != std::string::npos) return '_';
    return char(toupper(uint8_t(c)));
  };
  size_t dot = std::string::npos;
  // Looks for the last dot that has text on both sides. A dot in first or last place does not
  // count, so ".hidden" and "name." have no extension, and names shorter than three characters
  // never enter the loop.
  for (size_t i = host.size() >= 3 ? host.size() - 2 : 0; i >= 1 && i < host.size(); i--)
    if (host[i] == '.') {
      dot = i;
      break;
    }
  std::string name = dot == std::string::npos ? host : host.substr(0, dot);
  std::string out;
  // Up to four mapped characters are then padded with '~' to five: "Some Long Name" gives "SOME~"
  // and "ab" gives "AB~~~". Dots left in the stem become '_'.
  for (size_t i = 0; i < name.size() && i < 4; i++) out += map(name[i]);
  while (out.size() < 5) out += '~';
  // The table has 32 characters, so each group of five bits picks one, highest group first.
  const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  out += chars[(f >> 10) & 31];
  out += chars[(f >> 5) & 31];
  out += chars[f & 31];
  if (dot != std::string::npos) {
    out += '.';
    for (size_t i = dot + 1; i < host.size() && i < dot + 4; i++) out += map(host[i]);
  }
  return out;
}

class DriveCacheTest : public ::testing::Test {
protected:
  // Must be declared before base, whose initialiser calls tmp.path(); members are initialised in
  // declaration order.
  TempDir tmp;
  std::string base = tmp.path() + "/";
  // Writes to the host directory only. A cache that has already read the listing does not learn of
  // the file from this.
  void touch(const std::string& name, const std::string& contents = "x") { tmp.write(name, contents); }
  void mkdir(const std::string& name) { std::filesystem::create_directories(tmp.file(name)); }
};

TEST_F(DriveCacheTest, ShortNamesOfHostNames) {
  for (const char* name : {"readme.txt", "My File.txt", "archive.tar.gz", ".profile", "A.B.C", "x.c"}) touch(name);
  DOS_Drive_Cache cache(base.c_str());
  auto names = listing(cache, base);
  for (const char* dos : {".", "..", "README.TXT", "MYFILE~1.TXT", "ARCHIV~1.GZ", "PROFIL~1", "A.B.C", "X.C"})
    EXPECT_TRUE(listed(names, dos)) << dos;
  // Six files plus "." and "..", so no name is listed twice and no stray one appears.
  EXPECT_EQ(names.size(), 8u);
  EXPECT_EQ(cache.GetExpandName((base + "MYFILE~1.TXT").c_str()), base + "My File.txt");
  EXPECT_EQ(cache.GetExpandName((base + "ARCHIV~1.GZ").c_str()), base + "archive.tar.gz");
  EXPECT_EQ(cache.GetExpandName((base + "README.TXT").c_str()), base + "readme.txt");
  char short_name[DOS_NAME_LEN];
  ASSERT_TRUE(cache.GetShortName((base + "My File.txt").c_str(), short_name));
  EXPECT_STREQ(short_name, "MYFILE~1.TXT");
  EXPECT_FALSE(cache.GetShortName((base + "readme.txt").c_str(), short_name));  // a plain 8.3 name
}

// Names are numbered in the order the entries arrive; AddEntry gives that
// order whatever the host's listing does.
TEST_F(DriveCacheTest, NumberedNamesInArrivalOrder) {
  // The three directories are empty on the host, so their listings hold just what AddEntry puts
  // in.
  mkdir("TEN");
  mkdir("TWO");
  mkdir("DUP");
  DOS_Drive_Cache cache(base.c_str());
  for (int i = 1; i <= 10; i++) cache.AddEntry((base + "TEN/LONGFILENAME" + std::to_string(i) + ".TXT").c_str());
  auto ten = listing(cache, base + "TEN");
  std::vector<std::string> expected = {".", ".."};
  for (int i = 1; i <= 9; i++) expected.push_back("LONGFI~" + std::to_string(i) + ".TXT");
  // The number takes its room from the stem: one digit leaves six letters, two leave five, and the
  // stem stays eight characters long. '~' is above 'I' in ASCII, so this name sorts after all the
  // LONGFI names.
  expected.push_back("LONGF~10.TXT");
  std::sort(expected.begin() + 2, expected.end());
  EXPECT_EQ(ten, expected);
  EXPECT_EQ(cache.GetExpandName((base + "TEN/LONGF~10.TXT").c_str()), base + "TEN/LONGFILENAME10.TXT");

  cache.AddEntry((base + "TWO/LONGFILENAME.DOC").c_str());
  // The run of numbers is shared across extensions: .TXT gets 2 although LONGFI~1.TXT is free.
  cache.AddEntry((base + "TWO/LONGFILENAME.TXT").c_str());
  EXPECT_EQ(listing(cache, base + "TWO"), (std::vector<std::string>{".", "..", "LONGFI~1.DOC", "LONGFI~2.TXT"}));

  // A second host name that upper-cases to an existing 8.3 name is numbered.
  cache.AddEntry((base + "DUP/readme.txt").c_str());
  // Arrival decides, not the better match: readme.txt already holds README.TXT, so the host file
  // spelled exactly that way gets the numbered alias.
  cache.AddEntry((base + "DUP/README.TXT").c_str());
  EXPECT_EQ(listing(cache, base + "DUP"), (std::vector<std::string>{".", "..", "README.TXT", "README~1.TXT"}));
  EXPECT_EQ(cache.GetExpandName((base + "DUP/README~1.TXT").c_str()), base + "DUP/README.TXT");
  // AddEntry unless present leaves an existing name alone.
  cache.AddEntry((base + "DUP/README.TXT").c_str(), true);
  EXPECT_EQ(listing(cache, base + "DUP").size(), 4u);
}

// A plain model of the numbering (sorted vectors, the run walked one by
// one) for names that all need a number.
std::vector<std::string> model_numbering(const std::vector<std::string>& hosts) {
  struct Numbered {
    std::string dos;
    uint32_t number;
  };
  // Kept sorted by short name at all times; the binary search and the upper_bound insertion both
  // depend on it.
  std::vector<Numbered> numbered;
  // Filled in arrival order, so result i belongs to hosts[i].
  std::vector<std::string> out;
  for (std::string name : hosts) {
    for (char& c : name) c = char(toupper(uint8_t(c)));
    size_t dot = name.find('.');
    size_t part = dot == std::string::npos ? name.size() : dot;
    // Stays 0 when no name of the run exists yet, which makes the first number 1.
    uint32_t found = 0;
    // Signed, because high drops to -1 when the vector is empty or the search runs off the front.
    long low = 0, high = long(numbered.size()) - 1;
    while (low <= high) {
      long mid = (low + high) / 2;
      int res = CompareShortname(name.c_str(), numbered[size_t(mid)].dos.c_str());
      if (res > 0) low = mid + 1;
      else if (res < 0) high = mid - 1;
      else {
        // Walks from the hit to the end of the run, each step overwriting found, so the last entry
        // in name order wins. That need not be the highest number, as AB~9 sorts after AB~10; the
        // loop over n below steps past numbers already taken.
        do found = numbered[size_t(mid++)].number;
        while (size_t(mid) < numbered.size() && !CompareShortname(name.c_str(), numbered[size_t(mid)].dos.c_str()));
        break;
      }
    }
    std::string dos;
    uint32_t n = found + 1;
    for (;; n++) {  // a taken name moves on to the next number
      std::string digits = std::to_string(n);
      // For LONGFILENAME and number 10, 12 + 2 reaches 8, so 7 - 2 = 5 letters stay and the result
      // is LONGF~10. A stem that fits with its number is kept whole.
      dos = name.substr(0, part + digits.size() >= 8 ? 7 - digits.size() : part) + "~" + digits;
      // The stem ended at the first dot but the extension starts at the last one: the dot and up
      // to three characters.
      size_t last = name.rfind('.');
      if (last != std::string::npos) dos += name.substr(last, 4);
      dos = dos.substr(0, 12);
      if (std::none_of(numbered.begin(), numbered.end(), [&](const Numbered& e) { return e.dos == dos; })) break;
    }
    auto at = std::upper_bound(numbered.begin(), numbered.end(), dos,
                               [](const std::string& d, const Numbered& e) { return d < e.dos; });
    numbered.insert(at, Numbered{dos, n});
    out.push_back(dos);
  }
  return out;
}

TEST_F(DriveCacheTest, NumberingMatchesThePlainWalk) {
  // Stems that share and split runs, in a scrambled order.
  std::vector<std::string> hosts;
  // The stem index has period 6 and the number period 211. These share no factor, so a pair
  // repeats only after 1266 steps and all 400 host names differ.
  for (int i = 0; i < 400; i++) {
    // Two stems share LONGFI from the first digit on; the other longf stems join them once two
    // digits cut the stem to LONGF.
    const char* stems[] = {"longfilename", "longfixation", "longfzzzzzzz", "longfabulous", "lonestarstate", "lonesomecowboy"};
    hosts.push_back(std::string(stems[(i * 7) % 6]) + std::to_string((i * 37) % 211) + "x.dat");
  }
  mkdir("MANY");
  DOS_Drive_Cache cache(base.c_str());
  for (const std::string& h : hosts) cache.AddEntry((base + "MANY/" + h).c_str());
  std::vector<std::string> expected = model_numbering(hosts);
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "every short name is unique";
  // Added only after the uniqueness check, because the model does not produce the dot entries.
  sorted.insert(sorted.begin(), {".", ".."});
  EXPECT_EQ(listing(cache, base + "MANY"), sorted);
  for (size_t i = 0; i < hosts.size(); i++)
    EXPECT_EQ(cache.GetExpandName((base + "MANY/" + expected[i]).c_str()), base + "MANY/" + hosts[i]) << expected[i];
}

TEST_F(DriveCacheTest, TrailingDotAndHashedAliasesFindTheEntry) {
  touch("Some Long Name.document");
  touch("plain");
  DOS_Drive_Cache cache(base.c_str());
  EXPECT_EQ(cache.GetExpandName((base + "PLAIN.").c_str()), base + "plain");
  std::string hashed = reference_hash("Some Long Name.document");
  char computed[DOS_NAME_LEN];
  DOS_Drive_Cache::HashedShortName("Some Long Name.document", computed);
  // Compared before the lookup, so a failure shows whether the hash or the expansion is at fault.
  EXPECT_EQ(computed, hashed);
  EXPECT_EQ(hashed.substr(0, 5), "SOME~");
  EXPECT_EQ(hashed.substr(8), ".DOC");
  EXPECT_EQ(cache.GetExpandName((base + hashed).c_str()), base + "Some Long Name.document");
}

TEST(DriveCacheHash, MatchesAnIndependentForm) {
  for (const char* name : {"a", "ab", "abc", "x.y", ".hidden", "name.", "Hello World.html", "über.txt", "..", ".",
                           "a+b=c;d.t[x]", "ALLUPPER.TXT", "mixed.Case.Ext", "~tilde~"}) {
    char out[DOS_NAME_LEN];
    DOS_Drive_Cache::HashedShortName(name, out);
    EXPECT_EQ(std::string(out), reference_hash(name)) << name;
  }
}

// ".." and "." are listed but never the target of a lookup, neither by name
// nor by their hashed alias: both would leave the base directory.
TEST_F(DriveCacheTest, DotEntriesAreNeverLookedUp) {
  mkdir("SUB");
  touch("SUB/INNER.TXT");
  DOS_Drive_Cache cache((base + "SUB/").c_str());
  std::string sub = base + "SUB/";
  auto names = listing(cache, sub);
  EXPECT_TRUE(listed(names, ".."));
  for (const char* dots : {"..", "."}) {
    // Both dots map to '_', so the alias of ".." starts with "__~~~" and that of "." with "_~~~~";
    // neither contains a dot that a plain check for ".." would notice.
    std::string alias = reference_hash(dots);
    std::string through_alias = cache.GetExpandName((sub + alias + "/INNER.TXT").c_str());
    // A component that is not translated comes back as it was given.
    EXPECT_EQ(through_alias, sub + alias + "/INNER.TXT") << dots;
    EXPECT_EQ(through_alias.find(".."), std::string::npos);
  }
  // ".." as a component is not translated (the drives refuse it before).
  EXPECT_EQ(std::string(cache.GetExpandName((sub + "../X").c_str())), sub + "../X");
  uint16_t id;
  EXPECT_FALSE(cache.FindFirst((sub + reference_hash("..")).c_str(), id));
}

TEST_F(DriveCacheTest, ListingsAreReadAgainAfterCacheOut) {
  for (const char* name : {"LONGFILENAME1.TXT", "LONGFILENAME2.TXT"}) touch(name);
  DOS_Drive_Cache cache(base.c_str());
  // Which file gets number 1 depends on the host's listing order, so the test asks the cache
  // instead of assuming it. This lookup also reads the listing, before NEW.TXT exists.
  std::string one = cache.GetExpandName((base + "LONGFI~1.TXT").c_str());
  std::string two = cache.GetExpandName((base + "LONGFI~2.TXT").c_str());
  EXPECT_NE(one, two);
  touch("NEW.TXT");
  EXPECT_FALSE(listed(listing(cache, base), "NEW.TXT"));  // the cached listing stands
  std::filesystem::remove(one);
  // Drops the listing, not just one name: the next read goes to the host, which is why NEW.TXT
  // turns up as well.
  cache.DeleteEntry(one.c_str());
  auto names = listing(cache, base);
  EXPECT_TRUE(listed(names, "NEW.TXT"));
  EXPECT_TRUE(listed(names, "LONGFI~1.TXT"));  // the remaining file is numbered afresh
  EXPECT_FALSE(listed(names, "LONGFI~2.TXT"));
  // The same alias now leads to the file that was number 2 before, so a short name is not stable
  // across a reread.
  EXPECT_EQ(cache.GetExpandName((base + "LONGFI~1.TXT").c_str()), two);

  touch("LATER.TXT");
  cache.EmptyCache();
  EXPECT_TRUE(listed(listing(cache, base), "LATER.TXT"));
}

TEST_F(DriveCacheTest, SearchesRunOnSnapshots) {
  mkdir("DIR");
  touch("B.TXT");
  touch("A.TXT");
  DOS_Drive_Cache cache(base.c_str());
  uint16_t first;
  ASSERT_TRUE(cache.FindFirst(base.c_str(), first));
  // C.TXT is never created on the host; it exists in the cache alone, and only the search started
  // afterwards sees it.
  cache.AddEntry((base + "C.TXT").c_str());
  uint16_t second;
  ASSERT_TRUE(cache.FindFirst(base.c_str(), second));
  EXPECT_NE(first, second);
  std::vector<std::string> old_names, new_names;
  char* name;
  while (cache.FindNext(first, name)) old_names.emplace_back(name);
  while (cache.FindNext(second, name)) new_names.emplace_back(name);
  // Directories first, then short names ascending.
  EXPECT_EQ(old_names, (std::vector<std::string>{".", "..", "DIR", "A.TXT", "B.TXT"}));
  EXPECT_EQ(new_names, (std::vector<std::string>{".", "..", "DIR", "A.TXT", "B.TXT", "C.TXT"}));
  EXPECT_FALSE(cache.FindNext(first, name));  // after the end, again false
  // Ids run from 0 to DRIVE_CACHE_SLOTS - 1, so this is the first one out of range.
  EXPECT_FALSE(cache.FindNext(DRIVE_CACHE_SLOTS, name));
  uint16_t id;
  EXPECT_FALSE(cache.FindFirst((base + "MISSING").c_str(), id));
  EXPECT_FALSE(cache.FindFirst((base + "A.TXT").c_str(), id));  // a file is no directory
}

TEST_F(DriveCacheTest, FullSearchTableDiscardsEveryRunningSearch) {
  touch("A.TXT");
  DOS_Drive_Cache cache(base.c_str());
  uint16_t id = 0, first = 0;
  ASSERT_TRUE(cache.FindFirst(base.c_str(), first));
  // Starts at 1 because the search above already took a slot; after the loop every slot is in use.
  for (int i = 1; i < DRIVE_CACHE_SLOTS; i++) ASSERT_TRUE(cache.FindFirst(base.c_str(), id));
  EXPECT_EQ(id, DRIVE_CACHE_SLOTS - 1);
  // With no slot left, all searches are dropped and numbering restarts at 0. Id 0 now means this
  // new search, which begins at ".", and the old last id yields nothing.
  ASSERT_TRUE(cache.FindFirst(base.c_str(), id));
  EXPECT_EQ(id, 0);
  char* name;
  ASSERT_TRUE(cache.FindNext(0, name));
  EXPECT_STREQ(name, ".");
  EXPECT_FALSE(cache.FindNext(DRIVE_CACHE_SLOTS - 1, name));
}

TEST_F(DriveCacheTest, OverlayDirectoriesAndLabels) {
  DOS_Drive_Cache cache(base.c_str());
  // ONLYHERE is never made on the host, so its dot entries come from the cache itself.
  cache.AddEntryDirOverlay((base + "ONLYHERE").c_str());
  EXPECT_EQ(listing(cache, base + "ONLYHERE"), (std::vector<std::string>{".", ".."}));
  cache.AddEntry((base + "ONLYHERE/F.TXT").c_str());
  EXPECT_EQ(listing(cache, base + "ONLYHERE"), (std::vector<std::string>{".", "..", "F.TXT"}));
  EXPECT_FALSE(listing(cache, base + "ONLYHERE/NOTHERE").size());

  cache.SetLabel("my disk", false, true);
  EXPECT_STREQ(cache.GetLabel(), "MY DISK");
}

TEST_F(DriveCacheTest, LabelSetFinalStays) {
  DOS_Drive_Cache cache;
  // The false in the last argument fixes the label: the later call changes nothing, although it
  // passes true.
  cache.SetLabel("first", false, false);
  cache.SetLabel("second", false, true);
  EXPECT_STREQ(cache.GetLabel(), "FIRST");
}

TEST_F(DriveCacheTest, SlotReading) {
  touch("ONE");
  DOS_Drive_Cache cache(base.c_str());
  uint16_t id;
  // OpenDir and ReadDir give the same names in the same order as the searches, with the same false
  // after the end and for an id out of range.
  ASSERT_TRUE(cache.OpenDir(base.c_str(), id));
  std::vector<std::string> names;
  char* name;
  while (cache.ReadDir(id, name)) names.emplace_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "ONE"}));
  EXPECT_FALSE(cache.ReadDir(id, name));
  EXPECT_FALSE(cache.ReadDir(DRIVE_CACHE_SLOTS, name));
}

}  // namespace
