// Keyboard layouts and code page fonts: keys through a loaded layout
// (planes, Caps Lock, key words, dead keys), switching, the search for
// layout files and libraries, damaged files, the code page fonts from
// found CPI and CPX files and the built-in ones, the host fallback, the
// module and KEYB's INT 2Fh answers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bios/bios_keyboard.h"
#include "cpu/regs.h"
#include "dos/dos.h"
#include "dos/dos_codepage.h"
#include "dos/dos_directories.h"
#include "dos/dos_keyboard_layout.h"
#include "dos/dos_memory.h"
#include "drives/drive_local.h"
#include "drives/drives.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "runtime/setup.h"
#include "support/dos_machine.h"
#include "support/layout_files.h"
#include "support/temp_dir.h"
#include "video/font_8x16.h"
#include "video/int10.h"

namespace {

using testsupport::AsString;
using testsupport::CpiFile;
using testsupport::CpxFile;
using testsupport::CpxStub;
using testsupport::GermanLayout;
using testsupport::KcfLibrary;
using testsupport::KlFile;
using testsupport::LayoutDefinition;

// Scratch places of the ROM fonts inside segment C000h.
constexpr RealSegOff kFont8First = RealMake(0xc000, 0x1000);
constexpr RealSegOff kFont8Second = RealMake(0xc000, 0x1400);
constexpr RealSegOff kFont14 = RealMake(0xc000, 0x2000);
constexpr RealSegOff kFont16 = RealMake(0xc000, 0x3000);
constexpr RealSegOff kAlt14 = RealMake(0xc000, 0x4000);
constexpr RealSegOff kAlt16 = RealMake(0xc000, 0x4100);

std::vector<uint8_t> Glyphs(uint8_t height, uint8_t fill) { return std::vector<uint8_t>(256 * size_t(height), fill); }

class LayoutTest : public ::testing::Test {
protected:
  LayoutTest() : saved_rom(int10.rom) {
    // A host directory drive at E:, the current drive.
    Drives[4] = new localDrive((dir.path() + "/").c_str(), 512, 32, 32765, 16000, 0xf8);
    DOS_SetDefaultDrive(4);
    int10.rom.font_8_first = kFont8First;
    int10.rom.font_8_second = kFont8Second;
    int10.rom.font_14 = kFont14;
    int10.rom.font_16 = kFont16;
    int10.rom.font_14_alternate = kAlt14;
    int10.rom.font_16_alternate = kAlt16;
    phys_writeb(Real2Phys(kAlt14), 0x1d);
    phys_writeb(Real2Phys(kAlt16), 0x1d);
    CurMode = nullptr;
    dos.loaded_codepage = 437;
    KEYBOARD_Drain();
  }
  ~LayoutTest() override {
    DOS_KeyboardLayout_ShutDown(nullptr);
    dos.loaded_codepage = 437;
    int10.rom = saved_rom;
  }
  // A host file on E:, seen at once (the drive's cache is emptied).
  void Put(const std::string& name, const std::string& bytes) {
    dir.write(name, bytes);
    Drives[4]->EmptyCache();
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) { Put(name, AsString(bytes)); }

  // The words the layout stored in the BIOS buffer, which is emptied.
  static std::vector<uint16_t> KEYBOARD_Drain() {
    std::vector<uint16_t> words;
    uint16_t head = mem_readw(BIOS_KEYBOARD_BUFFER_HEAD);
    const uint16_t tail = mem_readw(BIOS_KEYBOARD_BUFFER_TAIL);
    const uint16_t start = mem_readw(BIOS_KEYBOARD_BUFFER_START);
    const uint16_t end = mem_readw(BIOS_KEYBOARD_BUFFER_END);
    while (head != tail) {
      words.push_back(real_readw(0x40, head));
      head = uint16_t(head + 2);
      if (head >= end) head = start;
    }
    mem_writew(BIOS_KEYBOARD_BUFFER_HEAD, tail);
    return words;
  }
  // One scan code through the layout: whether it took it, and the words.
  struct Result {
    bool handled;
    std::vector<uint16_t> words;
  };
  static Result Key(uint8_t scan, uint8_t flags1 = 0, uint8_t flags2 = 0, uint8_t flags3 = 0) {
    const bool handled = DOS_LayoutKey(scan, flags1, flags2, flags3);
    return {handled, KEYBOARD_Drain()};
  }
  void LoadGerman(int32_t codepage = 850) {
    Put("GR.KL", KlFile(GermanLayout()));
    ASSERT_EQ(DOS_LoadKeyboardLayout("gr", codepage, "auto"), KEYB_NOERROR);
  }

  DosMachine dosm;
  testsupport::TempDir dir;
  decltype(int10.rom) saved_rom;
};

TEST_F(LayoutTest, GermanKeysThroughTheLayout) {
  LoadGerman();
  EXPECT_EQ(dos.loaded_codepage, 850);
  EXPECT_STREQ(DOS_GetLoadedLayout(), "gr");
  struct Case {
    uint8_t scan, flags1, flags2, flags3;
    bool handled;
    std::vector<uint16_t> words;
  };
  const Case cases[] = {
      {0x15, 0, 0, 0, true, {0x157a}},         // z where US has y
      {0x15, 0x01, 0, 0, true, {0x155a}},      // right Shift
      {0x2c, 0x02, 0, 0, true, {0x2c59}},      // left Shift: Y
      {0x27, 0, 0, 0, true, {0x2794}},         // o umlaut
      {0x27, 0x40, 0, 0, true, {0x2799}},      // Caps Lock acts like Shift on it
      {0x27, 0x41, 0, 0, true, {0x2794}},      // Caps Lock and Shift
      {0x28, 0, 0, 0, true, {0x2884}},         // a umlaut
      {0x1a, 0x02, 0, 0, true, {0x1a9a}},      // U umlaut
      {0x0c, 0, 0, 0, true, {0x0ce1}},         // sharp s
      {0x0c, 0x40, 0, 0, true, {0x0ce1}},      // not a Caps Lock key
      {0x10, 0x08, 0, 0x08, true, {0x1040}},   // AltGr+Q: @
      {0x0c, 0x08, 0, 0x08, true, {0x0c5c}},   // AltGr+sharp s: backslash
      {0x10, 0x08, 0x02, 0, false, {}},        // left Alt: no plane
      {0x10, 0x04, 0x01, 0, false, {}},        // Ctrl: no plane fits
      {0x29, 0, 0, 0, true, {0x295e}},         // a key word row
      {0x29, 0x01, 0, 0, true, {0x29f8}},
      {0x1e, 0, 0, 0, true, {0x1e61}},
      {0x30, 0, 0, 0, false, {}},              // not in the layout: the BIOS
      {0x95, 0, 0, 0, false, {}},              // a release
      {0x15, 0, 0, 0x02, false, {}},           // after E0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "scan " << int(c.scan) << " flags " << int(c.flags1));
    const Result r = Key(c.scan, c.flags1, c.flags2, c.flags3);
    EXPECT_EQ(r.handled, c.handled);
    EXPECT_EQ(r.words, c.words);
  }
}

TEST_F(LayoutTest, DeadKeys) {
  LoadGerman();
  // Acute, then e: only the combination.
  EXPECT_EQ(Key(0x0d).words, std::vector<uint16_t>{});
  EXPECT_EQ(Key(0x12).words, std::vector<uint16_t>{0x1282});
  // Shift between them changes nothing until the letter.
  Key(0x0d);
  EXPECT_EQ(Key(0x2a, 0x02).handled, false);
  EXPECT_EQ(Key(0x12, 0x02).words, std::vector<uint16_t>{0x1290});
  // A letter without a combination: the accent, then the letter.
  Key(0x0d);
  EXPECT_EQ(Key(0x15).words, (std::vector<uint16_t>{0x15ef, 0x157a}));
  // A key the layout leaves to the BIOS: the accent with its scan code.
  Key(0x0d);
  const Result space = Key(0x39);
  EXPECT_FALSE(space.handled);
  EXPECT_EQ(space.words, std::vector<uint16_t>{0x39ef});
  // Nothing pending any more.
  EXPECT_EQ(Key(0x12).words, std::vector<uint16_t>{0x1265});
  // The shifted entry of the dead key row is a plain character.
  EXPECT_EQ(Key(0x0d, 0x01).words, std::vector<uint16_t>{0x0d60});
}

TEST_F(LayoutTest, SwitchingByLanguageCode) {
  LoadGerman();
  int32_t tried = -1;
  EXPECT_EQ(DOS_SwitchKeyboardLayout("us", tried), KEYB_NOERROR);
  EXPECT_EQ(DOS_GetLoadedLayout(), nullptr);
  EXPECT_FALSE(Key(0x15).handled);
  for (const char* name : {"GR", "de", "g"}) {
    EXPECT_EQ(DOS_SwitchKeyboardLayout("US", tried), KEYB_NOERROR);
    EXPECT_EQ(DOS_SwitchKeyboardLayout(name, tried), KEYB_NOERROR) << name;
    EXPECT_EQ(Key(0x15).words, std::vector<uint16_t>{0x157a}) << name;
  }
  EXPECT_EQ(dos.loaded_codepage, 850);
  // A name no loaded code starts: a new layout from the files.
  EXPECT_EQ(DOS_SwitchKeyboardLayout("xx", tried), KEYB_FILENOTFOUND);
  EXPECT_EQ(Key(0x15).words, std::vector<uint16_t>{0x157a});
}

TEST_F(LayoutTest, SwitchLoadsAnotherLayoutWithItsCodePage) {
  int32_t tried = -1;
  EXPECT_EQ(DOS_SwitchKeyboardLayout("gr", tried), KEYB_NOLAYOUT);  // no module yet
  Section_prop section("dos");
  section.Add_string("keyboardlayout", Property::Changeable::Idle, "none");
  DOS_KeyboardLayout_Init(&section);
  Put("GR.KL", KlFile(GermanLayout()));
  EXPECT_EQ(DOS_SwitchKeyboardLayout("gr", tried), KEYB_NOERROR);
  EXPECT_EQ(tried, 850);  // the first code page its submappings name
  EXPECT_EQ(dos.loaded_codepage, 850);
  EXPECT_EQ(Key(0x28).words, std::vector<uint16_t>{0x2884});
  EXPECT_EQ(keyboard_layout::extract_codepage("gr"), 850);
  EXPECT_EQ(keyboard_layout::extract_codepage("none"), 437);
  EXPECT_EQ(keyboard_layout::extract_codepage("missing"), 437);
}

TEST_F(LayoutTest, LoadFailuresKeepThePreviousLayout) {
  LoadGerman();
  struct Case {
    const char* file;
    std::string contents;
    int32_t codepage;
    Bitu result;
  };
  LayoutDefinition cp1252 = GermanLayout();
  cp1252.submappings[1].codepage = 1252;
  const Case cases[] = {
      {nullptr, "", 850, KEYB_FILENOTFOUND},
      {"XX.KL", "KL", 850, KEYB_INVALIDFILE},          // shorter than 4 bytes
      {"XX.KL", "KLX\1\0abcdef", 850, KEYB_INVALIDFILE},  // no KLF signature
      {"XX.KL", "KLF\1\0\3", 850, KEYB_INVALIDFILE},   // the body stops short
      // Only submappings for code page 0 and 850: none for 437.
      {"XX.KL", AsString(KlFile(GermanLayout())), 437, KEYB_LAYOUTNOTFOUND},
      {"XX.KL", AsString(KlFile(cp1252)), 1252, KEYB_INVALIDCPFILE},  // no font for it
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir.file("XX.KL"));
    if (c.file) Put(c.file, c.contents);
    const Bitu result = DOS_LoadKeyboardLayout("xx", c.codepage, "auto");
    EXPECT_EQ(result, c.result) << c.contents.size() << " bytes, code page " << c.codepage;
    EXPECT_EQ(Key(0x28).words, std::vector<uint16_t>{0x2884}) << "the German layout stays";
  }
  EXPECT_EQ(DOS_LoadKeyboardLayout("none", 850, "auto"), KEYB_NOERROR);
  EXPECT_FALSE(Key(0x28).handled);
}

TEST_F(LayoutTest, SearchOrderOfFilesAndLibraries) {
  // Each source maps the Y key to its own letter.
  auto layout = [](std::vector<std::pair<uint16_t, std::string>> ids, char letter) {
    LayoutDefinition definition;
    definition.ids = std::move(ids);
    definition.submappings = {{437, {{0x15, 0, 0, {uint16_t(letter)}}}, {}}};
    return definition;
  };
  auto letter_of = [&](const char* name) {
    if (DOS_LoadKeyboardLayout(name, 437, "none") != KEYB_NOERROR) return '-';
    const Result r = Key(0x15);
    return r.words.empty() ? '?' : char(r.words[0] & 0xff);
  };
  Put("keyboard.sys", KcfLibrary({layout({{0, "AA"}, {0, "BB"}}, 'k'), layout({{0, "CC"}, {120, "X"}}, 'c')}));
  Put("KEYBRD2.SYS", KcfLibrary({layout({{0, "BB"}}, '2'), layout({{0, "AA"}}, 'n')}));
  Put("keybrd3.sys", KcfLibrary({layout({{0, "DD"}, {0, "EE"}}, '3')}));
  EXPECT_EQ(letter_of("aa"), 'k');   // keyboard.sys before keybrd2.sys
  EXPECT_EQ(letter_of("bb"), '2');   // a first identifier before a second one
  EXPECT_EQ(letter_of("ee"), '3');   // second identifiers in the second pass
  EXPECT_EQ(letter_of("120"), 'c');  // numbers too
  EXPECT_EQ(letter_of("x"), 'c');
  EXPECT_EQ(letter_of("zz"), '-');
  Put("AA.KL", KlFile(layout({{0, "AA"}}, 'f')));
  EXPECT_EQ(letter_of("aa"), 'f');   // a layout file before every library
  // A file that is no KCF library is passed over.
  Put("keyboard.sys", "not a library");
  EXPECT_EQ(letter_of("cc"), '-');
  EXPECT_EQ(letter_of("bb"), '2');
}

TEST_F(LayoutTest, LibraryEntriesFoundInData) {
  const std::vector<uint8_t> lib = KcfLibrary({GermanLayout()});
  EXPECT_GT(DOS_FindLibraryEntry(lib.data(), lib.size(), "gr", true), 0u);
  EXPECT_EQ(DOS_FindLibraryEntry(lib.data(), lib.size(), "de", true), 0u);
  EXPECT_GT(DOS_FindLibraryEntry(lib.data(), lib.size(), "de", false), 0u);
  EXPECT_GT(DOS_FindLibraryEntry(lib.data(), lib.size(), "129", false), 0u);
  EXPECT_EQ(DOS_FindLibraryEntry(lib.data(), lib.size(), "12", false), 0u);
  for (size_t cut = 0; cut < 12; cut++)
    EXPECT_EQ(DOS_FindLibraryEntry(lib.data(), cut, "gr", false), 0u) << cut;
}

TEST_F(LayoutTest, DamagedBodiesStayInBounds) {
  // Offsets past the data and diacritics entries that would run past the
  // 2048-byte table are refused or cut, never read beyond.
  LayoutDefinition definition = GermanLayout();
  std::vector<uint8_t> body = testsupport::LayoutBody(definition);
  const size_t base = 1 + body[0];
  keyboard_layout layout;
  // Key table and diacritics offsets of submapping 0 far past the end.
  std::vector<uint8_t> far = body;
  far[base + 20 + 2] = 0xff;
  far[base + 20 + 3] = 0xff;
  far[base + 20 + 4] = 0xfe;
  far[base + 20 + 5] = 0xff;
  EXPECT_EQ(layout.read_layout_body(far, -1, 850), KEYB_NOERROR);
  // A submapping count whose table runs past the data.
  std::vector<uint8_t> many = body;
  many[base] = 0xff;
  EXPECT_EQ(layout.read_layout_body(many, -1, 850), KEYB_INVALIDFILE);
  // A diacritics table whose one entry claims more pairs than fit 2048 bytes.
  LayoutDefinition big = GermanLayout();
  big.submappings[1].diacritics = {{0xef, std::vector<std::pair<uint8_t, uint8_t>>(255, {'e', 0x82})}};
  big.submappings[1].diacritics.insert(big.submappings[1].diacritics.begin(), 7,
                                       {0xf9, std::vector<std::pair<uint8_t, uint8_t>>(255, {'u', 0x81})});
  std::vector<uint8_t> long_body = testsupport::LayoutBody(big);
  EXPECT_EQ(layout.read_layout_body(long_body, -1, 850), KEYB_NOERROR);
  // A truncated body at every length.
  for (size_t cut = 0; cut < body.size(); cut++) {
    std::vector<uint8_t> part(body.begin(), body.begin() + ptrdiff_t(cut));
    layout.read_layout_body(part, -1, 850);
    layout.read_layout_body(part, 1, 850);
  }
}

TEST_F(LayoutTest, LayoutCommands) {
  // Plane 1 wants user key 0; 188 sets it, 180 clears it; 121 reloads with
  // submapping 2; 160 does nothing; 139 names a submapping the file lacks.
  LayoutDefinition definition;
  definition.ids = {{0, "CM"}};
  definition.planes = {{0, 0, 0x0001, 0}};
  definition.submappings = {
      {0,
       {{0x02, 0, 0x01, {188}}, {0x03, 0, 0x01, {180}}, {0x04, 0, 0x01, {121}}, {0x05, 0, 0x01, {160}},
        {0x06, 0, 0x01, {139}}, {0x07, 0, 0x01, {99}}, {0x10, 0, 0, {'a', 'A', 'u'}}},
       {}},
      {437, {{0x10, 0, 0, {'b'}}}, {}},
      {437, {{0x10, 0, 0, {'c'}}}, {}},
  };
  Put("CM.KL", KlFile(definition));
  ASSERT_EQ(DOS_LoadKeyboardLayout("cm", 437, "none"), KEYB_NOERROR);
  EXPECT_EQ(Key(0x10).words, std::vector<uint16_t>{0x1062});  // submapping 1 over 0
  EXPECT_TRUE(Key(0x02).handled);
  EXPECT_EQ(Key(0x10, 0x04).words, std::vector<uint16_t>{0x1075});  // Ctrl: only the plane can map it
  EXPECT_TRUE(Key(0x03).handled);
  EXPECT_EQ(Key(0x10, 0x04).handled, false);
  EXPECT_TRUE(Key(0x05).handled);
  EXPECT_TRUE(Key(0x06).handled);
  EXPECT_EQ(Key(0x10).words, std::vector<uint16_t>{0x1062});
  EXPECT_FALSE(Key(0x07).handled);  // an unknown command goes to the BIOS
  EXPECT_TRUE(Key(0x04).handled);   // submapping 0, then 2 over it
  EXPECT_EQ(Key(0x10).words, std::vector<uint16_t>{0x1063});
}

TEST_F(LayoutTest, CodePageFontsFromFiles) {
  auto rom16 = [] { return phys_readb(Real2Phys(kFont16) + 0x41 * 16); };
  auto rom14 = [] { return phys_readb(Real2Phys(kFont14) + 0x41 * 14); };
  auto rom8 = [] { return phys_readb(Real2Phys(kFont8Second) + 0x41 * 8); };
  phys_writeb(Real2Phys(kFont14) + 0x41 * 14, 0x11);
  // A file of only an 8x16 font changes only that font.
  Put("MYFONT.CPI", CpiFile({{850, {{16, Glyphs(16, 0x5a)}}}}));
  EXPECT_EQ(keyboard_layout::read_codepage_file("myfont.cpx", 850), KEYB_NOERROR);  // the .CPI form
  EXPECT_EQ(rom16(), 0x5a);
  EXPECT_EQ(rom14(), 0x11);
  EXPECT_EQ(phys_readb(Real2Phys(kAlt16)), 0);
  EXPECT_EQ(phys_readb(Real2Phys(kAlt14)), 0x1d);
  EXPECT_EQ(dos.loaded_codepage, 850);
  // The loaded code page again: nothing happens.
  Put("MYFONT.CPI", CpiFile({{850, {{16, Glyphs(16, 0x33)}}}}));
  EXPECT_EQ(keyboard_layout::read_codepage_file("myfont.cpi", 850), KEYB_NOERROR);
  EXPECT_EQ(rom16(), 0x5a);
  // Three heights; 8 goes into both halves of the 8x8 font.
  Put("MYFONT.CPI", CpiFile({{437, {{8, Glyphs(8, 0x88)}}},
                             {852, {{16, Glyphs(16, 0x16)}, {14, Glyphs(14, 0x14)}, {8, Glyphs(8, 0x08)},
                                    {12, Glyphs(12, 0x12)}}}}));
  EXPECT_EQ(keyboard_layout::read_codepage_file("MYFONT.CPI", 852), KEYB_NOERROR);
  EXPECT_EQ(rom16(), 0x16);
  EXPECT_EQ(rom14(), 0x14);
  EXPECT_EQ(rom8(), 0x08);
  EXPECT_EQ(phys_readb(Real2Phys(kFont8First)), 0x08);
  // Failures change nothing.
  const std::vector<uint8_t> good = CpiFile({{866, {{16, Glyphs(16, 0x66)}}}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> truncated(good.begin(), good.end() - 100);
  std::vector<uint8_t> wild_offset = good;
  wild_offset[0x15] = 0x7f;
  wild_offset[0x16] = 0x7f;
  std::vector<uint8_t> wild_next = CpiFile({{437, {}}, {866, {{16, Glyphs(16, 0x66)}}}});
  wild_next[0x19 + 2] = 0xff;
  wild_next[0x19 + 5] = 0x7f;
  std::vector<uint8_t> drdos = {0x7f, 'X', 'Y', 'Z', 'W', 0, 0, 0};
  std::vector<uint8_t> no_marker(200, 0x90);
  const Case cases[] = {{"another code page", CpiFile({{437, {{16, Glyphs(16, 1)}}}})},
                        {"truncated font", truncated},
                        {"information header past the end", wild_offset},
                        {"next entry past the end", wild_next},
                        {"7Fh without DRF_", drdos},
                        {"no UPX marker", no_marker},
                        {"four bytes", {0xff, 'F', 'O', 'N'}}};
  for (const Case& c : cases) {
    Put("BAD.CPI", c.bytes);
    EXPECT_EQ(keyboard_layout::read_codepage_file("bad.cpi", 866), KEYB_INVALIDCPFILE) << c.what;
    EXPECT_EQ(rom16(), 0x16) << c.what;
    EXPECT_EQ(dos.loaded_codepage, 852) << c.what;
  }
  EXPECT_EQ(keyboard_layout::read_codepage_file("auto", 1252), KEYB_INVALIDCPFILE);
  EXPECT_EQ(keyboard_layout::read_codepage_file("none", 866), KEYB_NOERROR);
  EXPECT_EQ(dos.loaded_codepage, 852);
}

// The in-service registers of both controllers, as a guest reads them.
uint16_t InService() {
  IO_WriteB(0x20, 0x0b);
  IO_WriteB(0xa0, 0x0b);
  const uint16_t lines = uint16_t(IO_ReadB(0x20) | IO_ReadB(0xa0) << 8);
  IO_WriteB(0x20, 0x0a);
  IO_WriteB(0xa0, 0x0a);
  return lines;
}

// What loading a packed font must leave as it was: the registers, the
// interrupt vectors, the interrupts in service, the free memory; and, when
// the file is refused, the code page and its glyphs.
struct MachineState {
  CPU_Regs regs;
  std::array<uint16_t, 6> segs;
  std::vector<uint8_t> vectors;
  uint16_t in_service, largest_free, codepage;
  uint8_t glyph;
  static MachineState Now() {
    MachineState state{cpu_regs, {}, std::vector<uint8_t>(0x400), InService(), 0, dos.loaded_codepage,
                       phys_readb(Real2Phys(kFont16) + 'A' * 16)};
    for (size_t i = 0; i < state.segs.size(); i++) state.segs[i] = SegValue(SegNames(i));
    MEM_BlockRead(0, state.vectors.data(), state.vectors.size());
    uint16_t seg = 0;
    state.largest_free = 0xffff;
    DOS_AllocateMemory(&seg, &state.largest_free);
    return state;
  }
};

void ExpectRegistersAsBefore(const MachineState& before) {
  const MachineState now = MachineState::Now();
  for (int i = 0; i < 8; i++) EXPECT_EQ(now.regs.regs[i].dword[0], before.regs.regs[i].dword[0]) << "register " << i;
  EXPECT_EQ(now.regs.ip.dword[0], before.regs.ip.dword[0]);
  EXPECT_EQ(now.regs.flags, before.regs.flags);
  EXPECT_EQ(now.segs, before.segs);
  EXPECT_EQ(now.largest_free, before.largest_free) << "the unpacking block is freed";
}

void ExpectMachineAsBefore(const MachineState& before) {
  ExpectRegistersAsBefore(before);
  const MachineState now = MachineState::Now();
  EXPECT_EQ(now.vectors, before.vectors);
  EXPECT_EQ(now.in_service, before.in_service);
  EXPECT_EQ(now.codepage, before.codepage);
  EXPECT_EQ(now.glyph, before.glyph);
}

// An unpacker that runs for a minute of emulated time is one the loader
// never stopped.
void Watchdog(Bitu) { E_Exit("the unpacker is still running"); }

TEST_F(LayoutTest, PackedFontsUnpackInTheMachine) {
  Put("EGA9.CPX", CpxFile(CpiFile({{865, {{16, Glyphs(16, 0x65)}, {8, Glyphs(8, 0x18)}}}})));
  const uint16_t largest_before = [] {
    uint16_t seg = 0, blocks = 0xffff;
    DOS_AllocateMemory(&seg, &blocks);
    return blocks;
  }();
  // The block the unpacker gets, and what lies past its end (after the
  // memory control block there).
  uint16_t block = 0, size = 0x1500;
  ASSERT_TRUE(DOS_AllocateMemory(&block, &size));
  DOS_FreeMemory(block);
  const PhysAddr block_end = PhysMake(block, 0) + 0x15000 + 16;
  std::vector<uint8_t> past(0x10000), past_after(0x10000);
  for (size_t i = 0; i < past.size(); i++) past[i] = uint8_t(i * 7);
  MEM_BlockWrite(block_end, past.data(), past.size());
  const MachineState before = MachineState::Now();
  EXPECT_EQ(keyboard_layout::read_codepage_file("auto", 865), KEYB_NOERROR);  // EGA9.CPI, then .CPX
  EXPECT_EQ(phys_readb(Real2Phys(kFont16) + 0x20 * 16), 0x65);
  EXPECT_EQ(phys_readb(Real2Phys(kFont8First)), 0x18);
  EXPECT_EQ(dos.loaded_codepage, 865);
  ExpectRegistersAsBefore(before);
  MEM_BlockRead(block_end, past_after.data(), past_after.size());
  EXPECT_EQ(past_after, past) << "the unpacker's stack lies inside its block";
  uint16_t seg = 0, blocks = 0xffff;
  DOS_AllocateMemory(&seg, &blocks);
  EXPECT_EQ(blocks, largest_before) << "the unpacking block is freed";
  // A marker whose return byte would lie past the file is refused.
  std::vector<uint8_t> short_file(0x30, 0x90);
  std::memcpy(short_file.data() + 0x24, "UPX!", 4);
  short_file[0x28] = 13;
  Put("EGA9.CPX", short_file);
  EXPECT_EQ(keyboard_layout::read_codepage_file("auto", 863), KEYB_INVALIDCPFILE);
}

TEST_F(LayoutTest, UnpackersThatNeverFinishAreStopped) {
  // Past its budget an unpacker is stopped where it runs, the file refused
  // and the machine left as it was: registers, vectors (the timer's, which
  // one hooks), no interrupt left in service, the block freed.
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
  };
  const Case cases[] = {
      {"loops", {0xeb, 0xfe}},
      {"loops with interrupts off", {0xfa, 0xeb, 0xfe}},
      {"halts with interrupts off", {0xfa, 0xf4, 0xeb, 0xfd}},
      {"loops in its own timer handler, which never ends the interrupt",
       {0xfa, 0x31, 0xc0, 0x8e, 0xc0,                    // CLI; ES = 0
        0x26, 0xc7, 0x06, 0x20, 0x00, 0x1a, 0x01,        // vector 08h: 011Ah
        0x26, 0x8c, 0x0e, 0x22, 0x00,                    //   in this segment
        0xe4, 0x21, 0x24, 0xfe, 0xe6, 0x21,              // IRQ 0 open
        0xfb, 0xeb, 0xfe,                                // STI; JMP $
        0xeb, 0xfe}},                                    // 011Ah: JMP $
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("EGA9.CPX", CpxStub(c.code));
    reg_ecx = 0x12345678;
    reg_esi = 0x9abc;
    reg_flags = 0x0202;
    const MachineState before = MachineState::Now();
    PIC_AddEvent(&Watchdog, 60000.0f, 0, "test watchdog");
    EXPECT_EQ(keyboard_layout::read_codepage_file("auto", 865), KEYB_INVALIDCPFILE);
    PIC_RemoveEvents(&Watchdog);
    ExpectMachineAsBefore(before);
  }
  // The timer goes on: the BIOS counts its ticks again.
  const uint32_t ticks = mem_readd(0x46c);
  const double start = PIC_FullIndex();
  while (PIC_FullIndex() - start < 120.0) CALLBACK_Idle();
  EXPECT_GE(mem_readd(0x46c), ticks + 2);
  IO_WriteB(0x21, 0xff);
}

TEST_F(LayoutTest, DamagedPackedFilesAreRefused) {
  const std::vector<uint8_t> cpi = CpiFile({{865, {{16, Glyphs(16, 0x65)}}}});
  std::vector<uint8_t> too_big = CpxFile(cpi);
  too_big.resize(0xfe01, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"packed by UPX before version 10", CpxFile(cpi, 9)},
      {"larger than FE00h bytes", too_big},
      {"returns without unpacking", CpxStub({0xcb})},
      {"spoils the timer's vector and returns",
       CpxStub({0x31, 0xc0, 0x8e, 0xc0, 0x26, 0xc7, 0x06, 0x20, 0x00, 0x34, 0x12, 0xcb})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("EGA9.CPX", c.bytes);
    const MachineState before = MachineState::Now();
    EXPECT_EQ(keyboard_layout::read_codepage_file("auto", 865), KEYB_INVALIDCPFILE);
    ExpectMachineAsBefore(before);
  }
  // The same file intact loads.
  Put("EGA9.CPX", CpxFile(cpi));
  EXPECT_EQ(keyboard_layout::read_codepage_file("auto", 865), KEYB_NOERROR);
}

TEST_F(LayoutTest, KeybCodePageCallsNeverStopTheMachine) {
  // KEYB GR loads its font from EGA.CPX; then a program that owns all free
  // memory, as every .COM does, asks for another code page (AD81h).
  Put("KEYBOARD.SYS", KcfLibrary({GermanLayout()}));
  Put("EGA.CPX", CpxFile(CpiFile({{437, {{16, Glyphs(16, 0x37)}}}, {850, {{16, Glyphs(16, 0x50)}}}})));
  Section_prop section("dos");
  section.Add_string("keyboardlayout", Property::Changeable::Idle, "gr");
  DOS_KeyboardLayout_Init(&section);
  ASSERT_EQ(dos.loaded_codepage, 850);
  std::vector<uint16_t> taken;
  for (;;) {
    uint16_t seg = 0, blocks = 0xffff;
    DOS_AllocateMemory(&seg, &blocks);
    if (!blocks || !DOS_AllocateMemory(&seg, &blocks)) break;
    taken.push_back(seg);
  }
  auto ad81 = [&](uint16_t codepage) {
    reg_eax = 0xad81;
    reg_ebx = codepage;
    reg_ecx = 0x11112222;
    reg_edx = 0x33334444;
    reg_esi = 0x5555;
    reg_edi = 0x6666;
    reg_ebp = 0x7777;
    const uint16_t flags = dosm.Int2F();
    EXPECT_EQ(reg_ebx, codepage);
    EXPECT_EQ(reg_ecx, 0x11112222u);
    EXPECT_EQ(reg_edx, 0x33334444u);
    EXPECT_EQ(reg_esi, 0x5555u);
    EXPECT_EQ(reg_edi, 0x6666u);
    EXPECT_EQ(reg_ebp, 0x7777u);
    return flags;
  };
  EXPECT_TRUE(Carry(ad81(437)));
  EXPECT_EQ(reg_ax, 1);
  EXPECT_EQ(dos.loaded_codepage, 850);
  for (uint16_t seg : taken) DOS_FreeMemory(seg);
  EXPECT_FALSE(Carry(ad81(437)));
  EXPECT_EQ(dos.loaded_codepage, 437);
  EXPECT_EQ(phys_readb(Real2Phys(kFont16)), 0x37);
  // A damaged EGA.CPX: refused with CF, the code page as it was.
  for (const std::vector<uint8_t>& damaged : {CpxStub({0xeb, 0xfe}), CpxFile({}, 3)}) {
    Put("EGA.CPX", damaged);
    EXPECT_TRUE(Carry(ad81(850)));
    EXPECT_EQ(dos.loaded_codepage, 437);
  }
  DOS_KeyboardLayout_ShutDown(&section);
}

TEST_F(LayoutTest, MarkerSearch) {
  struct Case {
    std::string bytes;
    size_t at;
  };
  const Case cases[] = {
      {"\x01\x02\x03\x04\x05UPX!", 5}, {"0123456UUPX!", 8}, {"01234UPUPX!", 7}, {"01234UPX", 0},
      {"UPX!5", 0},                      // before byte 5
      {std::string(105, 'a') + "UPX!", 0},  // past the 100 steps
      {std::string(104, 'a') + "UPX!", 104},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CPX_FindMarker(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.at) << c.bytes;
}

TEST_F(LayoutTest, HostFallbackFindsPlainNamesOnly) {
  // With the current drive not a host directory, names come from the host's
  // working directory without regard to case, and only plain names.
  DOS_SetDefaultDrive(2);
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::create_directories(dir.file("work/sub"));
  dir.write("work/Keyboard.SYS", AsString(KcfLibrary({GermanLayout()})));
  dir.write("work/sub/inner.cpi", "x");
  dir.write("secret.cpi", "x");
  std::filesystem::current_path(dir.file("work"));
  for (const char* name : {"keyboard.sys", "KEYBOARD.SYS", "Keyboard.sys"}) {
    FILE* f = OpenVorlenFile(name);
    EXPECT_NE(f, nullptr) << name;
    if (f) std::fclose(f);
  }
  for (const char* name : {"../secret.cpi", "sub/inner.cpi", "sub\\inner.cpi", "", ".", "..", "sub"}) {
    FILE* f = OpenVorlenFile(name);
    EXPECT_EQ(f, nullptr) << name;
    if (f) std::fclose(f);
  }
  const std::string absolute = dir.file("secret.cpi");
  EXPECT_EQ(OpenVorlenFile(absolute.c_str()), nullptr);
  EXPECT_EQ(DOS_LoadKeyboardLayout("gr", 850, "auto"), KEYB_NOERROR);
  std::filesystem::current_path(saved);
  EXPECT_EQ(Key(0x15).words, std::vector<uint16_t>{0x157a});
}

TEST_F(LayoutTest, ModuleLoadsTheConfiguredLayout) {
  Put("GR.KL", KlFile(GermanLayout()));
  Section_prop section("dos");
  section.Add_string("keyboardlayout", Property::Changeable::Idle, "gr");
  DOS_KeyboardLayout_Init(&section);
  EXPECT_EQ(dos.loaded_codepage, 850);
  EXPECT_EQ(Key(0x28).words, std::vector<uint16_t>{0x2884});
  // KEYB's multiplex answers.
  reg_ax = 0xad80;
  reg_bx = 0;
  dosm.Int2F();
  EXPECT_EQ(reg_al, 0xff);
  EXPECT_NE(reg_bx, 0);
  reg_ax = 0xad83;
  dosm.Int2F();
  EXPECT_EQ(reg_bl, 0xff);
  reg_ax = 0xad82;
  reg_bl = 0;
  EXPECT_FALSE(Carry(dosm.Int2F()));
  EXPECT_FALSE(Key(0x28).handled);
  reg_ax = 0xad83;
  dosm.Int2F();
  EXPECT_EQ(reg_bl, 0x00);
  reg_ax = 0xad82;
  reg_bl = 7;
  EXPECT_TRUE(Carry(dosm.Int2F()));
  reg_ax = 0xad82;
  reg_bl = 0xff;
  dosm.Int2F();
  EXPECT_EQ(Key(0x28).words, std::vector<uint16_t>{0x2884});
  reg_ax = 0xad81;
  reg_bx = 866;
  EXPECT_FALSE(Carry(dosm.Int2F()));
  EXPECT_EQ(dos.loaded_codepage, 866);
  reg_ax = 0xad81;
  reg_bx = 1252;
  EXPECT_TRUE(Carry(dosm.Int2F()));
  // The default "auto" with no files loads nothing and KEYB is not there.
  DOS_KeyboardLayout_ShutDown(&section);
  Section_prop automatic("dos");
  automatic.Add_string("keyboardlayout", Property::Changeable::Idle, "auto");
  DOS_KeyboardLayout_Init(&automatic);
  EXPECT_EQ(dos.loaded_codepage, 437);
  EXPECT_FALSE(Key(0x28).handled);
  reg_ax = 0xad80;
  dosm.Int2F();
  EXPECT_EQ(reg_ax, 0xad80);
  DOS_KeyboardLayout_ShutDown(&automatic);
}

TEST_F(LayoutTest, BuiltInFonts) {
  // Every code page of the built-in files has its three fonts.
  size_t pages = 0;
  for (const DOS_BuiltinCpi& cpi : dos_builtin_cpi) {
    for (uint16_t codepage = 1; codepage < 1000; codepage++) {
      std::vector<CPI_Font> fonts;
      if (!CPI_FindCodepage(cpi.data, cpi.size, codepage, fonts)) continue;
      pages++;
      EXPECT_STREQ(CPI_AutoFileName(codepage), cpi.name) << codepage;
      ASSERT_EQ(fonts.size(), 3u) << codepage;
    }
  }
  EXPECT_GE(pages, 10u);
  // A missing file falls back to them; 866 is Cyrillic: its A0h is the
  // Cyrillic a, which code page 437 draws as a-acute.
  EXPECT_EQ(keyboard_layout::read_codepage_file("auto", 866), KEYB_NOERROR);
  EXPECT_EQ(dos.loaded_codepage, 866);
  const uint8_t* rom = MemBase + Real2Phys(kFont16);
  std::vector<CPI_Font> fonts437;
  const DOS_BuiltinCpi* ega = CPI_Builtin("EGA.CPI");
  ASSERT_NE(ega, nullptr);
  ASSERT_TRUE(CPI_FindCodepage(ega->data, ega->size, 437, fonts437));
  const uint8_t* cp437 = ega->data + fonts437[0].offset;
  EXPECT_EQ(0, std::memcmp(rom + 'A' * 16, cp437 + 'A' * 16, 16));
  EXPECT_NE(0, std::memcmp(rom + 0xa0 * 16, cp437 + 0xa0 * 16, 16));
  // Code page 437 of the built-in file is the ROM font.
  EXPECT_EQ(0, std::memcmp(cp437, int10_font_16, 4096));
  EXPECT_EQ(keyboard_layout::read_codepage_file("MISSING.CPI", 437), KEYB_NOERROR);
  EXPECT_EQ(0, std::memcmp(rom, cp437, 4096));
}

}  // namespace
