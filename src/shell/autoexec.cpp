// AUTOEXEC.BAT generation (see autoexec.h).
#include "shell/autoexec.h"

#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drives/drive_cache.h"
#include "drives/drive_virtual.h"
#include "runtime/cmdline.h"
#include "runtime/cross.h"
#include "runtime/host.h"
#include "runtime/setup.h"
#include "shell/autoexec_floppy.h"
#include "shell/shell.h"

// Builds the text of AUTOEXEC.BAT from a shared list of lines and keeps it registered as a virtual
// file. Each AutoexecObject adds its line to autoexec_strings and rebuilds autoexec_data from the
// whole list; its destructor takes the line out and rebuilds again. The module's constructor fills
// its objects in the order the lines shall run, then registers the file by hand, since
// CreateAutoexec does that only once first_shell exists. AUTOEXEC_ClassifyContent turns a host
// path into the mount and start lines.
std::list<std::string> autoexec_strings;

namespace {

char autoexec_data[AUTOEXEC_SIZE] = {};
constexpr const char* OVERFLOW_LINE = "@echo AUTOEXEC.BAT is full: lines were left out.\r\n";
constexpr const char* SECURE_LINE = "z:\\config.com -securemode";
constexpr size_t CONTENT_ARG_MAX = 512;

// The size is measured up to the terminator on each call, so this has to run after autoexec_data
// was rewritten.
void register_file() {
  VFILE_Remove("AUTOEXEC.BAT");
  VFILE_Register("AUTOEXEC.BAT", reinterpret_cast<const uint8_t*>(autoexec_data),
                 uint32_t(std::strlen(autoexec_data)));
}

bool begins_with_set(const std::string& line) { return line.size() > 4 && !strncasecmp(line.c_str(), "set ", 4); }

// The environment of the first shell follows a "set" line.
void apply_set_line(const std::string& line) {
  if (!first_shell || !begins_with_set(line)) return;
  const std::string text = line.substr(4);
  const size_t eq = text.find('=');
  if (eq == std::string::npos) first_shell->SetEnv(text.c_str(), "");
  else first_shell->SetEnv(text.substr(0, eq).c_str(), text.substr(eq + 1).c_str());
}

// The DOS name the host directory's listing gives a host file: its
// generated name, or the name upper-cased when it needs none.
std::string dos_name_of(const std::string& dir, const std::string& host_name) {
  std::string upper = host_name;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  DOS_Drive_Cache cache(dir.c_str());
  uint16_t id = 0;
  if (!cache.FindFirst(dir.c_str(), id)) return upper;
  std::string found;
  // The first entry with this host name wins; the loop still runs the search to its end.
  while (const DriveSearchEntry* entry = cache.FindNextEntry(id))
    if (found.empty() && entry->host_name == host_name) found = entry->dos_name;
  return found.empty() ? upper : found;
}

std::string current_dir() {
  char buffer[CONTENT_ARG_MAX + 1];
  if (!getcwd(buffer, sizeof(buffer))) return "";
  return buffer;
}

class AUTOEXEC final : public Module_base {
public:
  explicit AUTOEXEC(Section* configuration);
  ~AUTOEXEC() override;
  void ContentDisc(char letter);

private:
  // Slot 0 holds the section's text, 1 to 11 the -c commands, 12 to 16 the content and secure
  // lines, 17 the echo line at the front. A slot can be installed once only, so two branches must
  // not both fill it.
  AutoexecObject autoexec[18];
  AutoexecObject disc;  // the drive of a disc the front end mounted
};

AUTOEXEC::AUTOEXEC(Section* configuration) : Module_base(configuration) {
  CommandLine* cmdline = control ? control->cmdline : nullptr;
  CommandLine empty(nullptr, "");
  if (!cmdline) cmdline = &empty;
  const bool secure = cmdline->FindExist("-securemode", true);
  const bool noautoexec = cmdline->FindExist("-noautoexec", true);
  if (!secure && !noautoexec) {
    auto* section = dynamic_cast<Section_line*>(configuration);
    std::string text = section ? section->data : "";
    const size_t first_end = text.find_first_of("\r\n");
    const std::string first = text.substr(0, first_end);
    // A leading echo line is cut out and put ahead of lines other owners have already installed.
    // For "echo off\r\nmount c ." the cut is 8 + 2 = 10, which leaves "mount c ." for slot 0.
    if (!strcasecmp(first.c_str(), "echo off") || !strcasecmp(first.c_str(), "@echo off")) {
      size_t cut = first.size();
      if (cut < text.size() && text[cut] == '\r') cut++;
      if (cut < text.size() && text[cut] == '\n') cut++;
      text.erase(0, cut);
      autoexec[17].InstallBefore("@echo off");
    }
    if (!text.empty()) autoexec[0].Install(text);
  }
  std::string line;
  // A twelfth or later command is still taken off the command line, but installs nothing.
  for (int i = 1; cmdline->FindString("-c", line, true); i++)
    if (i <= 11) autoexec[i].Install(line);
  const bool with_exit = cmdline->FindExist("-exit", true);

  bool handled = false;
  for (unsigned n = 1; cmdline->FindCommand(n, line); n++) {
    const AutoexecContent content = AUTOEXEC_ClassifyContent(line, with_exit);
    if (!content.handled) continue;
    autoexec[12].Install(content.mount);
    autoexec[13].Install("C:");
    if (!content.imgmount.empty()) {
      autoexec[14].Install(content.imgmount);
      autoexec[15].Install(content.start);
      // The secure line follows the last mount: here behind the drive change, in the other branch
      // ahead of the line that starts the program.
      if (secure) autoexec[16].Install(SECURE_LINE);
    } else {
      if (secure) autoexec[14].Install(SECURE_LINE);
      if (!content.start.empty()) autoexec[15].Install(content.start);
      if (content.exit) autoexec[16].Install("exit");
    }
    handled = true;
    break;
  }
  // Slot 12 is free here only because no content filled it with a MOUNT line.
  if (secure && !handled) autoexec[12].Install(SECURE_LINE);
  register_file();
}

// The owners go from index 17 down to 0 (array members end in reverse).
AUTOEXEC::~AUTOEXEC() = default;

void AUTOEXEC::ContentDisc(char letter) {
  if (disc.Installed()) return;
  disc.Install(std::string("@echo The CD is in drive ") + letter + ".\n@" + letter + ":");
  // Before the first shell runs the file is registered by hand.
  if (!first_shell) register_file();
}

std::unique_ptr<AUTOEXEC> autoexec_module;

}  // namespace

// ---------------------------------------------------------------- owners

void AutoexecObject::Install(std::string const& in) {
  if (installed) E_Exit("autoexec: already created %s", buf.c_str());
  installed = true;
  buf = in;
  // The list gets its own copy; the destructor finds it again by comparing the text.
  autoexec_strings.push_back(buf);
  CreateAutoexec();
  apply_set_line(buf);
}

void AutoexecObject::InstallBefore(std::string const& in) {
  if (installed) E_Exit("autoexec: already created %s", buf.c_str());
  installed = true;
  buf = in;
  autoexec_strings.push_front(buf);
  CreateAutoexec();
}

AutoexecObject::~AutoexecObject() {
  if (!installed) return;
  for (auto it = autoexec_strings.begin(); it != autoexec_strings.end();) {
    if (*it != buf) {
      ++it;
      continue;
    }
    // The search starts behind "set ". For "set BLASTER=A220" eq is 11, and the name is the 7
    // characters from position 4.
    const size_t eq = buf.find('=', 4);
    if (buf.size() >= 5 && !strncasecmp(buf.c_str(), "set ", 4) && eq != std::string::npos) {
      if (first_shell) first_shell->SetEnv(buf.substr(4, eq - 4).c_str(), "");
      // While AUTOEXEC.BAT runs the later lines keep their byte positions.
      if (first_shell && first_shell->bf && first_shell->bf->filename.find("AUTOEXEC.BAT") != std::string::npos) {
        it->assign(it->size(), ' ');
        ++it;
        continue;
      }
    }
    it = autoexec_strings.erase(it);
  }
  installed = false;
  CreateAutoexec();
}

void AutoexecObject::CreateAutoexec() {
  // The old registration goes before the buffer is rewritten; the new one below carries the new
  // size.
  if (first_shell) VFILE_Remove("AUTOEXEC.BAT");
  std::string text;
  bool left_out = false;
  // Keeps space for the terminator and the 50 bytes of OVERFLOW_LINE, so that line fits whenever
  // it is needed: 4096 - 1 - 50 = 4045.
  const size_t room = AUTOEXEC_SIZE - 1 - std::strlen(OVERFLOW_LINE);
  for (const std::string& line : autoexec_strings) {
    std::string copy;
    for (size_t i = 0; i < line.size(); i++) {
      // A bare line feed gets its carriage return, so "a\nb" becomes "a\r\nb"; an existing pair
      // stays as it is.
      if (line[i] == '\n' && (i == 0 || line[i - 1] != '\r')) copy += '\r';
      copy += line[i];
    }
    // The 2 is for the line end added below. After the first line that does not fit, later ones
    // are dropped too, even short ones, so the file holds an unbroken beginning of the list.
    if (left_out || text.size() + copy.size() + 2 > room) {
      left_out = true;
      continue;
    }
    text += copy;
    text += "\r\n";
  }
  if (left_out) text += OVERFLOW_LINE;
  std::memcpy(autoexec_data, text.c_str(), text.size() + 1);
  if (first_shell) register_file();
}

std::string AUTOEXEC_Text() { return autoexec_data; }

// ---------------------------------------------------------------- content

AutoexecContent AUTOEXEC_ClassifyContent(const std::string& argument, bool with_exit) {
  // The returns taken before handled is set give an empty result, on which the constructor goes on
  // to the next argument.
  AutoexecContent out;
  if (argument.size() > CONTENT_ARG_MAX) return out;
  std::string path = argument;
  struct stat info;
  if (host_stat(path.c_str(), &info) != 0) {
    const std::string cwd = current_dir();
    if (cwd.empty() || cwd.size() + 1 + path.size() > CONTENT_ARG_MAX) return out;
    path = cwd + "/" + path;
    if (host_stat(path.c_str(), &info) != 0) return out;
  }
  if (info.st_mode & S_IFDIR) {
    if (path.find('"') != std::string::npos) return out;
    out.handled = true;
    out.mount = "MOUNT C \"" + path + "\"";
    return out;
  }
  const size_t slash = path.rfind('/');
  // The directory keeps its final slash: "/games/doom/DOOM.EXE" gives "/games/doom/" and
  // "DOOM.EXE". Without a slash the current directory is used.
  std::string dir = slash == std::string::npos ? current_dir() + "/" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (host_access(dir.c_str()) != 0) return out;
  if (dir.find('"') != std::string::npos || name.find('"') != std::string::npos) return out;
  std::string mount_dir = dir;
  // The root directory "/" must keep its only character.
  if (mount_dir.size() > 1 && mount_dir.back() == '/') mount_dir.pop_back();
  out.handled = true;
  out.mount = "MOUNT C \"" + mount_dir + "\"";
  std::string upper = name;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  const std::string dos_name = dos_name_of(dir, name);
  const bool aliased = dos_name != upper;
  if (upper.find(".BAT") != std::string::npos) {
    // CALL lets control come back to AUTOEXEC.BAT, so that a following "exit" line is reached.
    out.start = "CALL " + dos_name;
    out.exit = with_exit;
  } else if (upper.find(".IMG") != std::string::npos || upper.find(".IMA") != std::string::npos) {
    // The host spelling is kept unless a generated name is needed: "disk1.img" is listed as
    // DISK1.IMG, equal to upper, and stays "disk1.img".
    const std::string image = aliased ? dos_name : name;
    if (AUTOEXEC_IsDataFloppy(path)) {
      out.imgmount = "IMGMOUNT A \"" + image + "\" -t floppy";
      out.start = "A:";
    } else {
      out.start = "BOOT " + image;
    }
  } else if (upper.find(".ISO") != std::string::npos || upper.find(".CUE") != std::string::npos) {
    out.imgmount = "IMGMOUNT D \"" + name + "\" -t iso";
    out.start = "D:";
  } else {
    out.start = dos_name;
    out.exit = with_exit;
  }
  return out;
}

void AUTOEXEC_ContentDisc(char letter) {
  if (autoexec_module) autoexec_module->ContentDisc(letter);
}

void AUTOEXEC_Init(Section* section) {
  // The old module must be gone before the new one is built. Otherwise its destructors would run
  // after the new lines were installed and, matching by text, remove those that are the same.
  autoexec_module.reset();
  autoexec_module = std::make_unique<AUTOEXEC>(section);
}
