// A DOS machine with the mixer and the CD-ROM extension, for drives that
// register with it; and helpers that make disc images at test time.
#pragma once

#include <string>
#include <vector>

#include "bare_machine/bare_sound.h"
#include "dos/dos_mscdex.h"
#include "support/drive_fixture.h"
#include "support/host_tools.h"

class CdFixture : public DriveFixture {
protected:
  SoundSections sound{{"mixer:rate=44100", "mixer:prebuffer=0"}};
  void SetUp() override { MSCDEX_Init(&machine.bios.dos); }
  void TearDown() override {
    // The CD drives go first, while the extension that serves them lives.
    for (DOS_Drive*& drive : Drives) {
      if (!drive || drive == Drives[25]) continue;
      const std::string info = drive->GetInfo();
      if (info.rfind("isoDrive ", 0) == 0 || info.rfind("CDRom ", 0) == 0) {
        drive->UnMount();
        drive = nullptr;
      }
    }
    MSCDEX_ShutDown(nullptr);
  }

  // An ISO 9660 image of a directory tree made with xorriso.
  std::string MakeIso(const std::string& name, const std::string& source_dir, const std::string& options = "") {
    std::string out = tmp.file(name);
    EXPECT_TRUE(testsupport::RunTool("xorriso -as mkisofs -quiet -iso-level 3 " + options + " -o " +
                                     testsupport::ShellQuote(out) + " " + testsupport::ShellQuote(source_dir)));
    return out;
  }
};
