// File streams over the host VFS or stdio: the few operations the CD image
// layer needs.
#include "runtime/filestream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "runtime/cross.h"

// Gives callers one stream type over either the VFS or stdio. filestream_open fixes the choice in
// the RFILE, and the other calls branch on its vfs member, so filestream_vfs_init affects later
// opens only. Opens for reading alone are first checked for a regular file where that is possible.
// The caller owns the RFILE until filestream_close, and filestream_read_file runs the whole
// sequence of open, measure, read and close.
struct RFILE {
  const retro_vfs_interface* vfs;  // null: stdio
  retro_vfs_file_handle* handle;
  FILE* fp;
};

namespace {

const retro_vfs_interface* stream_vfs = nullptr;
unsigned stream_vfs_version = 0;

// WRITE with UPDATE_EXISTING has to be "r+b", as "wb" would empty the file; that mode in turn
// needs the file to exist. Null when neither access bit is set.
const char* stdio_mode(unsigned mode) {
  bool update = mode & RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING;
  switch (mode & RETRO_VFS_FILE_ACCESS_READ_WRITE) {
    case RETRO_VFS_FILE_ACCESS_READ: return "rb";
    case RETRO_VFS_FILE_ACCESS_WRITE: return update ? "r+b" : "wb";
    case RETRO_VFS_FILE_ACCESS_READ_WRITE: return update ? "r+b" : "w+b";
    default: return nullptr;
  }
}

// The -1 marks an unknown position, which filestream_seek turns into a failure.
int stdio_whence(int seek_position) {
  switch (seek_position) {
    case RETRO_VFS_SEEK_POSITION_START: return SEEK_SET;
    case RETRO_VFS_SEEK_POSITION_CURRENT: return SEEK_CUR;
    case RETRO_VFS_SEEK_POSITION_END: return SEEK_END;
    default: return -1;
  }
}

// Whether the VFS reports a scheme path as a directory or a device (or
// not at all); an interface without a stat call lets it pass.
bool vfs_refuses(const char* path) {
  // The stat member arrived with version 3 of the interface, so it must not be read below that.
  if (stream_vfs_version < 3 || !stream_vfs->stat) return false;
  int32_t size = 0;
  const int flags = stream_vfs->stat(path, &size);
  return !(flags & RETRO_VFS_STAT_IS_VALID) ||
         (flags & (RETRO_VFS_STAT_IS_DIRECTORY | RETRO_VFS_STAT_IS_CHARACTER_SPECIAL));
}

}  // namespace

// Separate from the interface cross.cpp holds; setting one does not set the other. vfs_info is
// read only during the call, but the interface it points to has to stay valid.
void filestream_vfs_init(const retro_vfs_interface_info* vfs_info) {
  stream_vfs = vfs_info ? vfs_info->iface : nullptr;
  stream_vfs_version = stream_vfs ? vfs_info->required_interface_version : 0;
}

RFILE* filestream_open(const char* path, unsigned mode, unsigned hints) {
  if (!path) return nullptr;
  // Masking leaves out UPDATE_EXISTING, so that bit does not skip the check.
  if ((mode & RETRO_VFS_FILE_ACCESS_READ_WRITE) == RETRO_VFS_FILE_ACCESS_READ) {
    if (!host_has_scheme(path)) {
      // A host file: checked to be regular before anything reads it.
      const int fd = host_open_regular(path, false, UINT64_MAX);
      if (fd < 0) return nullptr;
      // With stdio the checked descriptor itself becomes the stream. With a VFS it served only as
      // the check and is closed, and the VFS opens the path again.
      if (!stream_vfs) {
        FILE* fp = fdopen(fd, "rb");
        if (!fp) close(fd);
        return fp ? new RFILE{nullptr, nullptr, fp} : nullptr;
      }
      close(fd);
    } else if (stream_vfs && vfs_refuses(path)) {
      errno = EINVAL;
      return nullptr;
    }
  }
  if (stream_vfs) {
    retro_vfs_file_handle* handle = stream_vfs->open(path, mode, hints);
    return handle ? new RFILE{stream_vfs, handle, nullptr} : nullptr;
  }
  const char* stdio = stdio_mode(mode);
  FILE* fp = stdio ? fopen(path, stdio) : nullptr;
  return fp ? new RFILE{nullptr, nullptr, fp} : nullptr;
}

int64_t filestream_read(RFILE* stream, void* data, int64_t len) {
  if (!stream || len < 0) return -1;
  if (stream->vfs) return stream->vfs->read(stream->handle, data, uint64_t(len));
  size_t got = fread(data, 1, size_t(len), stream->fp);
  // A short count alone means the end of the file: asking for 100 bytes with 40 left returns 40.
  if (got < size_t(len) && ferror(stream->fp)) return -1;
  return int64_t(got);
}

int64_t filestream_seek(RFILE* stream, int64_t offset, int seek_position) {
  if (!stream) return -1;
  if (stream->vfs) return stream->vfs->seek(stream->handle, offset, seek_position);
  int whence = stdio_whence(seek_position);
  // fseeko reports only success, so ftello supplies the new position.
  if (whence < 0 || fseeko(stream->fp, off_t(offset), whence) != 0) return -1;
  return ftello(stream->fp);
}

int64_t filestream_tell(RFILE* stream) {
  if (!stream) return -1;
  if (stream->vfs) return stream->vfs->tell(stream->handle);
  return ftello(stream->fp);
}

int64_t filestream_get_size(RFILE* stream) {
  if (!stream) return -1;
  if (stream->vfs) return stream->vfs->size(stream->handle);
  off_t here = ftello(stream->fp);
  if (here < 0 || fseeko(stream->fp, 0, SEEK_END) != 0) return -1;
  off_t size = ftello(stream->fp);
  // Measuring moved the stream to its end; this restores the caller's position.
  fseeko(stream->fp, here, SEEK_SET);
  return size;
}

int filestream_close(RFILE* stream) {
  if (!stream) return -1;
  int result = stream->vfs ? stream->vfs->close(stream->handle) : (fclose(stream->fp) == 0 ? 0 : -1);
  delete stream;
  return result;
}

int64_t filestream_read_file(const char* path, void** buf, int64_t* len) {
  if (buf) *buf = nullptr;
  if (len) *len = 0;
  if (!buf) return 0;
  RFILE* file = filestream_open(path, RETRO_VFS_FILE_ACCESS_READ, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  if (!file) return 0;
  int64_t size = filestream_get_size(file);
  // The extra byte holds the terminator, so even an empty file gets a real buffer.
  char* data = size >= 0 ? static_cast<char*>(malloc(size_t(size) + 1)) : nullptr;
  int64_t got = data ? filestream_read(file, data, size) : -1;
  filestream_close(file);
  // Covers a failed size, allocation or read; data may be null here, which free accepts.
  if (got < 0) {
    free(data);
    return 0;
  }
  // Placed after the bytes actually read, which may be fewer than size; len does not count it.
  data[got] = 0;
  *buf = data;
  if (len) *len = got;
  return 1;
}
