// File streams for CD images and audio tracks: over the host's virtual file
// system once filestream_vfs_init has installed one, else plain stdio.
#pragma once

#include <cstdint>

#include <libretro.h>  // RETRO_VFS_FILE_ACCESS_* and RETRO_VFS_SEEK_POSITION_*

struct RFILE;

// Installs the host's VFS for every later filestream_open; null (or an
// interface-less info) returns to stdio.
void filestream_vfs_init(const retro_vfs_interface_info* vfs_info);
// mode: RETRO_VFS_FILE_ACCESS_* bits; null when the file cannot be opened.
// Opened for reading only, a file must be a regular one: a host path is
// checked without blocking (a FIFO, device or directory is refused with
// errno EINVAL, and never waited for), a scheme path by the VFS's stat.
RFILE* filestream_open(const char* path, unsigned mode, unsigned hints);
// Bytes read, or -1.
int64_t filestream_read(RFILE* stream, void* data, int64_t len);
// seek_position: RETRO_VFS_SEEK_POSITION_*; the new position, or -1.
int64_t filestream_seek(RFILE* stream, int64_t offset, int seek_position);
int64_t filestream_tell(RFILE* stream);
int64_t filestream_get_size(RFILE* stream);
// 0, or -1; the stream is gone either way.
int filestream_close(RFILE* stream);
// Reads a whole file into a new buffer with a terminating 0 byte after the
// data (free with free()); 1 on success, 0 on failure.
int64_t filestream_read_file(const char* path, void** buf, int64_t* len);
