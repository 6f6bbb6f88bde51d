// Console output through CON: TAB expansion and the ANSI escape
// sequences, checked in the text buffer at B800h and the BIOS cursor.
#include <gtest/gtest.h>

#include <string>

#include "dos/dos.h"
#include "dos/dos_con.h"
#include "dos/dos_devices.h"
#include "machine/mem.h"
#include "support/dos_machine.h"

namespace {

// Writes strings to the CON device object and reads the outcome straight from emulated memory:
// character and attribute bytes in the text buffer, cursor column at 450h and row at 451h. Each
// test has its own DosMachine, and con refers to the device in table slot 0. Fill and Cursor
// prepare the screen by poking that same memory, so the device must take its position from there.
// The ANSI attribute and a half-received sequence belong to the device and carry over from one
// Write to the next.
class DosConsole : public ::testing::Test {
protected:
  DosConsole() : con(*static_cast<device_CON*>(Devices[0])) {}

  void Write(const std::string& text) {
    std::string copy = text;
    uint16_t count = uint16_t(copy.size());
    con.Write(reinterpret_cast<uint8_t*>(copy.data()), &count);
    // The count is passed in and out: bytes swallowed by escape sequences must be reported as
    // written too.
    EXPECT_EQ(text.size(), count);
  }
  static uint8_t Row() { return mem_readb(0x451); }
  static uint8_t Col() { return mem_readb(0x450); }
  static void Cursor(uint8_t row, uint8_t col) {
    mem_writeb(0x451, row);
    mem_writeb(0x450, col);
  }
  // A cell is two bytes, character first: row 24, column 79 is cell 1999, at B8000h + F9Eh.
  static uint8_t Char(unsigned row, unsigned col) { return mem_readb(0xb8000 + (row * 80 + col) * 2); }
  static uint8_t Attr(unsigned row, unsigned col) { return mem_readb(0xb8000 + (row * 80 + col) * 2 + 1); }
  static void Fill(uint8_t chr, uint8_t attr) {
    for (PhysAddr i = 0; i < 80 * 25; i++) mem_writew(0xb8000 + 2 * i, uint16_t(attr << 8 | chr));
  }

  // Must stay declared before con: members initialise in declaration order, and con binds to
  // Devices[0], which has to be filled by then.
  DosMachine m;
  device_CON& con;
};

TEST_F(DosConsole, EveryEraseDisplayClearsTheWholeScreenAndHomes) {
  for (const char* sequence : {"\033[2J", "\033[J", "\033[1J"}) {
    Fill('x', 0x07);
    // Code 44 changes the background only, so 07h becomes 17h, the colour the erased cells must
    // take.
    Write("\033[44m");
    Cursor(10, 20);
    Write(sequence);
    EXPECT_EQ(0, Row()) << sequence + 1;
    EXPECT_EQ(0, Col());
    EXPECT_EQ(' ', Char(24, 79));
    EXPECT_EQ(0x17, Attr(24, 79));
    EXPECT_EQ(0x17, Attr(0, 0));
    Write("\033[0m");
  }
}

TEST_F(DosConsole, AttributeCodes) {
  struct Case {
    const char* sequence;
    uint8_t attr;
  };
  // The cases run in order on one device and build on each other: 32;45 turns 70h into 52h, then 5
  // adds the blink bit for D2h. Unknown codes leave the attribute alone.
  const Case cases[] = {
      {"\033[1;33;44m", 0x1e}, {"\033[0m", 0x07}, {"\033[31m", 0x04}, {"\033[7m", 0x70},
      {"\033[32;45m", 0x52},   {"\033[5m", 0xd2}, {"\033[m", 0x07},   {"\033[99;38;48m", 0x07},
  };
  for (const Case& c : cases) {
    Write(c.sequence);
    EXPECT_EQ(c.attr, con.AnsiAttribute()) << c.sequence + 1;
  }
  Write("\033[1;33;44mX");
  EXPECT_EQ('X', Char(0, 0));
  EXPECT_EQ(0x1e, Attr(0, 0));
}

TEST_F(DosConsole, TextGoesOutInAttribute07UntilTheFirstSequence) {
  Fill(' ', 0x30);
  Write("ab");
  EXPECT_EQ('a', Char(0, 0));
  EXPECT_EQ(0x30, Attr(0, 0));  // plain teletype keeps the cell's colour in text modes
  EXPECT_FALSE(con.AnsiEnabled());
  dos.internal_output = true;
  Write("\033[32m");
  EXPECT_FALSE(con.AnsiEnabled());  // the system's own sequences do not switch it on
  Write("c");
  dos.internal_output = false;
  // Internal output is drawn in the ANSI colour even though AnsiEnabled stays false.
  EXPECT_EQ(0x02, Attr(0, 2));
  Write("\033[0m");
  EXPECT_TRUE(con.AnsiEnabled());
}

TEST_F(DosConsole, CursorPositioningClampsToTheScreen) {
  struct Case {
    const char* sequence;
    uint8_t from_row, from_col, row, col;
  };
  // Parameters count from 1 while rows and columns count from 0, so 3;7 lands on 2, 6. A zero
  // position acts as 1, and a missing count moves by one.
  const Case cases[] = {
      {"\033[H", 5, 5, 0, 0},       {"\033[0;0H", 5, 5, 0, 0},  {"\033[99;99H", 0, 0, 24, 79},
      {"\033[3;7f", 0, 0, 2, 6},    {"\033[5A", 2, 9, 0, 9},    {"\033[A", 2, 9, 1, 9},
      {"\033[3B", 23, 1, 24, 1},    {"\033[C", 4, 79, 4, 79},   {"\033[10C", 4, 3, 4, 13},
      {"\033[50D", 4, 30, 4, 0},    {"\033[2D", 4, 30, 4, 28},
  };
  for (const Case& c : cases) {
    Cursor(c.from_row, c.from_col);
    Write(c.sequence);
    EXPECT_EQ(c.row, Row()) << c.sequence + 1;
    EXPECT_EQ(c.col, Col()) << c.sequence + 1;
  }
  Cursor(7, 33);
  Write("\033[s");
  Cursor(1, 1);
  Write("\033[u");
  EXPECT_EQ(7, Row());
  EXPECT_EQ(33, Col());
}

TEST_F(DosConsole, UnknownSequencesProduceNothing) {
  Fill('.', 0x07);
  Write("\033xA");  // ESC x: the x is swallowed
  EXPECT_EQ('A', Char(0, 0));
  Write("\033[xB");  // ESC [ x ends silently
  EXPECT_EQ('B', Char(0, 1));
  Write("\033[?25hC");  // "?" ends it; "25hC" is text
  EXPECT_EQ('2', Char(0, 2));
  EXPECT_EQ('C', Char(0, 5));
  EXPECT_EQ(6, Col());
}

TEST_F(DosConsole, ASequenceSplitOverTwoWritesContinues) {
  Write("\033[3");
  Write("1m");
  EXPECT_EQ(0x04, con.AnsiAttribute());
  // Digits past the tenth parameter pile into it (and wrap), so 37 and 44
  // never act; 1, 5 and 7 do, in order.
  Write("\033[1;2;3;4;5;6;7;8;9;10;11;37;44m");
  // Code 7 sets 70h outright, whatever 1 and 5 did before it.
  EXPECT_EQ(0x70, con.AnsiAttribute());
  Write("X");
  EXPECT_EQ(0x70, Attr(0, 0));
}

TEST_F(DosConsole, TabsExpandToTheNextMultipleOfEight) {
  Write("\t");
  EXPECT_EQ(8, Col());
  Write("\t");
  EXPECT_EQ(16, Col());
  Write("ab\t");
  EXPECT_EQ(24, Col());
  // With direct output a tab is an ordinary glyph: it fills one cell and moves the cursor by one.
  dos.direct_output = true;
  Write("\t");
  dos.direct_output = false;
  EXPECT_EQ(0x09, Char(0, 24));
  EXPECT_EQ(25, Col());
}

TEST_F(DosConsole, EraseToEndOfLineNeverPassesTheLine) {
  Fill('x', 0x07);
  Write("\033[42m");
  Cursor(3, 70);
  Write("\033[K");
  EXPECT_EQ('x', Char(3, 69));
  EXPECT_EQ(' ', Char(3, 70));
  EXPECT_EQ(0x27, Attr(3, 79));
  EXPECT_EQ('x', Char(4, 0));
  EXPECT_EQ(3, Row());
  EXPECT_EQ(70, Col());
  // Row 3, column 200 would be cell 440, which is row 5, column 40, so both rows below are checked
  // for damage.
  Cursor(3, 200);  // a column the data area should never hold
  Write("\033[K");
  EXPECT_EQ('x', Char(4, 0));
  EXPECT_EQ('x', Char(5, 10));
}

TEST_F(DosConsole, DeleteLinesScrollsTheRestUp) {
  Fill(' ', 0x07);
  for (uint8_t row = 0; row < 25; row++) mem_writeb(0xb8000 + row * 160, uint8_t('A' + row));
  Write("\033[0m");
  Cursor(5, 0);
  Write("\033[2M");
  // Rows 5 and 6 (F and G) go, H moves up from row 7 to 5 and Y from row 24 to 22, leaving the
  // last two rows blank.
  EXPECT_EQ('E', Char(4, 0));
  EXPECT_EQ('H', Char(5, 0));
  EXPECT_EQ('Y', Char(22, 0));
  EXPECT_EQ(' ', Char(23, 0));
  Cursor(5, 0);
  Write("\033[200M");  // more than the screen: the rest is cleared
  EXPECT_EQ('E', Char(4, 0));
  EXPECT_EQ(' ', Char(5, 0));
}

TEST_F(DosConsole, WritingAtTheBottomScrollsInTheAnsiColour) {
  Fill(' ', 0x07);
  Write("\033[1;37;41m");
  Cursor(24, 79);
  Write("Z");
  // Filling the last cell scrolls at once, so Z is already one row higher; the line feed below
  // lifts it again.
  EXPECT_EQ('Z', Char(23, 79));
  EXPECT_EQ(24, Row());
  EXPECT_EQ(0, Col());
  EXPECT_EQ(0x4f, Attr(24, 0));  // the new line has the ANSI colour
  Write("\r\n");
  EXPECT_EQ(0x4f, Attr(24, 40));
  EXPECT_EQ('Z', Char(22, 79));
}

}  // namespace
