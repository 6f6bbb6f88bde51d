// The text of a text-mode screen read back from a frame the core drew: each
// 8x16 cell (9 dots wide in 720-pixel frames) is matched against the code
// page 437 ROM font in its two colours (or the 8x8 font with its lines
// doubled, as the CGA draws it), so tests can read what the guest shows
// without the adapter's memory.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The rows of an 80x25 text screen in a PNG frame, blanks kept; a cell that
// matches no glyph reads as '?'. Empty when the picture cannot be read.
std::vector<std::string> ScreenText(const std::string& png_path);
// The rows joined with "\n", trailing blanks cut.
std::string ScreenTextJoined(const std::string& png_path);

}  // namespace testsupport
