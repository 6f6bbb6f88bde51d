// MEM, LOADFIX, RESCAN, INTRO, KEYB and LOADROM on the shell machine:
// their messages, the drive letters RESCAN takes, LOADFIX's sizes and
// owner, INTRO only from the top-level shell, KEYB's results, ROM images
// made up with the signatures LOADROM knows, and FIFOs and links in a
// mounted folder that the file-reading commands refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bios/bios_keyboard.h"
#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "dos/dos_keyboard_layout.h"
#include "dos/dos_memory.h"
#include "drives/drive_local.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"
#include "shell/program_boot.h"
#include "shell/program_intro.h"
#include "shell/program_keyb.h"
#include "shell/program_loadfix.h"
#include "shell/program_loadrom.h"
#include "shell/program_mem.h"
#include "shell/program_rescan.h"
#include "shell_fixture.h"
#include "support/fifo.h"
#include "support/layout_files.h"
#include "support/temp_dir.h"

namespace {

class UtilitiesTest : public ShellTest {
protected:
  UtilitiesTest() {
    MEM_AddMessages();
    LOADFIX_AddMessages();
    RESCAN_AddMessages();
    INTRO_AddMessages();
    KEYB_AddMessages();
    LOADROM_AddMessages();
    BOOT_AddMessages();
    Drives[4] = new localDrive((dir.path() + "/").c_str(), 512, 32, 32765, 16000, 0xf8);
  }
  ~UtilitiesTest() override {
    // This machine has no video BIOS fonts to restore.
    dos.loaded_codepage = 437;
    DOS_KeyboardLayout_ShutDown(nullptr);
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    dir.write(name, std::string(bytes.begin(), bytes.end()));
    Drives[4]->EmptyCache();
  }
  static uint16_t LargestFree() {
    uint16_t seg = 0, blocks = 0xffff;
    DOS_AllocateMemory(&seg, &blocks);
    return blocks;
  }
  testsupport::TempDir dir;
};

TEST_F(UtilitiesTest, MemReportsWhatTheManagersSay) {
  const std::string out = RunProgram<MEM>("");
  const uint16_t conventional = LargestFree();
  char line[96];
  std::snprintf(line, sizeof(line), "%10d Kb free conventional memory\r\n", conventional / 64);
  EXPECT_EQ(out.find(std::string("\r\n") + line), 0u) << out;
  EXPECT_NE(out.find("Kb free upper memory in 1 blocks"), std::string::npos) << out;
  EXPECT_NE(out.find("Kb free extended memory\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Kb free expanded memory\r\n"), std::string::npos) << out;
  // The link state and strategy are as they were.
  EXPECT_EQ(DOS_GetMemAllocStrategy(), 0);
  EXPECT_EQ(LargestFree(), conventional);
}

TEST_F(UtilitiesTest, LoadfixReservesAndFrees) {
  const uint16_t before = LargestFree();
  EXPECT_EQ(RunProgram<LOADFIX>(""), "64 kb allocated.\r\n");
  EXPECT_EQ(LargestFree(), before - 64 * 64 - 1);
  EXPECT_EQ(RunProgram<LOADFIX>("-128"), "128 kb allocated.\r\n");
  EXPECT_EQ(RunProgram<LOADFIX>("-0"), "64 kb allocated.\r\n");
  EXPECT_EQ(RunProgram<LOADFIX>("-d"), "Used memory freed.\r\n");
  EXPECT_EQ(LargestFree(), before);
  // Sizes whose paragraph count would wrap, and more than is free.
  for (const char* tail : {"-1024", "-4096", "-65600", "--5", "-1000"})
    EXPECT_EQ(RunProgram<LOADFIX>(tail), "Memory allocation error.\r\n") << tail;
  EXPECT_EQ(LargestFree(), before);
  EXPECT_EQ(RunProgram<LOADFIX>("-F"), "Used memory freed.\r\n");
}

TEST_F(UtilitiesTest, RescanDriveLetters) {
  struct Case {
    const char* tail;
    bool cleared;
  };
  const Case cases[] = {{"", true},    {"e:", true},  {"E:", true}, {"q:", false}, {"/a", true}, {"-A", true},
                        {"/x", true},  {"@:", false}, {"`:", false}, {"1:", false}, {"{:", false}};
  for (const Case& c : cases)
    EXPECT_EQ(RunProgram<RESCAN>(c.tail), c.cleared ? "Drive cache cleared.\r\n" : "") << c.tail;
  // A file made on the host after the first listing is seen after RESCAN.
  EXPECT_FALSE(DOS_FileExists("E:\\LATE.TXT"));
  dir.write("late.txt", "x");
  EXPECT_FALSE(DOS_FileExists("E:\\LATE.TXT"));
  RunProgram<RESCAN>("e:");
  EXPECT_TRUE(DOS_FileExists("E:\\LATE.TXT"));
}

TEST_F(UtilitiesTest, IntroScreens) {
  EXPECT_EQ(RunProgram<INTRO>("cdrom").rfind("\033[2J\033[32;1mHow to mount", 0), 0u);
  const std::string mount = RunProgram<INTRO>("MOUNT");
  EXPECT_EQ(mount.rfind("\033[2J\033[32;1mHere are some commands", 0), 0u);
  EXPECT_NE(mount.find("\033[44;1m\xc9" + std::string(70, '\xcd') + "\xbb\r\n"), std::string::npos);
  EXPECT_EQ(RunProgram<INTRO>("special").rfind("\033[2J\033[32;1mSpecial keys:", 0), 0u);
  // All four screens, a key between them.
  for (int i = 0; i < 3; i++) BIOS_AddKeyToBuffer(0x1c0d);
  const std::string all = RunProgram<INTRO>("");
  const size_t welcome = all.find("Welcome to Vorlen");
  const size_t cdrom = all.find("How to mount a Real/Virtual CD-ROM");
  const size_t special = all.find("Special keys:");
  EXPECT_NE(welcome, std::string::npos);
  EXPECT_LT(welcome, all.find("Here are some commands"));
  EXPECT_LT(all.find("Here are some commands"), cdrom);
  EXPECT_LT(cdrom, special);
  EXPECT_NE(special, std::string::npos);
  // From a shell started by another program: nothing.
  uint16_t child = 0, blocks = 0x10;
  DOS_AllocateMemory(&child, &blocks);
  DOS_PSP(child).SetParent(dosm.shell_psp);
  DOS_PSP(dosm.shell_psp).SetParent(child);
  EXPECT_EQ(RunProgram<INTRO>("special"), "");
  DOS_PSP(dosm.shell_psp).SetParent(dosm.shell_psp);
}

TEST_F(UtilitiesTest, KeybMessages) {
  Section_prop section("dos");
  section.Add_string("keyboardlayout", Property::Changeable::Idle, "auto");
  DOS_KeyboardLayout_Init(&section);
  DOS_SetDefaultDrive(4);
  EXPECT_EQ(RunProgram<KEYB>(""), "Codepage 437 has been loaded\r\n");
  const std::string missing = RunProgram<KEYB>("xx 850");
  EXPECT_EQ(missing.rfind("Keyboard file xx not found\r\n\r\n\033[32;1mKEYB\033[0m [keyboard layout ID", 0), 0u);
  EXPECT_EQ(RunProgram<KEYB>("? x").rfind("\033[32;1mKEYB\033[0m [keyboard layout ID", 0), 0u);
  Put("GR.KL", testsupport::KlFile(testsupport::GermanLayout()));
  EXPECT_EQ(RunProgram<KEYB>("gr"), "Keyboard layout gr loaded for codepage 850\r\n");
  EXPECT_EQ(RunProgram<KEYB>(""), "Codepage 850 has been loaded for layout gr\r\n");
  EXPECT_EQ(RunProgram<KEYB>("us"), "Keyboard layout us loaded for codepage 850\r\n");
  EXPECT_EQ(RunProgram<KEYB>(""), "Codepage 850 has been loaded\r\n");
  EXPECT_EQ(RunProgram<KEYB>("gr 437"), "No layout in gr for codepage 437\r\n");
  Put("BAD.KL", {'B', 'A', 'D', 0, 0, 0});
  EXPECT_EQ(RunProgram<KEYB>("bad 850"), "Keyboard file bad invalid\r\n");
  EXPECT_EQ(RunProgram<KEYB>("gr 850 nofont.cpi"), "Keyboard layout gr loaded for codepage 850\r\n");
  testsupport::LayoutDefinition odd = testsupport::GermanLayout();
  odd.submappings[1].codepage = 1252;
  Put("ODD.KL", testsupport::KlFile(odd));
  EXPECT_EQ(RunProgram<KEYB>("odd 1252").rfind("None or invalid codepage file for layout odd\r\n\r\n", 0), 0u);
}

// A made-up video BIOS: 55 AAh, a near jump at 3 to code that stores A5h
// at 0000:04F0 and returns, "IBM" at 1Eh.
std::vector<uint8_t> VideoBios(size_t size) {
  std::vector<uint8_t> rom(size, 0);
  rom[0] = 0x55;
  rom[1] = 0xaa;
  rom[2] = uint8_t(size / 512);
  rom[3] = 0xe9;
  rom[4] = 0x40 - 6;
  rom[5] = 0;
  std::memcpy(rom.data() + 0x1e, "IBM", 3);
  const uint8_t init[] = {0x31, 0xc0, 0x8e, 0xd8, 0xc6, 0x06, 0xf0, 0x04, 0xa5, 0xcb};
  std::memcpy(rom.data() + 0x40, init, sizeof(init));
  return rom;
}

std::vector<uint8_t> BasicRom() {
  std::vector<uint8_t> rom(32768, 0x11);
  rom[0] = 0xe9;
  rom[1] = 0x8f;
  rom[2] = 0x7e;
  std::memcpy(rom.data() + 0x4cd4, "IBM", 3);
  return rom;
}

TEST_F(UtilitiesTest, LoadromImages) {
  EXPECT_EQ(RunProgram<LOADROM>(""), "Must specify ROM file to load.\r\n");
  EXPECT_EQ(RunProgram<LOADROM>("e:\\missing.rom"), "ROM file not accessible.\r\n");
  EXPECT_EQ(RunProgram<LOADROM>("q:\\x.rom"), "");  // no such drive
  EXPECT_EQ(RunProgram<LOADROM>("c:\\x.rom"), "");  // no host directory drive
  Put("big.rom", std::vector<uint8_t>(32769, 0));
  EXPECT_EQ(RunProgram<LOADROM>("e:\\big.rom"), "ROM file too large.\r\n");
  Put("other.rom", std::vector<uint8_t>(32768, 0x22));
  EXPECT_EQ(RunProgram<LOADROM>("e:\\other.rom"), "ROM file not recognized.\r\n");
  Put("small.rom", VideoBios(8192));  // a video BIOS has at least 16 KB
  EXPECT_EQ(RunProgram<LOADROM>("e:\\small.rom"), "ROM file not recognized.\r\n");

  Put("basic.rom", BasicRom());
  EXPECT_EQ(RunProgram<LOADROM>("e:\\basic.rom"), "BASIC ROM loaded.\r\n");
  EXPECT_EQ(0, std::memcmp(MemBase + 0xf6000, BasicRom().data(), 32768));

  // A video BIOS; with the BASIC signature too it is still a video BIOS.
  std::vector<uint8_t> video = VideoBios(24576);
  Put("vga.rom", video);
  mem_writeb(0x4f0, 0);
  EXPECT_EQ(RunProgram<LOADROM>("e:\\vga.rom"), "");
  EXPECT_EQ(0, std::memcmp(MemBase + 0xc0000, video.data(), video.size()));
  EXPECT_EQ(phys_readb(0xff065), 0xcf);
  EXPECT_EQ(mem_readb(0x4f0), 0xa5);
  std::vector<uint8_t> both = VideoBios(32768);
  std::memcpy(both.data() + 0x4cd4, "IBM", 3);
  Put("both.rom", both);
  mem_writeb(0x4f0, 0);
  EXPECT_EQ(RunProgram<LOADROM>("e:\\both.rom"), "");
  EXPECT_EQ(mem_readb(0x4f0), 0xa5);
  const MachineType saved = machine;
  machine = MCH_CGA;
  EXPECT_EQ(RunProgram<LOADROM>("e:\\vga.rom"), "Video BIOS not supported by machine type.\r\n");
  machine = saved;
}

// A FIFO in a mounted folder, named to TYPE, LOADROM, BOOT or KEYB (as a
// layout or a code page file), is refused at once with the command's own
// message: before, each of them waited for good for a writer.
TEST_F(UtilitiesTest, FifosInAMountedFolderAreRefusedAtOnce) {
  std::vector<std::unique_ptr<testsupport::Fifo>> fifos;
  for (const char* name : {"F.TXT", "F.ROM", "F.IMG", "SP.KL", "F.CPI"})
    fifos.push_back(std::make_unique<testsupport::Fifo>(dir.file(name)));
  Put("GR.KL", testsupport::KlFile(testsupport::GermanLayout()));
  EXPECT_EQ(Capture("type e:\\f.txt"), "File e:\\f.txt not found.\r\n");
  EXPECT_EQ(RunProgram<LOADROM>("e:\\f.rom"), "ROM file not accessible.\r\n");
  EXPECT_EQ(RunProgram<BOOT>("e:\\f.img"),
            "Opening image file: e:\\f.img\r\nBootdisk file does not exist.  Failing.\r\nCannot open e:\\f.img");
  Section_prop section("dos");
  section.Add_string("keyboardlayout", Property::Changeable::Idle, "auto");
  DOS_KeyboardLayout_Init(&section);
  DOS_SetDefaultDrive(4);
  EXPECT_EQ(RunProgram<KEYB>("sp 850").rfind("Keyboard file sp not found\r\n", 0), 0u);
  EXPECT_EQ(RunProgram<KEYB>("gr 850 f.cpi"), "Keyboard layout gr loaded for codepage 850\r\n");
  for (const auto& fifo : fifos) EXPECT_FALSE(fifo->met_reader()) << fifo->path();
}

// KEYB's look in the host's working directory, for a name its drive does
// not give, takes only files that stay there: a link out is what the local
// drive refused, and it is refused here too.
TEST_F(UtilitiesTest, KeybsHostFallbackFollowsNoLinkOut) {
  testsupport::TempDir outside;
  outside.write("GR.KL", [] {
    const std::vector<uint8_t> kl = testsupport::KlFile(testsupport::GermanLayout());
    return std::string(kl.begin(), kl.end());
  }());
  ASSERT_EQ(symlink(outside.file("GR.KL").c_str(), dir.file("GR.KL").c_str()), 0);
  Section_prop section("dos");
  section.Add_string("keyboardlayout", Property::Changeable::Idle, "auto");
  DOS_KeyboardLayout_Init(&section);
  DOS_SetDefaultDrive(4);
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(RunProgram<KEYB>("gr").rfind("Keyboard file gr not found\r\n", 0), 0u);
  // A link that stays in the folder is followed, through the drive and the
  // look in the working directory alike.
  std::filesystem::create_directories(dir.file("layouts"));
  std::filesystem::rename(outside.file("GR.KL"), dir.file("layouts/GR.KL"));
  std::filesystem::remove(dir.file("GR.KL"));
  ASSERT_EQ(symlink("layouts/GR.KL", dir.file("GR.KL").c_str()), 0);
  Drives[4]->EmptyCache();
  EXPECT_EQ(RunProgram<KEYB>("gr"), "Keyboard layout gr loaded for codepage 850\r\n");
  EXPECT_EQ(RunProgram<KEYB>("us"), "Keyboard layout us loaded for codepage 850\r\n");
  DOS_SetDefaultDrive(2);  // the memory drive: only the working directory has it
  EXPECT_EQ(RunProgram<KEYB>("gr"), "Keyboard layout gr loaded for codepage 850\r\n");
  std::filesystem::current_path(saved);
}

}  // namespace
