// DIR, COPY, DEL, REN, TYPE: listings with their switches and sorts, the
// COPY forms, and the failures each reports.
#include <gtest/gtest.h>

#include <string>

#include "shell/shell.h"
#include "shell_fixture.h"

namespace {

// Runs shell command lines against an in-memory C: drive and compares the captured console text
// character for character, then looks at the drive to see what the command left there. SetUp
// plants the same few entries before each test, and Row and Dir rebuild the listing lines expected
// for them, so a change of column layout is made in those two helpers. Within one test the
// commands build on each other: a file copied or deleted early changes what a later wildcard
// matches.
class FileCommandsTest : public ShellTest {
protected:
  void SetUp() override {
    dosm.c->AddFile("B.TXT", std::string(1234, 'b'));
    // A DOS date packs the year since 1980 from bit 9, the month from bit 5 and the day in the low
    // bits, so 19 gives 1999.
    dosm.c->entries["B.TXT"]->date = uint16_t((19 << 9) | (12 << 5) | 31);  // 31-12-1999
    // Hours start at bit 11 and minutes at bit 5; the low five bits, left zero, count two-second
    // steps.
    dosm.c->entries["B.TXT"]->time = uint16_t((23 << 11) | (59 << 5));
    dosm.c->AddFile("A.EXE", "0123456789");
    dosm.c->AddDir("SUB");
    dosm.c->AddFile("SUB\\X.DAT", "x");
    // No extension and no bytes: this entry covers the blank extension column and sorts first by
    // size and by extension.
    dosm.c->AddFile("C", "");
  }
  // The size is right-aligned in 16 columns. A full row is 50 characters with its CR LF, well
  // within the 80-byte buffer.
  static std::string Row(const char* name, const char* ext, const char* size, const char* when) {
    char line[80];
    std::snprintf(line, sizeof(line), "%-8s %-3s   %16s %s\r\n", name, ext, size, when);
    return line;
  }
  // "<DIR>" is left-aligned in the same 16 columns that hold a file's size, which keeps the dates
  // in line.
  static std::string Dir(const char* name, const char* when) {
    char line[80];
    std::snprintf(line, sizeof(line), "%-8s %-3s   %-16s %s\r\n", name, "", "<DIR>", when);
    return line;
  }
  const char* old = "31-12-1999 23:59";
  // The stamp expected on entries whose date and time SetUp leaves alone, and on the "." and ".."
  // rows.
  const char* dflt = "01-10-2002 12:34";
};

TEST_F(FileCommandsTest, DirListsWithTotals) {
  // The byte total is 10 + 1,234 + 0 = 1,244; the directory is counted on its own line.
  EXPECT_EQ(Capture("dir"), "Directory of C:\\.\r\n" + Row("A", "EXE", "10", dflt) + Row("B", "TXT", "1,234", old) +
                                Row("C", "", "0", dflt) + Dir("SUB", dflt) +
                                "    3 File(s)             1,244 Bytes.\r\n"
                                "    1 Dir(s)          4,096,000 Bytes free.\r\n");
  // "." and ".." count as directories, hence 2 Dir(s) for a folder that holds one file.
  EXPECT_EQ(Capture("dir sub"), "Directory of C:\\SUB\\.\r\n" + Dir(".", dflt) + Dir("..", dflt) +
                                    Row("X", "DAT", "1", dflt) +
                                    "    1 File(s)                 1 Bytes.\r\n"
                                    "    2 Dir(s)          4,096,000 Bytes free.\r\n");
}

TEST_F(FileCommandsTest, DirSwitchesAndSorts) {
  struct Case {
    const char* line;
    const char* names;  // the listed names in order, one letter each
  };
  // Ties keep name order: with /od only B is older, so A, C and S follow it alphabetically. C and
  // SUB both sort as size 0 and as having no extension. In the last case the later sort switch
  // wins.
  const Case cases[] = {
      {"dir /on", "ABCS"}, {"dir /o-n", "SCBA"}, {"dir /od", "BACS"}, {"dir /o-d", "SCAB"},
      {"dir /os", "CSAB"}, {"dir /oe", "CSAB"}, {"dir /ad", "S"},     {"dir /a-d", "ABC"},
      {"dir /os /od", "BACS"},
  };
  for (const Case& c : cases) {
    std::string names;
    const std::string out = Capture(c.line);
    // Looks at the first character after each CR LF. The header precedes the first one and so is
    // passed over, the totals begin with a space, and the final CR LF has nothing behind it.
    for (size_t pos = out.find("\r\n"); pos != std::string::npos && pos + 2 < out.size(); pos = out.find("\r\n", pos + 2)) {
      const char first = out[pos + 2];
      if (first != ' ') names += first;
    }
    EXPECT_EQ(names, c.names) << c.line;
  }
  EXPECT_EQ(Capture("dir /b"), "A.EXE\r\nB.TXT\r\nC\r\nSUB\r\n");
  EXPECT_EQ(Capture("dir /b sub"), "X.DAT\r\n");
  EXPECT_EQ(Capture("dir /b nothing"), "");
  // Wide entries are padded to 16 columns, and brackets mark a directory.
  EXPECT_EQ(Capture("dir /w"), "Directory of C:\\.\r\nA.EXE           B.TXT           C               [SUB]           \r\n"
                               "    3 File(s)             1,244 Bytes.\r\n"
                               "    1 Dir(s)          4,096,000 Bytes free.\r\n");
  EXPECT_EQ(Capture("dir /q"), "Illegal switch: /q.\r\n");
  // A name without an extension is searched as "nothing.*", and the message shows that pattern.
  // With /b the same miss prints nothing.
  EXPECT_EQ(Capture("dir nothing"), "Directory of C:\\.\r\nFile nothing.* not found.\r\n");
  // ".exe" acts as "*.exe". Only the start is compared, so the totals are not checked here.
  const std::string exe = Capture("dir .exe");
  const std::string want = "Directory of C:\\.\r\n" + Row("A", "EXE", "10", dflt);
  EXPECT_EQ(exe.substr(0, want.size()), want);
  // Switches in DIRCMD apply as if typed. The variable stays set, so a check added below this
  // would list in /b form.
  shell->SetEnv("DIRCMD", "/b");
  EXPECT_EQ(Capture("dir sub"), "X.DAT\r\n");
}

TEST_F(FileCommandsTest, NumbersWithThousandsSeparators) {
  EXPECT_EQ(SHELL_FormatNumber(0), "0");
  EXPECT_EQ(SHELL_FormatNumber(999), "999");
  EXPECT_EQ(SHELL_FormatNumber(1000), "1,000");
  EXPECT_EQ(SHELL_FormatNumber(1234567), "1,234,567");
  EXPECT_EQ(SHELL_FormatNumber(1000000000), "1,000,000,000");
  // The largest 32-bit unsigned value, which a signed conversion would turn negative.
  EXPECT_EQ(SHELL_FormatNumber(4294967295u), "4,294,967,295");
}

TEST_F(FileCommandsTest, CopyForms) {
  dosm.c->AddFile("P.TXT", "p");
  dosm.c->AddFile("Q.TXT", "q");
  // The lines name the sources read, while the count is of the files written.
  EXPECT_EQ(Capture("copy p.txt r.txt"), " P.TXT\r\n   1 File(s) copied.\r\n");
  EXPECT_EQ(dosm.c->Contents("R.TXT"), "p");
  Capture("copy p.txt+q.txt j.txt");
  EXPECT_EQ(dosm.c->Contents("J.TXT"), "pq");
  // Without a target the first source receives the rest, so only Q.TXT is listed as copied.
  EXPECT_EQ(Capture("copy p.txt+q.txt"), " Q.TXT\r\n   1 File(s) copied.\r\n");
  EXPECT_EQ(dosm.c->Contents("P.TXT"), "pq");
  // Removes the earlier results so that *.txt matches just B, P and Q.
  dosm.c->entries.erase("J.TXT");
  dosm.c->entries.erase("R.TXT");
  EXPECT_EQ(Capture("copy *.txt all.dat"), " B.TXT\r\n P.TXT\r\n Q.TXT\r\n   1 File(s) copied.\r\n");
  // P.TXT already holds "pq" from the join above, so adding Q.TXT ends the result in "pqq".
  EXPECT_EQ(dosm.c->Contents("ALL.DAT"), std::string(1234, 'b') + "pqq");
  // A directory as target gives each source its own copy, so three files are counted instead of
  // one.
  EXPECT_EQ(Capture("copy *.txt sub"), " B.TXT\r\n P.TXT\r\n Q.TXT\r\n   3 File(s) copied.\r\n");
  EXPECT_EQ(dosm.c->Contents("SUB\\Q.TXT"), "q");
  EXPECT_EQ(Capture("copy"), "Required parameter missing.\r\n");
  EXPECT_EQ(Capture("copy none.txt x"), "File none.txt not found.\r\n");
  EXPECT_EQ(Capture("copy /z a b"), "Illegal switch: /z.\r\n");
}

TEST_F(FileCommandsTest, CopyRefusesAFileOntoItself) {
  dosm.c->AddFile("P.TXT", "p");
  EXPECT_EQ(Capture("copy p.txt p.txt"), "File cannot be copied onto itself: C:\\P.TXT.\r\n   0 File(s) copied.\r\n");
  // The refusal has to come before the target is opened for writing, or the file would be emptied.
  EXPECT_EQ(dosm.c->Contents("P.TXT"), "p");
  // A wildcard that matches its own target joins the others only.
  dosm.c->AddFile("ALL.TXT", "old");
  const std::string out = Capture("copy *.txt all.txt");
  EXPECT_NE(out.find("onto itself: C:\\ALL.TXT."), std::string::npos) << out;
  // The old text of ALL.TXT is gone: the target is rewritten from B.TXT and P.TXT alone.
  EXPECT_EQ(dosm.c->Contents("ALL.TXT"), std::string(1234, 'b') + "p");
  // Joining into the first file keeps it and appends the rest.
  dosm.c->AddFile("Q.TXT", "q");
  EXPECT_EQ(Capture("copy p.txt+q.txt p.txt"), " Q.TXT\r\n   1 File(s) copied.\r\n");
  EXPECT_EQ(dosm.c->Contents("P.TXT"), "pq");
}

TEST_F(FileCommandsTest, CopyReportsWhatItCouldNotWrite) {
  dosm.c->AddFile("P.TXT", "p");
  dosm.c->read_only = true;
  // A failed write names the full target path and leaves out the source line.
  EXPECT_EQ(Capture("copy p.txt n.txt"), "Copy failure : C:\\N.TXT.\r\n   0 File(s) copied.\r\n");
  dosm.c->read_only = false;
}

TEST_F(FileCommandsTest, DeleteRenameAndType) {
  dosm.c->AddFile("R.TXT", "r", DOS_ATTR_READ_ONLY);
  dosm.c->AddFile("W.TXT", "w");
  // The read-only R.TXT is passed over without a message.
  EXPECT_EQ(Capture("del *.txt"), "");
  EXPECT_TRUE(dosm.c->Has("R.TXT"));
  EXPECT_FALSE(dosm.c->Has("W.TXT"));
  EXPECT_FALSE(dosm.c->Has("B.TXT"));
  EXPECT_TRUE(dosm.c->Has("SUB"));
  EXPECT_EQ(Capture("del none.x"), "Unable to delete: none.x.\r\n");
  EXPECT_EQ(Capture("erase /p x"), "Illegal switch: /p.\r\n");
  dosm.c->AddFile("E.TXT", "e");
  // The command name ends at the dot, leaving ".txt" as the argument, which works like *.txt.
  Run("del.txt");
  EXPECT_FALSE(dosm.c->Has("E.TXT"));

  EXPECT_EQ(Capture("ren a.exe b.exe"), "");
  EXPECT_TRUE(dosm.c->Has("B.EXE"));
  // The new name is bare, and the file stays in the directory of the source.
  EXPECT_EQ(Capture("ren c:\\sub\\x.dat y.dat"), "");
  EXPECT_TRUE(dosm.c->Has("SUB\\Y.DAT"));
  EXPECT_EQ(Capture("ren *.exe z"), "This is a simple version of the command, no wildcards allowed!\r\n");
  EXPECT_EQ(Capture("ren none.txt x.txt"), "Unable to rename: none.txt.\r\n");
  EXPECT_EQ(Capture("ren"), "The syntax of the command is incorrect.\r\n");
  EXPECT_EQ(Capture("ren one"), "The syntax of the command is incorrect.\r\n");

  // Byte 1Ah ends the text for TYPE, so "two" is not shown.
  dosm.c->AddFile("T1.TXT", "one\x1atwo");
  dosm.c->AddFile("T2.TXT", "2\n");
  EXPECT_EQ(Capture("type t1.txt t2.txt"), "one2\n");
  // The first missing file stops the command; t1.txt is not printed after it.
  EXPECT_EQ(Capture("type none.txt t1.txt"), "File none.txt not found.\r\n");
  EXPECT_EQ(Capture("type"), "The syntax of the command is incorrect.\r\n");
}

TEST_F(FileCommandsTest, HelpConvention) {
  EXPECT_EQ(Capture("dir /?"), "Directory View.\r\n\r\nDIR\r\n");
  EXPECT_EQ(Capture("ren /?"),
            "Renames one or more files.\r\n\r\nRENAME [drive:][path]filename1 filename2.\r\nREN [drive:][path]filename1 "
            "filename2.\r\n\r\nNote that you can not specify a new drive or path for your destination file.\r\n");
  EXPECT_EQ(Capture("attrib /?"), "Does nothing. Provided for compatibility.\r\n\r\nATTRIB\r\n");
  EXPECT_EQ(Capture("attrib +r x"), "");
}

}  // namespace
