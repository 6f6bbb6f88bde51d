// AUTOEXEC.BAT on drive Z:, generated in memory from lines that several
// owners contribute: the "autoexec" section, the "-c" commands, the
// commands that mount and start the content, and the sound devices'
// environment lines. Destroying an owner removes its line; while the first
// shell runs, a "set" line also changes its environment at once.
//
// Departures, each for a fault the plain design has:
// - A line that would make the text longer than 4095 bytes is left out and
//   the file ends with an echo line saying so, instead of ending the
//   emulation.
// - Content whose host name needs a generated 8.3 name (long, or with
//   blanks) is started, called or booted by that name; a content path
//   holding a double quote, which no MOUNT line can carry, is passed over.
// - A floppy image that is a data disk (autoexec_floppy.h) is mounted as
//   A: and the prompt moves there, instead of a boot that ends in INT 19h;
//   after mounting a CD image the prompt moves to its drive.
#pragma once

#include <list>
#include <string>

class Section;

class AutoexecObject {
public:
  AutoexecObject() = default;
  ~AutoexecObject();
  AutoexecObject(AutoexecObject const&) = delete;
  AutoexecObject& operator=(AutoexecObject const&) = delete;
  // The line goes to the end of the file (InstallBefore: to the front, with
  // no environment change); a second install of one owner ends the
  // emulation.
  void Install(std::string const& in);
  void InstallBefore(std::string const& in);
  // Rebuilds the text from the installed lines.
  static void CreateAutoexec();
  bool Installed() const { return installed; }

private:
  bool installed = false;
  std::string buf;
};

constexpr size_t AUTOEXEC_SIZE = 4096;

// The installed lines in file order, and the text built from them.
extern std::list<std::string> autoexec_strings;
std::string AUTOEXEC_Text();

// The content lines for an emulator argument, as the AUTOEXEC module builds
// them (pure: only the host file system is asked).
struct AutoexecContent {
  bool handled = false;
  std::string mount;    // MOUNT C "dir"
  std::string imgmount; // IMGMOUNT D "name" -t iso, IMGMOUNT A "name" -t floppy
  std::string start;    // CALL, BOOT or the program; the drive after an IMGMOUNT
  bool exit = false;    // "exit" follows (programs and batch files with -exit)
};
AutoexecContent AUTOEXEC_ClassifyContent(const std::string& argument, bool with_exit);

// The front end mounted the content's disc as `letter`: the file ends by
// saying so and changing to that drive (once).
void AUTOEXEC_ContentDisc(char letter);

void AUTOEXEC_Init(Section* section);
