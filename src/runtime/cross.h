// Host file and directory access. Every host file and directory access of
// the emulator goes through these functions (the configuration and language
// files excepted, which use plain stdio). A path of the form scheme://...
// goes to the host's virtual file system when the host offers one; every
// other path goes to POSIX. Results are those of the POSIX call of the same
// purpose (0, or -1 with errno).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <ctime>
#include <sys/stat.h>

#include <libretro.h>

// Version 4 of the VFS interface appends a stat call with a 64-bit size.
typedef int(RETRO_CALLCONV* retro_vfs_stat_64_t)(const char* path, int64_t* size);
struct retro_vfs_interface_v4 {
  retro_vfs_interface v3;
  retro_vfs_stat_64_t stat_64;
};

// Installs the host's VFS interface (null for none) and its version; the
// front end calls it with what GET_VFS_INTERFACE returned.
void host_set_vfs_interface(const retro_vfs_interface* iface, unsigned version);

// True when the path starts with a scheme: a letter, then letters, digits,
// "+", "-" or ".", then "://".
bool host_has_scheme(const char* path);
// True when the host offers a VFS and the path starts with a scheme.
bool host_is_vfs_path(const char* path);
// A VFS path gets a directory (0755) or regular file (0644) mode, its size
// and the current time as every time stamp.
int host_stat(const char* path, struct stat* buf);
int host_access(const char* path);  // existence test
// stat of the entry itself, a symbolic link not followed (VFS paths: as
// host_stat).
int host_lstat(const char* path, struct stat* buf);
// A host directory held open, so that its entries can be looked up
// relative to it (a search through a big directory saves the walk of the
// whole path for every entry). Null for VFS paths and failures.
struct host_dir_handle;
host_dir_handle* host_open_dir_handle(const char* path);
// lstat of an entry of the directory.
int host_lstat_in(host_dir_handle* dir, const char* name, struct stat* buf);
void host_close_dir_handle(host_dir_handle* dir);
// The absolute path with every symbolic link, "." and ".." resolved; false
// when a component does not exist. A VFS path comes back unchanged.
bool host_realpath(const char* path, std::string& resolved);
int host_mkdir(const char* path);   // mode 0700
int host_rmdir(const char* path);
int host_unlink(const char* path);
int host_rename(const char* from, const char* to);
int host_ftruncate(FILE* stream, long length);
// fstat of an open stream; -1 for a stream over a VFS file.
int host_fstat(FILE* stream, struct stat* buf);
// Sets an open stream's modification time (its buffer flushed first); -1
// for a stream over a VFS file.
int host_set_mtime(FILE* stream, time_t when);
// fopen; a VFS file comes back as a stdio stream over its VFS handle.
FILE* fopen_wrap(const char* path, const char* mode);
// fopen_wrap of an existing regular file for reading ("rb") or reading and
// writing ("rb+"), for the disk and disc images and the files they name: a
// plain path through host_open_regular, so that a FIFO, device or
// directory is refused (errno EINVAL) and opening never blocks; a VFS path
// only when the VFS reports no directory.
FILE* fopen_regular_wrap(const char* path, const char* mode);

// open(2) of a plain path, never the VFS, when it names a regular file of
// at most max_size bytes: the descriptor (blocking, close-on-exec), else -1
// with errno ENOENT (missing), EINVAL (a directory, FIFO, device or other
// non-regular file) or EFBIG (too large). Opening never blocks, whatever
// the path names.
int host_open_regular(const char* path, bool writable, uint64_t max_size);
// Plain stdio, never the VFS (the configuration and language files): opens
// the path for reading only when it is a regular file of at most max_size
// bytes; else null with errno ENOENT (missing), EINVAL (a directory, FIFO,
// device or other non-regular file) or EFBIG (too large). Opening never
// blocks, whatever the path names.
FILE* host_fopen_regular(const char* path, uint64_t max_size);

// Directory listings. Each open listing keeps its own state, so listings
// may nest; close every listing that was opened.
struct dir_information;
dir_information* open_directory(const char* dirname);
// Entry names are copied into a buffer of CROSS_LEN bytes. A VFS listing
// starts with "." and "..". A null listing reads nothing and closes to 0.
bool read_directory_first(dir_information* dirp, char* entry_name, bool& is_directory);
bool read_directory_next(dir_information* dirp, char* entry_name, bool& is_directory);
int close_directory(dir_information* dirp);

constexpr size_t CROSS_LEN = 512;  // name buffers hold CROSS_LEN - 1 characters and a terminator

namespace Cross {
// The host's save directory followed by "/".
void GetPlatformConfigDir(std::string& in);
// "Vorlen-ZUV.conf".
void GetPlatformConfigName(std::string& in);
// "~/.vorlen" expanded and created (0700), then "/".
void CreatePlatformConfigDir(std::string& in);
// "~" or "~/..." takes HOME; "~user..." takes that user's home directory.
// Unchanged when there is nothing to put in.
void ResolveHomedir(std::string& temp_line);
void CreateDir(std::string const& temp_line);
// A "/" followed by at least one character; "/" alone is not absolute.
bool IsPathAbsolute(std::string const& in);
}  // namespace Cross
