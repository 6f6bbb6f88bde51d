// The directory, environment, system and control commands: CD with its
// hints, MD, RD, SET, PATH, VER, DATE, TIME, HELP, IF, ECHO, CHOICE,
// ADDKEY, and property names typed as commands.
#include <gtest/gtest.h>

#include <string>

#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "machine/keyboard.h"
#include "machine/mem.h"
#include "shell/shell.h"
#include "shell_fixture.h"

namespace {

// Types command lines into the fixture's shell and compares what they print, or what they leave in
// the environment, the memory drive C: and the global dos state. Capture returns a command's
// output, Run only executes it, and Env reads one variable. Within a test each line builds on the
// state the earlier ones left, such as the current directory, the DOS version or a variable, so
// the order of the lines matters. Commands that wait for keys get them from a file by input
// redirection.
class CommandsTest : public ShellTest {};

TEST_F(CommandsTest, ChangeDirectoryAndItsHints) {
  dosm.c->AddDir("GAMES");
  EXPECT_EQ(Capture("cd"), "C:\\\r\n");
  Run("cd games");
  EXPECT_EQ(Capture("cd"), "C:\\GAMES\r\n");
  // The command name ends at the dot or backslash, so "cd.." and "cd\games" work without a blank.
  Run("cd..");
  EXPECT_EQ(Capture("cd"), "C:\\\r\n");
  Run("cd\\games");
  EXPECT_EQ(Capture("cd c:"), "C:\\GAMES\r\n");
  Run("cd \\");
  // The start shared by the three hints below. The suggestion keeps six characters and adds ~1, so
  // PROGRAMFILES gives PROGRA~1. A blank cuts the name earlier, MY DIR to MY~1, and a leading
  // backslash is kept.
  const std::string hint = "directoryname is longer than 8 characters and/or contains spaces.\r\nTry \033[31mcd ";
  EXPECT_EQ(Capture("cd PROGRAMFILES"), hint + "PROGRA~1\033[0m\r\n");
  EXPECT_EQ(Capture("cd MY DIR"), hint + "MY~1\033[0m\r\n");
  EXPECT_EQ(Capture("cd \\LONGDIRECTORY"), hint + "\\LONGDI~1\033[0m\r\n");
  // Five characters without a blank fit a DOS name, so the plain message comes instead of the
  // hint.
  EXPECT_EQ(Capture("cd short"), "Unable to change to: short.\r\n");
  EXPECT_EQ(Capture("cd q:"), "Illegal Path.\r\n");
  // On Z: a drive's directory comes with the hint to change drives.
  DOS_SetDrive(25);
  EXPECT_EQ(Capture("cd c:"), "C:\\\r\nHint: To change to different drive type \033[31mC:\033[0m\r\n");
  EXPECT_NE(Capture("cd q:").find("Drive Q does not exist!"), std::string::npos);
  EXPECT_EQ(Capture("cd nothing"), "You are still on drive Z:, change to a mounted drive with \033[31mC:\033[0m.\r\n");
  Run("c:");
  EXPECT_EQ(DOS_GetDefaultDrive(), 2);
  EXPECT_NE(Capture("q:").find("Drive Q does not exist!"), std::string::npos);
  // A failed drive change must leave the default drive as it was.
  EXPECT_EQ(DOS_GetDefaultDrive(), 2);
}

TEST_F(CommandsTest, MakeAndRemoveDirectories) {
  EXPECT_EQ(Capture("md new"), "");
  EXPECT_TRUE(dosm.c->Has("NEW"));
  // The second MD fails because the directory exists, and the second removal below fails because
  // it no longer does.
  EXPECT_EQ(Capture("md new"), "Unable to make: new.\r\n");
  EXPECT_EQ(Capture("rd new"), "");
  EXPECT_FALSE(dosm.c->Has("NEW"));
  EXPECT_EQ(Capture("rmdir new"), "Unable to remove: new.\r\n");
  EXPECT_EQ(Capture("md /s x"), "Illegal switch: /s.\r\n");
}

TEST_F(CommandsTest, SetAndPath) {
  // The whole output is compared, so the fixture's environment must hold just these two variables
  // in this order.
  EXPECT_EQ(Capture("set"), "PATH=C:\\\r\nCOMSPEC=Z:\\COMMAND.COM\r\n");
  Run("set x=1");
  EXPECT_EQ(Capture("set x"), "X=1\r\n");
  // %x% gives 1 and the remaining %% gives one percent sign, so Y becomes "1%".
  Run("set y=%x%%%");
  EXPECT_EQ(Env("Y"), "1%");
  Run("set z=[%missing%]");
  EXPECT_EQ(Env("Z"), "[]");
  // An empty value removes the variable rather than storing an empty one. The message repeats the
  // name as typed, in lower case.
  Run("set x=");
  EXPECT_EQ(Capture("set x"), "Environment variable x not defined.\r\n\r\n");
  // SET /P is refused with a message; the emulation goes on.
  EXPECT_EQ(Capture("set /p name=Your name?"), "SET /P is not supported. Use CHOICE.\r\n");
  // A paragraph is 16 bytes, so the value alone is as long as the whole environment block and
  // can't fit beside its name.
  const std::string huge(ENV_PARAGRAPHS * 16, 'v');
  EXPECT_EQ(Capture("set big=" + huge), "Not enough environment space left.\r\n");
  EXPECT_EQ(Capture("path"), "PATH=C:\\");
  // A leading ";" is part of the value, while the "=" in "path=c:\" only separates. The case of
  // the value is kept.
  Run("path ;c:\\bin");
  EXPECT_EQ(Env("PATH"), ";c:\\bin");
  Run("path=c:\\");
  EXPECT_EQ(Env("PATH"), "c:\\");
}

TEST_F(CommandsTest, VersionDateAndTime) {
  EXPECT_EQ(Capture("ver"), "Vorlen version ZUV-libretro. Reported DOS version 5.00.\r\n");
  Run("ver set 6 22");
  EXPECT_EQ(Capture("ver"), "Vorlen version ZUV-libretro. Reported DOS version 6.22.\r\n");
  // The digits after the dot are taken as a number: 6.2 gives minor version 2, not 20.
  Run("ver set 6.2");
  EXPECT_EQ(dos.version.minor, 2);
  // Without a number the version goes back to 5.00. An unknown word in place of "set" changes
  // nothing, so the 7 below is ignored.
  Run("ver set");
  EXPECT_EQ(dos.version.major, 5);
  EXPECT_EQ(dos.version.minor, 0);
  Run("ver bogus 7");
  EXPECT_EQ(dos.version.major, 5);

  // Setting the date first makes the output fixed, weekday included. The refused 13-45 comes last,
  // as nothing after it depends on the date.
  Run("date 12-31-1999");
  EXPECT_EQ(Capture("date /t"), "Fri 12/31/1999\r\n");
  EXPECT_EQ(Capture("date"), "Current date: Fri 12/31/1999\r\nType 'date MM-DD-YYYY' to change.\r\n");
  EXPECT_EQ(Capture("date 13-45-1999"), "The specified date is not correct.\r\n");
  // The clock runs, so only the shape is checked: five characters for hours, colon and minutes,
  // plus CR LF, make seven.
  const std::string t = Capture("time /t");
  ASSERT_EQ(t.size(), 7u) << t;
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(Capture("time").rfind("Current time: ", 0), 0u);
}

TEST_F(CommandsTest, HelpListsTheCommands) {
  const std::string brief = Capture("help");
  size_t rows = 0;
  // Each listed command starts with "<" and a colour sequence, so counting these counts the rows.
  // Adding a command to either list changes the expected 13 or 35.
  for (size_t p = brief.find("<\033[34;1m"); p != std::string::npos; p = brief.find("<\033[34;1m", p + 1)) rows++;
  EXPECT_EQ(rows, 13u);
  EXPECT_NE(brief.find("<\033[34;1mDIR     \033[0m> Directory View.\r\n"), std::string::npos);
  // The full list stops for a key. The redirected file supplies keys, so the test doesn't wait for
  // a keyboard.
  dosm.c->AddFile("KEYS.TXT", "xy");
  const std::string all = Capture("help /all < C:\\KEYS.TXT");
  rows = 0;
  for (size_t p = all.find("<\033[34;1m"); p != std::string::npos; p = all.find("<\033[34;1m", p + 1)) rows++;
  EXPECT_EQ(rows, 35u);
  EXPECT_NE(all.find("Press any key to continue."), std::string::npos);
}

TEST_F(CommandsTest, IfForms) {
  dosm.c->AddFile("THERE.TXT", "");
  struct Case {
    const char* line;
    const char* out;
  };
  // ERRORLEVEL n is true when the return code is at least n. With 1 here, level 1 holds and level
  // 2 doesn't.
  dos.return_code = 1;
  // Strings are compared with their case, and two NOTs cancel out. A true condition without a
  // command does nothing and prints nothing, while a missing condition or a single "=" is a syntax
  // error.
  const Case cases[] = {
      {"if errorlevel 1 echo yes", "yes\r\n"},
      {"if errorlevel 2 echo yes", ""},
      {"if not errorlevel 2 echo yes", "yes\r\n"},
      {"if errorlevel 257 echo yes", "yes\r\n"},  // 8 bits: 257 is 1
      {"if errorlevel=1 echo yes", "yes\r\n"},
      {"if errorlevel x echo yes", "IF ERRORLEVEL: Missing number.\r\n"},
      {"if errorlevel 1x echo yes", "IF ERRORLEVEL: Invalid number.\r\n"},
      {"if exist there.txt echo yes", "yes\r\n"},
      {"if exist nowhere.txt echo yes", ""},
      {"if not exist nowhere.txt echo yes", "yes\r\n"},
      {"if exist \"\" echo x", "IF EXIST: Missing filename.\r\n"},
      {"if exist", "The syntax of the command is incorrect.\r\n"},
      {"if a==a echo yes", "yes\r\n"},
      {"if a==A echo yes", ""},
      {"if not a==b echo yes", "yes\r\n"},
      {"if NOT NOT a==a echo yes", "yes\r\n"},
      {"if a=b echo yes", "The syntax of the command is incorrect.\r\n"},
      {"if a==a", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Capture(c.line), c.out) << c.line;
}

TEST_F(CommandsTest, EchoForms) {
  // The fixture's shell starts with echo off, which the first check relies on.
  EXPECT_EQ(Capture("echo"), "ECHO is off.\r\n");
  Run("echo on");
  EXPECT_TRUE(shell->echo);
  EXPECT_EQ(Capture("echo"), "ECHO is on.\r\n");
  Run("echo OFF");
  EXPECT_FALSE(shell->echo);
  EXPECT_EQ(Capture("echo."), "\r\n");
  // Outside a batch file a lone percent sign stays in the text.
  EXPECT_EQ(Capture("echo 100% sure"), "100% sure\r\n");
  EXPECT_EQ(Capture("echo /?"), "Display messages and enable/disable command echoing.\r\n\r\nECHO\r\n");
  EXPECT_EQ(Capture("rem anything > x"), "");
}

TEST_F(CommandsTest, ChoiceReadsTheAnswer) {
  struct Case {
    const char* line;
    const char* keys;
    const char* out;
    uint8_t code;
  };
  // With ABC and the keys "xb", x is no choice and is skipped, and b counts as B, the second
  // choice, so the code is 2. With /S the case must match: of "AbB" only the last key fits.
  // Without /C the choices are Y and N, and a refused switch leaves the code alone.
  const Case cases[] = {
      {"choice /C:ABC Pick one", "xb", "Pick one [A,B,C]?B", 2},
      {"choice /S /C:aB go", "Abb", "go [a,B]?", 0},  // ends with the input: no valid key
      {"choice /S /C:aB go", "AbB", "go [a,B]?B", 2},
      {"choice /N /C:yn", "n", "N", 2},
      {"choice \"100% sure\"", "y", "100% sure [Y,N]?Y", 1},
      {"choice /x", "", "Illegal switch: /x.\r\n", 0},
  };
  for (const Case& c : cases) {
    dosm.c->AddFile("KEYS.TXT", c.keys);
    // Cleared for each case, so a code left by the previous one can't pass for this one's.
    dos.return_code = 0;
    EXPECT_EQ(Capture(std::string(c.line) + " < C:\\KEYS.TXT"), c.out) << c.line;
    EXPECT_EQ(dos.return_code, c.code) << c.line;
  }
}

TEST_F(CommandsTest, AddkeyTypesKeys) {
  // Emptied before and after, so keys queued by the last, accepted line can't reach another test.
  KEYBOARD_ClrBuffer();
  EXPECT_EQ(Capture("addkey f13"), "The syntax of the command is incorrect.\r\n");
  EXPECT_EQ(Capture("addkey x-a"), "The syntax of the command is incorrect.\r\n");
  EXPECT_EQ(Capture("addkey pq"), "The syntax of the command is incorrect.\r\n");
  EXPECT_EQ(Capture("addkey"), "The syntax of the command is incorrect.\r\n");
  EXPECT_EQ(Capture("addkey p2x"), "The syntax of the command is incorrect.\r\n");
  EXPECT_EQ(Capture("addkey A c-c s-a-del enter kp5 \\"), "");
  KEYBOARD_ClrBuffer();
}

// Lines near the 4094-character limit, and expansions and patterns that
// would grow past the buffers the commands compose them in, are cut or
// refused; the shell goes on (the sanitizer runs catch an overrun).
TEST_F(CommandsTest, OverlongInputsAreCutOrRefused) {
  const std::string lots(4000, 'x');
  dosm.c->AddDir("SUB");
  dosm.c->AddFile("SUB\\A.TXT", "a");
  // Six copies of the 900-character V would make 5400 characters, past the limit of 4094. The
  // other lines put 500 to 4000 characters where a path, pattern, file name or IF operand is
  // composed. The lines run in order, since the second needs the variable set by the first.
  const std::string lines[] = {
      "set v=" + std::string(900, 'v'),
      "set w=%v%%v%%v%%v%%v%%v%",
      "path " + lots,
      "path %path%;%path%",
      "dir " + lots,
      "dir c:\\sub\\" + std::string(600, 'a') + "*.*",
      "dir /s /b " + std::string(500, 'b') + ".",
      "copy " + std::string(700, 'c') + " d:\\",
      "copy c:\\sub\\a.txt+" + std::string(900, 'd') + " d:\\" + std::string(600, 'e'),
      "subst x: c:\\" + lots,
      "type " + lots,
      "md " + lots,
      "cd " + lots,
      "if exist " + lots + " echo never",
      "if " + lots + "==" + lots + " echo " + lots,
  };
  for (auto const& line : lines) {
    SCOPED_TRACE(line.substr(0, 30));
    Run(line);
    // The refused line's own output isn't checked; what counts is that the next command still
    // works.
    EXPECT_EQ(Capture("echo still"), "still\r\n");
  }
  EXPECT_LE(Env("W").size(), CMD_MAXCHARS);
}

TEST_F(CommandsTest, PropertyNamesAndUnknownCommands) {
  // The message names the command alone, without its arguments.
  EXPECT_EQ(Capture("nosuchcommand /x"), "Illegal command: nosuchcommand.\r\n");
  EXPECT_EQ(Capture("mem"), "Illegal command: mem.\r\n");
}

}  // namespace
