// The core info file against the core: the built library is loaded as a
// host loads it, its retro_get_system_info and the environment calls of a
// start without content are recorded, and every key of the info file must
// say what the core does; the copy next to the built core is the same file.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <libretro.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace {

// key = "value" lines; "#" starts a comment line.
std::map<std::string, std::string> read_info(const std::string& path) {
  // A file that can't be opened gives an empty map, not an error, so the caller has to check for
  // that itself.
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The line is split at the first "=", so a value may hold further ones. A line without any "="
    // is skipped, as blank lines and comments are.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // One pair of quotes comes off, and "" becomes the empty string, the value that permissions is
    // expected to have. The size check keeps a lone quote from counting as both the opening and
    // the closing one. Spaces after the closing quote are not trimmed, so such a value keeps its
    // quotes and fails the comparison.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // If a key stands in the file twice, the last line wins.
    keys[key] = value;
  }
  return keys;
}

// Binary mode keeps line ends as they are, so two files compare byte for byte. A file that can't
// be opened reads as empty.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the core asked of its host.
struct Recorded {
  std::set<unsigned> commands;  // without the experimental bit
  // The value the core passed last: a core that makes the call with false does not count as
  // starting without content.
  bool no_game = false;
  // The core is handed a pointer into this string, so it must not change while the core may still
  // use that pointer.
  std::string save_dir;
};
// Global because the libretro environment callback has no user pointer through which a test could
// pass its own state.
Recorded recorded;

bool environment(unsigned cmd, void* data) {
  cmd &= ~RETRO_ENVIRONMENT_EXPERIMENTAL;
  // Recorded before it is answered, so a request that is refused below counts as asked too.
  recorded.commands.insert(cmd);
  switch (cmd) {
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
      recorded.no_game = *static_cast<const bool*>(data);
      return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      *static_cast<const char**>(data) = recorded.save_dir.c_str();
      return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *static_cast<unsigned*>(data) = 2;  // the newest the core may use
      return true;
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
      *static_cast<bool*>(data) = true;
      return true;
    default:
      // Every SET is taken; every GET but these is refused.
      return cmd != RETRO_ENVIRONMENT_GET_VFS_INTERFACE && cmd != RETRO_ENVIRONMENT_GET_LOG_INTERFACE &&
             cmd != RETRO_ENVIRONMENT_GET_VARIABLE && cmd != RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE &&
             cmd != RETRO_ENVIRONMENT_GET_FASTFORWARDING && cmd != RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY &&
             cmd != RETRO_ENVIRONMENT_GET_CONTENT_DIRECTORY && cmd != RETRO_ENVIRONMENT_GET_LANGUAGE &&
             cmd != RETRO_ENVIRONMENT_GET_MIDI_INTERFACE;
  }
}
void no_video(const void*, unsigned, unsigned, size_t) {}
// The return value of the batch callback is the number of frames taken; this one takes them all,
// so the core has nothing left over.
size_t no_audio(const int16_t*, size_t frames) { return frames; }
void no_poll() {}
int16_t no_input(unsigned, unsigned, unsigned, unsigned) { return 0; }

// Spells a boolean as the info file does, so that it can be compared as text.
std::string flag(bool on) { return on ? "true" : "false"; }

// Looks up an exported C function and gives it the type F, which the compiler can't check against
// the core: a wrong signature at the call would go unnoticed. EXPECT is used since ASSERT only
// works in functions that return void.
template <typename F>
F entry(void* core, const char* name) {
  void* symbol = dlsym(core, name);
  EXPECT_NE(symbol, nullptr) << name;
  return reinterpret_cast<F>(symbol);
}

TEST(CoreInfo, EveryKeySaysWhatTheCoreDoes) {
  const std::string info_path = std::string(VORLEN_SOURCE_DIR) + "/vorlen_zuv_libretro.info";
  auto info = read_info(info_path);
  // Stops here for an unreadable file; this also keeps the comparison below from passing with both
  // files read as empty.
  ASSERT_FALSE(info.empty()) << info_path;
  const std::string core_path = VORLEN_CORE_PATH;
  EXPECT_EQ(read_file(std::filesystem::path(core_path).parent_path() / "vorlen_zuv_libretro.info"),
            read_file(info_path))
      << "the copy next to the built core";

  // RTLD_NOW resolves the core's functions at once, so an unresolved one fails here and not in the
  // middle of the run. RTLD_LOCAL keeps its symbols out of those offered to libraries loaded
  // later.
  void* core = dlopen(core_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(core, nullptr) << dlerror();
  testsupport::TempDir dir;
  // The record is cleared and the save directory set before the callback is installed, because the
  // core may call it from within retro_set_environment.
  recorded = {};
  recorded.save_dir = dir.path();
  entry<void (*)(retro_environment_t)>(core, "retro_set_environment")(environment);
  entry<void (*)(retro_video_refresh_t)>(core, "retro_set_video_refresh")(no_video);
  entry<void (*)(retro_audio_sample_batch_t)>(core, "retro_set_audio_sample_batch")(no_audio);
  entry<void (*)(retro_input_poll_t)>(core, "retro_set_input_poll")(no_poll);
  entry<void (*)(retro_input_state_t)>(core, "retro_set_input_state")(no_input);
  entry<void (*)()>(core, "retro_init")();
  retro_system_info system = {};
  entry<void (*)(retro_system_info*)>(core, "retro_get_system_info")(&system);
  // A null game is the start without content. The calls after it need a started core, hence
  // ASSERT.
  ASSERT_TRUE(entry<bool (*)(const retro_game_info*)>(core, "retro_load_game")(nullptr));
  // A joypad in port 0, as RetroArch plugs one after loading.
  entry<void (*)(unsigned, unsigned)>(core, "retro_set_controller_port_device")(0, RETRO_DEVICE_JOYPAD);
  // One frame is run so that requests the core makes only while running are recorded too.
  entry<void (*)()>(core, "retro_run")();
  // Both sizes are read while the core is still running and kept as plain numbers, as they can't
  // be asked for after retro_deinit.
  const size_t state_size = entry<size_t (*)()>(core, "retro_serialize_size")();
  const size_t save_ram = entry<size_t (*)(unsigned)>(core, "retro_get_memory_size")(RETRO_MEMORY_SAVE_RAM);
  entry<void (*)()>(core, "retro_deinit")();
  dlclose(core);
  // Works after the core is gone, since the record holds only command numbers.
  auto asked = [](unsigned cmd) { return recorded.commands.count(cmd) != 0; };

  // What the core says, key by key.
  const std::map<std::string, std::string> core_says = {
      {"display_name", system.library_name},
      {"corename", system.library_name},
      {"display_version", system.library_version},
      {"supported_extensions", system.valid_extensions},
      {"needs_fullpath", flag(system.need_fullpath)},
      {"block_extract", flag(system.block_extract)},
      {"supports_no_game", flag(asked(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME) && recorded.no_game)},
      {"savestate", flag(state_size > 0)},
      {"libretro_saves", flag(save_ram > 0)},
      {"input_descriptors", flag(asked(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS))},
      {"memory_descriptors", flag(asked(RETRO_ENVIRONMENT_SET_MEMORY_MAPS))},
      {"core_options", flag(asked(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL) ||
                            asked(RETRO_ENVIRONMENT_SET_CORE_OPTIONS) || asked(RETRO_ENVIRONMENT_SET_VARIABLES) ||
                            asked(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2) ||
                            asked(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2_INTL))},
      {"core_options_version",
       asked(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2) || asked(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2_INTL) ? "2.0"
                                                                                                          : "1.0"},
      {"load_subsystem", flag(asked(RETRO_ENVIRONMENT_SET_SUBSYSTEM_INFO))},
      {"hw_render", flag(asked(RETRO_ENVIRONMENT_SET_HW_RENDER))},
      {"needs_kbd_mouse_focus", flag(asked(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK))},
      {"disk_control", flag(asked(RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE) ||
                            asked(RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE))},
      // The core needs no BIOS files of the host: its own are built in.
      {"firmware_count", "0"},
      // retro_cheat_set does nothing.
      {"cheats", "false"},
  };
  // What presents the core: fixed texts, and the licence of LICENSE.
  const std::map<std::string, std::string> fixed = {
      {"systemname", "DOS"},           {"systemid", "dos"},     {"database", "DOS"},
      {"manufacturer", "IBM PC compatible"}, {"categories", "Emulator"}, {"license", "GPL-3.0-or-later"},
      {"permissions", ""},              {"is_experimental", "false"},
  };
  // Presence is checked before the value because info[key] would insert a missing key with an
  // empty text. For permissions, whose expected value is empty, a missing line would otherwise
  // pass.
  for (auto const& [key, value] : core_says) {
    ASSERT_EQ(info.count(key), 1u) << key << " is missing";
    EXPECT_EQ(info[key], value) << key;
  }
  for (auto const& [key, value] : fixed) {
    ASSERT_EQ(info.count(key), 1u) << key << " is missing";
    EXPECT_EQ(info[key], value) << key;
  }
  // No key goes unchecked but the free texts.
  for (auto const& [key, value] : info)
    EXPECT_TRUE(core_says.count(key) || fixed.count(key) || key == "authors" || key == "description")
        << key << " is not checked";
  // A missing description fails here as well, since the lookup then gives an empty text. For
  // authors neither presence nor content is checked.
  EXPECT_FALSE(info["description"].empty());
  const std::string licence = read_file(std::string(VORLEN_SOURCE_DIR) + "/LICENSE");
  // The licence file must name the same identifier as the info file's license key and also hold
  // the heading of the GPL's version 3, with its line break and indentation exactly as below.
  EXPECT_NE(licence.find("GPL-3.0-or-later"), std::string::npos);
  EXPECT_NE(licence.find("GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007"),
            std::string::npos);
}

}  // namespace
