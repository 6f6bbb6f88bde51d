// The emulator side of the libretro entry points and the emulation coroutine.
//
// The emulator runs on its own coroutine (8 MB stack) beside the host's
// thread and hands control back at fixed points: after Config::Init, in the frame
// hand-over event (internal timing modes), at the render front's end of
// frame (external mode), in E_Exit and when the emulation ends.
//
// Departures from the plain design, each for a fault it would have:
// - The audio buffer holds a frame at the highest mixer rate and the lowest
//   frame rate the front end announces; the announced rate never drops to 0
//   nor below FRONTEND_MIN_FPS, and a frame never asks for more samples than
//   the buffer holds.
// - Ending the emulation (next retro_run after it ended, or retro_deinit)
//   resumes the coroutine once more with an unload request: it unwinds to its
//   top level, which destroys the Config (closing guest files and freeing the
//   modules), before the coroutine is deleted.
// - An exception raised on the host's thread (E_Exit in an option change,
//   memory exhaustion) is caught at the entry point, logged, and ends the
//   emulation like one raised in the coroutine.
// - With no save directory from the host, a private one under the user's
//   home is used instead of the filesystem root.
// - In the external timing mode the render front ends each frame; until it
//   reports a frame rate (no video mode yet) the frame hand-over event keeps
//   running, so retro_run always returns.
// - retro_load_game fails for content that does not exist and when the
//   emulation ended while it was loading, instead of reporting a machine
//   that is not there; and for an archive, with a line on the host's
//   screen, instead of a shell that cannot run it.
// - The overlay over C: is mounted only while the emulation is suspended at
//   the top level of its main loop: a hand-over inside a program's own
//   guest call (MOUNT printing its status line) waits for a later frame, so
//   the drive is never replaced under native code that holds it.
#include "frontend/libretro.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "frontend/content_archive.h"
#include "frontend/core_options.h"
#include "frontend/disk_control.h"
#include "frontend/libretro_mapper.h"
#include "frontend/mount_services.h"
#include "frontend/overlay.h"
#include "frontend/video_shim.h"
#include "frontend/vkbd.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/cmdline.h"
#include "runtime/cross.h"
#include "runtime/filestream.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "sound/mixer.h"
#include "video/render.h"

static void fallback_log(enum retro_log_level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

FrontendCallbacks host_cb = {.log = fallback_log};
FrontendCoroutines coroutines;
FrontendSession session;
HostDirectories host_directories;
static struct retro_midi_interface host_midi;  // the record the host fills

static std::string startup_content_arg;
static std::string loaded_content_path;
static std::string startup_config_file;

constexpr uint32_t AUDIO_FRAMES_MAX = uint32_t(FRONTEND_MAX_RATE / FRONTEND_MIN_FPS) + 1;
static int16_t audio_frame_buffer[AUDIO_FRAMES_MAX * 2];

static Bitu currentWidth = 320, currentHeight = 200;
static float currentAspect = 4.0f / 3.0f;

static bool emulation_started = false;   // wrap_vorlen has been entered
static bool emulation_finished = false;  // wrap_vorlen tore the machine down
static bool quit_requested = false;      // the host unloads: unwind at the next resume
static bool frame_event_handover = false;  // the last hand-over came from leave_thread
static bool late_handover = false;         // the last hand-over came before the frame was done

// Thrown at a hand-over point when the host unloads the core.
struct EmulationUnloaded {};

static const retro_controller_description ports_full[] = {
    {"Keyboard + Mouse", RETRO_DEVICE_KEYBOARD},
    {"Gamepad", RETRO_DEVICE_JOYPAD},
    {"Joystick", RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_ANALOG, 1)},
    {"Disconnected", RETRO_DEVICE_NONE},
};
static const retro_controller_description ports_keyboard[] = {
    {"Keyboard + Mouse", RETRO_DEVICE_KEYBOARD},
    {"Disconnected", RETRO_DEVICE_NONE},
};
static const retro_controller_info controller_ports[] = {
    {ports_full, 4},     {ports_full, 4},     {ports_keyboard, 2}, {ports_keyboard, 2},
    {ports_keyboard, 2}, {ports_keyboard, 2}, {nullptr, 0},
};

static void log_text(enum retro_log_level level, const char* text) {
  size_t len = std::strlen(text);
  host_cb.log(level, len && text[len - 1] == '\n' ? "%s" : "%s\n", text);
}

// Runs an entry point's body on the host's thread; whatever it throws ends
// the emulation instead of leaving through the C interface.
template <typename Body>
static void host_side(Body&& body) {
  try {
    body();
  } catch (EmulationEnded const& e) {
    log_text(RETRO_LOG_ERROR, e.what());
    session.exited = true;
  } catch (std::bad_alloc const&) {
    host_cb.log(RETRO_LOG_ERROR, "core has run out of memory\n");
    session.exited = true;
  } catch (...) {
    host_cb.log(RETRO_LOG_ERROR, "core has thrown an unhandled exception\n");
    session.exited = true;
  }
}

static uint32_t frame_sample_count() {
  float fps = session.fps < FRONTEND_MIN_FPS ? FRONTEND_MIN_FPS : session.fps;
  auto count = uint32_t(float(MIXER_RETRO_GetFrequency()) / fps);
  return count < AUDIO_FRAMES_MAX ? count : AUDIO_FRAMES_MAX;
}

// The frame rate the host should be told in the current timing mode.
static float wanted_fps() {
  if (session.core_timing == CORE_TIMING_INTERNAL_FIXED) return 60.0f;
  float fps = render.fps;
  if (!(fps > 0.0f)) return session.fps;
  return fps < FRONTEND_MIN_FPS ? FRONTEND_MIN_FPS : fps;
}

static bool render_front_hands_over() {
  return session.core_timing == CORE_TIMING_EXTERNAL && render.fps > 0.0f;
}

void HOST_SwitchToHost() {
  VORLEN_PacingSuspended();
  co_switch(coroutines.host);
  VORLEN_PacingResumed();
  if (quit_requested) throw EmulationUnloaded{};
}

void HOST_HandOverLate() {
  late_handover = true;
  HOST_SwitchToHost();
}

void arm_frame_handover() {
  PIC_RemoveEvents(leave_thread);
  PIC_AddEvent(leave_thread, 1000.0f / session.fps, 0, "frame hand-over");
}

void leave_thread(Bitu) {
  MIXER_CallBack(nullptr, reinterpret_cast<uint8_t*>(audio_frame_buffer), int(session.samples_per_frame * 4));
  frame_event_handover = true;
  HOST_SwitchToHost();
  if (render_front_hands_over()) return;
  // The host may have armed one while this one was suspended.
  arm_frame_handover();
}

void update_gfx_mode(bool change_timing) {
  const float old_fps = session.fps;
  retro_system_av_info av = {};
  av.geometry.base_width = unsigned(RDOSGFXwidth);
  av.geometry.base_height = unsigned(RDOSGFXheight);
  av.geometry.max_width = unsigned(GFX_MAX_WIDTH);
  av.geometry.max_height = unsigned(GFX_MAX_HEIGHT);
  av.geometry.aspect_ratio = vorlen_aspect_ratio;
  av.timing.fps = session.fps;
  av.timing.sample_rate = MIXER_RETRO_GetFrequency();
  bool announced;
  if (change_timing) {
    float new_fps = wanted_fps();
    av.timing.fps = new_fps;
    announced = host_cb.environment(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &av);
    if (!announced) host_cb.log(RETRO_LOG_WARN, "[vorlen] SET_SYSTEM_AV_INFO failed\n");
    session.fps = new_fps;
  } else {
    announced = host_cb.environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &av.geometry);
    if (!announced) host_cb.log(RETRO_LOG_WARN, "[vorlen] SET_GEOMETRY failed\n");
  }
  if (announced)
    host_cb.log(RETRO_LOG_INFO, "[vorlen] resolution changed %dx%d @ %.3fHz AR: %.5f => %dx%d @ %.3fHz AR: %.5f\n",
                int(currentWidth), int(currentHeight), double(old_fps), double(currentAspect), int(RDOSGFXwidth),
                int(RDOSGFXheight), double(session.fps), double(vorlen_aspect_ratio));
  currentWidth = RDOSGFXwidth;
  currentHeight = RDOSGFXheight;
  currentAspect = vorlen_aspect_ratio;
}

void E_Exit(const char* format, ...) {
  static char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (coroutines.emulation && coroutines.host && co_active() == coroutines.emulation) {
    log_text(RETRO_LOG_ERROR, text);
    session.exited = true;
    co_switch(coroutines.host);
  }
  throw EmulationEnded(text);
}

static char last_written = 0;

static void write_console_char(char c) {
  auto byte = uint8_t(c);
  uint16_t count = 1;
  DOS_WriteFile(1, &byte, &count);
  last_written = c;
}

static void write_console_text(const char* format, va_list args) {
  char text[2048];
  std::vsnprintf(text, sizeof(text), format, args);
  dos.internal_output = true;
  for (const char* p = text; *p; p++) {
    if (*p == '\n' && last_written != '\r') write_console_char('\r');
    write_console_char(*p);
  }
  dos.internal_output = false;
}

void write_out_buffer(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_console_text(format, args);
  va_end(args);
}

void write_out(const char* format, ...) {
  write_out_buffer("\n");
  va_list args;
  va_start(args, format);
  write_console_text(format, args);
  va_end(args);
}

CoreTiming HOST_CoreTiming() { return session.core_timing; }

void HOST_LogWarning(const char* text) { host_cb.log(RETRO_LOG_WARN, "[vorlen] %s\n", text); }
void HOST_ShowMessage(const char* text) {
  host_cb.log(RETRO_LOG_INFO, "[vorlen] %s\n", text);
  show_host_message(text, RETRO_LOG_INFO);
}

void show_host_message(const char* text, retro_log_level level, unsigned frames) {
  if (!host_cb.environment) return;
  unsigned version = 0;
  if (!host_cb.environment(RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION, &version)) version = 0;
  if (version >= 1) {
    const retro_message_ext message = {text, frames * 1000 / 60, 3, level, RETRO_MESSAGE_TARGET_OSD,
                                       RETRO_MESSAGE_TYPE_NOTIFICATION, -1};
    if (host_cb.environment(RETRO_ENVIRONMENT_SET_MESSAGE_EXT, const_cast<retro_message_ext*>(&message))) return;
  }
  const retro_message message = {text, frames};
  host_cb.environment(RETRO_ENVIRONMENT_SET_MESSAGE, const_cast<retro_message*>(&message));
}
uint32_t HOST_SamplesPerFrame() { return session.samples_per_frame; }
struct retro_midi_interface* HOST_MidiInterface() { return session.midi; }
const HostDirectories& HOST_Directories() { return host_directories; }

void restart_program(std::vector<std::string>&) {
  host_cb.log(RETRO_LOG_WARN, "[vorlen] program restart not supported\n");
}

static void ask_for_midi_interface() {
  host_midi = {};
  const bool answered = host_cb.environment(RETRO_ENVIRONMENT_GET_MIDI_INTERFACE, &host_midi);
  session.midi = answered ? &host_midi : nullptr;
  // "unavailable" brings its own line break: the line's ".\n" follows alone.
  host_cb.log(RETRO_LOG_INFO, "[vorlen] MIDI interface %s.\n", answered ? "initialized" : "unavailable\n");
}

// Hands the frame's MIDI bytes on; a host record without the two functions
// is taken as output disabled.
static void flush_midi() {
  const struct retro_midi_interface* midi = session.midi;
  if (!session.midi_enable || !midi || !midi->output_enabled || !midi->flush) return;
  if (midi->output_enabled()) midi->flush();
}

static void wrap_vorlen() {
  CommandLine* cmdline = nullptr;
  Config* config = nullptr;
  try {
    retro_variable exit_var = {"vorlen_zuv_exit_on_program_end", nullptr};
    bool exit_on_end = host_cb.environment(RETRO_ENVIRONMENT_GET_VARIABLE, &exit_var) && exit_var.value &&
                       !std::strcmp(exit_var.value, "true");
    const char* argv[] = {"vorlen", startup_content_arg.c_str(), "-exit"};
    int argc = startup_content_arg.empty() ? 1 : exit_on_end ? 3 : 2;
    cmdline = new CommandLine(argc, argv);
    config = new Config(cmdline);
    control = config;
    session.initialized = false;
    session.machine_built = false;
    VORLEN_Init();
    if (!startup_config_file.empty()) control->ParseConfigFile(startup_config_file.c_str());
    check_variables();
    control->Init();
    session.machine_built = true;

    HOST_SwitchToHost();  // retro_load_game returns; the first retro_run resumes here

    session.initialized = true;
    check_variables();
    if (session.midi_enable) ask_for_midi_interface();
    if (session.core_timing == CORE_TIMING_EXTERNAL) VORLEN_UnlockSpeed(true);
    if (!render_front_hands_over()) arm_frame_handover();
    control->StartUp();
    host_cb.log(RETRO_LOG_WARN, "[vorlen] core asked to exit\n");
  } catch (EmulationUnloaded const&) {
    // The host unloads the core: tear down quietly.
  } catch (EmulationEnded const&) {
    // E_Exit resumed; its text has been logged.
  } catch (std::bad_alloc const&) {
    host_cb.log(RETRO_LOG_ERROR, "core has run out of memory\n");
  } catch (...) {
    host_cb.log(RETRO_LOG_ERROR, "core has thrown an unhandled exception\n");
  }
  session.exited = true;
  MAPPER_ShutDown();
  try {
    delete config;
    delete cmdline;
  } catch (...) {
    host_cb.log(RETRO_LOG_ERROR, "core has thrown an unhandled exception\n");
  }
  control = nullptr;
  emulation_finished = true;
  for (;;) {
    co_switch(coroutines.host);
    host_cb.log(RETRO_LOG_ERROR, "[vorlen] running a dead Vorlen instance\n");
  }
}

// Lets the coroutine tear the machine down, then frees it.
static void end_emulation() {
  if (!coroutines.emulation) return;
  if (emulation_started && !emulation_finished) {
    quit_requested = true;
    co_switch(coroutines.emulation);
  }
  co_delete(coroutines.emulation);
  coroutines.emulation = nullptr;
  quit_requested = false;
}

static std::string default_config_file() {
  if (host_directories.save.empty()) return {};
  std::string path = normalize_path(host_directories.save + "/" + FRONTEND_LIBRARY_NAME + ".conf");
  struct stat st;
  if (host_stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    host_cb.log(RETRO_LOG_INFO, "[vorlen] loading default configuration %s\n", path.c_str());
  else
    host_cb.log(RETRO_LOG_INFO, "[vorlen] no configuration file %s: the defaults are used\n", path.c_str());
  return path;
}

// A private save directory under the user's home; empty when there is none.
static std::string private_save_directory() {
  std::string dir = "~/.vorlen";
  Cross::ResolveHomedir(dir);
  if (dir.empty() || dir[0] == '~') return {};
  host_mkdir(dir.c_str());
  return dir;
}

static std::string host_directory(unsigned command) {
  const char* dir = nullptr;
  if (host_cb.environment(command, &dir) && dir) return dir;
  return {};
}

void LIBRETRO_SetEnvironment(retro_environment_t cb) {
  host_side([cb] {
    static retro_vfs_interface_info vfs = {3, nullptr};
    if (cb(RETRO_ENVIRONMENT_GET_VFS_INTERFACE, &vfs) && vfs.iface) {
      host_set_vfs_interface(vfs.iface, vfs.required_interface_version);
      filestream_vfs_init(&vfs);
    } else {
      vfs = {1, nullptr};
      if (cb(RETRO_ENVIRONMENT_GET_VFS_INTERFACE, &vfs) && vfs.iface) filestream_vfs_init(&vfs);
    }
    host_cb.environment = cb;
    retro_log_callback logging = {};
    if (cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) && logging.log) host_cb.log = logging.log;
    bool no_game = true;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    cb(RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE, const_cast<retro_disk_control_callback*>(&disk_interface));
    offer_core_options();
    cb(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info*>(controller_ports));
  });
}

void LIBRETRO_Init() {
  host_side([] {
    host_cb.log(RETRO_LOG_INFO, "[vorlen] Starting retro_init\n");
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    host_cb.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
    if (!coroutines.host) coroutines.host = co_active();
    if (!coroutines.emulation) {
      coroutines.emulation = co_create(0x800000, wrap_vorlen);
      session.exited = emulation_started = emulation_finished = false;
      session.machine_built = false;
      session.core_timing = CORE_TIMING_INTERNAL_FIXED;
      session.fps = 60.0f;
      reset_core_options();
      disk_reset();
      session.midi_enable = false;
      session.midi = nullptr;
    } else {
      host_cb.log(RETRO_LOG_WARN, "[vorlen] init called more than once \n");
    }
    host_directories.system = host_directory(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY);
    host_cb.log(RETRO_LOG_INFO, "[vorlen] SYSTEM_DIRECTORY: %s\n", host_directories.system.c_str());
    host_directories.save = host_directory(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY);
    if (host_directories.save.empty()) {
      host_directories.save = private_save_directory();
      if (host_directories.save.empty())
        host_cb.log(RETRO_LOG_WARN,
                    "[vorlen] no save directory from the host and no home directory: nothing is saved\n");
      else
        host_cb.log(RETRO_LOG_INFO, "[vorlen] no save directory from the host, using %s\n",
                    host_directories.save.c_str());
    }
    host_cb.log(RETRO_LOG_INFO, "[vorlen] SAVE_DIRECTORY: %s\n", host_directories.save.c_str());
    host_directories.content = host_directory(RETRO_ENVIRONMENT_GET_CONTENT_DIRECTORY);
    host_cb.log(RETRO_LOG_INFO, "[vorlen] CONTENT_DIRECTORY: %s\n", host_directories.content.c_str());
    bool achievements = true;
    host_cb.environment(RETRO_ENVIRONMENT_SET_SUPPORT_ACHIEVEMENTS, &achievements);
  });
}

void LIBRETRO_Deinit() { host_side(end_emulation); }

void LIBRETRO_GetSystemInfo(retro_system_info* info) {
  *info = {};
  info->library_name = FRONTEND_LIBRARY_NAME;
  info->library_version = VORLEN_VERSION;
  info->valid_extensions = "exe|com|bat|conf|cue|iso|img";
  info->need_fullpath = true;
  // The core mounts the content's folder: the host must hand over the real
  // path, not one file taken out of an archive.
  info->block_extract = true;
}

void LIBRETRO_GetSystemAVInfo(retro_system_av_info* info) {
  *info = {};
  info->geometry = {320, 200, unsigned(GFX_MAX_WIDTH), unsigned(GFX_MAX_HEIGHT), 4.0f / 3.0f};
  info->timing.fps = session.fps;
  info->timing.sample_rate = MIXER_RETRO_GetFrequency();
}

static void classify_content(const retro_game_info* game) {
  startup_content_arg.clear();
  loaded_content_path.clear();
  startup_config_file.clear();
  if (!game || !game->path) {
    startup_config_file = default_config_file();
    return;
  }
  startup_content_arg = normalize_path(game->path);
  loaded_content_path = startup_content_arg;
  size_t dot = loaded_content_path.rfind('.');
  if (dot == std::string::npos) return;
  std::string ext = loaded_content_path.substr(dot + 1);
  for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "conf") {
    startup_config_file = startup_content_arg;
    startup_content_arg.clear();
  } else if (ext == "iso" || ext == "cue") {
    startup_config_file = default_config_file();
    disk_add_content_image(loaded_content_path);
    startup_content_arg.clear();
  } else if (startup_config_file.empty()) {
    startup_config_file = default_config_file();
  }
}

bool LIBRETRO_LoadGame(const retro_game_info* game) {
  if (!coroutines.emulation) {
    host_cb.log(RETRO_LOG_WARN, "[vorlen] load game called without emulator thread\n");
    return false;
  }
  if (game && game->path) {
    struct stat st;
    const std::string path = normalize_path(game->path);
    if (host_stat(path.c_str(), &st) != 0) {
      host_cb.log(RETRO_LOG_WARN, "[vorlen] the content %s does not exist\n", path.c_str());
      return false;
    }
    if (const char* kind = FRONTEND_ContentArchiveKind(path)) {
      const std::string refusal = FRONTEND_ArchiveRefusal(path, kind);
      host_cb.log(RETRO_LOG_ERROR, "[vorlen] %s\n", refusal.c_str());
      show_host_message(refusal.c_str(), RETRO_LOG_ERROR, 600);
      return false;
    }
  }
  host_side([game] {
    classify_content(game);
    // Without content there is no directory to change to.
    if (!loaded_content_path.empty()) {
      size_t slash = loaded_content_path.rfind('/');
      std::string dir = slash == std::string::npos ? loaded_content_path : loaded_content_path.substr(0, slash);
      if (chdir(dir.c_str()) != 0)
        host_cb.log(RETRO_LOG_WARN, "[vorlen] failed to change current directory to \"%s\": %s\n", dir.c_str(),
                    std::strerror(errno));
    }
    emulation_started = true;
    co_switch(coroutines.emulation);
    session.samples_per_frame = frame_sample_count();
    if (!session.exited) MAPPER_StartUp();
  });
  if (session.exited) {
    host_cb.log(RETRO_LOG_WARN, "[vorlen] the emulation ended while the content was loading\n");
    return false;
  }
  return true;
}

void LIBRETRO_SetControllerPortDevice(unsigned port, unsigned device) {
  host_side([port, device] { MAPPER_SetControllerPortDevice(port, device); });
}

static void announce_video_changes() {
  if (RDOSGFXwidth != currentWidth || RDOSGFXheight != currentHeight)
    update_gfx_mode(session.core_timing != CORE_TIMING_INTERNAL_FIXED);
  else if (session.core_timing != CORE_TIMING_INTERNAL_FIXED && std::fabs(wanted_fps() - session.fps) > 0.05f)
    update_gfx_mode(true);
  else if (vorlen_aspect_ratio != currentAspect)
    update_gfx_mode(false);
}

// Once C: exists, the overlay over it is tried once (when asked for): as
// soon as MOUNT has put it in place, before the content's first
// instruction; else by retro_run between two programs.
static void mount_overlay_when_due() {
  if (!core_option_state.mount_overlay) return;
  if (!FRONTEND_MountServices().GetDrive(2)) return;
  core_option_state.mount_overlay = false;
  const std::string dir = overlay_directory(loaded_content_path, host_directories.save);
  if (dir.empty()) {
    host_cb.log(RETRO_LOG_WARN, "[vorlen] no save directory: drive C: gets no overlay\n");
    return;
  }
  mount_overlay_filesystem('C', dir);
}

void HOST_DriveMounted(uint8_t drive) {
  if (drive == 2) mount_overlay_when_due();
}

static void hand_frame_to_host() {
  // The render front presented the picture before it switched.
  const bool presented = session.core_timing == CORE_TIMING_EXTERNAL && !frame_event_handover && !late_handover;
  // leave_thread pulled the sound of the frame it ended; nothing else did.
  if (presented || late_handover)
    MIXER_CallBack(nullptr, reinterpret_cast<uint8_t*>(audio_frame_buffer), int(session.samples_per_frame * 4));
  if (!presented) {
    GFX_SwapInPendingFrame();
    VKBD_Present(vorlen_frontbuffer, !vorlen_frontbuffer_uploaded, RDOSGFXwidth, RDOSGFXheight, RDOSGFXpitch);
    vorlen_frontbuffer_uploaded = true;
  }
  late_handover = false;
  host_cb.audio_sample_batch(audio_frame_buffer, session.samples_per_frame);
}

void LIBRETRO_Run() {
  host_side([] {
    if (session.exited && coroutines.emulation) {
      end_emulation();
      host_cb.environment(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
      return;
    }
    if (session.core_timing != CORE_TIMING_EXTERNAL) {
      bool fast_forward = false;
      if (!host_cb.environment(RETRO_ENVIRONMENT_GET_FASTFORWARDING, &fast_forward)) fast_forward = false;
      VORLEN_UnlockSpeed(fast_forward);
    }
    disk_mount_pending_image();
    announce_video_changes();
    bool options_changed = false;
    if (host_cb.environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &options_changed) && options_changed)
      check_variables();
    if (!coroutines.emulation) {
      host_cb.log(RETRO_LOG_WARN, "[vorlen] run called without emulator thread\n");
    } else {
      if (VORLEN_RunDepth() <= 1) mount_overlay_when_due();
      MAPPER_Run(false);
      frame_event_handover = false;
      co_switch(coroutines.emulation);
      hand_frame_to_host();
    }
    flush_midi();
    session.samples_per_frame = frame_sample_count();
  });
}

void LIBRETRO_Reset() { host_cb.log(RETRO_LOG_WARN, "[vorlen] program restart not supported\n"); }

void* LIBRETRO_GetMemoryData(unsigned id) { return id == RETRO_MEMORY_SYSTEM_RAM ? GetMemBase() : nullptr; }

size_t LIBRETRO_GetMemorySize(unsigned id) {
  return id == RETRO_MEMORY_SYSTEM_RAM ? size_t(MEM_TotalPages()) * 4096 : 0;
}
