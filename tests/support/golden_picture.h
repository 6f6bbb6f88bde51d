// Golden pictures: a picture compared pixel for pixel with a PNG in
// tests/data. With VORLEN_WRITE_GOLDEN=1 in the environment the picture is
// written as the new golden instead (look at it before committing it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// rgb holds width x height pixels of three bytes.
void ExpectMatchesGolden(const std::vector<uint8_t>& rgb, unsigned width, unsigned height, const std::string& name);
// The same for a PNG file, such as a frame vorlen-run wrote.
void ExpectPngMatchesGolden(const std::string& png, const std::string& name);

}  // namespace testsupport
