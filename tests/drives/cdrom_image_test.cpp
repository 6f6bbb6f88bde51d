// The image CD-ROM interface: CUE sheets over zero-filled BIN files of
// known sizes and over audio track files, the track arithmetic, data-file
// lookup next to the sheet (and nowhere else), ISO layouts by their volume
// descriptor, sector reads, MSF maths, the fake directory disc, and the
// CD audio player through the mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "bare_machine/bare_sound.h"
#include "drives/cdrom_image.h"
#include "machine/mem.h"
#include "sound/mixer.h"
#include "support/audio_measure.h"
#include "support/guest_memory.h"
#include "support/host_tools.h"
#include "support/sound_board.h"
#include "support/temp_dir.h"

namespace {

using testsupport::RunTool;
using testsupport::ShellQuote;
using testsupport::TempDir;

// A sparse file of `size` zero bytes, with bytes written at offsets.
void make_file(const std::string& path, int64_t size, const std::vector<std::pair<int64_t, std::string>>& marks = {}) {
  // The ASSERT checks return from this helper alone, not from the test that called it, so a file
  // that could not be made shows up as a failure here and usually a second one at the load.
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The length is set before any data is written, so the file is all zeros and large images cost
  // little: 46000 raw sectors are 108,192,000 bytes of file length. The marks then overwrite in
  // place; one reaching past `size` would make the file longer and change the track lengths
  // computed from it.
  ASSERT_EQ(ftruncate(fileno(f), size), 0);
  for (const auto& [offset, bytes] : marks) {
    fseeko(f, offset, SEEK_SET);
    fwrite(bytes.data(), 1, bytes.size(), f);
  }
  fclose(f);
}

// A primary volume descriptor: type 1, "CD001", version 1.
std::string pvd() {
  // Every field not set below stays zero. The replacements have the same length as what they
  // replace, so the result is still exactly one cooked sector and can be put into an image without
  // moving the sectors after it.
  std::string sector(CD_COOKED, '\0');
  sector[0] = 1;
  sector.replace(1, 5, "CD001");
  sector[6] = 1;
  sector.replace(40, 8, "TESTDISC");
  return sector;
}

// Every image interface plays into the mixer, which must run first.
class WithMixer : public ::testing::Test {
protected:
  // A base class is built before the members of the classes derived from it, so the mixer is
  // already running when a fixture such as CueTest constructs its image member. Members go in the
  // reverse order, the image first and the mixer after it.
  WithMixer() { sound.StartMixer(); }
  SoundBoard sound{{"mixer:rate=44100", "mixer:prebuffer=0"}};
};

// Tests either use the ready-made image in slot 0 or build their own in other slots, with a fresh
// object for each sheet so that the tracks of one case cannot show up in the next.
class CueTest : public WithMixer {
protected:
  TempDir tmp;
  CDROM_Interface_Image image{0};
  // The name may hold a subfolder, which must exist already. It matters because the names inside a
  // sheet are looked up from the sheet's own folder. Writing the same name again replaces the
  // earlier sheet.
  std::string sheet(const std::string& text, const std::string& name = "disc.cue") {
    tmp.write(name, text);
    return tmp.file(name);
  }
};

TEST_F(CueTest, IndexZeroPartOfTheTrackIsInTheFile) {
  make_file(tmp.file("disc.bin"), int64_t(46000) * CD_RAW);
  ASSERT_TRUE(image.LoadCueSheet(sheet("FILE \"disc.bin\" BINARY\n"
                                       "  TRACK 01 MODE1/2352\n"
                                       "    INDEX 01 00:00:00\n"
                                       "  TRACK 02 AUDIO\n"
                                       "    INDEX 00 10:00:00\n"
                                       "    INDEX 01 10:02:00\n")
                                     .c_str()));
  // The lead-out counts as an entry of its own, so a disc of two tracks gives three. INDEX 00 at
  // 10:00:00 is sector 10 * 60 * 75 = 45000, where track 1 ends; INDEX 01 two seconds later is
  // 45150, where track 2 starts.
  ASSERT_EQ(image.tracks.size(), 3u);
  EXPECT_EQ(image.tracks[0].length, 45000);
  EXPECT_EQ(image.tracks[0].attr, 0x40);
  EXPECT_EQ(image.tracks[1].start, 45150);
  // `skip` is a byte offset into the BIN. The 150 sectors between the indexes are stored there, so
  // disc sector and file sector agree: 45150 * 2352 = 106,192,800.
  EXPECT_EQ(image.tracks[1].skip, int64_t(45150) * CD_RAW);
  EXPECT_EQ(image.tracks[1].length, 46000 - 45150);
  EXPECT_EQ(image.tracks[2].number, 3);  // the lead-out
  EXPECT_EQ(image.tracks[2].start, 46000);
  // Sectors 45000-45149 (the INDEX 00 part) are found in track 1.
  EXPECT_EQ(image.GetTrack(45000), 1);
  EXPECT_EQ(image.GetTrack(45149), 1);
  EXPECT_EQ(image.GetTrack(45150), 2);
  // The lead-out's start is the first sector past the disc and belongs to no track.
  EXPECT_EQ(image.GetTrack(46000), -1);
}

TEST_F(CueTest, PregapIsNotInTheFile) {
  make_file(tmp.file("disc.bin"), int64_t(46000) * CD_RAW);
  // The file name without quotes and the lines without indentation are part of the test too.
  ASSERT_TRUE(image.LoadCueSheet(sheet("FILE disc.bin BINARY\n"
                                       "TRACK 01 MODE1/2352\n"
                                       "INDEX 01 00:00:00\n"
                                       "TRACK 02 AUDIO\n"
                                       "PREGAP 00:02:00\n"
                                       "INDEX 01 10:00:00\n")
                                     .c_str()));
  EXPECT_EQ(image.tracks[0].length, 45000);
  // A PREGAP moves the track on the disc but not in the file: the start is 45000 + 150, while
  // `skip` still counts 45000 sectors. Mixing up the two would play the track from two seconds too
  // far in.
  EXPECT_EQ(image.tracks[1].start, 45150);
  EXPECT_EQ(image.tracks[1].skip, int64_t(45000) * CD_RAW);
  int first, last;
  SMSF lead_out;
  ASSERT_TRUE(image.GetAudioTracks(first, last, lead_out));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);
  // The file has 46000 - 45000 = 1000 sectors left for track 2, so the disc ends at 45150 + 1000 =
  // 46150. The last 150 is the lead-in that an MSF address includes and a sector number does not,
  // giving 46300.
  EXPECT_EQ(MSF_TO_FRAMES(lead_out), uint32_t(45150 + 1000 + 150));
}

TEST_F(CueTest, EachAudioTrackInItsOwnWaveFile) {
  // 44100 frames is 75 sectors; 44101 frames takes a 76th.
  for (int n : {1, 2, 3}) {
    std::string path = tmp.file("t" + std::to_string(n) + ".wav");
    // Two samples make one stereo frame, so the files hold 44100, 44101 and 44102 frames. At 588
    // frames a sector the last two both round up to 76 sectors.
    ASSERT_TRUE(WriteWav(path, 44100, std::vector<int16_t>(size_t(2 * (44100 + n - 1)), 100)));
  }
  ASSERT_TRUE(image.LoadCueSheet(sheet("FILE \"t1.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                       "FILE \"t2.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                                       "FILE \"t3.wav\" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n")
                                     .c_str()));
  ASSERT_EQ(image.tracks.size(), 4u);
  EXPECT_EQ(image.tracks[0].length, 75);
  // Each file's track starts where the one before ended, in whole sectors: 0, 75, 75 + 76 = 151,
  // and the lead-out at 151 + 76 = 227.
  EXPECT_EQ(image.tracks[1].start, 75);
  EXPECT_EQ(image.tracks[1].length, 76);
  EXPECT_EQ(image.tracks[2].start, 151);
  EXPECT_EQ(image.tracks[3].start, 151 + 76);
  EXPECT_FALSE(image.HasDataTrack());
}

// The label is more than a message: the first test that uses this struct also picks the sheet's
// folder by words in it.
struct SheetCase {
  const char* label;
  std::string text;
  bool loads;
};

TEST_F(CueTest, SheetsThatLoadAndSheetsThatFail) {
  make_file(tmp.file("a.bin"), 300 * CD_RAW);
  std::filesystem::create_directories(tmp.file("CD"));
  make_file(tmp.file("CD/GAME.BIN"), 300 * CD_RAW);
  make_file(tmp.file("with spaces.bin"), 300 * CD_RAW);
  std::filesystem::create_directories(tmp.file("inner"));
  // This file really exists, so a sheet that gives its absolute path can be refused only for where
  // the file lies, not because it is missing.
  const std::string outside = tmp.file("outside.bin");
  make_file(outside, 300 * CD_RAW);
  const SheetCase cases[] = {
      {"plain", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", true},
      {"quoted name with blanks", "FILE \"with spaces.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", true},
      {"backslash path next to the sheet", "FILE CD\\GAME.BIN BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", true},
      {"comments and cd-text", "REM hi\nTITLE \"x\"\nPERFORMER y\nCATALOG 0123456789012\nFILE a.bin BINARY\n"
                               "TRACK 01 MODE1/2352\nFLAGS DCP\nINDEX 01 00:00:00\n\n",
       true},
      {"first track numbered 2", "FILE a.bin BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n", false},
      {"gap in the numbering",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:01:00\n", false},
      {"unknown command", "FILE a.bin BINARY\nARRANGER x\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false},
      {"unknown track type", "FILE a.bin BINARY\nTRACK 01 MODE3/2352\nINDEX 01 00:00:00\n", false},
      {"bad frame", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:xx\n", false},
      {"missing file", "FILE nothere.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false},
      {"TRACK before any FILE", "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE a.bin BINARY\n", false},
      {"INDEX 00 after INDEX 01", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:10\nINDEX 00 00:00:20\n",
       false},
      {"no track at all", "FILE a.bin BINARY\n", false},
      // Names that would leave the sheet's folder.
      {"absolute name", "FILE \"" + outside + "\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false},
      {"dot-dot name", "FILE \"../outside.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false},
      {"dot-dot backslash", "FILE ..\\outside.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false},
      {"drive letter", "FILE C:\\a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", false},
      {"line too long", "REM " + std::string(600, 'x') + "\nFILE a.bin BINARY\nTRACK 01 MODE1/2352\n", false},
  };
  for (const SheetCase& c : cases) {
    // The sheets of the escape cases sit in a subfolder, next to nothing.
    bool inner = std::string(c.label).find("name") != std::string::npos &&
                 std::string(c.label).find("quoted") == std::string::npos;
    // The folder follows from the label: one containing "name" but not "quoted" puts the sheet in
    // inner/. From there ../outside.bin is a file that exists, so its refusal is about leaving the
    // folder. Rewording a label can therefore move its sheet and change what the case tests.
    std::string path = sheet(c.text, inner ? "inner/disc.cue" : "disc.cue");
    CDROM_Interface_Image fresh(1);
    EXPECT_EQ(fresh.LoadCueSheet(path.c_str()), c.loads) << c.label;
    // One track and the lead-out.
    if (c.loads) { EXPECT_EQ(fresh.tracks.size(), 2u) << c.label; }
  }
  CDROM_Interface_Image catalogued(1);
  // Index 3 is the case with the CATALOG line. A case inserted before it would load a sheet
  // without a catalogue number here.
  ASSERT_TRUE(catalogued.LoadCueSheet(sheet(cases[3].text).c_str()));
  // Starts at 1 so that the 0 expected below must have been written by GetUPC.
  uint8_t attr = 1;
  std::string upc;
  ASSERT_TRUE(catalogued.GetUPC(attr, upc));
  EXPECT_EQ(upc, "0123456789012");
  EXPECT_EQ(attr, 0);
}

// Files a sheet names, and the sheet itself, are regular files inside the
// sheet's folder: a FIFO is refused at once (opening it would wait for a
// writer), a directory is no track file (its length would be 2^63 - 1), and
// a link is followed only while it stays in the folder.
TEST_F(CueTest, SheetsNameOnlyRegularFilesInTheirFolder) {
  std::filesystem::create_directories(tmp.file("disc"));
  make_file(tmp.file("disc/a.bin"), 300 * CD_RAW);
  make_file(tmp.file("outside.bin"), 300 * CD_RAW);
  ASSERT_EQ(mkfifo(tmp.file("disc/fifo.bin").c_str(), 0600), 0);
  std::filesystem::create_directories(tmp.file("disc/folder.bin"));
  std::filesystem::create_symlink(tmp.file("outside.bin"), tmp.file("disc/out.bin"));
  // A relative link is resolved from the folder that holds it, so this one reaches the same
  // outside file as the absolute link above.
  std::filesystem::create_symlink("../outside.bin", tmp.file("disc/up.bin"));
  std::filesystem::create_symlink("a.bin", tmp.file("disc/in.bin"));
  std::filesystem::create_directories(tmp.file("disc/sub"));
  // The target starts with ../ but ends at disc/a.bin, inside the sheet's folder. What counts is
  // where a link ends, not whether its text climbs a level.
  std::filesystem::create_symlink("../a.bin", tmp.file("disc/sub/back.bin"));
  // Begins with the blank that separates the file name from its type, so a case puts just FILE and
  // a name in front.
  const std::string track = " BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n";
  const SheetCase cases[] = {
      {"a plain file", "FILE a.bin" + track, true},
      {"a link to a file in the folder", "FILE in.bin" + track, true},
      {"a link in a subfolder back into the folder", "FILE sub/back.bin" + track, true},
      {"a FIFO", "FILE fifo.bin" + track, false},
      {"a directory", "FILE folder.bin" + track, false},
      {"a directory before another file", "FILE folder.bin" + track + "FILE a.bin BINARY\nTRACK 02 MODE1/2352\n"
                                                                        "INDEX 01 00:00:00\n",
       false},
      {"an absolute link out", "FILE out.bin" + track, false},
      {"a relative link out", "FILE up.bin" + track, false},
  };
  for (const SheetCase& c : cases) {
    CDROM_Interface_Image fresh(1);
    EXPECT_EQ(fresh.LoadCueSheet(sheet(c.text, "disc/disc.cue").c_str()), c.loads) << c.label;
    if (c.loads) {
      ASSERT_EQ(fresh.tracks.size(), 2u) << c.label;
      // The lead-out lies after the 300 sectors of a.bin, which shows that the length is taken
      // from the link's target and not from the link itself.
      EXPECT_EQ(fresh.tracks[1].start, 300) << c.label;
    }
  }
  // The sheet itself, and a disc image given as one file, are regular too.
  ASSERT_EQ(mkfifo(tmp.file("disc.cue").c_str(), 0600), 0);
  // The name disc.cue was still free for the FIFO, since the cases above wrote disc/disc.cue. Both
  // loaders are tried on it, because each opens a path given from outside.
  CDROM_Interface_Image fifo_sheet(1);
  EXPECT_FALSE(fifo_sheet.LoadCueSheet(tmp.file("disc.cue").c_str()));
  EXPECT_FALSE(fifo_sheet.LoadIsoFile(tmp.file("disc.cue").c_str()));
  EXPECT_FALSE(fifo_sheet.LoadIsoFile(tmp.file("disc/folder.bin").c_str()));
}

// Frame positions and the sums of the track arithmetic that do not fit a
// 32-bit sector number fail the sheet instead of wrapping.
TEST_F(CueTest, PositionsBeyondThirtyTwoBitsFailTheSheet) {
  make_file(tmp.file("a.bin"), 300 * CD_RAW);
  make_file(tmp.file("b.bin"), 300 * CD_RAW);
  // Track 2 in a file of its own starts at its INDEX 01 plus the 300
  // sectors of a.bin (and its pregap).
  const std::string head = "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE b.bin BINARY\n";
  // A minute is 4500 sectors and the largest 32-bit value is 2147483647. 477218 minutes are
  // 2147481000, which still fits with the 300 sectors of a.bin added; 477219 minutes are
  // 2147485500 and do not. In the sum case each part fits alone, but a pregap of 40 seconds adds
  // 3000 sectors and makes 2147484000, so the check has to cover the additions as well as the
  // parsed numbers.
  const SheetCase cases[] = {
      {"the largest minutes that fit", head + "TRACK 02 AUDIO\nINDEX 01 477218:00:00\n", true},
      {"minutes past 32 bits", head + "TRACK 02 AUDIO\nINDEX 01 477219:00:00\n", false},
      {"a number past 64 bits", head + "TRACK 02 AUDIO\nINDEX 01 99999999999999999999:00:00\n", false},
      {"a pregap past 32 bits", head + "TRACK 02 AUDIO\nPREGAP 477219:00:00\nINDEX 01 00:01:00\n", false},
      {"an index and a pregap whose sum is past 32 bits",
       head + "TRACK 02 AUDIO\nPREGAP 00:40:00\nINDEX 01 477218:00:00\n", false},
      {"a negative position past 32 bits", head + "TRACK 02 AUDIO\nINDEX 01 -477219:00:00\n", false},
  };
  for (const SheetCase& c : cases) {
    CDROM_Interface_Image fresh(1);
    EXPECT_EQ(fresh.LoadCueSheet(sheet(c.text).c_str()), c.loads) << c.label;
  }
}

// An image of 2048-byte sectors wrapped into another layout: raw mode 1
// (sync, header, data, EDC/ECC), raw mode 2 and mode 2 without sync.
std::string wrap_sectors(const std::string& cooked, int size, bool mode2) {
  // `cooked` must be a whole number of 2048-byte sectors. A shorter last piece would shrink its
  // wrapped sector in the replace below, and the file would no longer divide evenly by `size`.
  std::string out;
  for (size_t at = 0; at < cooked.size(); at += CD_COOKED) {
    // Zero filled, so the sector address, subheader and EDC/ECC stay zero. An image built here
    // passes only with a loader that does not check them.
    std::string sector(size_t(size), '\0');
    // Where the 2048 data bytes begin: after 12 bytes of sync and 4 of header (16), after those
    // and an 8-byte subheader (24), or after the subheader alone (8).
    size_t data = mode2 ? (size == int(CD_RAW) ? 24 : 8) : (size == int(CD_RAW) ? 16 : 0);
    if (size == int(CD_RAW)) {
      sector[0] = 0;
      // The sync pattern is a zero, ten 0xff bytes and another zero; byte 11 is already zero from
      // the fill.
      for (int i = 1; i < 11; i++) sector[size_t(i)] = char(0xff);
      sector[15] = mode2 ? 2 : 1;
    }
    sector.replace(data, CD_COOKED, cooked.substr(at, CD_COOKED));
    out += sector;
  }
  return out;
}

TEST_F(CueTest, IsoLayoutsFoundByTheirVolumeDescriptor) {
  std::string cooked(20 * CD_COOKED, '\0');
  // ISO 9660 keeps its first volume descriptor in sector 16, the place the loader has to find in
  // each layout. Sector 17 gets a marker of its own, so a read that is off by a sector or by a
  // header is noticed.
  cooked.replace(16 * CD_COOKED, CD_COOKED, pvd());
  cooked.replace(17 * CD_COOKED, 4, "SEVN");
  // `pvd_offset` is 16 * size plus the bytes before the data: 16 * 2048 = 32768, 16 * 2352 + 16 =
  // 37648, 16 * 2336 + 8 = 37384 and 16 * 2352 + 24 = 37656. The two layouts of 2352 bytes differ
  // just in the last part, so sector size alone does not tell them apart.
  struct Layout {
    int size;
    bool mode2;
    int64_t pvd_offset;
  } layouts[] = {{2048, false, 32768}, {2352, false, 37648}, {2336, true, 37384}, {2352, true, 37656}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.size);
    std::string bytes = l.size == 2048 ? cooked : wrap_sectors(cooked, l.size, l.mode2);
    // Checks the test's own image before the loader sees it. The identifier follows the type byte,
    // hence the + 1.
    ASSERT_EQ(bytes.substr(size_t(l.pvd_offset) + 1, 5), "CD001");
    tmp.write("disc.iso", bytes);
    CDROM_Interface_Image iso(2);
    // The image is first offered as a sheet, and the same object must still load it as an ISO
    // after that failure.
    ASSERT_FALSE(iso.LoadCueSheet(tmp.file("disc.iso").c_str()));
    ASSERT_TRUE(iso.LoadIsoFile(tmp.file("disc.iso").c_str()));
    ASSERT_EQ(iso.tracks.size(), 2u);
    EXPECT_EQ(iso.tracks[0].sectorSize, l.size);
    EXPECT_EQ(iso.tracks[0].mode2, l.mode2);
    EXPECT_EQ(iso.tracks[0].length, 20);
    EXPECT_EQ(iso.tracks[1].start, 20);
    uint8_t sector[CD_RAW];
    ASSERT_TRUE(iso.ReadSector(sector, false, 17));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), 4), "SEVN");
    EXPECT_EQ(iso.ReadSector(sector, true, 17), l.size == 2352);  // raw reads need raw sectors
    EXPECT_FALSE(iso.ReadSector(sector, false, 20));               // past the data track
    int first, last;
    SMSF lead_out;
    iso.GetAudioTracks(first, last, lead_out);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(MSF_TO_FRAMES(lead_out), 20u + CD_LEAD_IN);
    EXPECT_TRUE(iso.HasDataTrack());
  }
  // 40000 bytes reach past a whole descriptor at the furthest of the four offsets (37656 + 2048 =
  // 39704), so the refusal comes from the contents and not from a file that is too short.
  tmp.write("junk.iso", std::string(40000, 'j'));
  CDROM_Interface_Image junk(2);
  EXPECT_FALSE(junk.LoadIsoFile(tmp.file("junk.iso").c_str()));
}

TEST_F(CueTest, CookedReadOffsetsByTrackKind) {
  // MODE1/2352: sector 16 cooked at skip + 16 * 2352 + 16.
  make_file(tmp.file("m1.bin"), 100 * CD_RAW, {{16 * CD_RAW + 16, "MODE1"}, {16 * CD_RAW, "SYNC"}});
  // Both marks lie in sector 16, so the text that comes back tells which offset was used: a raw
  // read starts at 16 * 2352 = 37632, a cooked one 16 bytes later at 37648.
  ASSERT_TRUE(image.LoadCueSheet(sheet("FILE m1.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n").c_str()));
  uint8_t sector[CD_RAW];
  ASSERT_TRUE(image.ReadSector(sector, false, 16));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), 5), "MODE1");
  ASSERT_TRUE(image.ReadSector(sector, true, 16));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), 4), "SYNC");
  // MODE2/2336: the data follows the 8-byte subheader.
  make_file(tmp.file("m2.bin"), 100 * 2336, {{16 * 2336 + 8, "FORM1"}});
  CDROM_Interface_Image m2(1);
  ASSERT_TRUE(m2.LoadCueSheet(sheet("FILE m2.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n").c_str()));
  ASSERT_TRUE(m2.ReadSector(sector, false, 16));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), 5), "FORM1");
  // Sectors of 2336 bytes carry no sync or header, so there is no full raw sector to return.
  EXPECT_FALSE(m2.ReadSector(sector, true, 16));
  // MODE1/2048: a raw read fails.
  make_file(tmp.file("c.bin"), 100 * CD_COOKED, {{16 * CD_COOKED, "COOK"}});
  CDROM_Interface_Image cooked(1);
  ASSERT_TRUE(cooked.LoadCueSheet(sheet("FILE c.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n").c_str()));
  ASSERT_TRUE(cooked.ReadSector(sector, false, 16));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), 4), "COOK");
  EXPECT_FALSE(cooked.ReadSector(sector, true, 16));
}

TEST_F(CueTest, SectorReadsIntoGuestMemoryStopAtTheFirstFailure) {
  GuestMemory memory;
  make_file(tmp.file("c.bin"), 3 * CD_COOKED, {{0, "S0"}, {CD_COOKED, "S1"}, {2 * CD_COOKED, "S2"}});
  ASSERT_TRUE(image.LoadCueSheet(sheet("FILE c.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n").c_str()));
  const PhysAddr at = 0x20000;
  // The fill covers more sectors than are read, so a byte still 0xaa afterwards shows that nothing
  // was written there.
  for (uint32_t i = 0; i < 5 * CD_COOKED; i++) mem_writeb(at + i, 0xaa);
  EXPECT_TRUE(image.ReadSectors(at, false, 1, 2));
  EXPECT_EQ(mem_readb(at), 'S');
  EXPECT_EQ(mem_readb(at + 1), '1');
  EXPECT_EQ(mem_readb(at + CD_COOKED + 1), '2');
  // Sectors 2, 3 (past the disc), 4: the first lands, nothing after it.
  for (uint32_t i = 0; i < 5 * CD_COOKED; i++) mem_writeb(at + i, 0xaa);
  // Sector 2 is the last on the disc. The huge count would run over far more guest memory than the
  // filled area if the loop went on after a failed sector.
  EXPECT_FALSE(image.ReadSectors(at, false, 2, 60000));
  EXPECT_EQ(mem_readb(at + 1), '2');
  EXPECT_EQ(mem_readb(at + CD_COOKED), 0xaa);
  EXPECT_EQ(mem_readb(at + 3 * CD_COOKED), 0xaa);
  // A request for no sectors succeeds.
  EXPECT_TRUE(image.ReadSectors(at, false, 0, 0));
}

TEST(CDMsf, SectorsAndAddresses) {
  // An MSF address counts from the lead-in, 150 frames before sector 0, so sector 0 is 00:02:00
  // and sector 4350 is frame 4500, exactly 01:00:00.
  SMSF zero = SECTOR_TO_MSF(0);
  EXPECT_EQ(zero.min, 0);
  EXPECT_EQ(zero.sec, 2);
  EXPECT_EQ(zero.fr, 0);
  SMSF minute = SECTOR_TO_MSF(4350);
  EXPECT_EQ(minute.min, 1);
  EXPECT_EQ(minute.sec, 0);
  EXPECT_EQ(minute.fr, 0);
  SMSF odd = SECTOR_TO_MSF(12345);
  // MSF_TO_FRAMES does not take the lead-in off again, so a round trip gives the sector plus 150.
  // Sector 12345 becomes 12495 frames, or 02:46:45.
  EXPECT_EQ(MSF_TO_FRAMES(odd), 12345u + 150u);
  EXPECT_EQ(odd.fr, (12345 + 150) % 75);
}

TEST(CDFakeTest, FixedDisc) {
  TempDir tmp;
  tmp.write("file.iso", "x");
  EXPECT_EQ(CDROM_GetMountType(tmp.file("file.iso").c_str(), -1), CDROM_MOUNT_IMAGE);
  EXPECT_EQ(CDROM_GetMountType(tmp.path().c_str(), -1), CDROM_MOUNT_DIRECTORY);
  // A path that does not exist is reported as a directory and not as an error.
  EXPECT_EQ(CDROM_GetMountType(tmp.file("none").c_str(), -1), CDROM_MOUNT_DIRECTORY);
  CDROM_Interface_Fake fake;
  SMSF start;
  uint8_t attr = 0;
  // Track numbers below 1 get the same answer as track 1.
  for (int track : {1, 0, -5}) {
    ASSERT_TRUE(fake.GetAudioTrackInfo(track, start, attr));
    EXPECT_EQ(attr, 0x60);
    EXPECT_EQ(MSF_TO_FRAMES(start), 150u);
  }
  // The 7 must survive the failed call: a track that does not exist leaves `attr` untouched.
  attr = 7;
  EXPECT_FALSE(fake.GetAudioTrackInfo(2, start, attr));
  EXPECT_EQ(attr, 7);
  int first, last;
  SMSF lead_out;
  ASSERT_TRUE(fake.GetAudioTracks(first, last, lead_out));
  EXPECT_EQ(lead_out.min, 60);
  GuestMemory memory;
  // The read reports success without storing anything, so the byte placed here beforehand has to
  // remain.
  mem_writeb(0x3000, 0x5a);
  EXPECT_TRUE(fake.ReadSectors(0x3000, false, 16, 1));
  EXPECT_EQ(mem_readb(0x3000), 0x5a);
}

// ------------------------------------------------------------ CD audio

class CDPlayerTest : public WithMixer {
protected:
  TempDir tmp;
  // The player is static and shared by all images, so without this reset a track still playing or
  // a changed channel routing would carry over into the next test. Images local to a test body are
  // already gone when it runs, while the mixer still exists.
  void TearDown() override { CDROM_Interface_Image::player = CDROM_Interface_Image::Player{}; }

  // An audio BIN of `sectors` sectors, every frame (left, right).
  std::string constant_bin(int sectors, int16_t left, int16_t right) {
    // 588 frames of 4 bytes make one sector of 2352, so the file divides into exactly `sectors`
    // sectors. The file names are fixed, so a second call within a test replaces the first disc.
    std::string bytes;
    for (int i = 0; i < sectors * 588; i++) {
      bytes.append(reinterpret_cast<const char*>(&left), 2);
      bytes.append(reinterpret_cast<const char*>(&right), 2);
    }
    tmp.write("audio.bin", bytes);
    tmp.write("audio.cue", "FILE audio.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    return tmp.file("audio.cue");
  }
};

TEST_F(CDPlayerTest, TheChannelComesAndGoesWithTheImages) {
  // Needs a fixture without an image of its own, since any live image would already have created
  // the channel.
  EXPECT_EQ(MIXER_FindChannel("CDAUDIO"), nullptr);
  {
    CDROM_Interface_Image one(0);
    MixerChannel* channel = MIXER_FindChannel("CDAUDIO");
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->enabled);
    EXPECT_EQ(CDROM_Interface_Image::images[0], &one);
    {
      CDROM_Interface_Image two(1);
    }
    // Destroying the second image clears its own slot and nothing more; the channel stays on while
    // another image is left.
    EXPECT_TRUE(channel->enabled);
    EXPECT_EQ(CDROM_Interface_Image::images[1], nullptr);
  }
  // When the last image goes the channel is disabled but not removed, so it can still be found by
  // name.
  EXPECT_FALSE(MIXER_FindChannel("CDAUDIO")->enabled);
  EXPECT_EQ(CDROM_Interface_Image::images[0], nullptr);
}

TEST_F(CDPlayerTest, AToneTrackPlaysIntoTheMixer) {
  ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 16 " + ShellQuote(tmp.file("tone.wav")) +
                      " synth 2 sine 441 sine 882 vol 0.5"));
  tmp.write("tone.cue", "FILE tone.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  CDROM_Interface_Image image(0);
  ASSERT_TRUE(image.SetDevice(tmp.file("tone.cue").c_str(), -1));
  // 150 sectors are two seconds. The first Play below therefore stops halfway through, and the
  // second runs half a second past the end.
  ASSERT_TRUE(image.PlayAudioSector(0, 150));
  std::vector<int16_t> out = sound.Play(1000.0);
  bool playing, paused;
  image.GetAudioStatus(playing, paused);
  EXPECT_TRUE(playing);
  // Leaves out the first 4410 frames, a tenth of a second, so that the start of playback does not
  // disturb the measurements.
  std::vector<double> left = audio::Side(out, 0, 4410), right = audio::Side(out, 1, 4410);
  EXPECT_NEAR(audio::ZeroCrossingFrequency(left, 44100), 441.0, 3.0);
  EXPECT_NEAR(audio::ZeroCrossingFrequency(right, 44100), 882.0, 5.0);
  // The RMS of a half-scale sine is 16383.5 / sqrt(2), about 11585.
  EXPECT_NEAR(audio::Rms(left), 0.5 * 32767 / std::sqrt(2.0), 300.0);
  uint8_t attr, track, index;
  SMSF rel, abs;
  ASSERT_TRUE(image.GetAudioSub(attr, track, index, rel, abs));
  EXPECT_EQ(track, 1);
  EXPECT_NEAR(double(MSF_TO_FRAMES(rel)), 75.0, 5.0);  // one second in
  // The track starts at sector 0, so its relative and absolute positions differ by the lead-in
  // alone.
  EXPECT_EQ(MSF_TO_FRAMES(abs), MSF_TO_FRAMES(rel) + CD_LEAD_IN);
  // Play ends at the target: the rest is silence and the status says so.
  out = sound.Play(1500.0);
  image.GetAudioStatus(playing, paused);
  EXPECT_FALSE(playing);
  // Measures the last tenth of a second, from about 2.4 seconds in, well after the end of the
  // track.
  EXPECT_LT(audio::Rms(audio::Side(out, 0, out.size() / 2 - 4410)), 50.0);
}

TEST_F(CDPlayerTest, ChannelControlRoutesAndScales) {
  CDROM_Interface_Image image(0);
  // 40 sectors are 23520 frames, about 533 ms, so the 100 ms taken in each case stays inside the
  // track. Different values with different signs on the two sides make a swapped or wrong source
  // visible.
  ASSERT_TRUE(image.SetDevice(constant_bin(40, 8000, -4000).c_str(), -1));
  struct RouteCase {
    SCtrl ctrl;
    int16_t left, right;
  };
  // `out` selects the source for each output and the second list scales it by value / 255: 8000 *
  // 128 / 255 gives 4015 and -4000 * 128 / 255 gives -2007. Sources 2 and 3 are the next frame's
  // left and right, which equal the current ones here because the signal is constant.
  const RouteCase cases[] = {
      {SCtrl{{0, 1, 2, 3}, {0xff, 0xff, 0xff, 0xff}}, 8000, -4000},
      {SCtrl{{1, 0, 2, 3}, {0xff, 0xff, 0xff, 0xff}}, -4000, 8000},  // swapped
      {SCtrl{{0, 1, 2, 3}, {0x80, 0x80, 0xff, 0xff}}, 8000 * 0x80 / 255, -4000 * 0x80 / 255},
      {SCtrl{{0, 0, 2, 3}, {0xff, 0, 0xff, 0xff}}, 8000, 0},
      {SCtrl{{2, 3, 0, 0}, {0xff, 0xff, 0xff, 0xff}}, 8000, -4000},  // the next frame's samples
      {SCtrl{{200, 7, 0, 0}, {0xff, 0xff, 0xff, 0xff}}, 0, 0},       // no such source: silence
  };
  for (const RouteCase& c : cases) {
    // Set anew before every play, so no case depends on the routing of the one before; playback
    // starts again at sector 0.
    image.ChannelControl(c.ctrl);
    ASSERT_TRUE(image.PlayAudioSector(0, 40));
    std::vector<int16_t> out = sound.Play(100.0);
    ASSERT_GT(out.size(), 4000u);
    // Samples are interleaved, so index 3000 is the left side of frame 1500 and 3001 the right
    // side of the same frame, about 34 ms in.
    EXPECT_NEAR(out[3000], c.left, 2) << int(c.ctrl.out[0]) << "," << int(c.ctrl.out[1]);
    EXPECT_NEAR(out[3001], c.right, 2) << int(c.ctrl.out[0]) << "," << int(c.ctrl.out[1]);
  }
}

TEST_F(CDPlayerTest, DataTracksAndBigRequests) {
  CDROM_Interface_Image image(0);
  make_file(tmp.file("d.bin"), 100 * CD_RAW);
  tmp.write("d.cue", "FILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
  ASSERT_TRUE(image.SetDevice(tmp.file("d.cue").c_str(), -1));
  // Playing a data track is accepted but starts nothing. Both status flags begin as true below, so
  // the false values must come from the call.
  EXPECT_TRUE(image.PlayAudioSector(10, 20));
  bool playing = true, paused = true;
  image.GetAudioStatus(playing, paused);
  EXPECT_FALSE(playing);
  EXPECT_FALSE(paused);

  CDROM_Interface_Image audio(1);
  ASSERT_TRUE(audio.SetDevice(constant_bin(40, 1000, 1000).c_str(), -1));
  ASSERT_TRUE(audio.PlayAudioSector(0, 40));
  // Requests larger than the buffer holds, as a catch-up after a stall or a
  // long prebuffer asks for.
  for (Bitu frames : {Bitu(1), Bitu(1461), Bitu(4400), Bitu(20000)}) {
    // Called directly, so the request sizes are exact and not chosen by the mixer. They add up to
    // 25862 frames, more than the track holds; the first three leave 17658, so the last request
    // must run into the end of the track.
    CDROM_Interface_Image::CDAudioCallBack(frames);
    EXPECT_LT(CDROM_Interface_Image::player.bufLen, CD_PLAYER_BUFFER);
  }
  EXPECT_FALSE(CDROM_Interface_Image::player.isPlaying);  // 40 sectors are 23520 frames
}

}  // namespace
