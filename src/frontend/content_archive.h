// Archives handed over as content. The core mounts folders and disk images,
// never the inside of an archive: a zipped game would reach the shell as a
// program it cannot run, so an archive is refused at load with a line that
// says how to go on.
#pragma once

#include <string>

// The kind of archive the content is ("ZIP", "7-Zip", ...), by its name
// (.zip, .7z) or by its first bytes; null for anything else, and for a path
// that is no regular file.
const char* FRONTEND_ContentArchiveKind(const std::string& path);

// The one line that refuses the archive at `path` of that kind.
std::string FRONTEND_ArchiveRefusal(const std::string& path, const char* kind);
