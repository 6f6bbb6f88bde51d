// File streams over the host's virtual file system (or plain stdio when the
// host offers none), for CD images and audio tracks.
#pragma once

#include <cstdint>

#include <libretro.h>  // RETRO_VFS_FILE_ACCESS_* and RETRO_VFS_SEEK_POSITION_*

struct RFILE;

void filestream_vfs_init(const retro_vfs_interface_info* vfs_info);
RFILE* filestream_open(const char* path, unsigned mode, unsigned hints);
int64_t filestream_read(RFILE* stream, void* data, int64_t len);
int64_t filestream_seek(RFILE* stream, int64_t offset, int seek_position);
int64_t filestream_tell(RFILE* stream);
int64_t filestream_get_size(RFILE* stream);
int filestream_close(RFILE* stream);
// Reads a whole file into a new buffer (free with free()); 0 on failure.
int64_t filestream_read_file(const char* path, void** buf, int64_t* len);
