// The raw OPL capture through the OPL ports on fake time: the .vro file
// byte by byte (header, code map, the registers as they stood, the key-on,
// delays of each size, repeated values left out), the hardware type of
// dual OPL2 and OPL3 games, the file that ends after 30 s of silence, and
// a file that is valid while the capture still runs.
#include "sound/adlib_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_execute.h"
#include "machine/inout.h"
#include "sound/adlib.h"
#include "sound/hardware.h"
#include "support/sb_card.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

class OplCapture {
public:
  explicit OplCapture(const char* oplmode)
      : card("sb16", {std::string("sblaster:oplmode=") + oplmode, "vorlen:captures=" + dir.file("cap")}),
        saved_program(RunningProgram) {
    RunningProgram = "GAME";
    HARDWARE_Init(card.sound.section("vorlen"));
  }
  ~OplCapture() { RunningProgram = saved_program; }

  // A register write through an address/data pair (388h: bank 0 or both
  // dual chips; 38Ah: bank 1 or dual chip 1).
  static void write(uint8_t reg, uint8_t val, Bitu port = 0x388) {
    IO_WriteB(port, reg);
    IO_WriteB(port + 1, val);
  }
  void advance(double ms) { card.sound.board.time.AdvanceMs(ms); }
  Bytes file(const std::string& name) const {
    const std::string text = dir.read("cap/" + name);
    return Bytes(text.begin(), text.end());
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir.file("cap/" + name)); }

  testsupport::TempDir dir;
  SbCard card;
  const char* saved_program;
};

uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The fixed code map: 01h 04h 05h 08h BDh, five registers for each of the
// 18 operator slots, three for each of the nine channels.
Bytes code_map() {
  Bytes map = {0x01, 0x04, 0x05, 0x08, 0xbd};
  for (int slot = 0; slot < 18; slot++)
    for (int base : {0x20, 0x40, 0x60, 0x80, 0xe0}) map.push_back(uint8_t(base + (slot / 6) * 8 + slot % 6));
  for (int c = 0; c < 9; c++)
    for (int base : {0xa0, 0xb0, 0xc0}) map.push_back(uint8_t(base + c));
  return map;
}

Bytes header(uint32_t pairs, uint32_t ms, uint8_t hardware) {
  Bytes h = {'V', 'L', 'R', 'A', 'W', 'O', 'P', 'L', 2, 0, 0, 0};
  for (uint32_t v : {pairs, ms})
    for (int i = 0; i < 4; i++) h.push_back(uint8_t(v >> (8 * i)));
  for (uint8_t b : {hardware, uint8_t(0), uint8_t(0), uint8_t(122), uint8_t(123), uint8_t(122)}) h.push_back(b);
  return h;
}

TEST(OplRawCapture, WritesTheFileByteForByte) {
  OplCapture c("opl3");
  EXPECT_EQ(code_map().size(), 122u);
  // Set up before the hot key and while waiting: no file until a note.
  OplCapture::write(0x05, 0x01, 0x38a);  // OPL3 mode: 38Ah writes bank 1
  OplCapture::write(0x20, 0x21);
  OPL_SaveRawEvent(true);
  OPL_SaveRawEvent(false);
  OplCapture::write(0x40, 0x3f);
  OplCapture::write(0xa0, 0x44);
  OplCapture::write(0xb0, 0x12);  // no key-on yet
  OplCapture::write(0x02, 0xff);  // a timer register: never recorded
  EXPECT_FALSE(c.exists("game_000.vro"));
  c.advance(7);
  OplCapture::write(0xb0, 0x32);  // key on
  c.advance(300);
  OplCapture::write(0xa0, 0x45);
  c.advance(512);
  OplCapture::write(0xa0, 0x46);
  OplCapture::write(0xa0, 0x46);  // the same value: nothing
  OplCapture::write(0xff, 0x12);  // a register without a code: nothing
  c.advance(1);
  OplCapture::write(0xa0, 0x10, 0x38a);  // the second bank
  const Bytes pairs = {
      // The registers as they stood, in register order, the note released.
      2 | 0x80, 0x01, 5, 0x21, 6, 0x3f, 95, 0x44, 96, 0x12,
      // The key-on.
      96, 0x32,
      // 300 ms: 256 + 44.
      123, 0, 122, 43, 95, 0x45,
      // 512 ms: 2 x 256.
      123, 1, 95, 0x46,
      // 1 ms, then bank 1.
      122, 0, 95 | 0x80, 0x10};
  Bytes expected = header(uint32_t(pairs.size() / 2), 813, 0);
  const Bytes map = code_map();
  expected.insert(expected.end(), map.begin(), map.end());
  expected.insert(expected.end(), pairs.begin(), pairs.end());
  // Still recording: valid 100 ms after the last write.
  c.advance(150);
  EXPECT_EQ(c.file("game_000.vro"), expected);
  OPL_SaveRawEvent(true);
  EXPECT_EQ(c.file("game_000.vro"), expected);
  EXPECT_FALSE(Adlib::CurrentModule()->capturing());
}

TEST(OplRawCapture, ShowsTheHardwareTheGameUses) {
  const struct {
    const char* oplmode;
    std::vector<std::pair<uint8_t, Bitu>> notes;  // key-on registers with their address port
    std::vector<std::array<uint8_t, 2>> before;   // bank 1 writes before the notes
    uint8_t hardware;
  } cases[] = {
      {"opl2", {{0xb0, 0x388}}, {}, 0},
      {"dualopl2", {{0xb0, 0x388}, {0xb1, 0x38a}}, {}, 1},
      {"opl3", {{0xb0, 0x388}, {0xb1, 0x38a}}, {{0x05, 0x01}, {0x04, 0x01}}, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.oplmode);
    OplCapture c(k.oplmode);
    OPL_SaveRawEvent(true);
    for (const auto& [reg, val] : k.before) OplCapture::write(reg, val, 0x38a);
    for (const auto& [reg, port] : k.notes) {
      OplCapture::write(reg, 0x31, port);
      c.advance(2);
    }
    OPL_SaveRawEvent(true);
    const Bytes f = c.file("game_000.vro");
    ASSERT_GE(f.size(), 26u);
    EXPECT_EQ(f[20], k.hardware);
  }
}

TEST(OplRawCapture, ThirtySecondsOfSilenceEndTheFile) {
  OplCapture c("opl2");
  OPL_SaveRawEvent(true);
  OplCapture::write(0xb0, 0x31);
  c.advance(10);
  OplCapture::write(0xb0, 0x11);
  c.advance(30001);
  OplCapture::write(0xa0, 0x20);  // no note: the file ends, none starts
  EXPECT_EQ(le32(c.file("game_000.vro"), 16), 10u);
  EXPECT_FALSE(c.exists("game_001.vro"));
  c.advance(5);
  OplCapture::write(0xb0, 0x31);
  OPL_SaveRawEvent(true);
  const Bytes f = c.file("game_001.vro");
  ASSERT_EQ(f.size(), 26u + 122 + 2 * 3);
  EXPECT_EQ(Bytes(f.end() - 6, f.end()), (Bytes{95, 0x20, 96, 0x11, 96, 0x31}));
}

}  // namespace
