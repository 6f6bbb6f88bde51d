// The routines every drive shares: the 8.3 wildcard match, the label
// formatter and the path check.
#include <gtest/gtest.h>

#include <string>

#include "drives/drives.h"

namespace {

struct WildCase {
  const char* file;
  const char* pattern;
  bool match;
};

TEST(WildFileCmp, MatchesAsSpacePadded83Fields) {
  const WildCase cases[] = {
      {"README", "*", true},
      {"README.TXT", "*", false},  // a lone star leaves the extension blank
      {"README.TXT", "R?ADME.*", true},
      {"README.TXT", "????????.???", true},
      {"README", "????????.???", true},
      {"README.TXT", "*.*", true},
      {"readme.txt", "README.TXT", true},  // both sides upper-cased
      {"README.TXT", "READ*.DOC", false},
      {"README.TXT", "READ*.T*", true},
      {"A.B.C", "A.B.*", true},   // split at the last dot: name A.B, extension C
      {"A.B.C", "A.B", false},
      {"A.B.C", "*.C", true},
      {"LONGFILENAME.TXT", "LONGFILE.TXT", true},  // first 8 characters only
      {"LONGFILENAME.TXT", "LONGFILX.TXT", false},
      {"FILE.TXT", "FILE?.TXT", true},  // '?' matches the padding blank
      {"FILE", "FILE.", true},
      {"FILE.T", "FILE.T??", true},
      {"FILE.TXT", "FILE.T", false},
  };
  for (const WildCase& c : cases) EXPECT_EQ(WildFileCmp(c.file, c.pattern), c.match) << c.file << " ~ " << c.pattern;
}

struct LabelCase {
  const char* input;
  bool cdrom;
  const char* label;
};

TEST(SetLabel, FormatsEightDotThree) {
  const LabelCase cases[] = {
      {"MYDISK", false, "MYDISK"},
      {"ABCDEFGHIJK", false, "ABCDEFGH.IJK"},
      {"ab.cdef", false, "AB.CDE"},
      {"Game Disc1", true, "Game Dis.c1"},
      {"ABCDEFGH.", false, "ABCDEFGH"},
      {"ABCDEFGH.", true, "ABCDEFGH."},  // a CD-ROM keeps the dot after eight characters
      {"ABCDEFGH", false, "ABCDEFGH"},
      {"", false, ""},
      {"abc", true, "abc"},
      {"A.B.C", false, "A.B.C"},
      {"ABCDEFGHI.JKLMN", false, "ABCDEFGH.I.J"},  // a later dot is a plain character
  };
  for (const LabelCase& c : cases) {
    char out[32] = "garbage";
    Set_Label(c.input, out, c.cdrom);
    EXPECT_STREQ(out, c.label) << c.input << (c.cdrom ? " (cdrom)" : "");
  }
}

TEST(DrivePathCheck, RefusesComponentsThatLeaveTheDrive) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"FILE.TXT", true},
      {"DIR\\FILE.TXT", true},
      {"DIR\\", true},
      {"A\\B\\C.D", true},
      {"...", true},  // a plain host name, no way up
      {"..", false},
      {".", false},
      {"DIR\\..", false},
      {"DIR\\..\\FILE", false},
      {".\\FILE", false},
      {"\\FILE", false},
      {"/etc/passwd", false},
      {"DIR/FILE", false},
      {"C:FILE", false},
      {"DIR\\\\FILE", false},
  };
  for (const auto& [path, safe] : cases) EXPECT_EQ(DRIVES_IsSafePath(path), safe) << path;
  EXPECT_FALSE(DRIVES_IsSafePath(nullptr));
}

}  // namespace
