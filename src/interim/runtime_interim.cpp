// Stand-ins for the configuration model, command line, messages, strings and
// host files until their real code lands.
#include <cstring>

#include "runtime/cross.h"
#include "frontend/core_options.h"

// Front end: the sound-card core options applied at power-on.
void core_autoexec() {}

// Host files
void host_set_vfs_interface(const retro_vfs_interface*, unsigned) {}
bool host_is_vfs_path(const char*) { return false; }
int host_stat(const char* p, struct stat* b) { return stat(p, b); }
int host_access(const char*) { return -1; }
int host_mkdir(const char*) { return -1; }
int host_rmdir(const char*) { return -1; }
int host_unlink(const char*) { return -1; }
int host_rename(const char*, const char*) { return -1; }
int host_ftruncate(FILE*, long) { return -1; }
FILE* fopen_wrap(const char* p, const char* m) { return fopen(p, m); }
dir_information* open_directory(const char*) { return nullptr; }
bool read_directory_first(dir_information*, char*, bool&) { return false; }
bool read_directory_next(dir_information*, char*, bool&) { return false; }
int close_directory(dir_information*) { return 0; }
namespace Cross {
void GetPlatformConfigDir(std::string& in) { in = retro_save_directory + "/"; }
void GetPlatformConfigName(std::string& in) { in = "Vorlen-ZUV.conf"; }
void CreatePlatformConfigDir(std::string&) {}
void ResolveHomedir(std::string&) {}
void CreateDir(std::string const&) {}
bool IsPathAbsolute(std::string const& in) { return in.size() > 1 && in[0] == '/'; }
}  // namespace Cross
