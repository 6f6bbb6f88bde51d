// The write overlay over drive C:: the guest's changes to the content's
// folder land in a folder of the host's save directory instead.
#pragma once

#include <string>

// The overlay folder of the content: inside the save directory, named after
// the content's folder (its canonical path's last component, reduced to
// safe characters) with 8 hex digits of a hash of that canonical path, and
// ending with "/". Empty when there is no save directory.
std::string overlay_directory(const std::string& content_path, const std::string& save_directory);

// Replaces the host-directory drive at the letter by an overlay drive over
// the same base directory; true on success.
bool mount_overlay_filesystem(char letter, const std::string& overlay_directory);
