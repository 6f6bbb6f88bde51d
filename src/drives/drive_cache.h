// The host directory cache of a drive: a tree of the host directories seen
// so far, read lazily, in which every host entry has a DOS 8.3 name
// (numbered "~N" names for long ones); DOS paths are translated back into
// host paths through it, and directory searches run on snapshots of its
// listings.
//
// Host paths inside the cache use '/'. A path handed to the cache is the
// base directory followed by DOS names separated by '/'.
//
// Departures, each for a fault the plain design has:
// - "." and ".." are listed (searches return them) but never matched by a
//   name lookup, neither exactly nor through their hashed short name: the
//   hashed alias of ".." would lead out of the base directory.
// - A lookup stops translating at the first component it cannot find or
//   that is no directory: later components stay as given instead of being
//   looked up in the wrong directory.
// - A search of a directory the cache cannot resolve fails instead of
//   listing the deepest directory it did resolve.
// - Searches hand out the host name with the short name, so a drive need
//   not translate every result back, and they keep what a host stat of an
//   entry found (size, time, kind) until the entry's listing is read again
//   or the drive marks the entry changed: a walk through a directory stats
//   each entry once, not at every search. Changes made on the host are
//   seen after a refresh, as new names are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t DRIVE_CACHE_SLOTS = 2048;
constexpr uint16_t DRIVE_CACHE_NO_SLOT = DRIVE_CACHE_SLOTS;
constexpr size_t DRIVE_CACHE_PATH_LEN = 512;  // host paths, with the terminator
constexpr size_t DOS_NAME_LEN = 13;          // 8.3 names, with the terminator

// One node per host entry; the root node stands for the base directory.
struct CFileInfo {
  CFileInfo() = default;
  ~CFileInfo();
  CFileInfo(CFileInfo const&) = delete;
  CFileInfo& operator=(CFileInfo const&) = delete;

  std::string host_name;
  char dos_name[DOS_NAME_LEN] = {};
  bool overlay_only = false;  // a directory that exists only in an overlay
  bool dir_flag = false;
  uint16_t read_slot = DRIVE_CACHE_NO_SLOT;
  size_t read_pos = 0;
  uint32_t name_number = 0;             // N of a numbered name, 0 for a plain one
  // What a host stat found, once a search asked for it.
  struct {
    bool valid = false;
    bool dir = false;
    uint32_t size = 0;
    int64_t mtime = 0;
  } host_stat;
  std::vector<CFileInfo*> entries;      // owned, sorted by dos_name (strcmp)
  std::vector<CFileInfo*> numbered;     // the entries with numbered names, sorted likewise
  // The last number search of this directory: the run numbered[hit..end]
  // compared equal with names beginning with key (8 characters decide).
  struct {
    bool valid = false;
    std::string key;
    size_t hit = 0, end = 0;
  } number_memo;
  bool is_read() const { return overlay_only || !entries.empty(); }
};

// One result of a directory search.
struct DriveSearchEntry {
  std::string host_name;
  char dos_name[DOS_NAME_LEN];
  bool dir_flag;
  CFileInfo* node;  // the entry in the tree, while the tree keeps it
  decltype(CFileInfo::host_stat) host_stat;
};

class DOS_Drive_Cache {
public:
  enum class SortOrder { ByName, ByNameRev, ByDirName, ByDirNameRev, Listing };

  DOS_Drive_Cache();
  explicit DOS_Drive_Cache(const char* path);
  ~DOS_Drive_Cache();
  DOS_Drive_Cache(DOS_Drive_Cache const&) = delete;
  DOS_Drive_Cache& operator=(DOS_Drive_Cache const&) = delete;

  // Stores the base directory and reads it.
  void SetBaseDir(const char* path);
  const char* GetBaseDir() const { return root_path; }

  // Rewrites a path of DOS names in place (a buffer of
  // DRIVE_CACHE_PATH_LEN) into the host path; unknown components stay.
  void ExpandName(char* path);
  // The host path in a buffer of the cache, valid until the next call.
  const char* GetExpandName(const char* path);

  // True when the last component's host name belongs to a numbered entry
  // of its directory; short_name (DOS_NAME_LEN) gets its DOS name.
  bool GetShortName(const char* host_path, char* short_name);

  // A snapshot of a directory's listing, directories first, then short
  // names ascending.
  bool FindFirst(const char* path, uint16_t& id);
  // The next short name, in a buffer of the cache; false at the end (the
  // snapshot is then gone) and for ids not in use.
  bool FindNext(uint16_t id, char*& result);
  // The same with the entry's host name and kind.
  const DriveSearchEntry* FindNextEntry(uint16_t id);
  // Keeps what a host stat found for the entry last handed out by search id.
  void RememberStat(uint16_t id, bool dir, uint32_t size, int64_t mtime);
  // The entry of a host path (base + DOS names) changed: its next search
  // stats it again.
  void ForgetStat(const char* path);

  // Slot-based reading of a cached listing; ids 0 to 2047.
  bool OpenDir(const char* path, uint16_t& id);
  bool ReadDir(uint16_t id, char*& result);

  // Adds a file (or an overlay-only directory) for the last component of
  // the path to its directory's listing.
  void AddEntry(const char* path, bool unless_present = false);
  void AddEntryDirOverlay(const char* path, bool unless_present = false);
  // Drop the listing of the path's directory (or of its parent).
  void DeleteEntry(const char* path, bool parent_only = false);
  void CacheOut(const char* path, bool parent_only = false);
  // Drops the whole tree and reads the base directory again; searches
  // running on snapshots go on.
  void EmptyCache();

  // Formats the name as a label unless an earlier label was set final.
  void SetLabel(const char* name, bool cdrom, bool keep_updatable);
  const char* GetLabel() const { return volume_label; }

  // The hashed short name of a host name (out: DOS_NAME_LEN).
  static void HashedShortName(const char* host_name, char* out);

private:
  struct SearchSnapshot {
    std::vector<DriveSearchEntry> list;
    size_t pos = 0;
    uint64_t generation;  // of the tree when the snapshot was made
  };

  CFileInfo* FindDirInfo(const char* path, char* expanded, bool* resolved = nullptr);
  bool ReadListing(CFileInfo* node, const char* host_path);
  bool OpenDir(CFileInfo* node, const char* host_path, uint16_t& id);
  void ListHostDir(CFileInfo* node);
  void ReleaseSlot(uint16_t id);
  void ClearFileInfo(CFileInfo* node);
  void DeleteTree(CFileInfo* node);
  void ClearMemo();
  int GetLongName(CFileInfo* node, char* name);
  CFileInfo* CreateEntry(CFileInfo* dir, const char* host_name, bool is_dir);
  void CreateShortName(CFileInfo* dir, CFileInfo* node);
  uint32_t CreateShortNameID(CFileInfo* dir, const char* name);
  void InsertNumbered(CFileInfo* dir, CFileInfo* node);
  void AdvanceSlotsAfterInsert(CFileInfo* dir, CFileInfo* node);

  CFileInfo* root = nullptr;
  char read_path[DRIVE_CACHE_PATH_LEN] = {};
  char root_path[DRIVE_CACHE_PATH_LEN] = {};
  SortOrder sort_order = SortOrder::ByDirName;
  struct {
    bool valid = false;
    char path[DRIVE_CACHE_PATH_LEN];
    char expanded[DRIVE_CACHE_PATH_LEN];
    bool resolved;
    CFileInfo* node;
  } lookup_memo;
  CFileInfo* read_slots[DRIVE_CACHE_SLOTS] = {};
  SearchSnapshot* search_slots[DRIVE_CACHE_SLOTS] = {};
  uint16_t next_search_slot = 0;
  uint64_t generation = 0;  // counts the times nodes were deleted
  char volume_label[DRIVE_CACHE_PATH_LEN] = {};
  bool label_updatable = true;
  char expand_result[DRIVE_CACHE_PATH_LEN] = {};
  char name_result[DRIVE_CACHE_PATH_LEN] = {};
};

// Compares a name with a numbered short name over the characters kept
// before the '~' (the order CreateShortNameID searches by).
int CompareShortname(const char* name, const char* short_name);
