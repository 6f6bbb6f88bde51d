// Host file and directory access. Paths of the form scheme://... go to the
// host's virtual file system when the host offers one.
#pragma once

#include <cstdio>
#include <string>
#include <sys/stat.h>

struct retro_vfs_interface;

// Installs the host's VFS interface (null for none) and its version.
void host_set_vfs_interface(const retro_vfs_interface* iface, unsigned version);

bool host_is_vfs_path(const char* path);
int host_stat(const char* path, struct stat* buf);
int host_access(const char* path);
int host_mkdir(const char* path);
int host_rmdir(const char* path);
int host_unlink(const char* path);
int host_rename(const char* from, const char* to);
int host_ftruncate(FILE* stream, long length);
FILE* fopen_wrap(const char* path, const char* mode);

struct dir_information;
dir_information* open_directory(const char* dirname);
bool read_directory_first(dir_information* dirp, char* entry_name, bool& is_directory);
bool read_directory_next(dir_information* dirp, char* entry_name, bool& is_directory);
int close_directory(dir_information* dirp);

constexpr size_t CROSS_LEN = 512;  // name buffers hold CROSS_LEN - 1 characters and a terminator

namespace Cross {
void GetPlatformConfigDir(std::string& in);
void GetPlatformConfigName(std::string& in);
void CreatePlatformConfigDir(std::string& in);
void ResolveHomedir(std::string& temp_line);
void CreateDir(std::string const& temp_line);
bool IsPathAbsolute(std::string const& in);
}  // namespace Cross

// The host's save directory, recorded by the front end (empty when none).
extern std::string retro_save_directory;
