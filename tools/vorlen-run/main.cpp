// vorlen-run: loads a libretro core, runs it on a content path (or none) for
// a number of frames, feeds it keys and joypad input at given frames, and
// writes chosen frames as PNG and all sound as one WAV file.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"

// Turns the command line into options, loads the core with dlopen and drives it through one
// session: init, load, a loop of frames, unload. Parsing checks the input and queues it by frame
// number; before each retro_run, feed_input and run_disk_actions apply what is due. The callbacks
// and this loop meet in the globals defined here, and current_frame tells a callback which frame
// it serves. Errors end the process through fail or usage_error instead of a return value, so main
// has no cleanup path for them.
Options options;
Record record;
long current_frame = 0;
bool options_changed = false;
std::map<unsigned, int16_t> joypad_state;
std::map<unsigned, int16_t> analog_state;
std::map<unsigned, int16_t> mouse_state;
std::set<unsigned> keys_down;

static const char usage[] =
    "usage: vorlen-run [options] [content]\n"
    "\n"
    "Runs a libretro core on the content path (none: the core starts without\n"
    "content), writes the chosen frames as PNG and all its sound as one WAV file\n"
    "into the output directory, and prints one line saying what it did.\n"
    "Frames are numbered from 1 to 1000000000; input given for frame N reaches the\n"
    "core before its Nth retro_run; ports are numbered from 0 to 15. Exits 1 with\n"
    "a one-line message on any failure: the core or one of its entry points\n"
    "missing, content refused, a frame larger than the announced maximum, a pitch\n"
    "or pixel format the host was not told.\n"
    "\n"
    "  --core PATH            the core (default: $VORLEN_CORE, else\n"
    "                         vorlen_zuv_libretro.so in the folder above vorlen-run's)\n"
    "  --frames N             run N frames (default 60); 0 runs until the core\n"
    "                         asks to shut down\n"
    "  --out DIR              output directory (default vorlen-run-out)\n"
    "  --png LIST             frames written as DIR/frame-NNNNNN.png: numbers\n"
    "                         separated by commas, \"last\" (the default), \"all\"\n"
    "                         or \"none\"\n"
    "  --wav FILE             the sound file (default DIR/sound.wav; \"none\" for none),\n"
    "                         written as the sound comes\n"
    "  --wav-limit BYTES      stop writing sound after that many bytes of samples\n"
    "                         (default and at most what a WAV file holds, 4 GiB\n"
    "                         less its header); a message says when it stops\n"
    "  --set KEY=VALUE        the value the host reports for a core option\n"
    "  --options FILE         core option values, one KEY=VALUE a line (# comments)\n"
    "  --set-at N:KEY=VALUE   change an option before frame N and report the update\n"
    "  --key N:NAME           press a key before frame N, release it before N+1\n"
    "  --key-down N:NAME, --key-up N:NAME\n"
    "                         press or release a key only; NAME is a letter, digit,\n"
    "                         punctuation, f1-f12, return, escape, space, tab,\n"
    "                         backspace, up, down, left, right, insert, delete,\n"
    "                         home, end, pageup, pagedown, lshift, rshift, lctrl,\n"
    "                         rctrl, lalt, ralt, capslock, numlock, scrolllock,\n"
    "                         pause, printscreen, sysreq, the keypad's kp0-kp9,\n"
    "                         kpperiod, kpdivide, kpmultiply, kpminus, kpplus or\n"
    "                         kpenter\n"
    "  --type N:TEXT          type TEXT from frame N on, one key every two frames\n"
    "                         (\\n types return; capitals and shifted signs use shift);\n"
    "                         keys go through the keyboard callback and plug nothing\n"
    "  --press N:PORT:BUTTON[:COUNT]\n"
    "                         hold a joypad button on port PORT (0-based) for COUNT\n"
    "                         frames from frame N (default 1); BUTTON is one of\n"
    "                         a b x y l r l2 r2 l3 r3 select start up down left right;\n"
    "                         plugs a joypad (RETRO_DEVICE_JOYPAD) into PORT\n"
    "  --axis N:PORT:STICK:AXIS:VALUE\n"
    "                         from frame N on, analog STICK (left or right) AXIS\n"
    "                         (x or y) reads VALUE (-32768 to 32767); plugs an\n"
    "                         analog joystick (RETRO_DEVICE_ANALOG subclass 1, the\n"
    "                         device whose sticks the core reads) into PORT, in\n"
    "                         place of the joypad --press plugs there\n"
    "  --mouse-move N:DX:DY[:COUNT]\n"
    "                         the host mouse moves by DX, DY (-32768 to 32767) in\n"
    "                         each of COUNT frames from frame N (default 1)\n"
    "  --click N:BUTTON[:COUNT]\n"
    "                         hold mouse BUTTON (left, right or middle) for COUNT\n"
    "                         frames from frame N (default 1); plugs a joypad into\n"
    "                         port 0 (unless --press or --axis plugs that port),\n"
    "                         as RetroArch does, so the core reads buttons\n"
    "  --disk-insert N:PATH   before frame N, insert a disk image as a host's disc\n"
    "                         menu does, through the core's disk control: open the\n"
    "                         tray, append PATH to the image list, select it, close\n"
    "                         the tray\n"
    "  --disk-eject N, --disk-close N\n"
    "                         open or close the tray before frame N\n"
    "  --disk-index N:INDEX   select image INDEX (from 0) of the list before frame N\n"
    "                         (disk steps of one frame run in the order given; the\n"
    "                         log says what each answered, the report counts them)\n"
    "  --system-dir DIR, --save-dir DIR, --content-dir DIR\n"
    "                         directories the host reports (defaults: DIR/system,\n"
    "                         DIR/save, the content's directory)\n"
    "  --no-save-dir          report no save directory\n"
    "  --options-version N    core options version the host offers (default 1;\n"
    "                         0 makes the core use the legacy variables)\n"
    "  --fast-forward         tell the core the host fast-forwards\n"
    "  --midi                 offer the core a MIDI interface (output only); the\n"
    "                         report counts its requests and flushes and lists\n"
    "                         the bytes (midi_data, in hex) with the delta time\n"
    "                         given with each (midi_deltas, microseconds)\n"
    "  --memory N:START:LENGTH:FILE\n"
    "                         after frame N (or the last frame run, when the core\n"
    "                         shut down before N), write LENGTH bytes of guest RAM\n"
    "                         from START (decimal, or hex with 0x) into FILE\n"
    "  --log FILE             the core's log lines (default DIR/core.log; \"-\" for\n"
    "                         standard error), with vorlen-run's own: each message\n"
    "                         the core shows through the host's message interface\n"
    "                         (\"message: TEXT\") and each disk control step (\"disk: ...\")\n"
    "  --report FILE          what the core did, as key=value lines (among them\n"
    "                         the disk list, tray and disk steps that failed, and\n"
    "                         each host message as message.1, message.2, ...)\n"
    "  --quiet                no summary line\n"
    "  --help                 this text\n";

void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "vorlen-run: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
  // fail may be called from a callback, deep inside the core. _exit therefore ends the process at
  // once, without the exit handlers and static destructors that would run under a live core. It
  // does not flush stdio either, so this does it first and saves what the log still buffers.
  std::fflush(nullptr);
  _exit(1);
}

// Wrong arguments end with status 2, so that a caller can tell them from a failed run, which ends
// with 1. A normal exit will do, as no core is loaded while arguments are parsed.
[[noreturn]] static void usage_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "vorlen-run: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, " (see --help)\n");
  va_end(args);
  std::exit(2);
}

static long to_number(const std::string& text, const char* what) {
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an old value would
  // look like a failure.
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  // Refuses three things: empty text, which strtol reads as 0; a tail it stopped at, as in "12x";
  // and a value too large for long. A minus sign passes, so callers check the range themselves.
  if (text.empty() || *end || errno) usage_error("%s: \"%s\" is not a number", what, text.c_str());
  return value;
}

// A number from low to high, else a usage error.
static long to_number_in(const std::string& text, const char* what, long low, long high, const char* name) {
  long value = to_number(text, what);
  if (value < low || value > high) usage_error("%s: the %s must be from %ld to %ld", what, name, low, high);
  return value;
}

static long to_frame(const std::string& text, const char* what) {
  long frame = to_number(text, what);
  if (frame < 1) usage_error("%s: frames are numbered from 1", what);
  if (frame > MAX_FRAMES) usage_error("%s: frames are numbered up to %ld", what, MAX_FRAMES);
  return frame;
}

static long to_count(const std::string& text, const char* what) {
  return to_number_in(text, what, 1, MAX_FRAMES, "count");
}

static unsigned to_port(const std::string& text, const char* what) {
  // The range is checked on the signed number, before the cast: -1 is refused and can't turn into
  // a huge port.
  return unsigned(to_number_in(text, what, 0, MAX_PORT, "port"));
}

// Splits "a:b:c" into at most `parts` fields; the last one keeps any colons.
static std::vector<std::string> fields(const std::string& text, size_t parts) {
  std::vector<std::string> out;
  size_t start = 0;
  // Stops one field short, so the rest is taken whole: with 2 parts, "5:a:b" gives "5" and "a:b",
  // which lets a path or typed text hold colons. Fewer colons give fewer fields, so callers test
  // the size. Even empty text gives one field.
  while (out.size() + 1 < parts) {
    size_t colon = text.find(':', start);
    if (colon == std::string::npos) break;
    out.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

static void add_variable(const std::string& text, const char* what) {
  // The first '=' splits, so "path=a=b" sets path to "a=b", and "key=" sets an empty value. --set
  // and --options fill the same map, so for one key the later of them on the command line wins.
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) usage_error("%s: \"%s\" is not KEY=VALUE", what, text.c_str());
  options.variables[text.substr(0, eq)] = text.substr(eq + 1);
}

static std::string trim(const std::string& s) {
  // The carriage return counts as a blank, so that a file with CRLF line ends reads like any
  // other.
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  // Blank text has to be caught before substr, which throws when the start lies past the end.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// An options file is read as the core reads its .conf files: a regular file
// of at most OPTIONS_FILE_MAX_SIZE bytes, opened without blocking (a FIFO
// or device named here would wait or never end).
static std::string read_options_text(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail("can't read the options file %s: %s", path.c_str(), std::strerror(errno));
  struct stat info;
  // The open descriptor is examined, not the path, so the file checked is the file read even if
  // the name comes to mean another one meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > OPTIONS_FILE_MAX_SIZE) {
    close(fd);
    fail("the options file %s is not read: it is no regular file of at most 1 MB", path.c_str());
  }
  std::string text;
  char block[4096];
  // The file may grow after fstat, so the size is watched during the read as well. The loop stops
  // once the text is past the limit, which keeps it within one block of that limit.
  ssize_t got = 0;
  while (text.size() <= OPTIONS_FILE_MAX_SIZE && (got = read(fd, block, sizeof(block))) > 0) text.append(block, size_t(got));
  // Saved before close, which may set errno itself.
  const int error = got < 0 ? errno : 0;
  close(fd);
  if (error) fail("can't read the options file %s: %s", path.c_str(), std::strerror(error));
  if (text.size() > OPTIONS_FILE_MAX_SIZE) fail("the options file %s grew past 1 MB while it was read", path.c_str());
  return text;
}

static void read_options_file(const std::string& path) {
  std::istringstream in(read_options_text(path));
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) fail("options file %s: \"%s\" is not KEY=VALUE", path.c_str(), line.c_str());
    std::string value = trim(line.substr(eq + 1));
    // One pair of quotes is dropped after trimming, which is how a value keeps blanks at its ends.
    // The size test stops a lone quote from counting as both the first and the last.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    options.variables[trim(line.substr(0, eq))] = value;
  }
}

static void add_key(const std::string& text, bool press, bool release, const char* what) {
  auto f = fields(text, 2);
  if (f.size() != 2) usage_error("%s: \"%s\" is not N:NAME", what, text.c_str());
  long frame = to_frame(f[0], what);
  unsigned keycode;
  if (!key_by_name(f[1], keycode)) usage_error("%s: no key is named \"%s\"", what, f[1].c_str());
  // A one-character name also stands for the character it types: "a" sends 97, while "return"
  // sends 0.
  uint32_t character = f[1].size() == 1 ? uint32_t(uint8_t(f[1][0])) : 0;
  if (press) options.keys.push_back({frame, true, keycode, character, 0});
  // A full press is released one frame later, so "5:a" queues down at 5 and up at 6. A release
  // alone takes the frame it was given.
  if (release) options.keys.push_back({press ? frame + 1 : frame, false, keycode, 0, 0});
}

static void add_typing(const std::string& text) {
  auto f = fields(text, 2);
  if (f.size() != 2) usage_error("--type: \"%s\" is not N:TEXT", text.c_str());
  long frame = to_frame(f[0], "--type");
  std::string typed;
  // A backslash followed by n becomes one line break before the length check below, which must
  // count keys and not the characters of the argument. A backslash before anything else, or at the
  // end, is typed as it stands.
  for (size_t i = 0; i < f[1].size(); i++) {
    if (f[1][i] == '\\' && i + 1 < f[1].size() && f[1][i + 1] == 'n') {
      typed += '\n';
      i++;
    } else {
      typed += f[1][i];
    }
  }
  // Each character takes two frames. Three characters from frame 10 go down at 10, 12 and 14, the
  // last comes up at 15, and the sum tested is 16, the next free frame.
  if (frame + 2 * long(typed.size()) > MAX_FRAMES) usage_error("--type: the text runs past frame %ld", MAX_FRAMES);
  for (char c : typed) {
    unsigned keycode;
    bool shift;
    if (!key_for_char(c, keycode, shift)) usage_error("--type: can't type \"%c\"", c);
    uint16_t mods = shift ? RETROKMOD_SHIFT : 0;
    // The order of these pushes counts, because feed_input sends the keys of one frame in list
    // order. For "A" at frame 10, shift goes down before the letter; at 11 the letter comes up
    // before shift. The modifier thus covers the whole keystroke, and just the release of shift
    // itself goes without it.
    if (shift) options.keys.push_back({frame, true, RETROK_LSHIFT, 0, mods});
    // A line break is typed with the return key, whose character is a carriage return.
    options.keys.push_back({frame, true, keycode, uint32_t(uint8_t(c == '\n' ? '\r' : c)), mods});
    options.keys.push_back({frame + 1, false, keycode, 0, mods});
    if (shift) options.keys.push_back({frame + 1, false, RETROK_LSHIFT, 0, 0});
    frame += 2;
  }
}

static void add_memory_dump(const std::string& text) {
  auto f = fields(text, 4);
  if (f.size() != 4 || f[3].empty()) usage_error("--memory: \"%s\" is not N:START:LENGTH:FILE", text.c_str());
  auto address = [](const std::string& field) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(field.c_str(), &end, 0);
    // strtoull takes a minus sign and wraps the result, so -1 would become the highest address;
    // the first character is tested for that reason.
    if (field.empty() || *end || errno || field[0] == '-') usage_error("--memory: \"%s\" is no address", field.c_str());
    return uint64_t(value);
  };
  options.memory_dumps.push_back({to_frame(f[0], "--memory"), address(f[1]), address(f[2]), f[3]});
}

static void add_press(const std::string& text) {
  auto f = fields(text, 4);
  if (f.size() < 3) usage_error("--press: \"%s\" is not N:PORT:BUTTON[:COUNT]", text.c_str());
  unsigned id;
  if (!button_by_name(f[2], id)) usage_error("--press: no joypad button is named \"%s\"", f[2].c_str());
  // The count may be left out. Surplus colons stay in the last field, so "1:0:a:2:9" is refused
  // because "2:9" is no number.
  long count = f.size() == 4 ? to_count(f[3], "--press") : 1;
  options.presses.push_back({to_frame(f[0], "--press"), count, to_port(f[1], "--press"), id});
}

static void add_axis(const std::string& text) {
  auto f = fields(text, 5);
  if (f.size() != 5) usage_error("--axis: \"%s\" is not N:PORT:STICK:AXIS:VALUE", text.c_str());
  // Both are set on each path that goes on, since usage_error does not return.
  unsigned index, id;
  if (f[2] == "left") index = RETRO_DEVICE_INDEX_ANALOG_LEFT;
  else if (f[2] == "right") index = RETRO_DEVICE_INDEX_ANALOG_RIGHT;
  else usage_error("--axis: the stick is left or right, not \"%s\"", f[2].c_str());
  if (f[3] == "x") id = RETRO_DEVICE_ID_ANALOG_X;
  else if (f[3] == "y") id = RETRO_DEVICE_ID_ANALOG_Y;
  else usage_error("--axis: the axis is x or y, not \"%s\"", f[3].c_str());
  long value = to_number(f[4], "--axis");
  // Checked while still a long: the cast below would turn 32768 into -32768.
  if (value < -32768 || value > 32767) usage_error("--axis: %ld is out of range", value);
  options.axes.push_back({to_frame(f[0], "--axis"), to_port(f[1], "--axis"), index, id, int16_t(value)});
}

static void add_mouse_move(const std::string& text) {
  auto f = fields(text, 4);
  if (f.size() < 3) usage_error("--mouse-move: \"%s\" is not N:DX:DY[:COUNT]", text.c_str());
  const long dx = to_number(f[1], "--mouse-move"), dy = to_number(f[2], "--mouse-move");
  if (dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767) usage_error("--mouse-move: motion out of range");
  const long count = f.size() == 4 ? to_count(f[3], "--mouse-move") : 1;
  options.mouse_moves.push_back({to_frame(f[0], "--mouse-move"), count, int16_t(dx), int16_t(dy)});
}

static void add_click(const std::string& text) {
  auto f = fields(text, 3);
  if (f.size() < 2) usage_error("--click: \"%s\" is not N:BUTTON[:COUNT]", text.c_str());
  unsigned id;
  if (f[1] == "left") id = RETRO_DEVICE_ID_MOUSE_LEFT;
  else if (f[1] == "right") id = RETRO_DEVICE_ID_MOUSE_RIGHT;
  else if (f[1] == "middle") id = RETRO_DEVICE_ID_MOUSE_MIDDLE;
  else usage_error("--click: the button is left, right or middle, not \"%s\"", f[1].c_str());
  const long count = f.size() == 3 ? to_count(f[2], "--click") : 1;
  options.mouse_clicks.push_back({to_frame(f[0], "--click"), count, id});
}

static void add_disk_action(DiskAction::Kind kind, const std::string& text, const char* what) {
  DiskAction action{kind, 0, {}, 0};
  // Opening and closing the tray need a bare frame number. The other two kinds need a second
  // field, which for an insert is a path and may hold colons.
  if (kind == DiskAction::Eject || kind == DiskAction::Close) {
    action.frame = to_frame(text, what);
  } else {
    auto f = fields(text, 2);
    if (f.size() != 2 || f[1].empty())
      usage_error("%s: \"%s\" is not %s", what, text.c_str(), kind == DiskAction::Insert ? "N:PATH" : "N:INDEX");
    action.frame = to_frame(f[0], what);
    if (kind == DiskAction::Insert) action.path = f[1];
    else action.index = unsigned(to_number_in(f[1], what, 0, 255, "index"));
  }
  // Kept in command-line order, which run_disk_actions relies on for several steps in one frame.
  options.disk_actions.push_back(action);
}

static void set_png_list(const std::string& text) {
  // A list replaces the default and any --png before it, which is why "none" can work by adding
  // nothing.
  options.png_last = options.png_all = false;
  options.png_frames.clear();
  size_t start = 0;
  // start may equal the size, so a trailing comma leaves an empty item for to_frame to refuse:
  // "3," is an error and not the same as "3". "3,7,last" ends with 3 and 7 in the set and png_last
  // true.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item == "last") options.png_last = true;
    else if (item == "all") options.png_all = true;
    else if (item != "none") options.png_frames.insert(to_frame(item, "--png"));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

static void parse_arguments(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); i++) {
    std::string arg = args[i];
    // Whatever does not begin with two dashes is the content path, "-" and "-x" included.
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (!options.content.empty()) usage_error("more than one content path");
      options.content = arg;
      continue;
    }
    std::string value;
    bool has_value = false;
    // Cut at the first '=', so "--set=key=1" gives --set the value "key=1".
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    auto flag = [&](const char* name) {
      if (arg != name) return false;
      if (has_value) usage_error("%s takes no value", name);
      return true;
    };
    // Fetches the value only when the name matches: from behind the '=', or else from the next
    // argument. In the second case i moves on, so that the loop does not read the value as an
    // argument of its own. A name that doesn't match changes nothing, so the chain below can try
    // one after another.
    auto option = [&](const char* name) {
      if (arg != name) return false;
      if (!has_value) {
        if (i + 1 >= args.size()) usage_error("%s needs a value", name);
        value = args[++i];
      }
      return true;
    };
    // Acts as soon as it is reached, so an error in an argument before it is still reported first.
    if (flag("--help")) {
      std::fputs(usage, stdout);
      std::exit(0);
    } else if (flag("--no-save-dir")) options.no_save_dir = true;
    else if (flag("--fast-forward")) options.fast_forward = true;
    else if (flag("--midi")) options.midi = true;
    else if (flag("--quiet")) options.quiet = true;
    else if (option("--core")) options.core = value;
    else if (option("--frames")) {
      options.frames = to_number_in(value, "--frames", 0, MAX_FRAMES, "count");
    } else if (option("--out")) options.out_dir = value;
    else if (option("--png")) set_png_list(value);
    else if (option("--wav")) options.wav = value;
    else if (option("--set")) add_variable(value, "--set");
    else if (option("--options")) read_options_file(value);
    else if (option("--set-at")) {
      auto f = fields(value, 2);
      // Without a colon there is one field and eq stays npos, so the next test covers a missing
      // colon as well as a missing '='.
      size_t eq = f.size() == 2 ? f[1].find('=') : std::string::npos;
      if (eq == std::string::npos || eq == 0) usage_error("--set-at: \"%s\" is not N:KEY=VALUE", value.c_str());
      options.changes.push_back({to_frame(f[0], "--set-at"), f[1].substr(0, eq), f[1].substr(eq + 1)});
    } else if (option("--key")) add_key(value, true, true, "--key");
    else if (option("--key-down")) add_key(value, true, false, "--key-down");
    else if (option("--key-up")) add_key(value, false, true, "--key-up");
    else if (option("--type")) add_typing(value);
    else if (option("--press")) add_press(value);
    else if (option("--memory")) add_memory_dump(value);
    else if (option("--axis")) add_axis(value);
    else if (option("--mouse-move")) add_mouse_move(value);
    else if (option("--click")) add_click(value);
    else if (option("--disk-insert")) add_disk_action(DiskAction::Insert, value, "--disk-insert");
    else if (option("--disk-eject")) add_disk_action(DiskAction::Eject, value, "--disk-eject");
    else if (option("--disk-close")) add_disk_action(DiskAction::Close, value, "--disk-close");
    else if (option("--disk-index")) add_disk_action(DiskAction::Index, value, "--disk-index");
    else if (option("--system-dir")) options.system_dir = value;
    else if (option("--save-dir")) options.save_dir = value;
    else if (option("--content-dir")) options.content_dir = value;
    else if (option("--options-version"))
      options.options_version = unsigned(to_number_in(value, "--options-version", 0, 2, "version"));
    else if (option("--wav-limit"))
      options.wav_limit = uint64_t(to_number_in(value, "--wav-limit", 0, long(WAV_MAX_DATA), "size"));
    else if (option("--log")) options.log_file = value;
    else if (option("--report")) options.report_file = value;
    else usage_error("unknown option %s", arg.c_str());
  }
}

// Absolute, so that a core changing the working directory does not move it.
static std::string absolute(const std::string& path) {
  // Empty stays empty, because main and the callbacks take an empty path as "not given".
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof(cwd))) fail("can't read the working directory");
  return std::string(cwd) + "/" + path;
}

static void make_directory(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  // Parents are made first, by recursion, and slash > 0 keeps it from asking for an empty path at
  // the root. For "/a/b/" the last slash is the trailing one: the recursion makes /a/b, and the
  // mkdir below then gets EEXIST, which is accepted.
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) make_directory(path.substr(0, slash));
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail("can't create the directory %s", path.c_str());
}

static std::string default_core() {
  // A variable that is set but empty counts as not set.
  if (const char* env = std::getenv("VORLEN_CORE"); env && *env) return env;
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  // The bare name is left to dlopen, which looks for a name without a slash on the library search
  // path.
  if (n <= 0) return "vorlen_zuv_libretro.so";
  // readlink writes no terminating zero, so the string is built from the length it returned.
  std::string dir(exe, size_t(n));
  // The two cuts drop the program's name and then its folder: /x/build/tools/vorlen-run becomes
  // /x/build, where the core is expected.
  for (int up = 0; up < 2 && dir.rfind('/') != std::string::npos; up++) dir = dir.substr(0, dir.rfind('/'));
  return dir + "/vorlen_zuv_libretro.so";
}

// The library handle with a typed pointer for each entry point. CORE_ENTRIES names them once and
// is expanded twice, as fields here and as dlsym lookups in load_core. An entry added to the list
// thus becomes a field and also a symbol that a core must have to be loaded.
struct Core {
  void* handle = nullptr;
// The type comes from the declaration in libretro.h, and the :: picks that global function over
// the field of the same name.
#define CORE_ENTRY(name) decltype(&::name) name = nullptr;
// CORE_ENTRY inside the list is expanded where the list is used, with the definition in force at
// that point. Hence the #undef after each use.
#define CORE_ENTRIES                                                                    \
  CORE_ENTRY(retro_api_version)                                         \
  CORE_ENTRY(retro_set_environment)                      \
  CORE_ENTRY(retro_set_video_refresh)                  \
  CORE_ENTRY(retro_set_audio_sample)                    \
  CORE_ENTRY(retro_set_audio_sample_batch)        \
  CORE_ENTRY(retro_set_input_poll)                        \
  CORE_ENTRY(retro_set_input_state)                      \
  CORE_ENTRY(retro_init)                                                    \
  CORE_ENTRY(retro_deinit)                                                  \
  CORE_ENTRY(retro_get_system_info)                       \
  CORE_ENTRY(retro_get_system_av_info)                 \
  CORE_ENTRY(retro_set_controller_port_device)            \
  CORE_ENTRY(retro_load_game)                         \
  CORE_ENTRY(retro_unload_game)                                             \
  CORE_ENTRY(retro_run)                                                     \
  CORE_ENTRY(retro_reset)                                                   \
  CORE_ENTRY(retro_serialize_size)                                        \
  CORE_ENTRY(retro_get_memory_data)                                \
  CORE_ENTRY(retro_get_memory_size)
  CORE_ENTRIES
#undef CORE_ENTRY
};

static Core load_core(const std::string& path) {
  Core core;
  // RTLD_NOW binds the functions the core needs at once, so an unresolved one fails here with a
  // reason and not in the middle of a run. RTLD_LOCAL keeps its symbols from being used to resolve
  // those of libraries loaded later.
  core.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!core.handle) fail("can't load the core %s: %s", path.c_str(), dlerror());
// A missing symbol ends the run, so the rest of the program calls these pointers without testing
// them.
#define CORE_ENTRY(name)                                                                  \
  core.name = reinterpret_cast<decltype(&::name)>(dlsym(core.handle, #name));             \
  if (!core.name) fail("the core %s has no entry point %s", path.c_str(), #name);
  CORE_ENTRIES
#undef CORE_ENTRY
  return core;
}

// Input due before frame `frame`.
static void feed_input(long frame) {
  for (auto const& change : options.changes)
    if (change.frame == frame) {
      options.variables[change.key] = change.value;
      // The core learns of it at its next GET_VARIABLE_UPDATE. Several changes due in the same
      // frame share the one flag and make one update.
      options_changed = true;
    }
  for (auto const& key : options.keys) {
    if (key.frame != frame) continue;
    // Updated before the callback is looked at, so a core that polls the keyboard through
    // input_state sees the key even when the event counts as dropped.
    if (key.down) keys_down.insert(key.keycode);
    else keys_down.erase(key.keycode);
    if (!record.keyboard_cb) {
      record.keys_dropped++;
      continue;
    }
    record.keyboard_cb(key.down, key.keycode, key.character, key.modifiers);
    record.keys_sent++;
  }
  for (auto const& press : options.presses) {
    // The state is written at the edges of the press: one at frame 5 for 3 frames sets the button
    // at 5 and clears it at 8, the first frame on which it is no longer held.
    bool held = frame >= press.frame && frame < press.frame + press.count;
    if (frame == press.frame || frame == press.frame + press.count) joypad_state[press.port << 8 | press.id] = held;
  }
  // A stick stays where it was put until a later setting for the same axis. The key must be built
  // as input_state builds it: port 1, right stick, y is 1 << 16 | 1 << 8 | 1, which is 65793.
  for (auto const& axis : options.axes)
    if (axis.frame == frame) analog_state[axis.port << 16 | axis.index << 8 | axis.id] = axis.value;
  // Motion is per frame: what the host saw since the last poll.
  mouse_state[RETRO_DEVICE_ID_MOUSE_X] = 0;
  mouse_state[RETRO_DEVICE_ID_MOUSE_Y] = 0;
  for (auto const& move : options.mouse_moves) {
    // A move from frame 5 with count 2 covers frames 5 and 6. Moves that overlap add up, so 3 and
    // 4 on one axis make 7.
    if (frame < move.frame || frame >= move.frame + move.count) continue;
    mouse_state[RETRO_DEVICE_ID_MOUSE_X] = int16_t(mouse_state[RETRO_DEVICE_ID_MOUSE_X] + move.dx);
    mouse_state[RETRO_DEVICE_ID_MOUSE_Y] = int16_t(mouse_state[RETRO_DEVICE_ID_MOUSE_Y] + move.dy);
  }
  // Buttons are cleared and set again for each frame, so a click needs no release step, and
  // overlapping clicks hold the button until the last of them ends.
  for (unsigned id : {RETRO_DEVICE_ID_MOUSE_LEFT, RETRO_DEVICE_ID_MOUSE_RIGHT, RETRO_DEVICE_ID_MOUSE_MIDDLE})
    mouse_state[id] = 0;
  for (auto const& click : options.mouse_clicks)
    if (frame >= click.frame && frame < click.frame + click.count) mouse_state[click.id] = 1;
}

// One disk control call: counted, logged with its answer.
static bool disk_call(bool answer, const std::string& step) {
  record.disk_calls++;
  if (!answer) record.disk_failures++;
  host_log("disk", "%s: %s", step.c_str(), answer ? "ok" : "failed");
  return answer;
}

// The disk control steps due before frame `frame`, as a host's menu makes
// them.
static void run_disk_actions(long frame) {
  for (auto const& action : options.disk_actions) {
    if (action.frame != frame) continue;
    // Tested when a step is due, so a step for a frame the run never reaches does not fail it.
    if (!record.disk_control) fail("--disk-*: the core registered no disk control interface");
    const retro_disk_control_callback& disk = record.disk;
    switch (action.kind) {
      case DiskAction::Eject: disk_call(disk.set_eject_state(true), "open the tray"); break;
      case DiskAction::Close: disk_call(disk.set_eject_state(false), "close the tray"); break;
      case DiskAction::Index:
        disk_call(disk.set_image_index(action.index), "select index " + std::to_string(action.index));
        break;
      case DiskAction::Insert: {
        // libretro wants the tray open while an image is replaced or selected. A tray that is
        // already open is left alone here, but the last step closes it in either case.
        if (!disk.get_eject_state()) disk_call(disk.set_eject_state(true), "open the tray");
        // If the list did not grow, its last index belongs to an older image, which the next steps
        // would replace. The insert stops instead, and the tray stays open.
        if (!disk_call(disk.add_image_index(), "add an image")) break;
        // The appended slot is the last one: with 3 images after the append, it is index 2.
        const unsigned index = disk.get_num_images() - 1;
        // Carries a path and no data, so the core has to open the file itself. The path's string
        // belongs to options.disk_actions, which lasts for the whole run.
        const retro_game_info info = {action.path.c_str(), nullptr, 0, nullptr};
        disk_call(disk.replace_image_index(index, &info), "put " + action.path + " at index " + std::to_string(index));
        disk_call(disk.set_image_index(index), "select index " + std::to_string(index));
        disk_call(disk.set_eject_state(false), "close the tray");
        break;
      }
    }
  }
}

// The devices the input options need: a joypad in each port --press names
// (and port 0 for --click), an analog joystick in each port --axis names.
static std::map<unsigned, unsigned> port_devices() {
  constexpr unsigned ANALOG_JOYSTICK = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_ANALOG, 1);
  std::map<unsigned, unsigned> devices;
  // The order of these three steps settles who gets a shared port: the analog joystick is written
  // last and replaces a joypad. Ports that no option names are not in the map, and main leaves
  // their device as the core has it.
  if (!options.mouse_clicks.empty()) devices[0] = RETRO_DEVICE_JOYPAD;
  for (auto const& press : options.presses) devices[press.port] = RETRO_DEVICE_JOYPAD;
  for (auto const& axis : options.axes) devices[axis.port] = ANALOG_JOYSTICK;
  return devices;
}

// The dumps due after a frame; false when one does not fit the core's RAM.
static void write_memory_dumps(const Core& core, long frame, bool last) {
  for (auto const& dump : options.memory_dumps) {
    // A dump is due after its own frame, or after the last frame run if that comes first: when the
    // core shuts down at 40, a dump for 100 is written then.
    if (dump.frame != frame && !(last && dump.frame > frame)) continue;
    const auto* ram = static_cast<const uint8_t*>(core.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    const size_t size = core.retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM);
    // The start is tested first, so that size - start can't wrap. Adding start and length instead
    // could overflow 64 bits. With 1000 bytes of RAM, 200 bytes from 900 are refused because 100
    // are left.
    if (!ram || dump.start > size || dump.length > size - dump.start)
      fail("--memory: %llu bytes from %llu are outside the core's %zu bytes of RAM",
           (unsigned long long)dump.length, (unsigned long long)dump.start, size);
    std::ofstream out(dump.file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(ram + dump.start), std::streamsize(dump.length));
    // A file that could not be opened leaves the stream in a failed state, so this one test covers
    // the open as well as the write.
    if (!out) fail("can't write %s", dump.file.c_str());
  }
}

static void end_of_run_counts() {
  auto& r = record;
  // -1 marks a minimum that is not set yet, as 0 calls in a run is a real result. The audio
  // minimum starts at the highest value instead and needs no such test.
  if (r.video_calls_min < 0 || r.video_calls_this_run < r.video_calls_min) r.video_calls_min = r.video_calls_this_run;
  if (r.video_calls_this_run > r.video_calls_max) r.video_calls_max = r.video_calls_this_run;
  if (r.audio_this_run < r.audio_min) r.audio_min = r.audio_this_run;
  if (r.audio_this_run > r.audio_max) r.audio_max = r.audio_this_run;
  // Reset after each run and not before it, so whatever the core sent while it was loading counts
  // towards the first run.
  r.video_calls_this_run = 0;
  r.audio_this_run = 0;
}

int main(int argc, char** argv) {
  parse_arguments(argc, argv);
  if (options.core.empty()) options.core = default_core();
  options.out_dir = absolute(options.out_dir);
  make_directory(options.out_dir);
  if (options.wav.empty()) options.wav = options.out_dir + "/sound.wav";
  else if (options.wav != "none") options.wav = absolute(options.wav);
  if (options.log_file.empty()) options.log_file = options.out_dir + "/core.log";
  else if (options.log_file != "-") options.log_file = absolute(options.log_file);
  if (!options.report_file.empty()) options.report_file = absolute(options.report_file);
  for (auto& dump : options.memory_dumps) dump.file = absolute(dump.file);
  // Steps without a path have an empty one, which absolute returns unchanged.
  for (auto& action : options.disk_actions) action.path = absolute(action.path);
  if (options.system_dir.empty()) options.system_dir = options.out_dir + "/system";
  if (options.save_dir.empty()) options.save_dir = options.out_dir + "/save";
  options.system_dir = absolute(options.system_dir);
  options.save_dir = absolute(options.save_dir);
  make_directory(options.system_dir);
  // With --no-save-dir the core is told of no save directory, so none is made.
  if (!options.no_save_dir) make_directory(options.save_dir);

  std::string content;
  if (!options.content.empty()) {
    content = absolute(options.content);
    struct stat st;
    if (stat(content.c_str(), &st) != 0) fail("the content %s does not exist", options.content.c_str());
    // Applies when the user named no directory: for /games/disc.img it is /games. The path is
    // absolute by now, so there is a slash to find.
    if (options.content_dir.empty()) options.content_dir = content.substr(0, content.rfind('/'));
  }
  options.content_dir = absolute(options.content_dir);
  // Opened before the core is loaded, because a core may ask for the log interface and write to it
  // from its first call on.
  open_log();

  Core core = load_core(options.core);
  // Asked before anything is registered, since the callbacks and structures used from here on are
  // those of this API version.
  if (core.retro_api_version() != RETRO_API_VERSION)
    fail("the core speaks libretro API version %u, not %u", core.retro_api_version(), unsigned(RETRO_API_VERSION));
  // Registered first, as the core may already announce its options or its support for running
  // without content from within this call. retro_init has to wait until the environment callback
  // is in place.
  core.retro_set_environment(environment);
  core.retro_set_video_refresh(video_refresh);
  core.retro_set_audio_sample(audio_sample);
  core.retro_set_audio_sample_batch(audio_sample_batch);
  core.retro_set_input_poll(input_poll);
  core.retro_set_input_state(input_state);
  core.retro_init();
  core.retro_get_system_info(&record.info);

  retro_game_info game = {};
  // Declared outside the block below, because game.data points into it when retro_load_game is
  // called.
  std::vector<uint8_t> data;
  if (!content.empty()) {
    game.path = content.c_str();
    // A core that wants the full path reads the file itself. For the others the whole content is
    // loaded and passed along with the path.
    if (!record.info.need_fullpath) {
      std::ifstream in(content, std::ios::binary);
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      game.data = data.data();
      game.size = data.size();
    }
  } else if (!record.support_no_game) {
    // support_no_game is set by the environment callback during the calls above, so this can't be
    // decided before retro_init.
    fail("the core needs content, and none was given");
  }
  // A null pointer asks the core to start without content. If it refuses, the latest message it
  // showed is added to the error, as the nearest thing to a reason.
  if (!core.retro_load_game(content.empty() ? nullptr : &game))
    fail("the core refused the content%s%s", record.messages.empty() ? "" : ": ",
         record.messages.empty() ? "" : record.messages.back().c_str());
  // The core reads mouse buttons and the game port through the input
  // mapper, which a plugged controller starts: plug what the input needs,
  // as RetroArch plugs a joypad.
  for (auto const& [port, device] : port_devices()) core.retro_set_controller_port_device(port, device);
  core.retro_get_system_av_info(&record.av);
  // Up to here the limits are 0 unless the core sent SET_SYSTEM_AV_INFO, so they must be in place
  // before the first retro_run, whose pictures video_refresh measures against them.
  record.max_width = record.av.geometry.max_width;
  record.max_height = record.av.geometry.max_height;
  if (options.wav != "none") open_wav(options.wav);

  // The counter is the global that the callbacks read during retro_run. With 0 frames there is no
  // upper bound, and the loop ends when the core asks to shut down.
  for (current_frame = 1; options.frames == 0 || current_frame <= options.frames; current_frame++) {
    // Input and disk steps go first so that the core meets them in this frame. The dumps come
    // after retro_run and show the RAM as the frame left it.
    feed_input(current_frame);
    run_disk_actions(current_frame);
    core.retro_run();
    record.frames_run = current_frame;
    end_of_run_counts();
    write_memory_dumps(core, current_frame, record.shutdown);
    // The frame in which the core asked to stop is still finished, counted and dumped.
    if (record.shutdown) break;
  }
  // After a shutdown the loop has already written the dumps meant for later frames. This call
  // serves a run that used up its frames: with 60 of them, a dump for 100 is written now.
  if (!record.shutdown) write_memory_dumps(core, record.frames_run, true);
  // The kept picture may be older than the last frame, if the core ended on repeats, but the file
  // is named after the last frame run.
  if (options.png_last && !record.frame.empty()) {
    char name[64];
    std::snprintf(name, sizeof(name), "frame-%06ld.png", record.frames_run);
    // With "all", or with this number in the list, the file is left to video_refresh.
    if (!options.png_all && !options.png_frames.count(record.frames_run)) write_png(options.out_dir + "/" + name);
  }
  // Has to come before the core is unloaded: the strings in record.info and the functions in
  // record.disk belong to the core and are gone after dlclose.
  if (!options.report_file.empty()) write_report(options.report_file);
  core.retro_unload_game();
  core.retro_deinit();
  dlclose(core.handle);
  // The sound file and the log are closed last, as the core may still call back while it unloads.
  close_wav();
  close_log();

  if (!options.quiet) {
    // A sample frame is one left and right pair. The rate is the one the core announced last.
    std::printf("vorlen-run: %ld frames, %llu sample frames at %.0f Hz", record.frames_run,
                (unsigned long long)record.audio_frames, record.av.timing.sample_rate);
    if (record.shutdown) std::printf(", the core asked to shut down at frame %ld", record.shutdown_frame);
    if (record.png_written.empty()) std::printf("; no frames written");
    else if (record.png_written.size() == 1) std::printf("; frame written to %s", record.png_written[0].c_str());
    else std::printf("; %zu frames written to %s", record.png_written.size(), options.out_dir.c_str());
    if (options.wav != "none") std::printf("; sound written to %s", options.wav.c_str());
    if (options.log_file != "-") std::printf("; the core's log in %s", options.log_file.c_str());
    std::printf("\n");
  }
  return 0;
}
